/*
 * Turns names that people choose into file titles and paths that stay inside a given folder, and
 * answers whether a size is acceptable. A plain name is kept and any other is hashed, so the same
 * name leads to the same file each time.
 */
#include <algorithm>
#include <cctype>

#include "dialogs/account/DisplayPictures.h"
#include "foundation/MD5Checksum.h"

namespace display_pictures {

namespace {

// No slash, backslash, colon or space passes, so a title of these characters cannot name another
// folder, drive or stream.
bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '@' || c == '.' || c == '(' || c == ')';
}

// Names Windows opens as devices whatever their extension.
bool IsDeviceName(std::string name)
{
    // Cut at the first dot, so that "nul.tar.gz" is compared as "NUL".
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                           "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                           "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return name == d; });
}

} // namespace

bool IsAcceptableSize(uint64_t bytes)
{
    return bytes < kMaxPictureBytes;
}

std::string SafeFileTitle(const std::string& name)
{
    std::string title = name;
    std::replace(title.begin(), title.end(), '*', '@');
    const bool plain = !title.empty() && std::all_of(title.begin(), title.end(), IsNameCharacter) &&
                       title.find_first_not_of('.') != std::string::npos && title.back() != '.' &&
                       !IsDeviceName(title);
    if (plain)
        return title;
    CString digest;
    CMD5Checksum::GetMD5OfString(name.c_str(), digest);
    std::string hashed = "x";
    // Takes half of the 32 hexadecimal digits, which makes a title of 17 characters.
    hashed.append(digest.GetString(), 16);
    return hashed;
}

std::string PicturePath(const std::string& folder, const std::string& name)
{
    return folder + "\\" + SafeFileTitle(name) + ".png";
}

} // namespace display_pictures
