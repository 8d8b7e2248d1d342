/*
 * Drives the update as a set of states on the GUI thread. A short timer after creation starts the
 * worker's check, the worker reports back through one window message, and its numbered
 * notifications change the status text, the list, the progress bar and the buttons. A successful
 * check fills the list from the worker's jobs, after which the download begins by button, or by
 * itself with auto start. Received chunks add up against the total size of the listed jobs. A
 * process-wide flag allows one open dialog at a time.
 */
#include "app/LiveUpdateDlg.h"

#include <commctrl.h>

#include <atomic>

#include "app/AppRes.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"

namespace {

std::atomic<bool> g_liveUpdateOpen{false};
constexpr UINT kWorkerMessage = WM_APP + 0;
constexpr UINT_PTR kStartTimer = 1, kEndTimer = 10;
constexpr UINT kStartDelayMs = 500, kEndDelayMs = 5000;
constexpr int kSizeColumn = 3;

// LVM_SETITEMTEXT takes the row from wParam and does not look at the item's mask, so column and
// text are enough.
void SetCell(HWND list, int row, int column, const CString& text)
{
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.GetString());
    ::SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

} // namespace

// WM_CLOSE goes to an empty handler, so the title bar's close box does not end the dialog in the
// middle of a download.
BEGIN_MESSAGE_MAP(CLiveUpdateDlg, CDialog)
ON_MESSAGE(kWorkerMessage, &CLiveUpdateDlg::OnWorker)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_LU_UPDATE, &CLiveUpdateDlg::OnUpdate)
ON_BN_CLICKED(IDC_LU_ABORT, &CLiveUpdateDlg::OnAbort)
ON_BN_CLICKED(IDC_LU_CLOSE, &CLiveUpdateDlg::OnCloseButton)
END_MESSAGE_MAP()

CLiveUpdateDlg::CLiveUpdateDlg(bool autoStart, unsigned kind, const CString& userName, CWnd* parent)
    : CDialog(IDD_LIVE_UPDATE, parent), m_autoStart(autoStart), m_kind(kind), m_userName(userName)
{
}

BOOL CLiveUpdateDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The exchange tests and sets the flag in one step. A refused dialog leaves m_ownsFlag false,
    // so its OnDestroy does not release the flag of the dialog that is open.
    if (g_liveUpdateOpen.exchange(true)) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_ownsFlag = true;
    GetActiveLanguageFile().TranslateWindow(m_hWnd, false);
    SetStatus("");
    HWND list = ::GetDlgItem(m_hWnd, IDC_LU_LIST);
    RECT client;
    ::GetClientRect(list, &client);
    const char* titles[] = {"Filename", "Current version", "New version", "Size"};
    // The first three columns take 100 + 120 + 120 = 340 pixels and the size column gets the rest:
    // 160 in a list 500 wide.
    const int widths[] = {100, 120, 120, client.right - 340};
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>(titles[i]);
        column.cx = widths[i];
        ::SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    SetTimer(kStartTimer, kStartDelayMs, nullptr);
    return TRUE;
}

void CLiveUpdateDlg::OnDestroy()
{
    m_worker.Stop();
    if (m_ownsFlag)
        g_liveUpdateOpen = false;
    Default();
}

void CLiveUpdateDlg::SetStatus(const CString& text)
{
    ::SetDlgItemTextA(m_hWnd, IDC_LU_STATUS, text);
}

void CLiveUpdateDlg::Enable(int id, bool on)
{
    ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
}

void CLiveUpdateDlg::AddRow(int index, bool fromList)
{
    CDownloadJob job;
    if (!m_worker.GetJobs().GetJob(index, job))
        return;
    HWND list = ::GetDlgItem(m_hWnd, IDC_LU_LIST);
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(job.name.GetString());
    const int row =
        static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A removal or any file but a ".lang" one makes a restart necessary; the flag is never taken
    // back. "german.lang" alone leaves it false.
    if (job.isDelete || job.name.Right(5) != ".lang")
        m_restartNeeded = true;
    CString size;
    // Whole kilobytes, rounded down: 2500 bytes show as "2 kB", 900 bytes as "0 kB". The progress
    // range below still counts the exact bytes.
    size.Format("%d kB", job.size / 1024);
    SetCell(list, row, 1, job.isDelete && !fromList ? CString("delete") : job.currentVersion);
    SetCell(list, row, 2, job.newVersion);
    SetCell(list, row, kSizeColumn, size);
    m_totalBytes += job.size;
    ::SendDlgItemMessageA(m_hWnd, IDC_LU_PROGRESS, PBM_SETRANGE32, 0, m_totalBytes);
    ::SendDlgItemMessageA(m_hWnd, IDC_LU_PROGRESS, PBM_SETPOS, 0, 0);
}

LRESULT CLiveUpdateDlg::OnWorker(WPARAM code, LPARAM value)
{
    HWND list = ::GetDlgItem(m_hWnd, IDC_LU_LIST);
    switch (code) {
    case 0:
        AddRow(static_cast<int>(value), false);
        break;
    case 1: {
        // The record is a heap object that belongs to this handler; it must stay alive until its
        // last use below and is then deleted.
        auto* record = reinterpret_cast<TLiveUpdateProgress*>(value);
        SetStatus(LoadTranslatedText(IDS_LU_DOWNLOADING));
        m_receivedBytes += record->chunk;
        CString name(record->name);
        // The rows carry the job's name, the download may carry a longer one: "tool.dll.zip" is
        // looked up as "tool.dll" and "setuptool.exe" as "tool.exe". Just one of the two rules
        // applies. A name without a row skips the size cell but still moves the bar.
        if (name.Right(4) == ".zip")
            name = name.Left(name.GetLength() - 4);
        else if (name.Left(5) == "setup")
            name = name.Mid(5);
        LVFINDINFOA find = {};
        find.flags = LVFI_STRING;
        find.psz = name;
        const int row =
            static_cast<int>(::SendMessageA(list, LVM_FINDITEMA, -1, reinterpret_cast<LPARAM>(&find)));
        if (row >= 0) {
            CString size;
            size.Format("%d/%d kB", record->received / 1024, record->total / 1024);
            SetCell(list, row, kSizeColumn, size);
        }
        delete record;
        ::SendDlgItemMessageA(m_hWnd, IDC_LU_PROGRESS, PBM_SETPOS, m_receivedBytes, 0);
        break;
    }
    case 2:
        SetCell(list, static_cast<int>(value), kSizeColumn, "deleted");
        break;
    case 3: {
        auto* text = reinterpret_cast<CString*>(value);
        // The status is a copy, so the payload can be deleted before the message box, which does
        // not return until the user answers it.
        const CString status = *text + "\r\n" + LoadTranslatedText(IDS_LU_HINT);
        delete text;
        SetStatus(status);
        Enable(IDC_LU_CLOSE, true);
        AppMessageBox(m_hWnd, status, nullptr, MB_ICONERROR);
        break;
    }
    case 4:
        Enable(IDC_LU_CLOSE, true);
        if (value == 0) {
            SetStatus(LoadTranslatedText(IDS_LU_NONE));
            break;
        }
        SetStatus(LoadTranslatedText(IDS_LU_AVAILABLE));
        Enable(IDC_LU_UPDATE, true);
        // The rows must be there before OnUpdate starts the download, since progress finds its row
        // by name. OnUpdate also disables the Close button enabled above.
        for (int i = 0; i < m_worker.GetJobs().GetCount(); ++i)
            AddRow(i, true);
        if (m_autoStart)
            OnUpdate();
        break;
    case 5:
        m_finished = true;
        // With a restart due the dialog ends at once, and its owner reads m_restartNeeded.
        // Otherwise the result stays on screen until the end timer fires or Close is pressed; both
        // then give IDOK because m_finished is set.
        if (m_restartNeeded) {
            EndDialog(IDOK);
            break;
        }
        SetTimer(kEndTimer, kEndDelayMs, nullptr);
        Enable(IDC_LU_ABORT, false);
        ::SetDlgItemTextA(m_hWnd, IDC_LU_CLOSE, LoadTranslatedText(IDS_LU_FINISHED));
        Enable(IDC_LU_CLOSE, true);
        Enable(IDC_LU_UPDATE, false);
        break;
    default:
        break;
    }
    return 0;
}

void CLiveUpdateDlg::OnTimer(UINT_PTR id)
{
    if (id == kStartTimer) {
        // Windows timers repeat, so each is killed on its first tick; otherwise the check would be
        // started again every 500 ms.
        KillTimer(kStartTimer);
        m_worker.StartCheck(m_hWnd, kWorkerMessage, m_kind, m_userName);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LU_ABORT), SW_SHOW);
    } else if (id == kEndTimer) {
        KillTimer(kEndTimer);
        EndDialog(m_finished ? IDOK : IDABORT);
    }
}

void CLiveUpdateDlg::OnUpdate()
{
    // A new attempt after an abort or error counts from zero, or the bytes of the earlier one
    // would push the bar too far.
    m_receivedBytes = 0;
    ::SendDlgItemMessageA(m_hWnd, IDC_LU_PROGRESS, PBM_SETPOS, 0, 0);
    Enable(IDC_LU_CLOSE, false);
    Enable(IDC_LU_ABORT, true);
    Enable(IDC_LU_UPDATE, false);
    m_worker.StartDownload(m_hWnd, kWorkerMessage);
}

void CLiveUpdateDlg::OnAbort()
{
    m_worker.Stop();
    m_receivedBytes = 0;
    Enable(IDC_LU_ABORT, false);
    Enable(IDC_LU_CLOSE, true);
    Enable(IDC_LU_UPDATE, true);
}

void CLiveUpdateDlg::OnCloseButton()
{
    EndDialog(m_finished ? IDOK : IDABORT);
}
