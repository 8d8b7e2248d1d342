#pragma once
// The readers of other programs' address books for the contacts import: the
// mail program's contacts folder through its automation object model, and
// the messenger's contact list through its automation object. Each runs one
// worker thread per request (COM initialised there), writes its result as
// tagged lines (see ImportText.h) and tells a window by SendNotifyMessage
// with a status in wParam and a pointer to its result lines in lParam.
//
// The lines stay owned by the reader and keep their content until its next
// Start. Stop waits for the worker with a bound: a worker hung in another
// program's call is left to end on its own (it holds its own share of the
// state and then tells nobody), so the GUI thread never freezes. Items of a
// folder that are no contacts are skipped and reading goes on. Windows only.
#include <windows.h>

#include <memory>
#include <vector>

#include "framework/String.h"

namespace import_readers {
struct TState;
}

class CContactSourceReader
{
public:
    virtual ~CContactSourceReader();
    CContactSourceReader(const CContactSourceReader&) = delete;
    CContactSourceReader& operator=(const CContactSourceReader&) = delete;

    // Stops a running worker first; progress (may be null) is a progress bar
    // the worker steps by messages.
    void Start(HWND window, UINT message, HWND progress = nullptr);
    // True when the worker ended within the bound.
    bool Stop(DWORD boundMs = 3000);
    // The last run's lines (empty while a worker runs); its status comes with the notice.
    std::vector<CString> GetLines() const;

protected:
    CContactSourceReader() = default;

    std::shared_ptr<import_readers::TState> m_state;
    HANDLE m_thread = nullptr;

private:
    static DWORD WINAPI ThreadMain(void* parameter);
};

// Status 1 lines read, 2 nothing read or a failure, 4 not installed.
class CMsnContactsReader : public CContactSourceReader
{
public:
    ~CMsnContactsReader() override { Stop(); }
};

// Status 1 lines read, 2 nothing read or a failure; the status text says why:
// "<code>;<message>;<caption>".
class COutlookContactsReader : public CContactSourceReader
{
public:
    ~COutlookContactsReader() override { Stop(); }
    // The message and caption of the status text; false when there is none.
    bool GetStatusText(CString& message, CString& caption) const;
};

// The classes the readers create (the test servers register these).
extern const CLSID kOutlookApplicationClass;
extern const CLSID kMessengerClass;
