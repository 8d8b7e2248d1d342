/*
 * Runs the last two wizard pages as small state machines driven by service answers and window
 * timers. Page two's OnSetActive copies the sheet's data and picks a path by mode: send an SMS
 * request, ask for a call, or just wait for a typed code. Answers enter through OnKernelAnswer,
 * are matched against m_transaction and go to the SMS or call handler, where the rules choose the
 * next step. The code reaches page three through the sheet's data, so it must be stored there
 * before the page changes. Page three then sends it for checking or, after a call, records success
 * at once.
 */
#include "dialogs/account/VerifyWizard.h"

#include <commctrl.h>

#include <memory>

#include "contacts/PhoneNumbers.h"
#include "controls/InfoWnd.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountPageDlg.h"
#include "kernel/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"

// The wizard's second and third steps: the code sent by SMS or told in a call,
// and the service's check of the code typed.

using namespace verify_rules;

namespace {

// The third page's timer; the second page's are its class's.
constexpr UINT_PTR kVerifying = 1;
constexpr UINT kSendingMs = 400, kSecondMs = 1000, kVerifyingMs = 500;
// OnTimer shows the dots while its count is 1 to 6 and changes the text at 7, so the sending
// animation lasts about 7 x 400 ms = 2.8 s.
constexpr int kSendingTicks = 6;
// The code's arrow blinks eight times at this pace; in a received code's
// mode it starts after a while, the user having the wizard read first.
constexpr UINT kBlinkMs = 400, kHaveCodeBlinkMs = 3000;
constexpr int kBlinks = 8;
// The desk phone starts ringing a while after the call was asked for, then
// rings ten times in three pictures.
constexpr UINT kRingFirstMs = 4000, kRingMs = 400;
// One ring is three pictures of 400 ms, so 1.2 s. With the first delay of 4 s, the last picture of
// the tenth ring comes at about 4 + 9 x 1.2 + 0.8 = 15.6 s, unless an answer stops the ringing
// earlier.
constexpr int kRings = 10;
// The second page's nine timer bits together: 1 + 2 + 4 + ... + 256 = 511 = 0x1FF. A tenth timer
// needs a wider mask here and a higher bound in StopTimers.
constexpr unsigned kEveryTimer = 0x1FF;
// The busy bar while the service is waited for.
constexpr int kBusyBlocks = 20, kBusyIntervalMs = 50, kBusyStepsPerBlock = 50, kBusyGap = 2;
// The third page's frame and text grow by this many dialog units for Help's text.
constexpr int kHelpTallerUnits = 50;
// The call gets four times the span of the SMS requests, because the phone must ring, be picked up
// and have the code keyed in within it.
constexpr int32_t kSmsTimeoutMs = 30000, kCallTimeoutMs = 120000, kCheckTimeoutMs = 30000;
constexpr int32_t kKeepForTwo = 2, kKeepOpen = -1;

// Fills the first entry of the number element. The element is reset first so that its other
// entries hold their defaults, and it must be marked present, since readers ask IsPresent before
// they use an element.
void SetPhoneNumber(CVoipSignalingMessageV2& message, int kind, const CString& number)
{
    message.m_PhoneNrInfoV1 = IEPhoneNrInfoV1{};
    message.m_PhoneNrInfoV1.kinds[0] = kind;
    message.m_PhoneNrInfoV1.numbers[0] = number;
    message.SetPresent(EIe::PhoneNrInfoV1);
}

// The arguments passed must fit the placeholders of the text with that id. CauseOnly and
// NumberAndCause take their value from first and ignore second, so a caller has to put it there.
CString Formatted(IAccountShell* shell, const TText& text, const CString& number, int32_t first,
                  int32_t second)
{
    switch (text.args) {
    case TextArgs::Number:
        return shell->FormatText(text.id, static_cast<const char*>(number));
    case TextArgs::ResultAndCause:
        return shell->FormatText(text.id, first, second);
    case TextArgs::CauseOnly:
        return shell->FormatText(text.id, first);
    case TextArgs::NumberAndCause:
        return shell->FormatText(text.id, static_cast<const char*>(number), first);
    case TextArgs::None:
    default:
        return shell->LoadText(text.id);
    }
}

// The second page's scene as it becomes active.
UINT ScenePictureOf(int mode)
{
    switch (mode) {
    case kSendSms:
    case kHaveCode:
    case kHelp:
        return IDR_VERIFY_MOBILE;
    case kCallWithCode:
        return IDR_VERIFY_DESK_PHONE;
    case kTrialOver:
        return IDR_VERIFY_MOBILE_MONEY;
    case kNoCallerId:
        return 0;
    default:
        return IDR_VERIFY_MOBILE_WARNING; // nothing will be sent: the failure
    }
}

// A missing result element and a result of 0 look the same here. A caller that must tell them
// apart asks IsPresent itself, as page three does before CheckAnswer.
int32_t ResultOf(const CVoipSignalingMessageV2& answer)
{
    return answer.IsPresent(EIe::ResultV1) ? answer.m_ResultV1.code : 0;
}

} // namespace

// --- step 2 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerifyWizard2, CPropertyPage)
ON_EN_CHANGE(IDC_VERIFY_CODE, &CVerifyWizard2::OnCodeChange)
ON_EN_SETFOCUS(IDC_VERIFY_CODE, &CVerifyWizard2::OnCodeFocus)
ON_EN_KILLFOCUS(IDC_VERIFY_CODE, &CVerifyWizard2::OnCodeFocusLost)
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_VERIFY_RESEND, &CVerifyWizard2::OnResend)
ON_BN_CLICKED(IDC_VERIFY_HELP, &CVerifyWizard2::OnHelp)
ON_WM_TIMER()
ON_MESSAGE(CVerifyPage::kAnswer, &CVerifyWizard2::OnKernelAnswer)
END_MESSAGE_MAP()

BOOL CVerifyWizard2::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    AttachNote(m_note, IDC_VERIFY_NOTE);
    m_picture.Attach(this, IDC_VERIFY_PICTURE);
    m_codeArrow.Attach(this, IDC_VERIFY_CODE_ARROW);
    m_sendingArrow.Attach(this, IDC_VERIFY_ARROW);
    m_warning.Attach(this, IDC_VERIFY_WARNING);
    // The sign keeps this one picture; the rest of the page only shows or hides it.
    m_warning.Show(IDR_VERIFY_WARNING_SIGN);
    m_busy.SubclassDlgItem(IDC_VERIFY_BUSY, this);
    m_busy.SetBlockCount(kBusyBlocks);
    m_busy.SetInterval(kBusyIntervalMs);
    m_busy.SetRange(-100, 100);
    m_busy.SetMode(1);
    m_busy.SetDirection(1);
    m_busy.SetBlockColor(RGB(160, 190, 220));
    m_busy.SetBlockEdgeColor(RGB(50, 90, 135));
    m_busy.SetHighlightColor(RGB(190, 220, 255));
    m_busy.SetHighlightEdgeColor(RGB(50, 90, 135));
    m_busy.SetBackgroundColor(::GetSysColor(COLOR_BTNFACE));
    m_busy.SetStepsPerBlock(kBusyStepsPerBlock);
    m_busy.SetBlockGap(kBusyGap);
    // the code's arrow says what to do with the code
    m_tip =
        ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
    return TRUE;
}

// Clears up while the window still exists, as KillTimer needs its handle. The tooltip is a popup
// window of its own, and its handle is cleared so that ShowCodeArrow no longer uses it.
void CVerifyWizard2::OnDestroy()
{
    StopTimers(kEveryTimer);
    if (m_busy.IsRunning())
        m_busy.Stop();
    if (m_tip != nullptr)
        ::DestroyWindow(m_tip);
    m_tip = nullptr;
    CPropertyPage::OnDestroy();
}

// Called again at each green phase of the blinking, so it must stand repetition. Without a tooltip
// window or a text the arrow is still shown, just without a tip.
void CVerifyWizard2::ShowCodeArrow(UINT tipText)
{
    m_codeArrow.Show(IDR_VERIFY_ARROW_GREEN);
    m_codeArrow.SetVisible(true);
    if (m_tip == nullptr || tipText == 0)
        return;
    const CString text = Sheet()->Shell()->LoadText(tipText);
    TOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    // The tool is a whole window, so uId holds the arrow's handle. TTF_SUBCLASS lets the tooltip
    // watch that window's mouse messages itself, so the page need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_codeArrow.m_hWnd);
    tool.lpszText = const_cast<char*>(text.GetString());
    // The update changes the text of a tool already registered. The tool is added only while the
    // tooltip control has none, so repeated blinking does not pile up duplicates.
    if (::SendMessageA(m_tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool)) == 0 &&
        ::SendMessageA(m_tip, TTM_GETTOOLCOUNT, 0, 0) == 0)
        ::SendMessageA(m_tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void CVerifyWizard2::SetCodeCase(bool upper)
{
    HWND code = ::GetDlgItem(m_hWnd, IDC_VERIFY_CODE);
    // The two case styles exclude each other, so both are cleared before one is set. The edit
    // control applies the style to characters entered afterwards; text already in the field keeps
    // its case.
    LONG style = ::GetWindowLongA(code, GWL_STYLE) & ~(ES_UPPERCASE | ES_LOWERCASE);
    ::SetWindowLongA(code, GWL_STYLE, style | (upper ? ES_UPPERCASE : ES_LOWERCASE));
}

void CVerifyWizard2::SetMain(const CString& text)
{
    m_main = text;
    SetItemText(IDC_VERIFY_MAIN, text);
}

void CVerifyWizard2::SetNote(const CString& text)
{
    SetItemText(IDC_VERIFY_NOTE, text);
    ShowItem(IDC_VERIFY_NOTE, !text.IsEmpty());
}

// Can be called in either state: the bar is rewound and started only when it stands still, so a
// second request does not make a running bar jump back.
void CVerifyWizard2::ShowBusy(bool show)
{
    ShowItem(IDC_VERIFY_BUSY, show);
    if (show && !m_busy.IsRunning()) {
        m_busy.Reset();
        m_busy.Start();
    } else if (!show && m_busy.IsRunning()) {
        m_busy.Stop();
    }
}

// The timer ids are single bits, so an id is also its own mask: kArrowGrey | kArrowGreen is 4 + 8
// = 12 and stops just those two. Killing a timer that is not running does no harm.
void CVerifyWizard2::StopTimers(unsigned mask)
{
    for (unsigned bit = 1; bit <= 256; bit <<= 1) {
        if ((mask & bit) != 0)
            KillTimer(bit);
    }
}

// Brings the page back to its state before any answer. It leaves timers, the transaction and the
// gate alone, so callers cancel and stop the timers before it.
void CVerifyWizard2::ResetPath()
{
    m_warning.SetVisible(false);
    m_codeArrow.SetVisible(false);
    ShowItem(IDC_VERIFY_CODE, false);
    // The empty code matters beyond the display: it is what makes StartSmsVerification send a new
    // request instead of opening the field.
    m_code.Empty();
    SetItemText(IDC_VERIFY_CODE, "");
    SetMain("");
    SetNote("");
    Sheet()->ShowExtraButton1(SW_HIDE);
    Sheet()->ShowExtraButton3(SW_HIDE);
    m_waitedOut = false;
    m_seconds = m_rings = m_sendTicks = 0;
}

// Runs at each visit, also after Back from page three, so the members are copied afresh from the
// sheet and the path is chosen again.
BOOL CVerifyWizard2::OnSetActive()
{
    TVerifyData& data = Sheet()->Data();
    m_kind = data.kind;
    m_number = data.number;
    m_mode = data.mode;
    m_profile = data.profile;
    m_code = data.code;
    Sheet()->SetButtonTexts();
    m_codeArrow.SetVisible(false);
    m_sendingArrow.SetVisible(false);
    IAccountShell* shell = Sheet()->Shell();
    HWND codeField = ::GetDlgItem(m_hWnd, IDC_VERIFY_CODE);
    SetCue(codeField, shell->LoadText(931));
    ::SendMessageA(codeField, EM_SETREADONLY, m_mode == kCallWithCode, 0);
    ::EnableWindow(codeField, m_mode != kCallWithCode);
    m_picture.Show(ScenePictureOf(m_mode));
    switch (m_mode) {
    case kSendSms:
    case kTrialOver:
        StartSmsVerification();
        break;
    case kHelp:
        ShowItem(IDC_VERIFY_CODE, true);
        SetMain(shell->LoadText(948));
        SetNote("");
        StartSmsVerification();
        break;
    case kCallWithCode:
        // Only the service's answer with this code moves on: Next stays off.
        SetTimer(kRingOne, kRingFirstMs, nullptr);
        SetButtons(PSWIZB_DISABLEDFINISH);
        ShowItem(IDC_VERIFY_CODE, false);
        if (m_code.IsEmpty()) {
            SetMain(shell->FormatText(732, static_cast<const char*>(m_number)));
            SetButtons(PSWIZB_BACK);
        } else {
            SetItemText(IDC_VERIFY_CODE, m_code);
            ShowItem(IDC_VERIFY_CODE, true);
            SetMain(shell->FormatText(933, static_cast<const char*>(m_number)));
            // The ring timer and the buttons are set before the request goes out. If sending
            // fails, ShowFailure stops that timer and turns Back on; in the other order both would
            // be overwritten.
            SendCallRequest();
        }
        break;
    case kHaveCode:
        // Nothing is sent in this mode. The field opens at once, Next comes on when OnCodeChange
        // sees text, and the delayed green phase starts the arrow's blinking.
        SetMain(shell->LoadText(948));
        SetButtons(PSWIZB_BACK);
        ShowItem(IDC_VERIFY_CODE, true);
        ::EnableWindow(codeField, TRUE);
        m_rings = 0;
        SetTimer(kArrowGreen, kHaveCodeBlinkMs, nullptr);
        break;
    case kNoCallerId:
        break;
    case kNotStarted:
    default:
        SetMain(shell->FormatText(732, static_cast<const char*>(m_number)));
        SetButtons(m_mode == kNotStarted ? 0 : PSWIZB_BACK);
        break;
    }
    return CPropertyPage::OnSetActive();
}

// Either sends a request or, when a code is already known or Help was left, opens the field
// straight away. The early returns keep the two outcomes apart.
void CVerifyWizard2::StartSmsVerification()
{
    SetButtons(0);
    IAccountShell* shell = Sheet()->Shell();
    if (m_code.IsEmpty() && m_mode != kHelp) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), FALSE);
        // A profile that has not gone out yet goes first. The code request then follows from
        // OnSmsAnswer, when the gate answers SendSms, so the two requests are never started
        // together here.
        if (m_profile != nullptr && !m_gate.ProfileSent())
            SendProfileRequest();
        else
            SendSmsCodeRequest();
        // The send methods return nothing, so this relies on m_transaction being 0 after a failed
        // send. Going on would replace the failure text with the sending text.
        if (m_transaction == 0)
            return; // not sent: the failure is shown
        m_sendTicks = 0;
        SetMain(shell->LoadText(655));
        SetTimer(kSending, kSendingMs, nullptr);
        return;
    }
    // From here on the page acts as the plain SMS path. The sheet's mode must change too, because
    // page three reads it there and would show the help text instead of checking the typed code.
    if (m_mode == kHelp) {
        TVerifyData& data = Sheet()->Data();
        Sheet()->SetWizardData(kSendSms, data.codeOwner, data.profile, data.number, data.kind, false, "");
        m_mode = kSendSms;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), TRUE);
    ShowItem(IDC_VERIFY_CODE, true);
    m_codeArrow.Show(IDR_VERIFY_ARROW_GREEN);
    m_codeArrow.SetVisible(true);
    SetMain(shell->LoadText(928));
    SetNote(shell->LoadText(925));
    m_warning.SetVisible(true);
    Sheet()->CreateExtraButton1();
    Sheet()->CreateExtraButton3();
    m_waitedOut = false;
    // With a code at hand, as after Back from page three, Next is available without typing it
    // again.
    SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

void CVerifyWizard2::SendProfileRequest()
{
    CVoipSignalingMessageV2 request;
    Sheet()->Services()->BuildProfileMessage(*m_profile, request);
    if (!Send(request, kSmsTimeoutMs, kKeepForTwo))
        ShowFailure({732, TextArgs::Number}, 0, 0, PSWIZB_BACK);
}

// Asks for a code to be sent. Page three uses the same message type to check one; its request
// differs by carrying the code in m_GuidV1.
void CVerifyWizard2::SendSmsCodeRequest()
{
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kSmsCodeRequest;
    SetPhoneNumber(request, kKindMobile, m_number);
    Sheet()->Services()->AddMachineElements(request);
    if (!Send(request, kSmsTimeoutMs, kKeepForTwo)) {
        ShowFailure({732, TextArgs::Number}, 0, 0, PSWIZB_BACK);
        return;
    }
    ShowBusy(true);
}

// Sends the code shown on the page along with the number, so that OnCallAnswer can compare the
// code in the answer with m_code. The caller has made sure that the code is not empty.
void CVerifyWizard2::SendCallRequest()
{
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kCallRequest;
    SetPhoneNumber(request, m_kind, m_number);
    request.m_VerificationCodeV1 = m_code;
    request.SetPresent(EIe::VerificationCodeV1);
    request.m_SourceV3 = IESourceV3{};
    request.m_SourceV3.partyType = 1;
    // Without a profile the country falls back to 0 and the user name comes from the services.
    request.m_SourceV3.sourceTag = m_profile != nullptr ? m_profile->m_country : 0;
    request.m_SourceV3.number =
        m_profile != nullptr ? m_profile->m_userName : Sheet()->Services()->GetUserName();
    request.SetPresent(EIe::SourceV3);
    Sheet()->Services()->AddMachineElements(request);
    if (!Send(request, kCallTimeoutMs, kKeepOpen))
        ShowFailure({732, TextArgs::Number}, 0, 0, PSWIZB_BACK);
}

// Ends a path: the waiting display stops and the warning scene appears. The caller picks the
// buttons, and 0 leaves neither Back nor Next. A text id of 0 keeps the main text as it is.
void CVerifyWizard2::ShowFailure(const TText& text, int32_t first, int32_t second, DWORD buttons)
{
    StopTimers(kSending | kCountdown | kWaitOver | kRingOne | kRingTwo | kRingRest);
    ShowBusy(false);
    m_codeArrow.SetVisible(false);
    m_sendingArrow.SetVisible(false);
    if (m_mode == kCallWithCode)
        ShowItem(IDC_VERIFY_CODE, false);
    m_picture.Show(m_mode == kCallWithCode ? IDR_VERIFY_DESK_PHONE_WARNING : IDR_VERIFY_MOBILE_WARNING);
    if (text.id != 0)
        SetMain(Formatted(Sheet()->Shell(), text, m_number, first, second));
    SetButtons(buttons);
}

LRESULT CVerifyWizard2::OnKernelAnswer(WPARAM wParam, LPARAM lParam)
{
    // Ownership is taken before anything else, so the message is deleted on the early return as
    // well.
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = HIWORD(wParam);
    // A transaction of 0 is refused by itself, because m_transaction is also 0 while no request is
    // out and the two would match. A late answer to an earlier request fails the second test.
    if (transaction == 0 || transaction != m_transaction)
        return 0;
    const uint16_t event = LOWORD(wParam);
    if (m_mode == kCallWithCode)
        OnCallAnswer(event, answer.get());
    else if (m_mode == kSendSms || m_mode == kTrialOver || m_mode == kHelp)
        OnSmsAnswer(event, answer.get());
    return 0;
}

// May run more than once per visit: the answer to the profile leads to the code request, and that
// request's answer leads to the waiting phase. The gate keeps track of which step is due.
void CVerifyWizard2::OnSmsAnswer(uint16_t event, CVoipSignalingMessageV2* answer)
{
    if (event != 0 || answer == nullptr) {
        m_transaction = 0; // the kernel has ended it
        ShowFailure({661, TextArgs::None}, 0, 0, PSWIZB_BACK);
        return;
    }
    const int32_t result = ResultOf(*answer);
    // The value -1 stands for a missing cause, which keeps it apart from a cause of 0.
    const int32_t cause = answer->IsPresent(EIe::EndCauseV1) ? answer->m_EndCauseV1.cause : -1;
    switch (m_gate.OnAnswer(answer->m_Header.messageType, result)) {
    case SmsStep::SendSms:
        SendSmsCodeRequest();
        break;
    case SmsStep::Failure:
        Cancel();
        ShowFailure(SmsFailureText(result, cause), result, cause,
                    SmsFailureLeavesOnlyCancel(result, cause) ? 0 : PSWIZB_BACK);
        break;
    case SmsStep::Ready:
        // A further tick of this timer would write the sending text over the countdown.
        StopTimers(kSending);
        m_sendingArrow.SetVisible(false);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), TRUE);
        m_seconds = 0;
        m_waitedOut = false;
        SetTimer(kCodeReady, kSecondMs, nullptr);
        SetTimer(kCountdown, kSecondMs, nullptr);
        // The end of the wait is watched twice, by this single timer and by the countdown's whole
        // seconds. Whichever comes first calls WaitIsOver, which stops both.
        SetTimer(kWaitOver, UINT(Sheet()->Services()->GetVerificationTimeoutMs()), nullptr);
        break;
    case SmsStep::Wait:
        break;
    }
}

void CVerifyWizard2::OnCallAnswer(uint16_t event, CVoipSignalingMessageV2* answer)
{
    // whatever the service says, the phone has stopped ringing
    StopTimers(kRingOne | kRingTwo | kRingRest);
    m_rings = 0;
    m_picture.Show(IDR_VERIFY_DESK_PHONE);
    if (event != 0 || answer == nullptr) {
        Cancel();
        ShowFailure({731, TextArgs::None}, 0, 0, PSWIZB_BACK);
        return;
    }
    const bool hasCause = answer->IsPresent(EIe::EndCauseV1);
    // An empty code never counts as a match, so an answer with an empty code element cannot pass
    // for the one shown.
    const bool sameCode = answer->IsPresent(EIe::VerificationCodeV1) &&
                          answer->m_VerificationCodeV1 == m_code && !m_code.IsEmpty();
    const int32_t value = answer->IsPresent(EIe::ResultV1) ? answer->m_ResultV1.value : 0;
    const TCallVerdict verdict = CallAnswer(answer->m_Header.messageType, ResultOf(*answer), value, hasCause,
                                            hasCause ? answer->m_EndCauseV1.cause : 0, sameCode);
    // Cancelling comes before the page change and is decided separately from it. Of the three
    // outcomes below the first that holds wins; if none does, the page goes on waiting.
    if (verdict.cancel)
        Cancel();
    if (verdict.moveOn) {
        // Page indexes start at 0, so 2 is the third page. In this mode its OnSetActive records
        // the success without a further check.
        Sheet()->SetActivePage(2);
    } else if (verdict.showCodeField) {
        ShowItem(IDC_VERIFY_CODE, true);
    } else if (verdict.failed) {
        ShowFailure(verdict.text, verdict.value, 0, PSWIZB_BACK);
    }
}

// A Windows timer repeats until it is killed. The one-shot steps therefore kill their own timer
// first and then start the next one; the countdown keeps running.
void CVerifyWizard2::OnTimer(UINT_PTR id)
{
    IAccountShell* shell = Sheet()->Shell();
    switch (id) {
    case kSending:
        if (++m_sendTicks > kSendingTicks) {
            KillTimer(kSending);
            m_sendingArrow.SetVisible(false);
            SetMain(shell->LoadText(929));
        } else {
            // the arrow blinks with the dots
            m_sendingArrow.Show(IDR_VERIFY_ARROW_GREEN);
            // Odd ticks show the arrow and even ones hide it, while the remainder by 4 gives the
            // dots: ticks 1 to 6 read one, two, three, none, one, two.
            m_sendingArrow.SetVisible(m_sendTicks % 2 == 1);
            SetMain(shell->LoadText(655) + CString("...", m_sendTicks % 4));
        }
        break;
    case kCodeReady:
        KillTimer(kCodeReady);
        ShowItem(IDC_VERIFY_CODE, true);
        ShowBusy(false);
        ShowCodeArrow(m_mode == kCallWithCode ? 924 : 923);
        // the arrow takes the focus, so that entering the field ends its blinking
        m_codeArrow.SetFocus();
        SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
        // This counter serves both the rings of the call path and the blinks of the code's arrow,
        // so each sequence must start it from 0.
        m_rings = 0;
        SetTimer(kArrowGrey, kBlinkMs, nullptr);
        break;
    case kArrowGrey:
        KillTimer(kArrowGrey);
        m_codeArrow.Show(IDR_VERIFY_ARROW_GREY);
        SetTimer(kArrowGreen, kBlinkMs, nullptr);
        break;
    case kArrowGreen:
        KillTimer(kArrowGreen);
        ShowCodeArrow(m_mode == kCallWithCode ? 924 : 923);
        // Counts the green phases. After an SMS the grey phase comes first, giving eight grey and
        // green pairs, about 8 x 0.8 = 6.4 s. In the received code's mode the first green phase is
        // counted too, so there are seven grey ones.
        if (++m_rings < kBlinks)
            SetTimer(kArrowGrey, kBlinkMs, nullptr);
        break;
    case kRingOne:
        KillTimer(kRingOne);
        m_picture.Show(IDR_VERIFY_DESK_PHONE_RINGING);
        SetTimer(kRingTwo, kRingMs, nullptr);
        break;
    case kRingTwo:
        KillTimer(kRingTwo);
        m_picture.Show(IDR_VERIFY_DESK_PHONE_RINGING2);
        SetTimer(kRingRest, kRingMs, nullptr);
        break;
    case kRingRest:
        KillTimer(kRingRest);
        m_picture.Show(IDR_VERIFY_DESK_PHONE);
        // The count rises at the end of a ring: after the ninth the next ring is started, after
        // the tenth the chain stops and the counter is ready for another use.
        if (++m_rings >= kRings)
            m_rings = 0; // the phone is quiet again
        else
            SetTimer(kRingOne, kRingMs, nullptr);
        break;
    case kWaitOver:
        KillTimer(kWaitOver);
        // KillTimer does not remove a WM_TIMER message already in the queue, so the flag keeps the
        // end of the wait from being handled twice.
        if (!m_waitedOut)
            WaitIsOver();
        break;
    case kCountdown:
        if (m_waitedOut)
            break;
        ++m_seconds;
        // The namespace is needed: inside the class the plain name finds the member function,
        // which takes no arguments.
        if (verify_rules::WaitIsOver(Sheet()->Services()->GetVerificationTimeoutMs(), m_seconds))
            WaitIsOver();
        else
            SetMain(shell->FormatText(
                930, SecondsLeft(Sheet()->Services()->GetVerificationTimeoutMs(), m_seconds)));
        break;
    default:
        KillTimer(id);
        break;
    }
}

// Offers the extra buttons but does not cancel the request or close the field, so a code that
// arrives late can still be typed.
void CVerifyWizard2::WaitIsOver()
{
    StopTimers(kCountdown | kWaitOver);
    m_waitedOut = true;
    IAccountShell* shell = Sheet()->Shell();
    SetMain(shell->LoadText(928));
    SetNote(shell->LoadText(925));
    m_warning.SetVisible(true);
    Sheet()->CreateExtraButton1();
    Sheet()->CreateExtraButton3();
}

void CVerifyWizard2::OnCodeChange()
{
    // The buffer takes 31 characters and the closing zero; a longer entry is cut off in m_code.
    char text[32] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_VERIFY_CODE, text, sizeof text);
    m_code = text;
    // In the call path the field only shows the code; the service's answer moves on.
    if (m_mode == kCallWithCode)
        return;
    // A typed code reads in capitals. The empty field takes small letters, but
    // not while the user types in it: the next key would come out small.
    SetCodeCase(!m_code.IsEmpty() || ::GetFocus() == ::GetDlgItem(m_hWnd, IDC_VERIFY_CODE));
    SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

void CVerifyWizard2::OnCodeFocus()
{
    // Both phases are stopped, since either may be pending, and the arrow is left green rather
    // than in whichever colour it had.
    StopTimers(kArrowGrey | kArrowGreen);
    m_codeArrow.Show(IDR_VERIFY_ARROW_GREEN);
    SetCodeCase(true);
}

void CVerifyWizard2::OnCodeFocusLost()
{
    SetCodeCase(false);
}

// Starts the SMS path over. The mode is set and the code emptied before StartSmsVerification,
// because it sends only with an empty code outside Help mode; it also asks the gate whether the
// profile has gone out.
void CVerifyWizard2::OnResend()
{
    Cancel();
    StopTimers(kEveryTimer);
    m_mode = kSendSms;
    ResetPath();
    m_gate.Restart();
    StartSmsVerification();
}

void CVerifyWizard2::OnHelp()
{
    Cancel();
    StopTimers(kEveryTimer);
    ShowBusy(false);
    ResetPath();
    TVerifyData& data = Sheet()->Data();
    // The mode must be in the sheet before the page change, since page three reads it as it
    // becomes active.
    Sheet()->SetWizardData(kHelp, data.codeOwner, data.profile, data.number, data.kind, false, "");
    Sheet()->SetActivePage(2);
}

// Hands the typed code to page three, which sends it for checking. The extra buttons belong to the
// sheet, not to this page, so they have to be hidden here. Returning 0 lets the wizard go to the
// next page.
LRESULT CVerifyWizard2::OnWizardNext()
{
    StopTimers(kEveryTimer);
    ShowBusy(false);
    Sheet()->Data().code = m_code;
    Sheet()->ShowExtraButton1(SW_HIDE);
    Sheet()->ShowExtraButton3(SW_HIDE);
    return 0;
}

LRESULT CVerifyWizard2::OnWizardBack()
{
    Cancel();
    StopTimers(kEveryTimer);
    ShowBusy(false);
    TVerifyData& data = Sheet()->Data();
    // The call path keeps its code, as the next call request needs it. The SMS paths drop theirs,
    // so that the next visit asks for a new one.
    if (m_mode == kCallWithCode) {
        data.code = m_code; // the same code is shown again
        m_code.Empty();
    } else {
        ResetPath();
        data.code.Empty();
    }
    // Turns the received code's mode into the SMS mode, so the first page does not find the old
    // mode in the sheet.
    if (m_mode == kHaveCode)
        Sheet()->SetWizardData(kSendSms, data.codeOwner, data.profile, data.number, data.kind, false, "");
    m_gate.Restart();
    return 0;
}

// Ends the timers, the bar and the request before the sheet closes; TRUE allows the cancelling.
BOOL CVerifyWizard2::OnQueryCancel()
{
    StopTimers(kEveryTimer);
    ShowBusy(false);
    Cancel();
    return TRUE;
}

// --- step 3 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerifyWizard3, CPropertyPage)
ON_WM_TIMER()
ON_MESSAGE(CVerifyPage::kAnswer, &CVerifyWizard3::OnKernelAnswer)
END_MESSAGE_MAP()

BOOL CVerifyWizard3::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_picture.Attach(this, IDC_VERIFY_PICTURE);
    return TRUE;
}

// The controls change by a difference from their present size, so the flag must match what is on
// screen. Without the early return, a second call with the same value would grow or shrink them
// again.
void CVerifyWizard3::SetHelpLayout(bool on)
{
    if (on == m_helpLayout)
        return;
    m_helpLayout = on;
    // Dialog units depend on the dialog's font. A vertical unit is an eighth of the base height,
    // so with a base height of 16 pixels the 50 units become 50 x 16 / 8 = 100 pixels.
    RECT units{0, 0, 0, kHelpTallerUnits};
    ::MapDialogRect(m_hWnd, &units);
    const int grow = on ? units.bottom : -units.bottom;
    for (int id : {IDC_VERIFY_RESULT_FRAME, IDC_VERIFY_RESULT}) {
        HWND item = ::GetDlgItem(m_hWnd, id);
        RECT r{};
        ::GetWindowRect(item, &r);
        ::SetWindowPos(item, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + grow,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVerifyWizard3::SetText(const CString& text)
{
    m_text = text;
    SetItemText(IDC_VERIFY_RESULT, text);
}

BOOL CVerifyWizard3::OnSetActive()
{
    TVerifyData& data = Sheet()->Data();
    m_number = data.number;
    m_mode = data.mode;
    m_profile = data.profile;
    m_code = data.code;
    Sheet()->SetButtonTexts();
    // Undone first in case the page was last left in the taller layout; only the Help branch below
    // turns it on again.
    SetHelpLayout(false);
    IAccountShell* shell = Sheet()->Shell();
    if (m_mode == kCallWithCode) {
        // reached only through the service's answer with the shown code
        SetText(shell->FormatText(664, static_cast<const char*>(m_number)));
        SetButtons(PSWIZB_FINISH);
        m_picture.Show(IDR_VERIFY_DESK_PHONE_VERIFIED);
        // Being here in this mode is the proof itself, so any new way to this page in call mode
        // would count as a verification.
        data.success = true;
    } else if (m_mode == kHelp) {
        SetText(shell->LoadText(946));
        SetHelpLayout(true);
        m_picture.Show(IDR_VERIFY_MOBILE_INFORMATION);
        SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    } else if (m_mode != kNoCallerId) {
        m_picture.Show(IDR_VERIFY_MOBILE);
    }
    if (m_mode == kSendSms || m_mode == kTrialOver || m_mode == kHaveCode) {
        m_ticks = 0;
        UpdateVerifyingText();
        // Finish stays disabled until the answer: a verified number enables it, and failure
        // replaces it with Back.
        SetButtons(PSWIZB_DISABLEDFINISH);
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = kSmsCodeRequest;
        SetPhoneNumber(request, kKindMobile, m_number);
        request.m_GuidV1 = m_code;
        request.SetPresent(EIe::GuidV1);
        if (Send(request, kCheckTimeoutMs, kKeepOpen)) {
            SetTimer(kVerifying, kVerifyingMs, nullptr);
        } else {
            SetText(shell->FormatText(665, static_cast<const char*>(m_number), ""));
            SetButtons(PSWIZB_BACK);
        }
    }
    return CPropertyPage::OnSetActive();
}

// The dots run none, one, two, three and round again, 4 x 500 ms = 2 s a cycle. OnSetActive calls
// this once with m_ticks at 0, so the text is there before the first tick.
void CVerifyWizard3::UpdateVerifyingText()
{
    SetText(Sheet()->Shell()->FormatText(656, static_cast<const char*>(m_number)) +
            CString("...", m_ticks % 4));
}

void CVerifyWizard3::OnTimer(UINT_PTR id)
{
    // This timer has no limit of its own; the answer or time-out, Back and Cancel stop it.
    if (id == kVerifying) {
        ++m_ticks;
        UpdateVerifyingText();
    }
}

LRESULT CVerifyWizard3::OnKernelAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = HIWORD(wParam);
    if (transaction == 0 || transaction != m_transaction)
        return 0;
    // The first matching answer settles the check, so the request is ended whatever the answer
    // says.
    Cancel();
    if (m_mode != kSendSms && m_mode != kTrialOver && m_mode != kHaveCode)
        return 0;
    KillTimer(kVerifying);
    IAccountShell* shell = Sheet()->Shell();
    CString detail;
    // Starting from Failed covers a time-out and a missing message: both skip the block below and
    // show the failure text with an empty detail.
    CheckOutcome outcome = CheckOutcome::Failed;
    if (LOWORD(wParam) == 0 && answer) {
        const bool hasResult = answer->IsPresent(EIe::ResultV1);
        // The flag goes along because ResultOf turns a missing result into 0.
        outcome = CheckAnswer(hasResult, ResultOf(*answer));
        if (outcome == CheckOutcome::Failed && hasResult)
            detail = shell->FormatText(663, answer->m_ResultV1.code,
                                       answer->IsPresent(EIe::EndCauseV1) ? answer->m_EndCauseV1.cause : -1);
    }
    if (outcome == CheckOutcome::Verified) {
        Sheet()->Data().success = true;
        SetText(shell->FormatText(664, static_cast<const char*>(m_number)));
        SetButtons(PSWIZB_FINISH);
        m_picture.Show(IDR_VERIFY_MOBILE_VERIFIED);
        if (m_profile != nullptr) {
            // The search does not stop at the first hit, so a number entered in several places is
            // marked in each. The match is by exact text: the same number written differently
            // stays unmarked.
            for (int i = 0; i < kNumberCount; ++i) {
                if (m_profile->m_numbers[i] == m_number)
                    m_profile->m_verified[i] = true;
            }
        }
        return 0;
    }
    // After a wrong code the sheet still holds it. Back therefore opens page two with the field
    // ready and without a new SMS, and the user can type the code again.
    if (outcome == CheckOutcome::WrongCode)
        SetText(shell->LoadText(945));
    else
        SetText(shell->FormatText(665, static_cast<const char*>(m_number), static_cast<const char*>(detail)));
    m_picture.Show(IDR_VERIFY_MOBILE_WARNING);
    SetButtons(PSWIZB_BACK);
    return 0;
}

// Leaves the sheet's data alone, so page two still finds the mode and the code there.
LRESULT CVerifyWizard3::OnWizardBack()
{
    Cancel();
    KillTimer(kVerifying);
    SetHelpLayout(false);
    return 0;
}

LRESULT CVerifyWizard3::OnWizardNext()
{
    // Next is enabled only in Help mode on this page. A returned dialog id makes the wizard go to
    // that page instead of the following one.
    SetHelpLayout(false);
    // Help leads back to the first step, so the user can start over.
    return IDD_VERIFY_STEP1;
}

// Stops the dots and ends a check still under way before the sheet closes.
BOOL CVerifyWizard3::OnQueryCancel()
{
    KillTimer(kVerifying);
    Cancel();
    return TRUE;
}
