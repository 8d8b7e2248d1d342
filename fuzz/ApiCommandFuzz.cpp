// Client lines as an outside program may send them: read from the block as the
// server reads it, parsed, answered by the built-in answers, and the text
// decoding and encoding applied. The first byte picks options: bit 0 closes the
// friend-search window first, bits 1 and 2 put an item command in front.
#include "api/ApiLanguage.h"
#include "api/ApiText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80                 ? 1
                        : b >= 0xC2 && b <= 0xDF ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One language for the whole run, as one server serves every client.
    static CApiLanguage language;
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    CString text = ReadApiText(data + 1, size - 1);
    Require(text.GetLength() <= static_cast<int>(size - 1));
    if (options & 2)
        text = CString("GET USER ") + text;
    if (options & 4)
        text = CString("SET CALL ") + text;
    if (options & 1)
        language.CloseFriendsSearchWindow();

    CString object, argument;
    int property = 0;
    const int code = language.ParseCommand(text, object, property, argument);
    Require(code >= 0 && code < eApiCommandCount && code != eApiGetUserStatusDefault);
    Require(property >= 0 && property <= eApiPropNone);
    Require(object.GetLength() <= text.GetLength() && argument.GetLength() <= text.GetLength());
    if (code != eApiSetCall && code != eApiGetUser && code != eApiGetCall && code != eApiGetMessage &&
        code != eApiGetChat && code != eApiGetChatMessage && code != eApiGetDirectCall)
        Require(property == eApiPropNone);

    CString reply;
    if (language.AnswerBuiltIn(code, object, reply))
        Require(code <= eApiSearchMissedChatMessages);
    const int version = language.GetProtocolVersion();
    Require(version <= CApiLanguage::kDefaultProtocol);

    CString decoded = text;
    DecodeApiText(decoded);
    Require(decoded.GetLength() <= text.GetLength());

    CString encoded = text;
    EncodeApiText(encoded);
    Require(encoded.Find(' ') < 0 && IsUtf8(encoded.str()));
    // Without "&" (it decodes to a blank) and without the byte that can start
    // the double-encoding repair, a handle comes back unchanged.
    if (text.Find('&') < 0 && text.Find('\xC3') < 0) {
        CString back = encoded;
        DecodeApiText(back);
        Require(back.str() == text.str());
    }
    return 0;
}
