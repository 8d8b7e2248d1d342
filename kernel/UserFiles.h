#pragma once
// The kernel's access to the per-user data folder and its files: the folder
// itself (the application shell knows where it is and installs a provider at
// start-up), the one mapping by which a user name becomes part of a file
// name, the escaping of a text put into a URL, and the few file operations the
// stores need. Portable: the file operations have a Windows and a POSIX body.
//
// Paths are 8-bit strings in the system code page.
#include <cstdint>
#include <string>

#include "framework/DurableFile.h"
#include "framework/String.h"

// Between the parts of a path: "\" on Windows, "/" in the host build.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The program's per-user data folder (created when missing); false when it
// cannot be formed or no provider is installed.
using UserDataDirectoryProvider = bool (*)(CString& folder);
// Installed once at start-up, before any thread asks; null removes it.
void SetUserDataDirectoryProvider(UserDataDirectoryProvider provider);
bool GetUserDataDirectory(CString& folder);

// What decides whether Windows opens a device for a file name: the text
// before its first dot, without the blanks at its end, in capitals.
CString DeviceNameStem(const CString& name);

// A user name as a part of a file name: "*" becomes "@" (so that the files of
// earlier versions are found); every character a file name cannot hold (the
// controls, < > : " / \ | ? and the escape "%" itself) becomes "%" and two
// hexadecimal digits; a name that is "." or "..", or a device name (CON, NUL,
// COM1, ...), has its first character escaped the same way. No user name can
// name a file outside the folder it is put in.
CString MakeUserFileName(const CString& userName);

// Whether a path read from a user's file names one of the program's own
// recordings: a ".wav" file below the per-user data folder, with no ".." in
// it. Only such a path is played or deleted.
bool IsOwnRecording(const CString& dataFolder, const CString& path);

// A text as a URL query value: every byte but the unreserved characters of
// RFC 3986 (letters, digits, "-", ".", "_", "~") as "%" and two upper-case
// hexadecimal digits.
CString EscapeUrlValue(const CString& text);

// --- files
// Every missing folder of the path.
bool CreateDirectoryPath(const CString& path);
// The 32-bit sum (wrapping) of every byte of the file, read with sharing; false
// (sum 0) when it cannot be opened or is empty.
bool ComputeFileByteSum(const CString& path, uint32_t& sum);
bool FileExists(const CString& path);
bool RemoveFile(const CString& path);
// Fails when the target exists.
bool RenameFile(const CString& from, const CString& to);
// Moves a file that cannot be read or understood to a free name beside it
// ("<path>.damaged-<n>"), where it stays for the user to see.
bool PutFileAside(const CString& path);

// The root folder of the current drive ("C:\\"), where early versions kept
// some files; false where there are no drives (the host build).
bool GetCurrentDriveRoot(CString& root);

// A file of an earlier version that a store takes over once: opened only when
// it is a regular file with one name (not a folder, a device, a hard or
// symbolic link or any other reparse point), read whole, and removed once
// what it held is kept elsewhere. It stays open, shared for reading only,
// from Read to Remove, so the file read is the file removed and nobody
// changes it in between; without Remove it stays as it was.
class CTakenOverFile
{
public:
    CTakenOverFile() = default;
    CTakenOverFile(const CTakenOverFile&) = delete;
    CTakenOverFile& operator=(const CTakenOverFile&) = delete;
    ~CTakenOverFile() { Close(); }

    // Missing: no such file. Unreadable: it is no plain file, or cannot be
    // opened (for removal too) or read to its end.
    EFileRead Read(const CString& path, std::string& content);
    // False when it was not read or could not be removed.
    bool Remove();
    void Close();

private:
    // The platform's halves: open only a plain file (m_file set even when
    // refused, so Close ends it), read the next block (0 at the end, -1 on
    // an error), remove the open file.
    EFileRead OpenPlain(const CString& path);
    long long ReadBlock(char* block, size_t size);
    bool RemoveOpen();

    intptr_t m_file = -1; // the open handle (Windows) or descriptor (POSIX)
    CString m_path;
};
