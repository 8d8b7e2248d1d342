/*
 * Runs two timer-driven windows that take their texts and data from ISystemNoteOwner.
 * AnswerSuspendQuery opens the suspend question only while calls are active and turns its result
 * into the reply to Windows. Inside that dialog a polling timer waits for the calls to end and
 * then hands over to a countdown timer, which answers Yes unless a button came first. The version
 * note likewise chains two timers, one that places and shows the window and one that closes it.
 */
#include "dialogs/options/SystemNoteDlgs.h"

#include <string>

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"

// --- suspend request

BEGIN_MESSAGE_MAP(CSuspendRequestDlg, CDialog)
ON_BN_CLICKED(IDYES, &CSuspendRequestDlg::OnYes)
ON_BN_CLICKED(IDNO, &CSuspendRequestDlg::OnNo)
ON_WM_TIMER()
END_MESSAGE_MAP()

CSuspendRequestDlg::CSuspendRequestDlg(CWnd* parent, ISystemNoteOwner& owner)
    : CDialog(IDD_SUSPEND_REQUEST, parent), m_owner(owner)
{
}

CSuspendRequestDlg::~CSuspendRequestDlg()
{
    // a shared system icon is not destroyed
    m_warning = nullptr;
}

BOOL CSuspendRequestDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_warning = ::LoadIconA(nullptr, MAKEINTRESOURCEA(32515)); // IDI_WARNING
    TranslateWindowTexts(this, false);
    // Read only after the translation, so that the product name is put in front of the translated
    // caption.
    CString caption;
    ::GetWindowTextA(m_hWnd, caption.GetBuffer(256), 256);
    caption.ReleaseBuffer();
    SetWindowText(m_owner.ProductName() + caption);
    for (int id : {IDC_SUSPEND_ICON_1, IDC_SUSPEND_ICON_2})
        ::SendDlgItemMessageA(m_hWnd, id, STM_SETICON, reinterpret_cast<WPARAM>(m_warning), 0);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_SUSPEND_TEXT));
    SetTimer(kPollTimer, kPollMs, nullptr);
    // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its default
    // control.
    return FALSE;
}

void CSuspendRequestDlg::OnYes()
{
    EndDialog(IDYES);
}

void CSuspendRequestDlg::OnNo()
{
    EndDialog(IDNO);
}

void CSuspendRequestDlg::OnTimer(UINT_PTR id)
{
    if (id == kPollTimer) {
        // The poll timer stays alive here, so the count is looked at again 2.5 seconds later.
        if (m_owner.GetActiveCalls() > 0)
            return;
        KillTimer(kPollTimer);
        m_secondsLeft = kCountdownSeconds;
        CString text;
        text.Format(m_owner.LoadText(IDS_SUSPEND_COUNTDOWN), m_secondsLeft);
        ::SetDlgItemTextA(m_hWnd, IDC_SUSPEND_TEXT, text);
        ::SetDlgItemTextA(m_hWnd, IDNO, m_owner.LoadText(IDS_CANCEL));
        ::ShowWindow(::GetDlgItem(m_hWnd, IDYES), SW_HIDE);
        SetTimer(kCountdownTimer, kCountdownMs, nullptr);
    } else if (id == kCountdownTimer) {
        // The text starts at 10; nine ticks show 9 down to 1, and the tenth reaches 0 and answers
        // Yes.
        if (--m_secondsLeft > 0) {
            CString text;
            text.Format(m_owner.LoadText(IDS_SUSPEND_COUNTDOWN), m_secondsLeft);
            ::SetDlgItemTextA(m_hWnd, IDC_SUSPEND_TEXT, text);
            return;
        }
        KillTimer(kCountdownTimer);
        EndDialog(IDYES);
    }
}

LRESULT AnswerSuspendQuery(CWnd* parent, ISystemNoteOwner& owner)
{
    if (owner.GetActiveCalls() <= 0)
        return TRUE;
    CSuspendRequestDlg dialog(parent, owner);
    // Only an explicit No denies the suspension; a result other than IDNO, such as a dialog that
    // could not be created, lets it go ahead.
    return dialog.DoModal() == IDNO ? BROADCAST_QUERY_DENY : TRUE;
}

// --- version note

BEGIN_MESSAGE_MAP(CTestVersionDlg, CDialog)
ON_WM_CLOSE()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
END_MESSAGE_MAP()

CTestVersionDlg::CTestVersionDlg(CWnd* parent, ISystemNoteOwner& owner)
    : CDialog(IDD_TEST_VERSION, parent), m_owner(owner)
{
}

bool CTestVersionDlg::IsWanted(const CString& specialBuild)
{
    return options_rules::ShowsVersionNote(std::string(specialBuild));
}

CString CTestVersionDlg::NoteText(const CString& version, const CString& specialBuild)
{
    CString note = "Version: " + version + "\r\n";
    if (IsWanted(specialBuild))
        note += "Special note: " + specialBuild + "\r\n";
    return note;
}

BOOL CTestVersionDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    const CString note = NoteText(m_owner.ProductVersionText(), m_owner.SpecialBuildText());
    if (!note.IsEmpty()) {
        ::SetDlgItemTextA(m_hWnd, IDC_VERSION_NOTE, note);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_VERSION_NOTE), SW_SHOW);
    }
    SetTimer(kShowTimer, kShowMs, nullptr);
    return TRUE;
}

void CTestVersionDlg::OnClose()
{
    // OnCancel is empty, so the default close handling alone would leave the note open.
    EndDialog(IDOK);
    Default();
}

void CTestVersionDlg::OnLButtonDblClk(UINT, CPoint)
{
    EndDialog(IDOK);
    Default();
}

void CTestVersionDlg::OnLButtonDown(UINT, CPoint point)
{
    Default();
    // A press on the title bar is what starts a window move, so the click is passed on as one.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CTestVersionDlg::OnTimer(UINT_PTR id)
{
    // Windows timers repeat, so each is stopped at its first tick to act once.
    KillTimer(id);
    if (id == kShowTimer) {
        CWnd* owner = GetParent();
        CRect mine, theirs;
        GetWindowRect(&mine);
        // Centres the note over its parent: a parent at left 100, 800 wide, and a note 300 wide
        // give 100 + 500 / 2 = 350.
        if (owner && ::GetWindowRect(owner->m_hWnd, &theirs))
            SetWindowPos(nullptr, theirs.left + (theirs.Width() - mine.Width()) / 2,
                         theirs.top + (theirs.Height() - mine.Height()) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Shown without activation, so the keyboard focus stays where the user is working.
        ShowWindow(SW_SHOWNOACTIVATE);
        SetTimer(kHideTimer, kHideMs, nullptr);
    } else if (id == kHideTimer) {
        EndDialog(IDOK);
    }
}
