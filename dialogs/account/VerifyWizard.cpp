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

// Timers of the pages; the ids are bits so a mask stops several.
constexpr UINT_PTR kBlinkOn = 3, kBlinkOff = 2;
constexpr UINT_PTR kSending = 1, kCodeReady = 2, kCountdown = 256;
constexpr UINT_PTR kVerifying = 1;
constexpr UINT kBlinkFirstMs = 3000, kBlinkMs = 400, kBlinkCycles = 8;
constexpr UINT kSendingMs = 400, kSecondMs = 1000, kVerifyingMs = 500;
constexpr int kSendingTicks = 6;
constexpr int32_t kSmsTimeoutMs = 30000, kCallTimeoutMs = 120000, kCheckTimeoutMs = 30000;
constexpr int32_t kKeepForTwo = 2, kKeepOpen = -1;
// The number check's country when the wizard checks a typed number.
constexpr int kCheckCountry = 528;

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

void SetPhoneNumber(CVoipSignalingMessageV2& message, int kind, const CString& number)
{
    message.m_PhoneNrInfoV1 = IEPhoneNrInfoV1{};
    message.m_PhoneNrInfoV1.kinds[0] = kind;
    message.m_PhoneNrInfoV1.numbers[0] = number;
    message.SetPresent(EIe::PhoneNrInfoV1);
}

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

void SetCue(HWND edit, const CString& text)
{
    wchar_t wide[256] = {};
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 255);
    ::SendMessageW(edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wide));
}

int32_t ResultOf(const CVoipSignalingMessageV2& answer)
{
    return answer.IsPresent(EIe::ResultV1) ? answer.m_ResultV1.code : 0;
}

} // namespace

// --- the sheet ----------------------------------------------------------------------

CVerifySheet::CVerifySheet(IVerifyServices* services, IAccountShell* shell, CWnd* parent)
    : CMyPropertySheet("", parent), m_services(services), m_shell(shell)
{
    SetWizardMode();
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
}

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
    if (id == IDC_VERIFY_RESEND || id == IDC_VERIFY_HAVE_CODE || id == IDC_VERIFY_HELP) {
        if (CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr)
            page->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CMyPropertySheet::OnCommand(wParam, lParam);
}

// --- page helpers ---------------------------------------------------------------------

void CVerifyPage::SetItemText(int id, const CString& text)
{
    ::SetDlgItemTextA(m_hWnd, id, text);
}

void CVerifyPage::ShowItem(int id, bool show)
{
    if (HWND item = ::GetDlgItem(m_hWnd, id))
        ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CVerifyPage::SetButtons(DWORD buttons)
{
    Sheet()->SetWizardButtons(buttons);
}

bool CVerifyPage::Send(CVoipSignalingMessageV2& request, int32_t timeoutMs, int32_t keepOpen)
{
    Cancel();
    uint16_t transaction = 0;
    if (!Sheet()->Services()->SendRequest(m_hWnd, kAnswer, &transaction, request, timeoutMs, keepOpen))
        return false;
    m_transaction = transaction;
    return true;
}

void CVerifyPage::Cancel()
{
    if (m_transaction != 0)
        Sheet()->Services()->CancelRequest(m_transaction);
    m_transaction = 0;
}

// --- step 1 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerifyWizard1, CPropertyPage)
ON_EN_CHANGE(IDC_VERIFY_NUMBER, &CVerifyWizard1::OnNumberChange)
ON_CBN_SELCHANGE(IDC_VERIFY_KIND, &CVerifyWizard1::OnKindChange)
ON_BN_CLICKED(IDC_VERIFY_HAVE_CODE, &CVerifyWizard1::OnHaveCode)
ON_WM_TIMER()
ON_MESSAGE(CVerifyPage::kProfileFilled, &CVerifyWizard1::OnProfileFilled)
END_MESSAGE_MAP()

CVerifyWizard1::CVerifyWizard1() : CVerifyPage(IDD_VERIFY_STEP1) {}

CVerifyWizard1::~CVerifyWizard1() = default;

BOOL CVerifyWizard1::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("home"));
    ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("mobile"));
    return TRUE;
}

BOOL CVerifyWizard1::OnSetActive()
{
    TVerifyData& data = Sheet()->Data();
    m_number = data.number;
    m_mode = data.mode;
    Sheet()->SetButtonTexts();
    if (data.sendProfileFirst && data.profile != nullptr) {
        data.profile->m_numberKinds[0] = data.kind;
        // Nothing gives the page its profile message back, so it fills at once.
        SendProfileWithGuid();
    }
    UpdatePage();
    return CPropertyPage::OnSetActive();
}

bool CVerifyWizard1::SendProfileWithGuid()
{
    TVerifyData& data = Sheet()->Data();
    if (data.profile == nullptr || !CreateGuidString(m_guid))
        return false;
    CVoipSignalingMessageV2 message;
    Sheet()->Services()->BuildProfileMessage(*data.profile, message);
    message.m_WindowMsgV1.window = reinterpret_cast<std::intptr_t>(m_hWnd);
    message.m_WindowMsgV1.message = static_cast<int32_t>(kAnswer);
    message.m_WindowMsgV1.text = m_guid;
    message.SetPresent(EIe::WindowMsgV1);
    Sheet()->Services()->SendToService(message);
    return true;
}

LRESULT CVerifyWizard1::OnProfileFilled(WPARAM wParam, LPARAM)
{
    const char* text = reinterpret_cast<const char*>(wParam);
    if (text != nullptr && !m_guid.IsEmpty() && m_guid == text)
        UpdatePage();
    return 0;
}

void CVerifyWizard1::UpdatePage()
{
    IAccountShell* shell = Sheet()->Shell();
    CString note, note2;
    m_checksNumber = false;
    DWORD buttons = PSWIZB_NEXT;
    switch (m_mode) {
    case kSendSms:
    case kSmsFailed:
        m_main = shell->FormatText(899, static_cast<const char*>(m_number));
        note = shell->LoadText(900);
        Sheet()->CreateExtraButton2();
        break;
    case kCallWithCode:
        m_main = shell->FormatText(901, static_cast<const char*>(m_number));
        break;
    case kTrialOver:
        m_main = shell->LoadText(902);
        note = shell->LoadText(951);
        ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_SETCURSEL, 1, 0);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(949));
        ShowItem(IDC_VERIFY_NUMBER, true);
        Sheet()->SetNextText(shell->LoadText(897));
        m_checksNumber = true;
        break;
    case kHaveCode:
        m_main = shell->LoadText(921);
        note2 = shell->LoadText(151);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(932));
        ShowItem(IDC_VERIFY_NUMBER, true);
        ShowItem(IDC_VERIFY_ARROW, true);
        m_blinks = 0;
        SetTimer(kBlinkOn, kBlinkFirstMs, nullptr);
        m_checksNumber = true;
        buttons = 0;
        break;
    case kNoCallerId:
        m_main = shell->LoadText(950);
        note = shell->LoadText(951);
        ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_SETCURSEL, 1, 0);
        ShowItem(IDC_VERIFY_KIND, true);
        SetEditCueBannerText(IDC_VERIFY_NUMBER, shell->LoadText(949));
        m_number = PrepareNumber(std::string(m_number)).c_str();
        ShowItem(IDC_VERIFY_NUMBER, true);
        m_checksNumber = true;
        buttons = m_number.IsEmpty() ? 0 : PSWIZB_NEXT;
        break;
    default:
        break;
    }
    if (m_mode == kHaveCode || m_mode == kNoCallerId || m_mode == kTrialOver)
        SetItemText(IDC_VERIFY_NUMBER, m_number);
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

void CVerifyWizard1::OnNumberChange()
{
    StopBlinking();
    char text[64] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_VERIFY_NUMBER, text, sizeof text);
    m_number = text;
    if (!m_number.IsEmpty())
        SetButtons(PSWIZB_NEXT);
}

void CVerifyWizard1::OnKindChange()
{
    // the choice is read when the page is left
}

void CVerifyWizard1::OnHaveCode()
{
    StopBlinking();
    ShowItem(IDC_VERIFY_NUMBER, false);
    ShowItem(IDC_VERIFY_ARROW, false);
    TVerifyData& data = Sheet()->Data();
    Sheet()->SetWizardData(kHaveCode, data.codeOwner, data.profile, data.number, data.kind, false, "");
    Sheet()->ShowExtraButton2(SW_HIDE);
    Sheet()->SetActivePage(1);
}

void CVerifyWizard1::OnTimer(UINT_PTR id)
{
    KillTimer(id);
    if (id == kBlinkOn) {
        SetItemText(IDC_VERIFY_ARROW, ">");
        if (++m_blinks < static_cast<int>(kBlinkCycles))
            SetTimer(kBlinkOff, kBlinkMs, nullptr);
    } else if (id == kBlinkOff) {
        SetItemText(IDC_VERIFY_ARROW, "");
        SetTimer(kBlinkOn, kBlinkMs, nullptr);
    }
}

void CVerifyWizard1::StopBlinking()
{
    KillTimer(kBlinkOn);
    KillTimer(kBlinkOff);
}

bool CVerifyWizard1::CheckNumber()
{
    if (!m_checksNumber || IsValidPhoneNumber(m_number, kCheckCountry, false))
        return true;
    ShowItem(IDC_VERIFY_NUMBER, true);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_VERIFY_NUMBER));
    m_error = Sheet()->Shell()->LoadText(756);
    if (!m_info)
        m_info = std::make_unique<CInfoWnd>();
    if (m_info->Create(this))
        m_info->ShowAtControl(IDC_VERIFY_NUMBER, 0, "%s", static_cast<const char*>(m_error));
    return false;
}

LRESULT CVerifyWizard1::OnWizardNext()
{
    StopBlinking();
    TVerifyData& data = Sheet()->Data();
    m_error.Empty();
    if (m_mode == kHaveCode) {
        if (!CheckNumber())
            return -1;
        data.number = m_number;
    } else if (m_mode == kTrialOver || m_mode == kNoCallerId) {
        m_number = PrepareNumber(std::string(m_number)).c_str();
        if (!CheckNumber())
            return -1;
        const bool home =
            ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_KIND, CB_GETCURSEL, 0, 0) == 0 && m_mode == kNoCallerId;
        ShowItem(IDC_VERIFY_KIND, false);
        ShowItem(IDC_VERIFY_NOTE, false);
        const TFirstStepOutcome out =
            LeaveFirstStep(m_mode, std::string(m_number), home, NumbersOf(data.profile));
        if (out.slot >= 0 && data.profile != nullptr) {
            data.profile->m_numbers[out.slot] = m_number;
            data.profile->m_numberKinds[out.slot] = out.kind;
            if (!SendProfileWithGuid()) {
                Sheet()->SetWizardData(kNotStarted, data.codeOwner, data.profile, m_number, out.kind, false,
                                       data.code);
                Sheet()->ShowExtraButton2(SW_HIDE);
                return 0;
            }
        }
        data.number = m_number;
        data.kind = out.kind;
        data.mode = out.mode;
        data.code.Empty();
        if (out.makeCode && data.codeOwner != nullptr)
            data.code =
                data.codeOwner->ComputeVerificationCode(Sheet()->Services()->GetUserName(), m_number, 4);
    }
    ShowItem(IDC_VERIFY_NUMBER, false);
    ShowItem(IDC_VERIFY_ARROW, false);
    if (m_info)
        m_info->Hide();
    Sheet()->SetNextText(Sheet()->Shell()->LoadText(844));
    Sheet()->ShowExtraButton2(SW_HIDE);
    return 0;
}

// --- step 2 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVerifyWizard2, CPropertyPage)
ON_EN_CHANGE(IDC_VERIFY_CODE, &CVerifyWizard2::OnCodeChange)
ON_BN_CLICKED(IDC_VERIFY_RESEND, &CVerifyWizard2::OnResend)
ON_BN_CLICKED(IDC_VERIFY_HELP, &CVerifyWizard2::OnHelp)
ON_WM_TIMER()
ON_MESSAGE(CVerifyPage::kAnswer, &CVerifyWizard2::OnKernelAnswer)
END_MESSAGE_MAP()

BOOL CVerifyWizard2::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    return TRUE;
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

void CVerifyWizard2::ShowBusy(bool show)
{
    ShowItem(IDC_VERIFY_BUSY, show);
    ::SendDlgItemMessageA(m_hWnd, IDC_VERIFY_BUSY, PBM_SETMARQUEE, show ? TRUE : FALSE, 50);
}

void CVerifyWizard2::StopTimers(unsigned mask)
{
    for (unsigned bit = 1; bit <= 256; bit <<= 1) {
        if ((mask & bit) != 0)
            KillTimer(bit);
    }
}

void CVerifyWizard2::ResetPath()
{
    ShowItem(IDC_VERIFY_WARNING, false);
    ShowItem(IDC_VERIFY_CODE_ARROW, false);
    ShowItem(IDC_VERIFY_CODE, false);
    m_code.Empty();
    SetItemText(IDC_VERIFY_CODE, "");
    SetMain("");
    SetNote("");
    Sheet()->ShowExtraButton1(SW_HIDE);
    Sheet()->ShowExtraButton3(SW_HIDE);
    m_waitedOut = false;
    m_seconds = m_rings = m_sendTicks = 0;
}

BOOL CVerifyWizard2::OnSetActive()
{
    TVerifyData& data = Sheet()->Data();
    m_kind = data.kind;
    m_number = data.number;
    m_mode = data.mode;
    m_profile = data.profile;
    m_code = data.code;
    Sheet()->SetButtonTexts();
    ShowItem(IDC_VERIFY_CODE_ARROW, false);
    ShowItem(IDC_VERIFY_ARROW, false);
    IAccountShell* shell = Sheet()->Shell();
    HWND codeField = ::GetDlgItem(m_hWnd, IDC_VERIFY_CODE);
    SetCue(codeField, shell->LoadText(931));
    ::SendMessageA(codeField, EM_SETREADONLY, m_mode == kCallWithCode, 0);
    ::EnableWindow(codeField, m_mode != kCallWithCode);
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
        SetButtons(PSWIZB_DISABLEDFINISH);
        ShowItem(IDC_VERIFY_CODE, false);
        if (m_code.IsEmpty()) {
            SetMain(shell->FormatText(732, static_cast<const char*>(m_number)));
            SetButtons(PSWIZB_BACK);
        } else {
            SetItemText(IDC_VERIFY_CODE, m_code);
            ShowItem(IDC_VERIFY_CODE, true);
            SetMain(shell->FormatText(933, static_cast<const char*>(m_number)));
            SendCallRequest();
        }
        break;
    case kHaveCode:
        SetMain(shell->LoadText(948));
        SetButtons(PSWIZB_BACK);
        ShowItem(IDC_VERIFY_CODE, true);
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

void CVerifyWizard2::StartSmsVerification()
{
    SetButtons(0);
    IAccountShell* shell = Sheet()->Shell();
    if (m_code.IsEmpty() && m_mode != kHelp) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), FALSE);
        if (m_profile != nullptr && !m_gate.ProfileSent())
            SendProfileRequest();
        else
            SendSmsCodeRequest();
        if (m_transaction == 0)
            return; // not sent: the failure is shown
        m_sendTicks = 0;
        SetMain(shell->LoadText(655));
        SetTimer(kSending, kSendingMs, nullptr);
        return;
    }
    if (m_mode == kHelp) {
        TVerifyData& data = Sheet()->Data();
        Sheet()->SetWizardData(kSendSms, data.codeOwner, data.profile, data.number, data.kind, false, "");
        m_mode = kSendSms;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), TRUE);
    ShowItem(IDC_VERIFY_CODE, true);
    SetMain(shell->LoadText(928));
    SetNote(shell->LoadText(925));
    ShowItem(IDC_VERIFY_WARNING, true);
    Sheet()->CreateExtraButton1();
    Sheet()->CreateExtraButton3();
    m_waitedOut = false;
    SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

void CVerifyWizard2::SendProfileRequest()
{
    CVoipSignalingMessageV2 request;
    Sheet()->Services()->BuildProfileMessage(*m_profile, request);
    if (!Send(request, kSmsTimeoutMs, kKeepForTwo))
        ShowFailure({732, TextArgs::Number}, 0, 0, PSWIZB_BACK);
}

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

void CVerifyWizard2::SendCallRequest()
{
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = kCallRequest;
    SetPhoneNumber(request, m_kind, m_number);
    request.m_VerificationCodeV1 = m_code;
    request.SetPresent(EIe::VerificationCodeV1);
    request.m_SourceV3 = IESourceV3{};
    request.m_SourceV3.partyType = 1;
    request.m_SourceV3.sourceTag = m_profile != nullptr ? m_profile->m_country : 0;
    request.m_SourceV3.number =
        m_profile != nullptr ? m_profile->m_userName : Sheet()->Services()->GetUserName();
    request.SetPresent(EIe::SourceV3);
    Sheet()->Services()->AddMachineElements(request);
    if (!Send(request, kCallTimeoutMs, kKeepOpen))
        ShowFailure({732, TextArgs::Number}, 0, 0, PSWIZB_BACK);
}

void CVerifyWizard2::ShowFailure(const TText& text, int32_t first, int32_t second, DWORD buttons)
{
    StopTimers(kSending | kCountdown);
    ShowBusy(false);
    ShowItem(IDC_VERIFY_CODE_ARROW, false);
    if (m_mode == kCallWithCode)
        ShowItem(IDC_VERIFY_CODE, false);
    ShowItem(IDC_VERIFY_WARNING, true);
    if (text.id != 0)
        SetMain(Formatted(Sheet()->Shell(), text, m_number, first, second));
    SetButtons(buttons);
}

LRESULT CVerifyWizard2::OnKernelAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = HIWORD(wParam);
    if (transaction == 0 || transaction != m_transaction)
        return 0;
    const uint16_t event = LOWORD(wParam);
    if (m_mode == kCallWithCode)
        OnCallAnswer(event, answer.get());
    else if (m_mode == kSendSms || m_mode == kTrialOver || m_mode == kHelp)
        OnSmsAnswer(event, answer.get());
    return 0;
}

void CVerifyWizard2::OnSmsAnswer(uint16_t event, CVoipSignalingMessageV2* answer)
{
    if (event != 0 || answer == nullptr) {
        m_transaction = 0; // the kernel has ended it
        ShowFailure({661, TextArgs::None}, 0, 0, PSWIZB_BACK);
        return;
    }
    const int32_t result = ResultOf(*answer);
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
        StopTimers(kSending);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE), TRUE);
        m_seconds = 0;
        m_waitedOut = false;
        SetTimer(kCodeReady, kSecondMs, nullptr);
        SetTimer(kCountdown, kSecondMs, nullptr);
        break;
    case SmsStep::Wait:
        break;
    }
}

void CVerifyWizard2::OnCallAnswer(uint16_t event, CVoipSignalingMessageV2* answer)
{
    if (event != 0 || answer == nullptr) {
        Cancel();
        ShowFailure({731, TextArgs::None}, 0, 0, PSWIZB_BACK);
        return;
    }
    const bool hasCause = answer->IsPresent(EIe::EndCauseV1);
    const bool sameCode = answer->IsPresent(EIe::VerificationCodeV1) &&
                          answer->m_VerificationCodeV1 == m_code && !m_code.IsEmpty();
    const int32_t value = answer->IsPresent(EIe::ResultV1) ? answer->m_ResultV1.value : 0;
    const TCallVerdict verdict = CallAnswer(answer->m_Header.messageType, ResultOf(*answer), value, hasCause,
                                            hasCause ? answer->m_EndCauseV1.cause : 0, sameCode);
    if (verdict.cancel)
        Cancel();
    if (verdict.moveOn) {
        Sheet()->SetActivePage(2);
    } else if (verdict.showCodeField) {
        ShowItem(IDC_VERIFY_CODE, true);
    } else if (verdict.failed) {
        ShowFailure(verdict.text, verdict.value, 0, PSWIZB_BACK);
    }
}

void CVerifyWizard2::OnTimer(UINT_PTR id)
{
    IAccountShell* shell = Sheet()->Shell();
    switch (id) {
    case kSending:
        if (++m_sendTicks > kSendingTicks) {
            KillTimer(kSending);
            SetMain(shell->LoadText(929));
        } else {
            SetMain(shell->LoadText(655) + CString("...", m_sendTicks % 4));
        }
        break;
    case kCodeReady:
        KillTimer(kCodeReady);
        ShowItem(IDC_VERIFY_CODE, true);
        ShowBusy(false);
        ShowItem(IDC_VERIFY_CODE_ARROW, true);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_VERIFY_CODE));
        SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
        break;
    case kCountdown:
        if (m_waitedOut)
            break;
        ++m_seconds;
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

void CVerifyWizard2::WaitIsOver()
{
    KillTimer(kCountdown);
    m_waitedOut = true;
    IAccountShell* shell = Sheet()->Shell();
    SetMain(shell->LoadText(928));
    SetNote(shell->LoadText(925));
    ShowItem(IDC_VERIFY_WARNING, true);
    Sheet()->CreateExtraButton1();
    Sheet()->CreateExtraButton3();
}

void CVerifyWizard2::OnCodeChange()
{
    char text[32] = {};
    ::GetDlgItemTextA(m_hWnd, IDC_VERIFY_CODE, text, sizeof text);
    m_code = text;
    // In the call path the field only shows the code; the service's answer moves on.
    if (m_mode == kCallWithCode)
        return;
    SetButtons(m_code.IsEmpty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

void CVerifyWizard2::OnResend()
{
    Cancel();
    m_mode = kSendSms;
    ResetPath();
    m_gate.Restart();
    StartSmsVerification();
}

void CVerifyWizard2::OnHelp()
{
    Cancel();
    StopTimers(kSending | kCodeReady | kCountdown);
    ShowBusy(false);
    ResetPath();
    TVerifyData& data = Sheet()->Data();
    Sheet()->SetWizardData(kHelp, data.codeOwner, data.profile, data.number, data.kind, false, "");
    Sheet()->SetActivePage(2);
}

LRESULT CVerifyWizard2::OnWizardNext()
{
    StopTimers(kSending | kCodeReady | kCountdown);
    ShowBusy(false);
    Sheet()->Data().code = m_code;
    Sheet()->ShowExtraButton1(SW_HIDE);
    Sheet()->ShowExtraButton3(SW_HIDE);
    return 0;
}

LRESULT CVerifyWizard2::OnWizardBack()
{
    Cancel();
    StopTimers(kSending | kCodeReady | kCountdown);
    ShowBusy(false);
    TVerifyData& data = Sheet()->Data();
    if (m_mode == kCallWithCode) {
        data.code = m_code; // the same code is shown again
        m_code.Empty();
    } else {
        ResetPath();
        data.code.Empty();
    }
    if (m_mode == kHaveCode)
        Sheet()->SetWizardData(kSendSms, data.codeOwner, data.profile, data.number, data.kind, false, "");
    m_gate.Restart();
    return 0;
}

BOOL CVerifyWizard2::OnQueryCancel()
{
    StopTimers(kSending | kCodeReady | kCountdown);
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
    return TRUE;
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
    IAccountShell* shell = Sheet()->Shell();
    if (m_mode == kCallWithCode) {
        // reached only through the service's answer with the shown code
        SetText(shell->FormatText(664, static_cast<const char*>(m_number)));
        SetButtons(PSWIZB_FINISH);
        data.success = true;
    } else if (m_mode == kHelp) {
        SetText(shell->LoadText(946));
        SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    } else if (m_mode == kSendSms || m_mode == kTrialOver || m_mode == kHaveCode) {
        m_ticks = 0;
        UpdateVerifyingText();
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

void CVerifyWizard3::UpdateVerifyingText()
{
    SetText(Sheet()->Shell()->FormatText(656, static_cast<const char*>(m_number)) +
            CString("...", m_ticks % 4));
}

void CVerifyWizard3::OnTimer(UINT_PTR id)
{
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
    Cancel();
    if (m_mode != kSendSms && m_mode != kTrialOver && m_mode != kHaveCode)
        return 0;
    KillTimer(kVerifying);
    IAccountShell* shell = Sheet()->Shell();
    CString detail;
    CheckOutcome outcome = CheckOutcome::Failed;
    if (LOWORD(wParam) == 0 && answer) {
        const bool hasResult = answer->IsPresent(EIe::ResultV1);
        outcome = CheckAnswer(hasResult, ResultOf(*answer));
        if (outcome == CheckOutcome::Failed && hasResult)
            detail = shell->FormatText(663, answer->m_ResultV1.code,
                                       answer->IsPresent(EIe::EndCauseV1) ? answer->m_EndCauseV1.cause : -1);
    }
    if (outcome == CheckOutcome::Verified) {
        Sheet()->Data().success = true;
        SetText(shell->FormatText(664, static_cast<const char*>(m_number)));
        SetButtons(PSWIZB_FINISH);
        if (m_profile != nullptr) {
            for (int i = 0; i < kNumberCount; ++i) {
                if (m_profile->m_numbers[i] == m_number)
                    m_profile->m_verified[i] = true;
            }
        }
        return 0;
    }
    if (outcome == CheckOutcome::WrongCode)
        SetText(shell->LoadText(945));
    else
        SetText(shell->FormatText(665, static_cast<const char*>(m_number), static_cast<const char*>(detail)));
    SetButtons(PSWIZB_BACK);
    return 0;
}

LRESULT CVerifyWizard3::OnWizardBack()
{
    Cancel();
    KillTimer(kVerifying);
    return 0;
}

LRESULT CVerifyWizard3::OnWizardNext()
{
    // Help leads back to the first step, so the user can start over.
    return IDD_VERIFY_STEP1;
}

BOOL CVerifyWizard3::OnQueryCancel()
{
    KillTimer(kVerifying);
    Cancel();
    return TRUE;
}

// --- running it -----------------------------------------------------------------------

INT_PTR RunVerifyWizard(IVerifyServices* services, IAccountShell* shell, CWnd* owner, int mode,
                        IVerifyCodeOwner* codeOwner, CContactRecord* profile, const char* number, int kind,
                        bool sendProfileFirst, TVerifyData* result)
{
    CVerifySheet sheet(services, shell, owner);
    CVerifyWizard1 one;
    CVerifyWizard2 two;
    CVerifyWizard3 three;
    CString code;
    if (mode == kCallWithCode && codeOwner != nullptr)
        code = codeOwner->ComputeVerificationCode(services->GetUserName(), number, 4);
    sheet.SetWizardData(mode, mode == kNoCallerId ? codeOwner : nullptr, profile, number, kind,
                        sendProfileFirst, code);
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    sheet.AddPage(&three);
    const INT_PTR run = sheet.DoModal();
    if (result != nullptr)
        *result = sheet.Data();
    return run == ID_WIZFINISH && sheet.Data().success ? kVerifyFinished : run;
}
