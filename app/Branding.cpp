/*
 * Fetches the account's style and logo over WinINet and keeps the style in memory and the logo on
 * disk. Both requests name the current user in the URL and go through FetchWhole, which hands back
 * a complete body or nothing. The style is cached in g_style under g_styleLock, and its company
 * name also picks the logo's file name, so RequestClientStyle belongs before RequestClientLogo. A
 * new logo replaces the stored one only after it has been decoded and fully written.
 */
#include "app/Branding.h"

#include <wininet.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/ClientStyle.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/VersionCheck.h"
#include "controls/GdiImage.h"
#include "foundation/ProductInfo.h"
#include "framework/Handles.h"

namespace {

// A style reply is a few lines, a logo a small picture; anything larger is not one.
constexpr DWORD kStyleLimit = 64 * 1024;
constexpr DWORD kLogoLimit = 1024 * 1024;
constexpr UINT kLogoSideLimit = 4096;

// Guards g_style. It is held for the cache check and for copies, but not during a download, so a
// slow server does not block GetClientStyle.
std::mutex g_styleLock;
TClientStyle g_style;

CString CurrentUserName()
{
    CString user;
    // An empty name stands for no user, and both requests stop on it before any network access.
    if (!TryGetCurrentUserName(user, 1000))
        user.Empty();
    return user;
}

// Percent-encodes each byte except letters, digits and "-_.~", so a name cannot add parameters to
// the query: "a&b c" becomes "a%26b%20c".
CString EscapeValue(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        // Without the unsigned cast a byte such as 0xE9 could be sign-extended and print as
        // FFFFFFE9 instead of E9.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~')
            out.AppendChar(static_cast<char>(c));
        else
            out.AppendFormat("%%%02X", unsigned(c));
    }
    return out;
}

// The whole body of a "200" answer with a Content-Length above 0 and within
// the limit; a body shorter than announced is no answer.
bool ReadWhole(HINTERNET reply, DWORD limit, std::string& body)
{
    char status[16] = {}, length[32] = {};
    DWORD statusSize = sizeof(status), lengthSize = sizeof(length);
    if (!HttpQueryInfoA(reply, HTTP_QUERY_STATUS_CODE, status, &statusSize, nullptr) ||
        CString(status) != "200" ||
        !HttpQueryInfoA(reply, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr))
        return false;
    char* end = nullptr;
    const unsigned long long expected = std::strtoull(length, &end, 10);
    // The whole header must be one number: "12x", an empty text and 0 are refused, and so is
    // anything above the limit before a byte of the body is read.
    if (end == length || *end != '\0' || expected == 0 || expected > limit)
        return false;
    char buffer[4096];
    DWORD read = 0;
    for (;;) {
        if (!InternetReadFile(reply, buffer, sizeof(buffer), &read))
            return false;
        // A successful read of zero bytes is how WinINet reports the end of the body.
        if (read == 0)
            break;
        body.append(buffer, read);
        // Checked after each block, so a server that sends more than it announced costs at most
        // one extra buffer of memory.
        if (body.size() > expected)
            return false;
    }
    return body.size() == expected;
}

// Body is filled only on success; a partly read answer is cleared again before false is returned.
bool FetchWhole(const char* agent, const CString& url, DWORD limit, std::string& body)
{
    body.clear();
    // Declared before the reply handle, so it is destroyed after it and the request closes before
    // its session.
    CUniqueInternetHandle session(InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return false;
    // The reload and no-cache flags make each request reach the server instead of being answered
    // from the WinINet cache.
    CUniqueInternetHandle reply(
        InternetOpenUrlA(session.Get(), url, nullptr, 0,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 1));
    if (reply && ReadWhole(reply.Get(), limit, body))
        return true;
    body.clear();
    return false;
}

bool WriteWholeFile(const CString& path, const void* data, size_t size)
{
    CUniqueHandle file(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    // A short write counts as a failure. The handle closes on return, so the caller can then move
    // the file.
    return WriteFile(file.Get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

bool LoadSize(const CString& path, int& width, int& height)
{
    CGdiImage image;
    if (!image.LoadFromFile(path, true))
        return false;
    width = static_cast<int>(image.GetWidth());
    height = static_cast<int>(image.GetHeight());
    return true;
}

} // namespace

// Answers from the cache when it is complete, otherwise downloads, parses and stores the style.
// Either way the product name is set again from the company name.
bool RequestClientStyle()
{
    const CString user = CurrentUserName();
    if (user.IsEmpty())
        return false;
    {
        std::lock_guard<std::mutex> lock(g_styleLock);
        const TClientStyle& s = g_style;
        // Zero means "not loaded" here. This works because ReadClientStyleReply never yields a
        // zero colour, not even for black.
        if (!s.companyName.IsEmpty() && s.headerBackground && s.captionBackground && s.captionFont &&
            s.linkHover && s.contentBackground) {
            OverrideProductName(s.companyName);
            return true;
        }
    }
    std::string body;
    if (!FetchWhole("client style request",
                    GetWebSideAddress() + "/clientstyle.aspx?username=" + EscapeValue(user), kStyleLimit,
                    body))
        return false;
    const TClientStyle style =
        ReadClientStyleReply(CString(body.data(), static_cast<int>(body.size())), GetProductName());
    {
        std::lock_guard<std::mutex> lock(g_styleLock);
        // Stored only after a whole reply was parsed, so a failed download leaves the earlier
        // style in place.
        g_style = style;
    }
    if (!style.companyName.IsEmpty())
        OverrideProductName(style.companyName);
    return true;
}

// Empties the cache, which makes the next RequestClientStyle go to the server again.
void ResetClientStyle()
{
    std::lock_guard<std::mutex> lock(g_styleLock);
    g_style = TClientStyle();
}

// Returns a copy made under the lock, so the caller can read it while another thread replaces the
// style.
TClientStyle GetClientStyle()
{
    std::lock_guard<std::mutex> lock(g_styleLock);
    return g_style;
}

// Height is the wanted height on entry and the actual one on success. On failure width and height
// keep their values, while logoPath may already name the stored logo.
bool RequestClientLogo(CString& logoPath, int& width, int& height)
{
    const CString user = CurrentUserName();
    if (user.IsEmpty())
        return false;
    CString folder;
    if (!CreateDataSubdirectory(user, folder))
        return false;
    logoPath = folder + "\\" + ClientLogoFileName(GetClientStyle().companyName);

    // A logo held open elsewhere is the one to show.
    if (GetFileAttributesA(logoPath) != INVALID_FILE_ATTRIBUTES) {
        // Opening with share mode 0 fails while another handle has the file open. A successful
        // probe closes at the end of this block; left open, it would make the later move fail.
        const CUniqueHandle probe(
            CreateFileA(logoPath, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe)
            return LoadSize(logoPath, width, height);
    }

    std::string body;
    if (!FetchWhole("client logo request",
                    GetWebSideAddress() + "/clientlogo.aspx?username=" + EscapeValue(user), kLogoLimit, body))
        return false;
    // Checked before anything is stored: a picture GDI+ reads, of a sane size.
    CGdiImage image;
    if (!image.LoadFromMemory(body.data(), body.size()))
        return false;
    const UINT imageWidth = image.GetWidth(), imageHeight = image.GetHeight();
    if (imageWidth == 0 || imageHeight == 0 || imageWidth > kLogoSideLimit || imageHeight > kLogoSideLimit)
        return false;

    // Written beside the logo and moved over it, so a failure keeps the old one.
    const CString staging = logoPath + ".tmp";
    // A wanted height of 0 or less counts as 1, so the scaled picture is never empty.
    const int wanted = height < 1 ? 1 : height;
    int finalWidth = static_cast<int>(imageWidth), finalHeight = static_cast<int>(imageHeight);
    bool staged;
    if (static_cast<int>(imageHeight) > wanted) {
        // A 600 x 300 picture with 50 wanted becomes 600 * 50 / 300 = 100 wide. A very narrow one,
        // 1 x 200, rounds to 0 and is raised to 1.
        finalWidth = static_cast<int>(std::lround(double(imageWidth) * wanted / double(imageHeight)));
        if (finalWidth < 1)
            finalWidth = 1;
        finalHeight = wanted;
        staged = image.Resize(finalWidth, finalHeight) && image.Save(staging, 3);
    } else {
        // A picture that is already low enough is stored byte for byte as received, never enlarged
        // or encoded again.
        staged = WriteWholeFile(staging, body.data(), body.size());
    }
    if (!staged || !MoveFileExA(staging, logoPath, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(staging);
        return false;
    }
    width = finalWidth;
    height = finalHeight;
    return true;
}
