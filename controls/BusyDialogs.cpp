/*
 * Runs three kinds of modal window: a wait dialog, an error report and the shell's folder browser.
 * The wait dialog polls an event on a timer, so the worker's Finish touches only the stored result
 * and the event, not the window. The folder browser is driven by the shell's call-back, which
 * records the browser's window in m_browser. That handle switches the class between two states:
 * while it is null the owner, root, flags and title can be set, and while it is set the calls that
 * talk to the open window take effect.
 */
#include "controls/BusyDialogs.h"

#include "controls/ControlsRes.h"
#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "kernel/KernelTexts.h"

// --- busy dialog

BEGIN_MESSAGE_MAP(CBusyDlg, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_BUSY_ABORT, &CBusyDlg::OnAbort)
ON_MESSAGE(CBusyDlg::kEndMessage, &CBusyDlg::OnEnd)
END_MESSAGE_MAP()

CBusyDlg::CBusyDlg(CWnd* pParent) : CDialog(IDD_BUSY, pParent) {}

void CBusyDlg::Finish(int result)
{
    // The result goes in before the event is set, so OnTimer reads the new value once it sees the
    // event.
    m_result.store(result);
    m_finished.SetEvent();
}

BOOL CBusyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    SetDlgItemText(IDC_BUSY_TEXT, m_text);
    UiSetTimer(m_hWnd, kPollTimer, 250);
    m_animation.Attach(::GetDlgItem(m_hWnd, IDC_BUSY_ANIMATION));
    m_animation.SendMessage(ACM_OPENA, 0, reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_BUSY_AVI)));
    // A repeat count of -1 loops without end, and the range 0 to 0xFFFF plays from the first frame
    // to the last.
    m_animation.SendMessage(ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
    if (m_abortWindow != nullptr && m_abortMessage != 0)
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_BUSY_ABORT), SW_SHOW);
    return TRUE;
}

void CBusyDlg::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // A zero wait only tests the event, so the dialog's message loop is not held up while the
    // worker runs.
    if (::WaitForSingleObject(m_finished.m_hObject, 0) == WAIT_OBJECT_0) {
        UiKillTimer(m_hWnd, kPollTimer);
        EndDialog(m_result.load());
    }
}

void CBusyDlg::OnAbort()
{
    // once: the button greys itself; the dialog stays until the work ends
    if (m_aborted)
        return;
    m_aborted = true;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BUSY_ABORT), FALSE);
    ::SendNotifyMessageA(m_abortWindow, m_abortMessage, 0, 0);
}

LRESULT CBusyDlg::OnEnd(WPARAM, LPARAM)
{
    // ShowModal ignores this IDOK and returns m_result, so a dialog ended by this message reports
    // whatever was stored, or the initial IDOK.
    EndDialog(IDOK);
    return 0;
}

void CBusyDlg::OnDestroy()
{
    // Needed for the ways out that do not pass through OnTimer, such as OnEnd.
    UiKillTimer(m_hWnd, kPollTimer);
    m_animation.Detach();
    CDialog::OnDestroy();
}

// --- error report

CErrorDlg::CErrorDlg(LPCSTR text, CWnd* pParent) : CDialog(IDD_ERROR_REPORT, pParent), m_text(text) {}

BOOL CErrorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ERROR_TEXT, m_text);
    return TRUE;
}

void ShowErrorText(LPCSTR text)
{
    CErrorDlg dlg(text);
    dlg.DoModal();
}

// "Copy failed" with "code 5" becomes "Copy failed", an empty line and "[code 5]".
void ShowErrorWithDetails(LPCSTR text, LPCSTR details)
{
    CString all = text;
    all += "\r\n\r\n[";
    all += details;
    all += "]";
    ShowErrorText(all);
}

// --- folder browser

CBrowseForFolder::CBrowseForFolder(HWND owner, LPCITEMIDLIST, UINT titleId)
{
    Init(owner);
    SetTitle(titleId);
}

CBrowseForFolder::CBrowseForFolder(HWND owner, LPCITEMIDLIST, LPCSTR title)
{
    Init(owner);
    SetTitle(title);
}

void CBrowseForFolder::Init(HWND owner)
{
    m_info.hwndOwner = owner;
    m_info.pszDisplayName = m_displayName;
    m_info.lpfn = &CBrowseForFolder::CallBack;
    // The shell hands this pointer back to CallBack as data, so the object must stay at its
    // address while the browser is open.
    m_info.lParam = reinterpret_cast<LPARAM>(this);
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &m_drives)))
        m_info.pidlRoot = m_drives;
}

CBrowseForFolder::~CBrowseForFolder()
{
    // Frees only the list obtained in Init; one passed to SetRoot stays with the caller and must
    // outlive SelectFolder.
    if (m_drives != nullptr)
        ::CoTaskMemFree(m_drives);
}

void CBrowseForFolder::SetOwner(HWND owner)
{
    if (m_browser == nullptr)
        m_info.hwndOwner = owner;
}

void CBrowseForFolder::SetRoot(LPCITEMIDLIST root)
{
    if (m_browser == nullptr)
        m_info.pidlRoot = root;
}

void CBrowseForFolder::SetFlags(UINT flags)
{
    if (m_browser == nullptr)
        m_info.ulFlags = flags;
}

void CBrowseForFolder::SetTitle(LPCSTR title)
{
    if (m_browser != nullptr)
        return;
    m_title = title != nullptr ? title : "";
    m_info.lpszTitle = m_title;
}

bool CBrowseForFolder::SetTitle(UINT titleId)
{
    // Id 0 and an empty text both return false and leave the former title in place.
    if (m_browser != nullptr || titleId < 1)
        return false;
    const CString title = LoadTranslatedString(titleId);
    if (title.IsEmpty())
        return false;
    SetTitle(title);
    return true;
}

bool CBrowseForFolder::SelectFolder()
{
    m_info.lpszTitle = m_title;
    bool chosen = false;
    LPITEMIDLIST item = ::SHBrowseForFolderA(&m_info);
    if (item != nullptr) {
        m_chosen.Empty();
        // Virtual folders have no file-system path, so choosing one returns false just as a cancel
        // does.
        if (::SHGetPathFromIDListA(item, m_displayName)) {
            m_chosen = m_displayName;
            chosen = true;
        } else {
            m_displayName[0] = '\0'; // the virtual folder's name is no path
        }
        ::CoTaskMemFree(item);
    }
    // The window is gone by now; clearing the handle lets the setters work again and turns the
    // window calls into no-ops.
    m_browser = nullptr;
    return chosen;
}

void CBrowseForFolder::EnableOK(bool enable)
{
    if (m_browser != nullptr)
        ::SendMessageA(m_browser, BFFM_ENABLEOK, 0, enable ? 1 : 0);
}

void CBrowseForFolder::SetSelection(LPCITEMIDLIST item)
{
    // The FALSE marks lParam as an item list; the overload below passes TRUE for a path string.
    if (m_browser != nullptr)
        ::SendMessageA(m_browser, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(item));
}

void CBrowseForFolder::SetSelection(LPCSTR path)
{
    if (m_browser != nullptr)
        ::SendMessageA(m_browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path));
}

void CBrowseForFolder::SetStatusText(LPCSTR text)
{
    if (m_browser != nullptr)
        ::SendMessageA(m_browser, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

int CALLBACK CBrowseForFolder::CallBack(HWND hwnd, UINT message, LPARAM lParam, LPARAM data)
{
    auto* self = reinterpret_cast<CBrowseForFolder*>(data);
    // Stored before the hooks run, because OnInit and OnSelChanged call methods that need
    // m_browser.
    self->m_browser = hwnd;
    if (message == BFFM_INITIALIZED)
        self->OnInit();
    else if (message == BFFM_SELCHANGED)
        self->OnSelChanged(reinterpret_cast<LPCITEMIDLIST>(lParam));
    return 0;
}

CBrowseForFolderWrapper::CBrowseForFolderWrapper(HWND owner, UINT titleId)
    : CBrowseForFolder(owner, nullptr, titleId)
{
    // Without this flag the browser has no status line for SetStatusText to fill.
    SetFlags(BIF_STATUSTEXT);
}

void CBrowseForFolderWrapper::OnInit()
{
    SetSelection(m_initialFolder);
    SetStatusText(m_initialFolder);
}

void CBrowseForFolderWrapper::OnSelChanged(LPCITEMIDLIST item)
{
    char path[MAX_PATH] = {};
    // An item without a path empties the status line instead of leaving the previous folder's path
    // there.
    if (!::SHGetPathFromIDListA(item, path))
        path[0] = '\0';
    SetStatusText(path);
}
