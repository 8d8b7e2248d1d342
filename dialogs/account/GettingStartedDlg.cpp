/*
 * Runs the getting-started wizard: a frame dialog that shows one child page at a time while a
 * navigator keeps track of the step. ShowStep does the work of a change: it swaps the pages, sets
 * the buttons, carries data from page to page, places the focus and renews the caption. The page
 * windows are made together in OnInitDialog and afterwards hidden or shown, so account pages must
 * be handed over before that. A message hook per thread lets the wizard take Tab and Enter before
 * the dialog manager does.
 */
#include "dialogs/account/GettingStartedDlg.h"

#include "app/ProblemReport.h"
#include "app/TalvaneApp.h"
#include "controls/HtmlDraw.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "foundation/ProductInfo.h"
#include "skin/SkinDraw.h"

#include <algorithm>
#include <vector>

using namespace wizard_steps;

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT_PTR kHoverTimer = 3;
constexpr UINT kHoverDelayMs = 100;
// How long the wizard waits for the current user name's lock.
constexpr uint32_t kUserNameWaitMs = 1000;

// The pages stand in the frame, which is no dialog: the dialog manager takes
// a page for a dialog of its own, keeps Tab inside it and gives Enter to the
// page, which ignores it. Its message filter shows the wizards of this
// thread each key first, so that they take Tab and Enter as one dialog does.
thread_local std::vector<CGettingStarted*> t_keyedWizards;
// One hook serves all wizards of the thread: the first to open sets it and the last to leave the
// list removes it.
thread_local HHOOK t_keyFilter = nullptr;

// Returning 1 tells the dialog manager that the message has been dealt with, so it does not act on
// the key again. Messages from menus and other sources go straight to the next hook.
LRESULT CALLBACK DialogKeyFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX) {
        const MSG& msg = *reinterpret_cast<const MSG*>(lParam);
        // a key taken may end a wizard
        const std::vector<CGettingStarted*> wizards = t_keyedWizards;
        for (CGettingStarted* wizard : wizards) {
            if (wizard->TakeDialogKey(msg))
                return 1;
        }
    }
    return ::CallNextHookEx(t_keyFilter, code, wParam, lParam);
}

// Shown by its own style: the wizard may not be on the screen yet.
bool Shown(HWND window)
{
    // IsWindowVisible would also ask that the parents be visible; the style bit speaks for this
    // window alone.
    return (::GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool TakesTab(HWND window)
{
    return Shown(window) && ::IsWindowEnabled(window) &&
           (::GetWindowLongA(window, GWL_STYLE) & WS_TABSTOP) != 0;
}

// Looks at direct children; a tab stop nested deeper does not count.
bool HoldsTabStop(HWND dialog)
{
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (TakesTab(child))
            return true;
    return false;
}

// The caller supplies the renderer because its lifetime matters: the final page passes a member,
// which its cursor and click handlers later ask about links, while the introduction needs no such
// answers and passes a local one.
void DrawPageText(CWnd& page, const CString& text, CHtmlDraw& html)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(page.m_hWnd, &ps);
    RECT r;
    ::GetClientRect(page.m_hWnd, &r);
    ::InflateRect(&r, -10, -10);
    ::SetBkMode(dc, TRANSPARENT);
    CDC::CTempDC cdc(dc);
    CRect rect(r);
    html.DrawHtml(&cdc, text, rect, 0); // in the renderer's own font
    ::EndPaint(page.m_hWnd, &ps);
}

} // namespace

// --- introduction

BEGIN_MESSAGE_MAP(CGettingStartedIntroductionDlg, CChildDialog)
ON_WM_PAINT()
ON_CONTROL_RANGE(BN_CLICKED, IDC_INTRO_NEW, IDC_INTRO_EXISTING, &CGettingStartedIntroductionDlg::OnChoice)
END_MESSAGE_MAP()

CGettingStartedIntroductionDlg::CGettingStartedIntroductionDlg(IAccountShell* shell,
                                                               IThemedControlHost* wizard)
    : CChildDialog(IDD_GETTING_STARTED_INTRO, nullptr), m_shell(shell), m_wizard(wizard)
{
}

BOOL CGettingStartedIntroductionDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_newUser.SubclassDlgItem(IDC_INTRO_NEW, this);
    m_existingUser.SubclassDlgItem(IDC_INTRO_EXISTING, this);
    m_newUser.SetWizardHost(m_wizard);
    m_existingUser.SetWizardHost(m_wizard);
    // Starts with the new user checked and m_choice at 0, so that the buttons and the member agree
    // before the first click.
    OnChoice(IDC_INTRO_NEW);
    return TRUE;
}

void CGettingStartedIntroductionDlg::OnChoice(UINT id)
{
    ::CheckDlgButton(m_hWnd, IDC_INTRO_NEW, id == IDC_INTRO_NEW ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_INTRO_EXISTING, id == IDC_INTRO_EXISTING ? BST_CHECKED : BST_UNCHECKED);
    // The choice is the distance from the first button: IDC_INTRO_NEW gives 0 and
    // IDC_INTRO_EXISTING gives 1. This depends on the two ids being adjacent, as does the range in
    // the message map.
    m_choice = static_cast<int>(id - IDC_INTRO_NEW);
}

// Fixes the choice on 1, the existing user, and hides the controls and labels that could change
// it.
void CGettingStartedIntroductionDlg::HideChoice()
{
    for (int id : {IDC_INTRO_NEW, IDC_INTRO_EXISTING, IDC_INTRO_I_AM, IDC_INTRO_NEW_LABEL,
                   IDC_INTRO_EXISTING_LABEL, IDC_INTRO_GROUP})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
    m_choice = 1;
}

void CGettingStartedIntroductionDlg::OnPaint()
{
    const CString product = GetProductName();
    CHtmlDraw html;
    DrawPageText(*this, m_shell->FormatText(IDS_WIZARD_WELCOME, product.GetString(), product.GetString()),
                 html);
}

// --- final page

BEGIN_MESSAGE_MAP(CGettingStartedFinished, CChildDialog)
ON_WM_PAINT()
ON_WM_SETCURSOR()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CGettingStartedFinished::CGettingStartedFinished(IAccountShell* shell)
    : CChildDialog(IDD_GETTING_STARTED_FINISHED, nullptr), m_shell(shell)
{
}

void CGettingStartedFinished::OnPaint()
{
    const CString product = GetProductName();
    const CString site = GetWebsiteUrl();
    DrawPageText(*this,
                 m_shell->FormatText(IDS_WIZARD_FINISHED_TEXT, product.GetString(), product.GetString(),
                                     site.GetString()),
                 m_html);
}

BOOL CGettingStartedFinished::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    // The message carries no position, so the pointer is asked for and mapped to the page. TRUE
    // keeps the cursor the renderer has set; otherwise the base class picks the usual one.
    POINT cursor;
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    if (m_html.OnSetCursor(CPoint(cursor.x, cursor.y)))
        return TRUE;
    return CChildDialog::OnSetCursor(window, hitTest, message);
}

void CGettingStartedFinished::OnLButtonUp(UINT flags, CPoint point)
{
    m_html.HitTestLink(point, true);
    CChildDialog::OnLButtonUp(flags, point);
}

// --- the wizard

BEGIN_MESSAGE_MAP(CGettingStarted, CDialog)
ON_BN_CLICKED(IDC_WIZARD_NEXT, &CGettingStarted::OnNext)
ON_BN_CLICKED(IDC_WIZARD_PREVIOUS, &CGettingStarted::OnPrevious)
ON_BN_CLICKED(IDC_WIZARD_SKIP, &CGettingStarted::OnSkip)
ON_BN_CLICKED(IDC_WIZARD_ABORT, &CGettingStarted::OnAbort)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGettingStarted::CGettingStarted(CWnd* parent, IAccountShell* shell, IGettingStartedOwner* owner,
                                 const std::array<TPage, kStepCount>& pages)
    : CDialog(IDD_GETTING_STARTED, parent), m_introduction(shell, this), m_finished(shell), m_shell(shell),
      m_owner(owner), m_pages(pages), m_navigator(*this)
{
    // The first and last page are the wizard's own members, so these two entries replace whatever
    // the caller passed for them.
    m_pages[kIntroduction] = {&m_introduction, IDD_GETTING_STARTED_INTRO};
    m_pages[kFinished] = {&m_finished, IDD_GETTING_STARTED_FINISHED};
}

CGettingStarted::~CGettingStarted()
{
    // Does nothing when OnDestroy has already run; otherwise it keeps the thread's list from
    // holding a pointer to a wizard that is gone.
    StopTakingKeys();
}

void CGettingStarted::OnDestroy()
{
    StopTakingKeys();
    CDialog::OnDestroy();
}

// Takes this wizard off the thread's list and removes the hook with the last one. It has to run on
// the thread that opened the wizard, since both the list and the hook handle are thread-local. The
// m_takesKeys flag lets it be called more than once.
void CGettingStarted::StopTakingKeys()
{
    if (!m_takesKeys)
        return;
    m_takesKeys = false;
    std::erase(t_keyedWizards, this);
    if (t_keyedWizards.empty() && t_keyFilter != nullptr) {
        ::UnhookWindowsHookEx(t_keyFilter);
        t_keyFilter = nullptr;
    }
}

// Null when the step is out of range, has no page or window, or when the page cannot be seen,
// which includes a wizard that is itself hidden.
CChildDialog* CGettingStarted::ShownPage()
{
    const int step = m_navigator.Current();
    if (step < 0 || step >= kStepCount)
        return nullptr;
    CChildDialog* page = m_pages[step].page;
    return page != nullptr && page->m_hWnd != nullptr && page->IsWindowVisible() ? page : nullptr;
}

// True means the key is used up; false leaves it to the dialog manager. Tab moves the focus
// through page and wizard as one. Enter presses the page's focused button if there is one, and
// otherwise Next, provided the focus is inside the page.
bool CGettingStarted::TakeDialogKey(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_TAB && msg.wParam != VK_RETURN))
        return false;
    if (m_hWnd == nullptr || (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd)))
        return false;
    if (::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0)
        return false;
    // Asks the control first, as the dialog manager does, passing the message along so that the
    // answer can depend on the key. A control that wants the message, or Tab in particular, keeps
    // it.
    const LRESULT code =
        ::SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(const_cast<MSG*>(&msg)));
    if ((code & DLGC_WANTMESSAGE) != 0)
        return false;
    if (msg.wParam == VK_TAB) {
        if ((code & DLGC_WANTTAB) != 0)
            return false;
        // Tab counts as taken even when there is nowhere to go; the dialog manager would otherwise
        // move it within the page alone.
        MoveFocus(::GetKeyState(VK_SHIFT) < 0);
        return true;
    }
    // Enter on the wizard's own buttons is its dialog manager's
    CChildDialog* page = ShownPage();
    if (page == nullptr || (msg.hwnd != page->m_hWnd && !::IsChild(page->m_hWnd, msg.hwnd)))
        return false;
    // Tested before Next, so that Enter on a push button of the page presses that button.
    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
        // the page's button with the focus, as a dialog presses it
        page->SendMessage(WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(msg.hwnd), BN_CLICKED),
                          reinterpret_cast<LPARAM>(msg.hwnd));
        return true;
    }
    // A log-on form that forwards Enter itself gets the key untouched, so that one key press does
    // not also press Next from here.
    if (const auto* form = dynamic_cast<const CLogonPageBase*>(page);
        form != nullptr && form->ForwardsEnter())
        return false;
    HWND next = ::GetDlgItem(m_hWnd, IDC_WIZARD_NEXT);
    // The command sent below would reach OnNext even with the button hidden or disabled, so its
    // state must be checked here.
    if (!::IsWindowVisible(next) || !::IsWindowEnabled(next))
        return false;
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    return true;
}

// Collects the tab stops afresh on each call, since pages, visible buttons and enabled controls
// change from step to step, and then goes one place on, wrapping at the ends.
void CGettingStarted::MoveFocus(bool backwards)
{
    // the tab order of one dialog: the shown page's controls where the frame
    // stands, the buttons after it
    std::vector<HWND> order;
    CChildDialog* page = ShownPage();
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(child) == IDC_WIZARD_FRAME && page != nullptr) {
            for (HWND control = ::GetWindow(page->m_hWnd, GW_CHILD); control != nullptr;
                 control = ::GetWindow(control, GW_HWNDNEXT))
                if (TakesTab(control))
                    order.push_back(control);
        } else if (TakesTab(child)) {
            order.push_back(child);
        }
    }
    if (order.empty())
        return;
    const size_t count = order.size();
    const auto at = std::find(order.begin(), order.end(), ::GetFocus());
    // Applies when the focus is on none of the listed controls: forwards begins at the first,
    // backwards at the last.
    size_t index = backwards ? count - 1 : 0;
    // Going back adds count - 1 instead of subtracting 1, which keeps the unsigned index from
    // passing below zero. With 5 controls, back from 0 is (0 + 4) % 5 = 4, and forward from 4 is
    // (4 + 1) % 5 = 0.
    if (at != order.end())
        index = (static_cast<size_t>(at - order.begin()) + (backwards ? count - 1 : 1)) % count;
    // the dialog that holds the control moves its focus (and its default button)
    const HWND target = order[index];
    const HWND holder = ::GetParent(target);
    ::SendMessageA(holder, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    if (holder != m_hWnd)
        SendMessage(DM_SETDEFID, IDC_WIZARD_NEXT); // Next stays the wizard's own default
}

void CGettingStarted::FocusStep(CChildDialog* page, const TStep& step)
{
    // a dialog given the focus passes it to its first control; a page with
    // none leaves the keys to the step's default button
    HWND next = ::GetDlgItem(m_hWnd, IDC_WIZARD_NEXT);
    // The page also gets the focus when it has no tab stop but the step offers no Next button.
    if (!HoldsTabStop(page->m_hWnd) && (step.buttons & kNext) != 0 && Shown(next))
        GotoDlgCtrl(CWnd::FromHandle(next));
    else
        page->SetFocus();
}

// Makes the four account pages, which the wizard owns, and enters them for their steps. Call it
// before the dialog is created: OnInitDialog makes the windows from m_pages and prepares the
// log-on page.
void CGettingStarted::UseAccountPages(const TAccountLinks& links)
{
    m_existing = std::make_unique<CLogonDlgV2Existing>(this, links.shell);
    m_new = std::make_unique<CLogonDlgV2New>(this, links.shell);
    m_suggestions = std::make_unique<CLogonDlgV2Suggestions>(this, links.shell);
    m_busy = std::make_unique<CChildBusyDlg>(nullptr, links);
    m_accountOwner = links.owner;
    m_pages[kExistingLogon] = {m_existing.get(), IDD_LOGON_EXISTING};
    m_pages[kRegistration] = {m_new.get(), IDD_LOGON_NEW};
    m_pages[kSuggestions] = {m_suggestions.get(), IDD_LOGON_SUGGESTIONS};
    m_pages[kBusy] = {m_busy.get(), IDD_REGISTRATION_PROGRESS};
}

void CGettingStarted::FillSuggestions()
{
    // Without account pages of its own the wizard leaves the suggestions to its owner. With them,
    // the user name last handed to the busy page is the base for the new ones.
    if (m_suggestions == nullptr) {
        m_owner->FillSuggestions();
        return;
    }
    m_suggestions->m_baseName = m_busy->m_userName;
    m_suggestions->FillSuggestions();
}

// Moves the account data as a step is entered. The busy page is the hub: it receives what the
// forms submit, and its rejection goes back to the registration form. Testing m_busy stands for
// all four pages, as UseAccountPages makes them together.
void CGettingStarted::CarryToAccountPages(int from, int to, bool existingUser)
{
    if (m_busy == nullptr)
        return;
    if (to == kExistingLogon) {
        // Text and mode of the busy page are set while the form is being shown, one step ahead, so
        // that it already knows whether to log on or register when its turn comes.
        m_busy->SetStatusText(m_shell->LoadText(IDS_LOGGING_ON));
        m_busy->SetLogOnMode(true);
        m_existing->RefreshAutoLogon();
        m_existing->UpdateOkButton();
    } else if (to == kRegistration) {
        m_busy->SetStatusText(m_shell->LoadText(IDS_REGISTERING_AT_SERVER));
        m_busy->SetLogOnMode(false);
        m_new->RefreshAutoLogon();
        m_new->m_rejection = m_busy->m_rejection;
        m_new->UpdateOkButton();
    } else if (to == kBusy && existingUser) {
        // Brings the controls' contents into the members first; without it the copies below would
        // hold older values.
        m_existing->UpdateData(TRUE);
        m_busy->m_userName = m_existing->m_userName;
        m_busy->m_password = m_existing->m_password;
    } else if (to == kBusy) {
        CLogonDlgV2New& form = *m_new;
        if (from == kRegistration) {
            form.UpdateData(TRUE);
            form.m_userName.Trim();
            m_busy->m_userName = form.m_userName;
        } else if (from == kSuggestions) {
            // The suggestions page supplies just the user name. The remaining fields still come
            // from the registration form, whose members keep what was read when that form was
            // submitted.
            m_suggestions->UpdateData(TRUE);
            CString chosen = m_suggestions->m_userName;
            chosen.Trim();
            m_busy->m_userName = chosen;
        }
        m_busy->m_firstName = form.m_firstName;
        m_busy->m_middleName = form.m_middleName;
        m_busy->m_lastName = form.m_lastName;
        m_busy->m_password = form.m_password;
        m_busy->m_retyped = form.m_retyped;
        m_busy->m_email = form.m_email;
        m_busy->m_homePhone = form.m_homePhone;
        m_busy->m_mobilePhone = form.m_mobilePhone;
        m_busy->m_city = form.m_city;
        m_busy->m_birthDate.year = static_cast<uint16_t>(form.m_birthYear);
        m_busy->m_birthDate.month = static_cast<uint16_t>(form.m_birthMonth);
        m_busy->m_birthDate.day = static_cast<uint16_t>(form.m_birthDay);
        m_busy->m_gender = form.m_gender;
        m_busy->m_country = form.m_country;
    }
}

// Carries the chosen devices between the audio steps, with m_audio as their memory. The page being
// left is read before the page being entered is filled, so the new page shows the latest choice.
// Pages that were not supplied are skipped.
void CGettingStarted::CarryToAudioPages(int from, int to)
{
    TAudioPages& a = m_audio;
    // Saves the speakers page on the way back too, so that its choices are there when the user
    // returns to it.
    if (to == kAudioWelcome && from == kSpeakers && a.speakers != nullptr) {
        a.output = a.speakers->m_output;
        a.ring = a.speakers->m_ring;
    } else if (to == kSpeakers && a.speakers != nullptr) {
        if (from == kMicrophone && a.microphone != nullptr)
            a.input = a.microphone->m_input;
        a.speakers->SetDevices(a.input, a.output, a.ring);
    } else if (to == kMicrophone && a.microphone != nullptr) {
        if (from == kSpeakers && a.speakers != nullptr) {
            a.output = a.speakers->m_output;
            a.ring = a.speakers->m_ring;
        }
        a.microphone->SetDevices(a.input, a.output);
    } else if (to == kVerify && a.verify != nullptr) {
        if (from == kMicrophone && a.microphone != nullptr)
            a.input = a.microphone->m_input;
        a.verify->SetDevices(a.input, a.output);
    } else if (to == kTestCall && from == kAudioFinish && a.keep) {
        // The choices are handed over here alone, on the way from the finishing step to the test
        // call; in this function they otherwise go no further than m_audio and the pages.
        a.keep(a.input, a.output, a.ring);
    }
}

bool CGettingStarted::PageLink::CanLeave(Leave how)
{
    // a page knows leaving and going back; Skip submits nothing, as going back
    return page->CanLeavePage(how != Leave::Next);
}

CRect CGettingStarted::FrameRect()
{
    RECT r{};
    HWND frame = ::GetDlgItem(m_hWnd, IDC_WIZARD_FRAME);
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return CRect(r);
}

// The order matters: the pages need their windows before HideChoice, the hint text and UpdateData
// reach into their controls, and the navigator begins last because its first step needs a page
// ready to show.
BOOL CGettingStarted::OnInitDialog()
{
    CDialog::OnInitDialog();
    // before the caption of the first start, which is the string table's; the
    // pages translate themselves as they are made
    TranslateWindowTexts(this, false);
    if (m_startMode == 1) {
        // Gives the wizard a taskbar button of its own, even when it has an owner window.
        ModifyStyleEx(0, WS_EX_APPWINDOW);
        SetWindowText(m_shell->FormatText(IDS_WIZARD_TITLE, GetProductName().GetString()));
    }
    CTalvaneApp::SetDialogIcons(m_hWnd);
    if (!m_takesKeys) {
        // Joins a hook already set on this thread; a second one would offer each key to the
        // wizards twice.
        if (t_keyFilter == nullptr)
            t_keyFilter =
                ::SetWindowsHookExA(WH_MSGFILTER, &DialogKeyFilter, nullptr, ::GetCurrentThreadId());
        t_keyedWizards.push_back(this);
        m_takesKeys = true;
    }
    CWnd* frame = GetDlgItem(IDC_WIZARD_FRAME);
    for (int s = 0; s < kStepCount; ++s) {
        m_links[s].page = m_pages[s].page;
        CChildDialog* page = m_pages[s].page;
        // Steps may have no page, and a page may stand for several steps; one that already has its
        // window is not created again. The frame is the parent, so page positions are relative to
        // it.
        if (page != nullptr && page->m_hWnd == nullptr)
            page->Create(m_pages[s].templateId, frame);
    }
    // an account made in this run is the one to log on with: no second registration
    if (m_owner->RegisteredThisRun())
        m_introduction.HideChoice();
    if (m_audio.finish != nullptr)
        m_audio.finish->SetHintText(m_shell->LoadText(IDS_AUDIO_CLICK_NEXT));
    if (m_existing != nullptr) {
        // the account in use, as the log-on dialog offers it
        CString user;
        // Waits at most one second for the name; when it cannot be had, the field keeps its value
        // and the wizard opens all the same.
        if (TryGetCurrentUserName(user, kUserNameWaitMs))
            m_existing->m_userName = user;
        // The stored password is filled in just when automatic log-on is set to 1.
        if (m_accountOwner != nullptr && account_store::ReadAutoLogon(0) == 1)
            m_existing->m_password = m_accountOwner->DecipherStoredPassword();
        m_existing->UpdateData(FALSE);
        // Selects the whole password, so that typing replaces it instead of adding to it.
        if (!m_existing->m_password.IsEmpty())
            ::SendDlgItemMessageA(m_existing->m_hWnd, IDC_EXISTING_PASSWORD, EM_SETSEL, 0, -1);
    }
    m_navigator.Begin();
    return TRUE;
}

void CGettingStarted::ShowStep(int from, int to, const TStep& step, bool existingUser)
{
    // A negative from means there is no earlier step. When both steps share a page it stays up
    // instead of being hidden and shown again.
    if (from >= 0 && m_pages[from].page != m_pages[to].page && m_pages[from].page->m_hWnd != nullptr)
        m_pages[from].page->ShowWindow(SW_HIDE);
    CChildDialog* page = m_pages[to].page;
    // centred in the frame
    RECT inFrame{}, pageRect{};
    HWND frame = ::GetDlgItem(m_hWnd, IDC_WIZARD_FRAME);
    ::GetClientRect(frame, &inFrame);
    ::GetWindowRect(page->m_hWnd, &pageRect);
    // A page 300 wide in a frame 340 wide is placed at (340 - 300) / 2 = 20. A page larger than
    // the frame gets a negative offset and is cut at both sides alike.
    const int w = pageRect.right - pageRect.left, h = pageRect.bottom - pageRect.top;
    ::SetWindowPos(page->m_hWnd, nullptr, (inFrame.right - w) / 2, (inFrame.bottom - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    page->ShowWindow(SW_SHOW);

    const std::pair<int, unsigned> buttons[] = {{IDC_WIZARD_PREVIOUS, kPrevious},
                                                {IDC_WIZARD_NEXT, kNext},
                                                {IDC_WIZARD_SKIP, kSkip},
                                                {IDC_WIZARD_ABORT, kAbort}};
    for (const auto& [id, flag] : buttons)
        ::ShowWindow(::GetDlgItem(m_hWnd, id), (step.buttons & flag) != 0 ? SW_SHOW : SW_HIDE);
    // The button clicked to get here is still under the pointer, and the
    // theme draws a button under the pointer as it draws the default one. It
    // lets go of that look once the moves the new step's windows cause have
    // passed, until the pointer moves, so that Next alone looks the default.
    SetTimer(kHoverTimer, kHoverDelayMs);
    ::SetDlgItemTextA(m_hWnd, IDC_WIZARD_NEXT, m_shell->LoadText(step.nextTextId));
    // after the buttons: the log-on pages show Next themselves
    CarryToAccountPages(from, to, existingUser);
    CarryToAudioPages(from, to);
    // Done after the buttons and the carried data are settled, because FocusStep asks whether Next
    // is shown.
    FocusStep(page, step);

    // The audio caption also counts its pages: kAudioWelcome gives 1 of 5 and the step after it 2
    // of 5.
    if (step.captionId == IDS_WIZARD_AUDIO)
        m_caption = m_shell->FormatText(step.captionId, step.captionNumber, to - kAudioWelcome + 1, 5);
    else
        m_caption = m_shell->FormatText(step.captionId, step.captionNumber);
    // Turns the frame's rectangle into the strip above it, where OnPaint draws the caption; the
    // rest need not be repainted.
    CRect band = FrameRect();
    band.bottom = band.top;
    band.top = 0;
    InvalidateRect(&band);
}

// Runs Poll about four times a second while on. Switching it on again restarts the same timer and
// adds no second one.
void CGettingStarted::SetPollTimer(bool on)
{
    if (on)
        SetTimer(kPollTimer, 250);
    else
        KillTimer(kPollTimer);
}

// Has a timer id of its own, so that it can be switched without disturbing the polling.
void CGettingStarted::SetCloseTimer(bool on)
{
    if (on)
        SetTimer(kCloseTimer, 250);
    else
        KillTimer(kCloseTimer);
}

void CGettingStarted::OnTimer(UINT_PTR id)
{
    if (id == kPollTimer)
        m_navigator.Poll();
    else if (id == kCloseTimer)
        m_navigator.PollClose();
    else if (id == kHoverTimer)
        EndHoverLook();
}

// Runs once for each SetTimer, as it stops its own timer first. Next is not in the list because it
// is meant to keep the default look.
void CGettingStarted::EndHoverLook()
{
    KillTimer(kHoverTimer);
    for (int id : {IDC_WIZARD_PREVIOUS, IDC_WIZARD_SKIP, IDC_WIZARD_ABORT}) {
        HWND button = ::GetDlgItem(m_hWnd, id);
        // Buttons that are not hot are left alone. One still under the pointer becomes hot again
        // with the next mouse move.
        if ((::SendMessageA(button, BM_GETSTATE, 0, 0) & BST_HOT) != 0)
            ::SendMessageA(button, WM_MOUSELEAVE, 0, 0);
    }
}

void CGettingStarted::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    const CRect frame = FrameRect();
    // Leaves the same gap on the left of the frame as there is on its right. With a client area
    // 500 wide and the frame from 150 to 490, the gap is 10 and the panel ends at 140.
    const RECT panel{0, 0, frame.left - (client.right - frame.right), client.bottom};
    DrawGettingStartedBand(dc, panel);
    RECT band{frame.left, 0, frame.right, frame.top};
    // 175 tenths of a point, as 720 is ten times the 72 points of an inch: at 96 dots per inch
    // that makes 23 pixels. The minus sign asks for character height instead of cell height.
    HFONT font = ::CreateFontA(-::MulDiv(175, ::GetDeviceCaps(dc, LOGPIXELSY), 720), 0, 0, 0, FW_BOLD, FALSE,
                               FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    // The former font is kept so that it can be selected again before DeleteObject, since GDI does
    // not delete a font that a device context still holds.
    HGDIOBJ old = ::SelectObject(dc, font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNSHADOW));
    ::DrawTextA(dc, m_caption.GetString(), -1, &band, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::EndPaint(m_hWnd, &ps);
}
