/*
 * Starts an outside program on a text file, trying the program's own viewer before Notepad. The
 * free function lets go of the process at once, while CLogViewerProcess keeps its handles so that
 * it can ask whether the viewer still runs and close it later. Both go through the same start
 * helpers and differ in who owns the PROCESS_INFORMATION handles.
 */
#include "app/LogViewer.h"

#include "app/SystemHelpers.h"
#include "framework/Handles.h"

namespace {

bool FileExists(const CString& path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool StartViewer(const CString& program, const CString& file, PROCESS_INFORMATION& info)
{
    // An empty path, as SystemNotepadPath returns on failure, counts as not started.
    if (program.IsEmpty() || !FileExists(program))
        return false;
    CString command = LogViewerCommand(program, file);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // The application name is given as well, so the command line's first word
    // is never looked up on the search path.
    return CreateProcessA(program, command.GetBuffer(), nullptr, nullptr, FALSE,
                          IDLE_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                          &info) != FALSE;
}

bool StartAny(const char* ownName, const CString& file, PROCESS_INFORMATION& info)
{
    return StartViewer(OwnViewerPath(ownName), file, info) || StartViewer(SystemNotepadPath(), file, info);
}

// Posting does not wait for the window's answer, so a hung viewer cannot block the caller here.
// Returning TRUE continues the enumeration, since a process may own several top-level windows.
BOOL CALLBACK PostCloseToProcess(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId))
        PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

CString LogViewerCommand(const CString& viewerPath, const CString& file)
{
    // The quotes keep paths with spaces whole: "C:\My Logs\a.txt" arrives as one argument, not
    // two.
    CString command;
    command.Format("\"%s\" \"%s\"", viewerPath.GetString(), file.GetString());
    return command;
}

CString OwnViewerPath(const char* name)
{
    return GetExecutableDirectory() + name;
}

CString SystemNotepadPath()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
    // more is a failure too.
    if (length == 0 || length >= MAX_PATH)
        return CString();
    CString path = folder;
    if (path.Right(1) != "\\")
        path += "\\";
    return path + "notepad.exe";
}

bool OpenLogViewer(const CString& path)
{
    PROCESS_INFORMATION info = {};
    if (!StartAny("Kestro.exe", path, info))
        return false;
    // The viewer runs on by itself: nothing here waits for it.
    const CUniqueHandle thread(info.hThread), process(info.hProcess);
    return true;
}

bool CLogViewerProcess::Open(const CString& path)
{
    if (IsRunning())
        return false;
    // The earlier viewer has ended by now, but its handles are still held; they are released
    // before m_info is overwritten.
    Close();
    if (StartAny("kestro.exe", path, m_info))
        return true;
    m_info = {};
    return false;
}

bool CLogViewerProcess::IsRunning() const
{
    DWORD code = 0;
    return m_info.hProcess && GetExitCodeProcess(m_info.hProcess, &code) && code == STILL_ACTIVE;
}

void CLogViewerProcess::Close()
{
    if (!m_info.hProcess)
        return;
    // This can block the caller for up to five seconds. Clearing m_info at the end makes a second
    // Close, such as the destructor's, do nothing.
    if (IsRunning()) {
        EnumWindows(PostCloseToProcess, static_cast<LPARAM>(m_info.dwProcessId));
        if (WaitForSingleObject(m_info.hProcess, 5000) != WAIT_OBJECT_0)
            TerminateProcess(m_info.hProcess, 1);
    }
    CloseHandle(m_info.hProcess);
    if (m_info.hThread)
        CloseHandle(m_info.hThread);
    m_info = {};
}
