#include "foundation/ResourceTemplates.h"

namespace {

constexpr uint16_t kDialogExSignature = 0xFFFF;
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint16_t kMenuPopup = 0x10;

// Bounded little-endian reader over one template.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_pos >= m_size; }

    uint16_t Word()
    {
        if (!Need(2))
            return 0;
        const uint16_t v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return v;
    }
    uint32_t Dword()
    {
        const uint32_t low = Word();
        return low | uint32_t(Word()) << 16;
    }
    void Skip(size_t bytes)
    {
        if (Need(bytes))
            m_pos += bytes;
    }
    // Dialog items start on 32-bit boundaries of the template.
    void AlignDword() { Skip((4 - (m_pos & 3)) & 3); }

    // A zero-terminated UTF-16 string; fails when the terminator is missing.
    std::u16string String()
    {
        std::u16string text;
        for (;;) {
            const uint16_t ch = Word();
            if (!m_ok || ch == 0)
                return text;
            text.push_back(char16_t(ch));
        }
    }

    // A string or an ordinal: 0x0000 nothing, 0xFFFF followed by an ordinal.
    // `text` is set only for a string.
    bool StringOrOrdinal(std::u16string& text)
    {
        text.clear();
        if (!Need(2))
            return false;
        const uint16_t first = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        if (first == 0) {
            m_pos += 2;
            return false;
        }
        if (first == 0xFFFF) {
            m_pos += 2;
            Word();
            return false;
        }
        text = String();
        return m_ok;
    }

private:
    bool Need(size_t bytes)
    {
        if (!m_ok || m_pos > m_size || m_size - m_pos < bytes) {
            m_ok = false;
            return false;
        }
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace

void CollectDialogTexts(const uint8_t* data, size_t size, ResourceTexts& texts)
{
    Reader r(data, size);
    r.Word(); // dlgVer
    if (r.Word() != kDialogExSignature || !r.Ok())
        return;
    r.Dword(); // helpID
    r.Dword(); // exStyle
    const uint32_t style = r.Dword();
    const uint16_t items = r.Word();
    r.Skip(8); // x, y, cx, cy
    std::u16string text;
    r.StringOrOrdinal(text); // menu
    r.StringOrOrdinal(text); // window class
    std::u16string caption = r.String();
    if (!r.Ok())
        return;
    texts.push_back(caption);
    if (style & kDsSetFont) {
        r.Skip(6);  // point size, weight, italic, character set
        r.String(); // typeface
    }
    for (uint16_t i = 0; i < items && r.Ok(); ++i) {
        r.AlignDword();
        r.Skip(24);              // helpID, exStyle, style, x, y, cx, cy, id
        r.StringOrOrdinal(text); // window class
        const bool titled = r.StringOrOrdinal(text);
        const uint16_t extra = r.Word();
        if (!r.Ok())
            return;
        if (titled && !text.empty())
            texts.push_back(text);
        r.Skip(extra);
    }
}

void CollectMenuTexts(const uint8_t* data, size_t size, ResourceTexts& texts)
{
    Reader r(data, size);
    r.Skip(4); // version and header size
    while (r.Ok() && !r.AtEnd()) {
        const uint16_t flags = r.Word();
        if (!(flags & kMenuPopup))
            r.Word(); // command id
        std::u16string text = r.String();
        if (!r.Ok())
            return;
        texts.push_back(text);
    }
}

void CollectStringTableTexts(const uint8_t* data, size_t size, ResourceTexts& texts)
{
    Reader r(data, size);
    for (int i = 0; i < 16; ++i) {
        const uint16_t length = r.Word();
        std::u16string text;
        text.reserve(length);
        for (uint16_t c = 0; c < length && r.Ok(); ++c)
            text.push_back(char16_t(r.Word()));
        if (!r.Ok())
            return;
        texts.push_back(text);
    }
}
