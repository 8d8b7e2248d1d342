#pragma once
// CBusyDlg: a small modal wait window (a centred text and a looping
// animation, optionally an Abort button) shown while a worker thread does
// lengthy work; the worker ends it with Finish, which hands back a result.
// The user cannot close it except through Abort, and only when the caller
// asked for that button. Finish may be called from any thread, even before the
// dialog starts; the dialog sees it at its next 250 ms tick. An object serves
// one showing: its Abort is spent once pressed and its result stays.
//
// CErrorDlg: an error report (read-only text, OK and Cancel).
//
// CBrowseForFolder: the shell's folder browser with its call-backs;
// CBrowseForFolderWrapper adds an initial folder and shows the current path as
// status text.

#include "framework/CommonCtrls.h"
#include "framework/Dialog.h"
#include "framework/Sync.h"

#include <shlobj.h>

#include <atomic>

class CBusyDlg : public CDialog
{
public:
    explicit CBusyDlg(CWnd* pParent = nullptr);

    template <typename... Args> int ShowModal(LPCSTR format, const Args&... args)
    {
        m_text.Format(format, args...);
        DoModal();
        return m_result.load();
    }
    void Finish(int result);
    // Before ShowModal: with both set, the Abort button is shown and sends
    // (message, 0, 0) to the window once when pressed.
    void SetAbortNotification(HWND window, UINT message)
    {
        m_abortWindow = window;
        m_abortMessage = message;
    }

    static constexpr UINT kEndMessage = WM_APP + 1;
    static constexpr UINT_PTR kPollTimer = 1;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnAbort();
    afx_msg LRESULT OnEnd(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    std::atomic<int> m_result{IDOK};
    CEvent m_finished{FALSE, FALSE};
    HWND m_abortWindow = nullptr;
    UINT m_abortMessage = 0;
    bool m_aborted = false;
    CString m_text;
    CAnimateCtrl m_animation;
};

class CErrorDlg : public CDialog
{
public:
    explicit CErrorDlg(LPCSTR text, CWnd* pParent = nullptr);

protected:
    BOOL OnInitDialog() override;

private:
    CString m_text;
};

void ShowErrorText(LPCSTR text);
void ShowErrorWithDetails(LPCSTR text, LPCSTR details);

class CBrowseForFolder
{
public:
    // The root given is ignored: the browser always starts at the computer's drives.
    CBrowseForFolder(HWND owner, LPCITEMIDLIST root, UINT titleId);
    CBrowseForFolder(HWND owner, LPCITEMIDLIST root, LPCSTR title);
    CBrowseForFolder(const CBrowseForFolder&) = delete;
    CBrowseForFolder& operator=(const CBrowseForFolder&) = delete;
    virtual ~CBrowseForFolder();

    void SetOwner(HWND owner);
    void SetRoot(LPCITEMIDLIST root);
    void SetFlags(UINT flags);
    void SetTitle(LPCSTR title);
    bool SetTitle(UINT titleId);
    CString GetTitle() const { return m_title; }
    CString GetSelectedFolder() const { return m_displayName; }

    // Runs the browser; true when a folder with a file-system path was chosen.
    bool SelectFolder();

    // While the browser is open:
    void EnableOK(bool enable);
    void SetSelection(LPCITEMIDLIST item);
    void SetSelection(LPCSTR path);
    void SetStatusText(LPCSTR text);
    HWND GetBrowserWindow() const { return m_browser; }

protected:
    virtual void OnInit() {}
    virtual void OnSelChanged(LPCITEMIDLIST) {}

private:
    void Init(HWND owner);
    static int CALLBACK CallBack(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

    CString m_title;
    BROWSEINFOA m_info{};
    char m_displayName[MAX_PATH] = {};
    CString m_chosen;
    HWND m_browser = nullptr;
    LPITEMIDLIST m_drives = nullptr;
};

class CBrowseForFolderWrapper : public CBrowseForFolder
{
public:
    CBrowseForFolderWrapper(HWND owner, UINT titleId);
    void SetInitialFolder(LPCSTR path) { m_initialFolder = path; }

protected:
    void OnInit() override;
    void OnSelChanged(LPCITEMIDLIST item) override;

private:
    CString m_initialFolder;
};
