/*
 * Runs the caller-ID verification wizard: the sheet, the helpers its pages share, and the first
 * step, where the number is shown or typed. The state that passes between steps lives in the
 * sheet's TVerifyData, which SetWizardData fills before the pages run. Step 1 copies number and
 * mode from it when activated, builds its controls in UpdatePage, and writes its decision back in
 * OnWizardNext for the second step to use. Decisions on numbers and slots come from verify_rules,
 * while sending and cancelling go through the services object.
 */
#include "dialogs/account/VerifyWizard.h"

#include <memory>

#include "contacts/PhoneNumbers.h"
#include "controls/InfoWnd.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountPageDlg.h"
#include "kernel/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace verify_rules;

namespace {

// The first page's arrow blinks a while after it shows, then at this pace.
constexpr UINT kBlinkFirstMs = 3000, kBlinkMs = 400, kBlinkCycles = 8;
// The number check's country when the wizard checks a typed number.
constexpr int kCheckCountry = 528;
// A bad number's hint comes this long after the check, as in every dialog.
constexpr UINT kHintDelayMs = 100;

// Copies the record into the form the rules take. Without a profile the result is five empty rows,
// so ChooseProfileSlot offers slot 0 then, and callers must test the profile before writing to it.
TProfileNumbers NumbersOf(const CContactRecord* profile)
{
    TProfileNumbers numbers;
    if (profile == nullptr)
        return numbers;
    for (int i = 0; i < kNumberCount; ++i) {
        numbers.numbers[i] = std::string(profile->m_numbers[i]);
        numbers.kinds[i] = profile->m_numberKinds[i];
        numbers.verified[i] = profile->m_verified[i];
    }
    return numbers;
}

} // namespace

// --- the sheet ----------------------------------------------------------------------

CVerifySheet::CVerifySheet(IVerifyServices* services, IAccountShell* shell, CWnd* parent)
    : CMyPropertySheet("", parent), m_services(services), m_shell(shell)
{
    SetWizardMode();
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
}

// Replaces the whole state at once and withdraws any earlier success, so callers pass on each
// value they want to keep. The profile and the code owner are held as plain pointers and have to
// outlive the wizard's run.
void CVerifySheet::SetWizardData(int mode, IVerifyCodeOwner* owner, CContactRecord* profile,
                                 const char* number, int kind, bool sendProfileFirst, const char* code)
{
    m_data.mode = mode;
    m_data.codeOwner = owner;
    m_data.profile = profile;
    m_data.number = number != nullptr ? number : "";
    m_data.kind = kind;
    m_data.sendProfileFirst = sendProfileFirst;
    m_data.code = code != nullptr ? code : "";
    m_data.success = false;
}

// Step 1 calls this on every activation, before UpdatePage, so that a mode with its own Next text
// can still replace the usual one.
void CVerifySheet::SetButtonTexts()
{
    SetNextText(m_shell->LoadText(844));
    SetBackText(m_shell->LoadText(177));
    SetFinishText(m_shell->LoadText(843));
    SetCancelText(m_shell->LoadText(400));
}

BOOL CVerifySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // These three buttons send their command to the sheet, while the handlers sit in the pages.
    // Passing it to the active page brings a click on IDC_VERIFY_HAVE_CODE to OnHaveCode, for
    // example. It counts as handled even when no page can take it.
    if (id == IDC_VERIFY_RESEND || id == IDC_VERIFY_HAVE_CODE || id == IDC_VERIFY_HELP) {
        if (CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr)
            page->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CMyPropertySheet::OnCommand(wParam, lParam);
}

// --- page helpers ---------------------------------------------------------------------

void CVerifyPicture::Attach(CWnd* page, int id)
{
    // A control can be subclassed once only, so a second call does nothing.
    if (m_hWnd == nullptr)
        SubclassDlgItem(id, page);
}

// Loads a picture by resource id, with 0 to clear it. The same id again returns at once, which
// spares reloading and redrawing.
void CVerifyPicture::Show(UINT picture)
{
    if (picture == m_picture || m_hWnd == nullptr)
        return;
    // A failed load is remembered as 0 and not as the id asked for, so a later call with that id
    // tries again.
    if (picture == 0 || !LoadFromResource(picture, "PNG")) {
        Clear();
        m_picture = 0;
        return;
    }
    m_picture = picture;
}

void CVerifyPicture::SetVisible(bool visible)
{
    if (m_hWnd != nullptr)
        ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

// Reports the picture the user can really see: a loaded picture in a hidden control counts as 0.
UINT CVerifyPicture::Shown() const
{
    return m_hWnd != nullptr && IsWindowVisible() ? m_picture : 0;
}

void CVerifyPage::SetItemText(int id, const CString& text)
{
    ::SetDlgItemTextA(m_hWnd, id, text);
}

void CVerifyPage::ShowItem(int id, bool show)
{
    // The same ids are used on different pages, so an item this page lacks is passed over.
    if (HWND item = ::GetDlgItem(m_hWnd, id))
        ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CVerifyPage::AttachNote(CMyStatic& note, UINT id)
{
    if (note.m_hWnd == nullptr && !note.SubclassDlgItem(id, this))
        return;
    note.SetColor(RGB(128, 128, 128));
    note.SetFontHeight(-9);
}

void CVerifyPage::SetButtons(DWORD buttons)
{
    Sheet()->SetWizardButtons(buttons);
}

// Sends a request whose answers come to this page as kAnswer. An earlier request is cancelled
// first, so a page has one open at most.
bool CVerifyPage::Send(CVoipSignalingMessageV2& request, int32_t timeoutMs, int32_t keepOpen)
{
    Cancel();
    uint16_t transaction = 0;
    if (!Sheet()->Services()->SendRequest(m_hWnd, kAnswer, &transaction, request, timeoutMs, keepOpen))
        return false;
    // Stored only after a successful send; on failure m_transaction stays 0 from Cancel, and there
    // is nothing to cancel later.
    m_transaction = transaction;
    return true;
}

void CVerifyPage::SetCue(HWND edit, const CString& text)
{
    // The cue banner message takes wide text. The array starts zeroed and at most 255 of its 256
    // places are filled, so the text is always terminated.
    wchar_t wide[256] = {};
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 255);
    ::SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wide));
}

void CVerifyPage::Cancel()
{
    // 0 stands for no open request, so calling this repeatedly does no harm.
    if (m_transaction != 0)
        Sheet()->Services()->CancelRequest(m_transaction);
    m_transaction = 0;
}

// --- step 1 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerifyWizard1, CPropertyPage)
ON_EN_CHANGE(IDC_VERIFY_NUMBER, &CVerifyWizard1::OnNumberChange)
ON_EN_SETFOCUS(IDC_VERIFY_NUMBER, &CVerifyWizard1::OnNumberFocus)
ON_CBN_SELCHANGE(IDC_VERIFY_KIND, &CVerifyWizard1::OnKindChange)
ON_BN_CLICKED(IDC_VERIFY_HAVE_CODE, &CVerifyWizard1::OnHaveCode)
ON_WM_TIMER()
ON_MESSAGE(CVerifyPage::kProfileFilled, &CVerifyWizard1::OnProfileFilled)
END_MESSAGE_MAP()

CVerifyWizard1::CVerifyWizard1() : CVerifyPage(IDD_VERIFY_STEP1) {}

// Defined here, where CInfoWnd is a complete type, because the smart pointer m_info has to delete
// one.
CVerifyWizard1::~CVerifyWizard1() = default;

// The kinds are added as home, then mobile. OnKindChange and OnWizardNext rely on these positions,
// 0 and 1, so a new entry must not shift them.
BOOL CVerifyWizard1::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    AttachNote(m_note, IDC_VERIFY_NOTE);
    AttachNote(m_note2, IDC_VERIFY_NOTE2);
    m_picture.Attach(this, IDC_VERIFY_PICTURE);
    m_arrow.Attach(this, IDC_VERIFY_ARROW);
    ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("home"));
    ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("mobile"));
    return TRUE;
}

// Runs each time the page becomes active, so number and mode are read afresh: after Next in mode 3
// the data holds mode 1, and coming back shows the page for that mode.
BOOL CVerifyWizard1::OnSetActive()
{
    TVerifyData& data = Sheet()->Data();
    m_number = data.number;
    m_mode = data.mode;
    Sheet()->SetButtonTexts();
    if (data.sendProfileFirst && data.profile != nullptr) {
        // the kind goes with the number's own row, never onto another number
        const int row = RowHoldingNumber(NumbersOf(data.profile), std::string(data.number));
        if (row >= 0)
            data.profile->m_numberKinds[row] = data.kind;
        // Nothing gives the page its profile message back, so it fills at once.
        SendProfileWithGuid();
    }
    UpdatePage();
    return CPropertyPage::OnSetActive();
}

// Sends the profile marked with a fresh GUID. False means there was no profile or no GUID and
// nothing went out; true says only that the message was handed over, not that the service accepted
// it.
bool CVerifyWizard1::SendProfileWithGuid()
{
    TVerifyData& data = Sheet()->Data();
    if (data.profile == nullptr || !CreateGuidString(m_guid))
        return false;
    CVoipSignalingMessageV2 message;
    Sheet()->Services()->BuildProfileMessage(*data.profile, message);
    // Window, message number and GUID travel with the profile, so that an echo can be traced back
    // to this page and this sending.
    message.m_WindowMsgV1.window = reinterpret_cast<std::intptr_t>(m_hWnd);
    message.m_WindowMsgV1.message = static_cast<int32_t>(kAnswer);
    message.m_WindowMsgV1.text = m_guid;
    // The element has to be marked present besides being filled; other code asks IsPresent before
    // it reads one.
    message.SetPresent(EIe::WindowMsgV1);
    Sheet()->Services()->SendToService(message);
    return true;
}

LRESULT CVerifyWizard1::OnProfileFilled(WPARAM wParam, LPARAM)
{
    // The kernel lends the element's text and the message for this call only.
    const CString* text = reinterpret_cast<const CString*>(wParam);
    // A profile message with another GUID belongs to someone else. The test for an empty m_guid
    // keeps an empty text from matching before this page has sent anything.
    if (text != nullptr && !m_guid.IsEmpty() && m_guid == *text)
        UpdatePage();
    return 0;
}

// Sets texts, pictures and buttons for m_mode. It may run again while the page is open, through
// OnProfileFilled, so it sets its flags anew instead of relying on what an earlier run left.
void CVerifyWizard1::UpdatePage()
{
    IAccountShell* shell = Sheet()->Shell();
    CString note, note2;
    // Off unless the mode lets the user type a number; CheckNumber then lets the given number pass
    // unchecked.
    m_checksNumber = false;
    DWORD buttons = PSWIZB_NEXT;
    switch (m_mode) {
    case kSendSms:
    case kSmsFailed:
        m_main = shell->FormatText(899, static_cast<const char*>(m_number));
        note = shell->LoadText(900);
        m_picture.Show(IDR_VERIFY_MOBILE);
        Sheet()->CreateExtraButton2();
        break;
    case kCallWithCode:
        m_main = shell->FormatText(901, static_cast<const char*>(m_number));
        m_picture.Show(IDR_VERIFY_DESK_PHONE);
        break;
    case kTrialOver:
        m_main = shell->LoadText(902);
        note = shell->LoadText(951);
        ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_SETCURSEL, 1, 0);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(949));
        ShowItem(IDC_VERIFY_NUMBER, true);
        // Replaces the text from SetButtonTexts; OnWizardNext puts the usual one back on leaving.
        Sheet()->SetNextText(shell->LoadText(897));
        m_picture.Show(IDR_VERIFY_MOBILE_MONEY);
        m_checksNumber = true;
        break;
    case kHaveCode:
        m_main = shell->LoadText(921);
        note2 = shell->LoadText(151);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(932));
        ShowItem(IDC_VERIFY_NUMBER, true);
        m_picture.Show(IDR_VERIFY_MOBILE_ENVELOPE);
        // grey until the blinking turns it green
        m_arrow.Show(IDR_VERIFY_ARROW_GREY);
        m_arrow.SetVisible(true);
        // The field is where the page's focus lands: put there now, that is no
        // entering of the user's that would end the blinking before it began.
        m_placingField = true;
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_VERIFY_NUMBER));
        // Lowered right after the focus call, so that the user's own next entry into the field
        // does stop the blinking.
        m_placingField = false;
        m_blinks = 0;
        SetTimer(kBlinkOn, kBlinkFirstMs, nullptr);
        m_checksNumber = true;
        // Next is off at first; OnNumberChange turns it on once the user has typed something.
        buttons = 0;
        break;
    case kNoCallerId:
        m_main = shell->LoadText(950);
        note = shell->LoadText(951);
        ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_SETCURSEL, 1, 0);
        ShowItem(IDC_VERIFY_KIND, true);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(949));
        // Prepared before it is shown, so the field already has the form that will be checked:
        // "0044 20" appears as "+44 20". A number of zeros becomes empty and leaves Next off.
        m_number = PrepareNumber(std::string(m_number)).c_str();
        ShowItem(IDC_VERIFY_NUMBER, true);
        m_picture.Show(IDR_VERIFY_MOBILE);
        m_checksNumber = true;
        buttons = m_number.IsEmpty() ? 0 : PSWIZB_NEXT;
        break;
    default:
        break;
    }
    if (m_mode == kHaveCode || m_mode == kNoCallerId || m_mode == kTrialOver) {
        // nor is the page's own filling of the field a change of the user's
        m_placingField = true;
        SetItemText(IDC_VERIFY_NUMBER, m_number);
        m_placingField = false;
    }
    SetItemText(IDC_VERIFY_MAIN, m_main);
    SetItemText(IDC_VERIFY_NOTE, note);
    SetItemText(IDC_VERIFY_NOTE2, note2);
    ShowItem(IDC_VERIFY_NOTE2, !note2.IsEmpty()); // it lies over the note's last lines
    SetButtons(buttons);
}

void CVerifyWizard1::SetEditCueBannerText(int id, const CString& text)
{
    SetCue(::GetDlgItem(m_hWnd, id), text);
}

// Keeps m_number equal to the field, since OnWizardNext reads the member and not the control. At
// most 63 characters are taken over.
void CVerifyWizard1::OnNumberChange()
{
    if (m_placingField)
        return;
    StopBlinking();
    char text[64] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_VERIFY_NUMBER, text, sizeof text);
    m_number = text;
    if (!m_number.IsEmpty())
        SetButtons(PSWIZB_NEXT);
}

// Entering the field ends the blinking and leaves the arrow green, except in mode 7, where the
// arrow is not used on entry.
void CVerifyWizard1::OnNumberFocus()
{
    if (m_placingField)
        return;
    StopBlinking();
    // the one who has no caller ID chooses a kind beside the field instead
    if (m_mode == kNoCallerId)
        return;
    m_arrow.Show(IDR_VERIFY_ARROW_GREEN);
    m_arrow.SetVisible(true);
}

void CVerifyWizard1::OnKindChange()
{
    // the choice itself is read when the page is left
    switch (::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_GETCURSEL, 0, 0)) {
    case 0:
        m_picture.Show(IDR_VERIFY_DESK_PHONE);
        m_picture.SetVisible(true);
        break;
    case 1:
        m_picture.Show(IDR_VERIFY_MOBILE);
        m_picture.SetVisible(true);
        break;
    default:
        m_picture.SetVisible(false);
        break;
    }
}

// Switches to mode 4 and jumps straight to the second step, without the check in OnWizardNext. The
// number and profile are kept and the old code is dropped.
void CVerifyWizard1::OnHaveCode()
{
    StopBlinking();
    ShowItem(IDC_VERIFY_NUMBER, false);
    m_arrow.SetVisible(false);
    TVerifyData& data = Sheet()->Data();
    Sheet()->SetWizardData(kHaveCode, data.codeOwner, data.profile, data.number, data.kind, false, "");
    Sheet()->ShowExtraButton2(SW_HIDE);
    // Pages count from 0, so 1 is the second step. The data is set before this call, so that the
    // step becomes active with mode 4 in place.
    Sheet()->SetActivePage(1);
}

void CVerifyWizard1::OnTimer(UINT_PTR id)
{
    // Windows timers repeat, so each is stopped on arrival and the other one started: green for
    // 400 ms, grey for 400 ms. The first green comes after 3000 ms and the eighth 7 x 800 ms
    // later, at about 8.6 s.
    KillTimer(id);
    if (id == kBlinkOn) {
        m_arrow.Show(IDR_VERIFY_ARROW_GREEN);
        // the eighth green ends the blinking, green
        if (++m_blinks < static_cast<int>(kBlinkCycles))
            SetTimer(kBlinkOff, kBlinkMs, nullptr);
    } else if (id == kBlinkOff) {
        m_arrow.Show(IDR_VERIFY_ARROW_GREY);
        SetTimer(kBlinkOn, kBlinkMs, nullptr);
    }
}

void CVerifyWizard1::StopBlinking()
{
    // Either of the two may be pending, so both are killed.
    KillTimer(kBlinkOn);
    KillTimer(kBlinkOff);
}

// Returns true if the page takes no typed number or the number is valid. Otherwise it puts the
// user back in the field with the arrow and a hint, and the caller must stay on the page.
bool CVerifyWizard1::CheckNumber()
{
    if (!m_checksNumber || IsValidPhoneNumber(m_number, kCheckCountry, false))
        return true;
    ShowItem(IDC_VERIFY_NUMBER, true);
    m_arrow.Show(IDR_VERIFY_ARROW_GREEN);
    m_arrow.SetVisible(true);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_VERIFY_NUMBER));
    m_error = Sheet()->Shell()->LoadText(756);
    // Made at the first bad number and used again for later ones.
    if (!m_info)
        m_info = std::make_unique<CInfoWnd>();
    if (m_info->Create(this)) {
        // the pointer is on Next, not on the page: the hint stays anyway
        m_info->SetFlag(true);
        m_info->ShowAtControl(IDC_VERIFY_NUMBER, kHintDelayMs, "%s", static_cast<const char*>(m_error));
    }
    return false;
}

// Checks the number, settles how the verification goes on and stores that in the sheet's data.
// Returning -1 keeps the wizard on this page and 0 lets it move on.
LRESULT CVerifyWizard1::OnWizardNext()
{
    StopBlinking();
    TVerifyData& data = Sheet()->Data();
    m_error.Empty();
    if (m_mode == kHaveCode) {
        // In mode 4 the number is checked and stored as typed, without PrepareNumber.
        if (!CheckNumber())
            return -1;
        data.number = m_number;
    } else if (m_mode == kTrialOver || m_mode == kNoCallerId) {
        // Prepared before the check, so the form that is checked is also the one written to the
        // profile and used for the code.
        m_number = PrepareNumber(std::string(m_number)).c_str();
        if (!CheckNumber())
            return -1;
        // Position 0 is home. The mode is tested too because mode 3 offers no choice of kind.
        const bool home =
            ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_GETCURSEL, 0, 0) == 0 && m_mode == kNoCallerId;
        ShowItem(IDC_VERIFY_KIND, false);
        ShowItem(IDC_VERIFY_NOTE, false);
        const TFirstStepOutcome out =
            LeaveFirstStep(m_mode, std::string(m_number), home, NumbersOf(data.profile));
        // A slot of 0 or more is no proof of a profile: without one NumbersOf gives empty rows and
        // slot 0. With slot -1 the profile is neither changed nor sent.
        if (out.slot >= 0 && data.profile != nullptr) {
            // The row is filled before sending, because the message is built from the profile
            // itself.
            data.profile->m_numbers[out.slot] = m_number;
            data.profile->m_numberKinds[out.slot] = out.kind;
            if (!SendProfileWithGuid()) {
                // If nothing could be sent the wizard still moves on, with mode 10 for the next
                // step to show. The return skips the code and mode changes below.
                Sheet()->SetWizardData(kNotStarted, data.codeOwner, data.profile, m_number, out.kind, false,
                                       data.code);
                Sheet()->ShowExtraButton2(SW_HIDE);
                return 0;
            }
        }
        data.number = m_number;
        data.kind = out.kind;
        data.mode = out.mode;
        // An earlier code belongs to an earlier number, so it goes even when no new one is made;
        // an SMS path or a missing code owner leaves it empty.
        data.code.Empty();
        if (out.makeCode && data.codeOwner != nullptr)
            data.code =
                data.codeOwner->ComputeVerificationCode(Sheet()->Services()->GetUserName(), m_number, 4);
    }
    ShowItem(IDC_VERIFY_NUMBER, false);
    m_arrow.SetVisible(false);
    if (m_info)
        m_info->Hide();
    // Undoes the Next text of mode 3, which would otherwise stay on the sheet for the following
    // step.
    Sheet()->SetNextText(Sheet()->Shell()->LoadText(844));
    Sheet()->ShowExtraButton2(SW_HIDE);
    return 0;
}

// --- running it -----------------------------------------------------------------------

INT_PTR RunVerifyWizard(IVerifyServices* services, IAccountShell* shell, CWnd* owner, int mode,
                        IVerifyCodeOwner* codeOwner, CContactRecord* profile, const char* number, int kind,
                        bool sendProfileFirst, TVerifyData* result)
{
    // The sheet and its pages live on this stack frame, which lasts until DoModal has returned.
    CVerifySheet sheet(services, shell, owner);
    CVerifyWizard1 one;
    CVerifyWizard2 two;
    CVerifyWizard3 three;
    CString code;
    // Mode 2 starts with its number known, so the code is made now. In mode 7 the number comes
    // from the user, so the code owner goes along and OnWizardNext asks it for the code.
    if (mode == kCallWithCode && codeOwner != nullptr)
        code = codeOwner->ComputeVerificationCode(services->GetUserName(), number, 4);
    sheet.SetWizardData(mode, mode == kNoCallerId ? codeOwner : nullptr, profile, number, kind,
                        sendProfileFirst, code);
    // The order of adding fixes the page numbers, and OnHaveCode counts on the second step being
    // page 1.
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    sheet.AddPage(&three);
    const INT_PTR run = sheet.DoModal();
    // Copied whatever way the wizard ended, so the caller must look at the return value too.
    if (result != nullptr)
        *result = sheet.Data();
    // kVerifyFinished needs both the Finish button and a recorded success; in other cases the
    // caller gets the sheet's own result.
    return run == ID_WIZFINISH && sheet.Data().success ? kVerifyFinished : run;
}
