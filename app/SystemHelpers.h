#pragma once
// Operating-system helpers the whole program shares: its own folder and path,
// the per-user data folder (the application-data folder, "\", the product
// name) and its sub-folders, the identity of the computer and the user, and
// the system figures that problem reports carry. Windows only.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"

// Drive and folder of the running program, ending with "\"; empty when unknown.
CString GetExecutableDirectory();
// The full path with full, else the file name with extension; empty when unknown.
CString GetExecutablePath(bool full);
bool GetSpecialFolderPath(int folderId, CString& path);

// The user data folder, created when missing (the provider behind the
// kernel's GetUserDataDirectory). True with an empty path when
// the shell has no application-data folder; false when a part of the path
// exists as a file or cannot be created.
bool ResolveUserDataDirectory(CString& path);
// A named sub-folder of the user data folder ("*" in the name becomes "@").
bool CreateDataSubdirectory(const char* name, CString& path);
// The relative path of folders below the named sub-folder, created; leading
// and trailing "\" of the relative path do not matter.
bool PrepareUserDataDirectory(const char* name, const char* relativePath, CString& path);
// The own display pictures' folder ("My Display Pictures") in a user's folder,
// made with every missing folder and hidden each time it is asked for: the
// pictures are the program's copies, kept out of the user's sight. The folder
// is left as it was when it cannot be made.
bool PrepareOwnPicturesFolder(const CString& userFolder, CString& folder);
// The same for the named user's folder in the user data folder.
bool PrepareOwnPicturesFolderOf(const char* name, CString& folder);
// Whether two paths name one file as Windows compares names: the whole names
// in UTF-16 through the system's own upper-case mapping, with no locale, and
// "/" as "\\". Letters of any script the code page holds count, so that
// "\xFF.dll" and "\x9F.DLL" are one file in code page 1252.
bool IsSameFileName(const CString& a, const CString& b);

// The computer name (at most 15 characters; empty otherwise), the Windows
// user name ("Unknown" when it cannot be read).
CString GetComputerNameText();
CString GetUserNameText();
// The IPv4 address of the computer's own name; "Unresolved" when there is
// none. The first failure of a process is reported through the installed
// reporter (the problem reports install it).
CString GetComputerAddressText();
using ComputerAddressReporter = void (*)(const char* errorText);
void SetComputerAddressReporter(ComputerAddressReporter reporter);
// The same address, quietly: "Unresolved" on any failure, also for a name
// longer than 15 characters (the version request and crash dump names).
CString GetLocalAddressText();

// The address to announce, network byte order: the first adapter's unless a
// later adapter has a gateway.
bool GetLocalIpAddress(uint32_t& address);

bool GetOsVersion(DWORD& platformId, DWORD& major, DWORD& minor, DWORD& build);
// The version the shell's browser library reports; all 0 and false without one.
bool GetBrowserVersion(DWORD& major, DWORD& minor, DWORD& build);
int GetWheelScrollLines();
int GetKeyboardRepeatDelay();
