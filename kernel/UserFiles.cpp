/*
 * Turns user names and texts into forms fit for file names and URLs, finds the per-user data
 * folder through an installed provider, and sums, sets aside or takes over files. The two escapers
 * share one "%XX" form. A taken-over file is read first and removed afterwards through the same
 * open file, so Remove depends on a successful Read.
 */
#include "kernel/UserFiles.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<UserDataDirectoryProvider> g_provider{nullptr};

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(CString& out, unsigned char c)
{
    // The byte must be unsigned, as its halves index the digit table: ":" is 0x3A and becomes
    // "%3A".
    out.AppendChar('%');
    out.AppendChar(kHex[c >> 4]);
    out.AppendChar(kHex[c & 15]);
}

bool CannotBeInFileName(unsigned char c)
{
    // The zero byte is caught by the first test; strchr would also match it, at the end of its
    // list. "*" is absent because MakeUserFileName replaces it beforehand.
    return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?%", c) != nullptr;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9: the devices that user names have
// always been escaped for (the names of stored files stay as they were).
bool IsDeviceName(const CString& name)
{
    const CString stem = DeviceNameStem(name);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // The length test keeps "COM10" out and comes before the fourth character is read.
    return stem.GetLength() == 4 && (stem.Left(3) == "COM" || stem.Left(3) == "LPT") && stem[3] >= '1' &&
           stem[3] <= '9';
}

} // namespace

void SetUserDataDirectoryProvider(UserDataDirectoryProvider provider)
{
    g_provider.store(provider);
}

bool GetUserDataDirectory(CString& folder)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // in between.
    const UserDataDirectoryProvider provider = g_provider.load();
    return provider != nullptr && provider(folder);
}

CString DeviceNameStem(const CString& name)
{
    CString stem = name;
    const int dot = stem.Find('.');
    if (dot >= 0)
        stem = stem.Left(dot);
    // "nul .txt" is cut to "nul " and ends as "NUL".
    stem.TrimRight(' ');
    stem.MakeUpper();
    return stem;
}

CString MakeUserFileName(const CString& userName)
{
    CString name;
    for (int i = 0; i < userName.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(userName[i]);
        if (c == '*')
            name.AppendChar('@');
        else if (CannotBeInFileName(c))
            AppendEscaped(name, c);
        else
            name.AppendChar(char(c));
    }
    // Tested on the mapped name: "con.txt" becomes "%63on.txt" and ".." becomes "%2E.". An empty
    // name matches none of these, so name[0] exists.
    if (name == "." || name == ".." || IsDeviceName(name)) {
        CString first;
        AppendEscaped(first, static_cast<unsigned char>(name[0]));
        name = first + name.Mid(1);
    }
    return name;
}

bool IsOwnRecording(const CString& dataFolder, const CString& path)
{
    CString folder = dataFolder;
    if (folder.IsEmpty() || path.Find("..") >= 0)
        return false;
    // Without the separator, folder "C:\Data" would also match "C:\Database\a.wav".
    if (folder[folder.GetLength() - 1] != kPathSeparator)
        folder += kPathSeparator;
    // The 4 is the length of ".wav", so at least one character must stand before it.
    if (path.GetLength() <= folder.GetLength() + 4 ||
        path.Left(folder.GetLength()).CompareNoCase(folder) != 0)
        return false;
    return path.Right(4).CompareNoCase(".wav") == 0;
}

CString EscapeUrlValue(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~')
            out.AppendChar(char(c));
        else
            AppendEscaped(out, c);
    }
    return out;
}

bool ComputeFileByteSum(const CString& path, uint32_t& sum)
{
    sum = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    // Tells an empty file from one of zero bytes, whose sum is 0 too.
    bool any = false;
    unsigned char block[1024];
    size_t read;
    while ((read = std::fread(block, 1, sizeof(block), file)) > 0) {
        any = true;
        for (size_t i = 0; i < read; ++i)
            sum += block[i];
    }
    std::fclose(file);
    return any;
}

bool PutFileAside(const CString& path)
{
    for (int n = 1; n < 1000; ++n) {
        CString aside;
        aside.Format("%s.damaged-%d", path.GetString(), n);
        // Only the first free name is tried; a failed rename is not repeated with the next number.
        if (!FileExists(aside))
            return RenameFile(path, aside);
    }
    return false;
}

EFileRead CTakenOverFile::Read(const CString& path, std::string& content)
{
    Close();
    content.clear();
    const EFileRead opened = OpenPlain(path);
    if (opened != EFileRead::Read) {
        // A refused file may still be open here.
        Close();
        return opened;
    }
    m_path = path;
    char block[16384];
    long long read = 0;
    while ((read = ReadBlock(block, sizeof(block))) > 0)
        content.append(block, size_t(read));
    if (read < 0) {
        content.clear();
        Close();
        return EFileRead::Unreadable;
    }
    return EFileRead::Read;
}

bool CTakenOverFile::Remove()
{
    if (m_file == -1)
        return false;
    const bool removed = RemoveOpen();
    // The file is let go even when the removal failed.
    Close();
    return removed;
}
