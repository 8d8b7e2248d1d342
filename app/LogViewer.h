#pragma once
// Opens a text file (the trace or log file) in an outside viewer: the
// program's own "Kestro.exe" beside it when present, else the system's
// Notepad. Both are started by full path, never through the search path, so a
// program of that name planted in the current folder does not run. Windows
// only.
#include <windows.h>

#include "framework/String.h"

// Starts a viewer and forgets it; true when one started.
bool OpenLogViewer(const CString& path);

class CLogViewerProcess
{
public:
    CLogViewerProcess() = default;
    CLogViewerProcess(const CLogViewerProcess&) = delete;
    CLogViewerProcess& operator=(const CLogViewerProcess&) = delete;
    ~CLogViewerProcess() { Close(); }

    // Nothing happens while a viewer started earlier still runs.
    bool Open(const CString& path);
    // Asks the viewer's windows to close; ends it after 5 s if it will not.
    void Close();
    bool IsRunning() const;
    DWORD GetProcessId() const { return m_info.dwProcessId; }

private:
    PROCESS_INFORMATION m_info = {};
};

// The command lines tried in order (testable without starting anything).
CString LogViewerCommand(const CString& viewerPath, const CString& file);
CString OwnViewerPath(const char* name);
CString SystemNotepadPath();
