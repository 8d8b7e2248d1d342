/*
 * Runs the pane that writes and sends an SMS, now or at a picked time. ReadControls and
 * WriteControls move caller id, text and recipients between the boxes and members, and the Send
 * button and the character count are worked out from those members, so they must be read first.
 * The host supplies clock, profile, contacts, dialogs and sending, and answers through window
 * messages: connection state, picked recipients and price replies. Hovering over Send asks for a
 * price, shown later as its tooltip. OnSend checks recipients, settles the caller id, sends, then
 * resets the pane and counts the recipients.
 */
#include "panes/ChildDlgSms.h"

#include <commctrl.h>

#include "controls/WindowTranslation.h"
#include "framework/Time.h"
#include "kernel/ContactRecord.h"
#include "panes/HistoryPanesHost.h"
#include "panes/HistoryPanesRes.h"
#include "panes/PaneTexts.h"
#include "panes/SmsRules.h"
#include "signalling/DateTimeValues.h"
#include "skin/SkinFormat.h"

namespace {

constexpr struct
{
    int kind;
    const char* element;
    UINT control;
} kBindings[] = {
    {kSkinStatic, "sms.st_callerid", IDC_HP_SMS_ST_CALLERID},
    {kSkinComboBoxV2, "sms.cb_callerid", IDC_HP_SMS_CALLERID},
    {kSkinStatic, "sms.st_recipient", IDC_HP_SMS_ST_RECIPIENT},
    {kSkinTextBox, "sms.tb_recipient", IDC_HP_SMS_RECIPIENTS},
    {kSkinButton, "sms.add", IDC_HP_SMS_PHONEBOOK},
    {kSkinStatic, "sms.st_text", IDC_HP_SMS_ST_TEXT},
    {kSkinStaticV2, "sms.st_charsleft", IDC_HP_SMS_CHARSLEFT},
    {kSkinTextBox, "sms.tb_text", IDC_HP_SMS_TEXT},
    {kSkinStatic, "sms.st_timetosend", IDC_HP_SMS_ST_TIMETOSEND},
    {kSkinRadio, "sms.rb_now", IDC_HP_SMS_NOW},
    {kSkinStatic, "sms.st_now", IDC_HP_SMS_ST_NOW},
    {kSkinRadio, "sms.rb_later", IDC_HP_SMS_LATER},
    {kSkinStatic, "sms.st_later", IDC_HP_SMS_ST_LATER},
    {kSkinDateTime, "sms.dt_date", IDC_HP_SMS_DATE},
    {kSkinDateTime, "sms.dt_time", IDC_HP_SMS_TIME},
    {kSkinButton, "sms.send", IDC_HP_SMS_SEND},
    {kSkinStaticV2, "sms.st_currenttime", IDC_HP_SMS_CURRENTTIME},
};

constexpr UINT kToolTipControls[] = {IDC_HP_SMS_CALLERID, IDC_HP_SMS_RECIPIENTS, IDC_HP_SMS_PHONEBOOK,
                                     IDC_HP_SMS_TEXT,     IDC_HP_SMS_NOW,        IDC_HP_SMS_LATER,
                                     IDC_HP_SMS_SEND,     IDC_HP_SMS_ST_NOW,     IDC_HP_SMS_ST_LATER};
constexpr int kMaxTipWidth = 10000;
constexpr int kCallerIdEntries = 10;
constexpr int kScheduleYears = 5;
constexpr int kLoggedOn = 3;
constexpr int kViewSms = 1054;
constexpr int kViewHistory = 1055;
constexpr int kWizardCancelled = 2;
constexpr int kWizardFinished = 12325;
constexpr int kWizardVerified = 12326;
constexpr int kMobile = 3;

CString WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthA(window);
    // One character more than the text, for the terminator GetWindowTextA writes. The reported
    // length may exceed what is copied, so the result is built from c_str(), which ends at the
    // first terminator.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    ::GetWindowTextA(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return CString(text.c_str());
}

// The date and time pickers exchange SYSTEMTIME values, while the pane itself compares times as
// plain integers.
SYSTEMTIME SystemTimeOf(int64_t time)
{
    SYSTEMTIME st{};
    CTime(time).GetAsSystemTime(st);
    return st;
}

} // namespace

BEGIN_MESSAGE_MAP(CChildDlgSms, CSkinDialog)
ON_WM_TIMER()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_MESSAGE(CChildDlgSms::kConnectionMessage, &CChildDlgSms::OnKernelState)
ON_MESSAGE(CChildDlgSms::kAddContactResultMessage, &CChildDlgSms::OnAddContactResult)
ON_MESSAGE(CChildDlgSms::kPickedMessage, &CChildDlgSms::OnRecipientsPicked)
ON_MESSAGE(CChildDlgSms::kPriceMessage, &CChildDlgSms::OnPriceReply)
END_MESSAGE_MAP()

CChildDlgSms::CChildDlgSms(CWnd* parent) : CSkinDialog(IDD_HP_SMS, false, parent) {}

// The windows go while the object is still a CChildDlgSms, so that OnDestroy runs and takes the
// window off the host's connection listeners. A host that was set must therefore still exist here.
CChildDlgSms::~CChildDlgSms()
{
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.DestroyWindow();
    if (m_hWnd != nullptr)
        DestroyWindow();
}

// The pickers, the clock text and the check for a past send time share this one source, so they
// agree with each other even when the host's clock differs from the system's.
int64_t CChildDlgSms::Now() const
{
    return m_host ? m_host->Now() : CTime::GetCurrentTime().GetTime();
}

// The result is never empty: without a host, or when the host has no separator, a comma stands in.
// Splitting, merging and the replacements in OnSend rely on having one.
CString CChildDlgSms::Separator() const
{
    const CString separator = m_host ? m_host->ListSeparator() : CString();
    return separator.IsEmpty() ? CString(",") : separator;
}

CString CChildDlgSms::TrialSuffix() const
{
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // throughout the formatting call.
    return FormatPaneText(734, static_cast<const char*>(m_host ? m_host->WebsiteUrl() : CString()));
}

// Both the account state and the host's permission are needed. ApplyTextLimit and OnSend ask the
// same question, so the room reserved while typing matches what is appended on sending.
bool CChildDlgSms::TrialSuffixApplies() const
{
    return m_freeTrial && m_host != nullptr && m_host->AllowFreeTrialSms();
}

void CChildDlgSms::LoadSkinImages(CSkinManager& manager)
{
    GetImageList().LoadFromSkin(manager, this, "skin/view/view", "sms");
    SetTimer(kClockTimer, kClockMs);
}

BOOL CChildDlgSms::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    for (const auto& b : kBindings)
        BindSkinControl(b.kind, b.element, b.control);

    GetDlgItem(IDC_HP_SMS_CURRENTTIME)->ShowWindow(SW_HIDE);
    SendDlgItemMessage(IDC_HP_SMS_LATER, BM_SETCHECK, BST_UNCHECKED);
    SendDlgItemMessage(IDC_HP_SMS_NOW, BM_SETCHECK, BST_CHECKED);
    // The starting point for OnTimer's test whether the clock was set back.
    m_lastTick = Now();
    SetTimer(kClockTimer, kClockMs);

    ApplyTextLimit(m_freeTrial);
    // The range comes before SelectNow, so that the date set there falls within it.
    SetPickerRange(Now());
    SelectNow();
    SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("yyyy-MM-dd"));
    SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("HH:mm"));
    GetDlgItem(IDC_HP_SMS_DATE)->EnableWindow(FALSE);
    GetDlgItem(IDC_HP_SMS_TIME)->EnableWindow(FALSE);
    // Send stays off until recipients, text and a log-on are all present; UpdateSendState turns it
    // on.
    GetDlgItem(IDC_HP_SMS_SEND)->EnableWindow(FALSE);

    // The tools are registered with a text callback, so their texts are asked for through
    // OnNotify. That lets the tip of the Send button change from the general text to a price
    // without registering it again.
    if (m_toolTip.Create(this, TTS_ALWAYSTIP)) {
        m_toolTip.Activate(TRUE);
        m_toolTip.SetMaxTipWidth(kMaxTipWidth);
        for (const UINT id : kToolTipControls)
            if (CWnd* control = GetDlgItem(id))
                m_toolTip.AddTool(control, LPSTR_TEXTCALLBACKA, nullptr, 0);
    }
    if (m_host != nullptr)
        m_host->RegisterConnectionListener(m_hWnd, kConnectionMessage, true);
    WriteControls();
    return TRUE;
}

void CChildDlgSms::OnDestroy()
{
    // Unregistered while m_hWnd is still valid, with the same window and message as in
    // OnInitDialog, so that the host has no reason to post to a destroyed window.
    if (m_host != nullptr)
        m_host->RegisterConnectionListener(m_hWnd, kConnectionMessage, false);
    CSkinDialog::OnDestroy();
}

// Sets how many characters the user may type, leaving room for the suffix a trial message gets.
// With a suffix of 20 characters, the limit is kMaxLength minus 20. An existing text that is too
// long is cut to fit.
void CChildDlgSms::ApplyTextLimit(bool freeTrial)
{
    m_freeTrial = freeTrial;
    // the suffix counts at every limit, so a full message with it stays a
    // single SMS
    m_limit = kMaxLength - (TrialSuffixApplies() ? TrialSuffix().GetLength() : 0);
    // Before the window exists only the members are set; OnInitDialog calls this again with the
    // stored m_freeTrial to apply them to the text box.
    if (m_hWnd == nullptr)
        return;
    // Fetches what the user has typed, since WriteControls below would otherwise put older member
    // values back into the boxes.
    ReadControls();
    SendDlgItemMessage(IDC_HP_SMS_TEXT, EM_LIMITTEXT, static_cast<WPARAM>(m_limit));
    // EM_LIMITTEXT restricts only further typing and leaves text already in the box alone, so that
    // text is cut here.
    if (m_text.GetLength() > m_limit)
        m_text = m_text.Left(m_limit);
    WriteControls();
    UpdateCharsLeft();
}

// --- controls

void CChildDlgSms::ReadControls()
{
    m_callerId = WindowText(GetDlgItem(IDC_HP_SMS_CALLERID)->m_hWnd);
    m_text = WindowText(GetDlgItem(IDC_HP_SMS_TEXT)->m_hWnd);
    m_recipients = WindowText(GetDlgItem(IDC_HP_SMS_RECIPIENTS)->m_hWnd);
}

void CChildDlgSms::WriteControls()
{
    // only what differs: setting a text sends EN_CHANGE
    auto set = [this](UINT id, const CString& text) {
        // The window must exist: the result of GetDlgItem is used without a test, here and in
        // ReadControls.
        HWND window = GetDlgItem(id)->m_hWnd;
        if (WindowText(window) != text)
            ::SetWindowTextA(window, text);
    };
    set(IDC_HP_SMS_CALLERID, m_callerId);
    set(IDC_HP_SMS_TEXT, m_text);
    set(IDC_HP_SMS_RECIPIENTS, m_recipients);
}

void CChildDlgSms::SetRecipientsText(const CString& text)
{
    // Picks up the caller id as it stands in the box, so that writing the members back does not
    // undo the user's choice.
    ReadControls();
    m_recipients = text;
    m_text.Empty();
    WriteControls();
    m_priceStale = true;
    UpdateCharsLeft();
    UpdateSendState();
}

bool CChildDlgSms::HasValidRecipients() const
{
    return HasValidSmsRecipients(m_recipients, Separator());
}

// Judges m_recipients and m_text, not the boxes, so the caller must have read the controls
// beforehand. A caller id is not required: OnSend asks about an empty one.
void CChildDlgSms::UpdateSendState()
{
    GetDlgItem(IDC_HP_SMS_SEND)->EnableWindow(HasValidRecipients() && !m_text.IsEmpty() && m_loggedOn);
}

void CChildDlgSms::UpdateCharsLeft()
{
    SetDlgItemText(IDC_HP_SMS_CHARSLEFT, FormatPaneText(333, m_limit - m_text.GetLength()));
}

bool CChildDlgSms::IsNowSelected() const
{
    return SendDlgItemMessage(IDC_HP_SMS_NOW, BM_GETCHECK) == BST_CHECKED;
}

bool CChildDlgSms::IsLaterSelected() const
{
    return SendDlgItemMessage(IDC_HP_SMS_LATER, BM_GETCHECK) == BST_CHECKED;
}

void CChildDlgSms::SetPickerRange(int64_t now)
{
    const CTime from(now);
    // The last day offered is the same calendar day five years on, at midnight: from 2024-03-10
    // 15:30 the range ends at 2029-03-10 00:00.
    const CTime to(from.GetYear() + kScheduleYears, from.GetMonth(), from.GetDay(), 0, 0, 0);
    SYSTEMTIME range[2] = {SystemTimeOf(now), SystemTimeOf(to.GetTime())};
    SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
}

// --- send time

void CChildDlgSms::SelectNow()
{
    // Also runs after a send and when the pane is shown, to put the present time into the disabled
    // pickers.
    GetDlgItem(IDC_HP_SMS_CURRENTTIME)->ShowWindow(SW_HIDE);
    SYSTEMTIME now = SystemTimeOf(Now());
    SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
    SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
    GetDlgItem(IDC_HP_SMS_DATE)->EnableWindow(FALSE);
    GetDlgItem(IDC_HP_SMS_TIME)->EnableWindow(FALSE);
}

void CChildDlgSms::OnLater()
{
    const CTime now(Now());
    SetDlgItemText(IDC_HP_SMS_CURRENTTIME,
                   FormatPaneText(700, static_cast<const char*>(now.Format("%Y-%m-%d %H:%M:%S"))));
    GetDlgItem(IDC_HP_SMS_CURRENTTIME)->ShowWindow(SW_SHOW);
    // The timer ends itself while Now is selected, so choosing Later has to start it again.
    SetTimer(kClockTimer, kClockMs);
    SYSTEMTIME st = SystemTimeOf(now.GetTime());
    SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
    GetDlgItem(IDC_HP_SMS_DATE)->EnableWindow(TRUE);
    GetDlgItem(IDC_HP_SMS_TIME)->EnableWindow(TRUE);
}

void CChildDlgSms::OnTimer(UINT_PTR id)
{
    if (id == kClockTimer) {
        // Each tick is a single shot: the timer is stopped on entry and set again at the end only
        // if Later is still selected, so ticks do not pile up during the work.
        KillTimer(kClockTimer);
        const int64_t now = Now();
        const CTime current(now);
        CWnd* currentText = GetDlgItem(IDC_HP_SMS_CURRENTTIME);
        currentText->ShowWindow(IsNowSelected() ? SW_HIDE : SW_SHOW);
        currentText->SetWindowText(
            FormatPaneText(700, static_cast<const char*>(current.Format("%Y-%m-%d %H:%M:%S"))));
        // True when the clock went backwards, for example from 12:00 at the last tick to 11:00
        // now. The picker's minimum would then lie in the future, so the range is rebuilt and both
        // pickers are set to the new time.
        const bool setBack = m_lastTick > now;
        SYSTEMTIME st = SystemTimeOf(now);
        if (setBack) {
            SetPickerRange(now);
            SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        }
        m_lastTick = now;
        SYSTEMTIME picked{};
        // GDT_VALID means the picker delivered a date; with any other answer there is nothing to
        // compare.
        if (SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&picked)) ==
            GDT_VALID) {
            // the date picker never holds a moment that has passed
            if (CTime(picked).GetTime() < now || setBack)
                SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                                   reinterpret_cast<LPARAM>(&st));
        }
        if (IsLaterSelected())
            SetTimer(kClockTimer, kClockMs);
    }
    CSkinDialog::OnTimer(id);
}

// --- connection and caller ids

LRESULT CChildDlgSms::OnKernelState(WPARAM state, LPARAM)
{
    if (static_cast<int>(state) == kLoggedOn) {
        m_loggedOn = true;
        UpdateSendState();
        FillCallerIds();
    } else {
        // A price fetched in the old session is not relied on: the next hover over Send after a
        // log-on asks again.
        m_priceStale = true;
        m_loggedOn = false;
        SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_RESETCONTENT);
        SetDlgItemText(IDC_HP_SMS_CALLERID, "");
        GetDlgItem(IDC_HP_SMS_SEND)->EnableWindow(FALSE);
    }
    return 0;
}

// Puts the number on top of the list and selects it. A number already listed is removed first, so
// it moves up instead of appearing twice, and an empty one is ignored.
void CChildDlgSms::AddCallerIdEntry(const CString& number)
{
    if (number.IsEmpty())
        return;
    const LRESULT old = SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(static_cast<const char*>(number)));
    if (old != CB_ERR)
        SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_DELETESTRING, static_cast<WPARAM>(old));
    SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_INSERTSTRING, 0,
                       reinterpret_cast<LPARAM>(static_cast<const char*>(number)));
    // Entries are cut from the bottom: with eleven in the list, the one at index 10 goes and ten
    // remain, the newest being kept.
    while (SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_GETCOUNT) > kCallerIdEntries)
        SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_DELETESTRING, kCallerIdEntries);
    SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_SETCURSEL, 0);
}

void CChildDlgSms::FillCallerIds()
{
    if (m_host == nullptr)
        return;
    // Read before the list is cleared, because CB_RESETCONTENT empties the edit field too. If the
    // profile has no mobile number and no caller id is stored, WriteControls puts the earlier text
    // back.
    ReadControls();
    SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_RESETCONTENT);
    const CContactRecord profile = m_host->OwnProfile();
    CStringArray mobiles;
    profile.GetMobileNumbers(&mobiles);
    for (int i = 0; i < mobiles.GetSize(); ++i)
        AddCallerIdEntry(mobiles[i]);
    const CString stored = m_host->GetCallerIdForSms();
    // A caller id stored by an earlier send takes precedence. Without one, the verified mobile
    // number is used, and failing that the first mobile number of the profile.
    if (!stored.IsEmpty()) {
        const LRESULT at =
            SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(static_cast<const char*>(stored)));
        if (at != CB_ERR)
            SendDlgItemMessage(IDC_HP_SMS_CALLERID, CB_SETCURSEL, static_cast<WPARAM>(at));
        return;
    }
    CString verified;
    if (profile.GetVerifiedMobileNumber(&verified))
        m_callerId = verified;
    else if (mobiles.GetSize() > 0)
        m_callerId = mobiles[0];
    WriteControls();
}

// --- keys, mouse and typing

BOOL CChildDlgSms::PreTranslateMessage(MSG* message)
{
    if (m_toolTip.m_hWnd != nullptr && message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST)
        m_toolTip.RelayEvent(message);
    if (message->message == WM_KEYDOWN) {
        if (m_host != nullptr && m_host->HandleDialKey(*message))
            return TRUE;
        // The key has not reached the box yet, so this works with the last values read; the
        // EN_CHANGE handling in OnCommand updates count and button once the text has changed.
        UpdateCharsLeft();
        UpdateSendState();
    } else if (message->message == WM_MOUSEMOVE && m_host != nullptr) {
        if (m_host->RequestChargeInfo()) {
            CWnd* send = GetDlgItem(IDC_HP_SMS_SEND);
            CRect r;
            send->GetWindowRect(&r);
            // Both the message's point and the window rectangle are in screen coordinates. The
            // stale flag limits requests to one per change: it is cleared after the request and
            // set again when recipients, caller id or connection change, so further mouse moves
            // over the button ask nothing.
            if (r.PtInRect(message->pt) && send->IsWindowEnabled() && m_priceStale) {
                m_priceText.Empty();
                RequestPrice();
                m_priceStale = false;
            }
        } else {
            // With charge information switched off, an earlier price is dropped and the Send
            // tooltip returns to its general text.
            m_priceText.Empty();
        }
    }
    return CSkinDialog::PreTranslateMessage(message);
}

BOOL CChildDlgSms::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_HP_SMS_PHONEBOOK:
            // The result does not come back from this call: picked recipients and add-contact
            // results arrive as the two messages named here.
            if (m_host != nullptr)
                m_host->ShowSmsContactPicker(m_hWnd, kPickedMessage, kAddContactResultMessage);
            return TRUE;
        case IDC_HP_SMS_SEND:
            OnSend();
            return TRUE;
        case IDC_HP_SMS_NOW:
            SelectNow();
            return TRUE;
        case IDC_HP_SMS_LATER:
            OnLater();
            return TRUE;
        default:
            break;
        }
    } else if (code == EN_CHANGE && id == IDC_HP_SMS_TEXT) {
        ReadControls();
        UpdateCharsLeft();
        UpdateSendState();
        return TRUE;
    } else if (code == EN_CHANGE && id == IDC_HP_SMS_RECIPIENTS) {
        ReadControls();
        UpdateSendState();
        m_priceStale = true;
        return TRUE;
    } else if (code == CBN_EDITCHANGE && id == IDC_HP_SMS_CALLERID) {
        // The caller id is part of the price request, so editing it makes the known price out of
        // date.
        m_priceStale = true;
        return TRUE;
    }
    return CSkinDialog::OnCommand(wParam, lParam);
}

void CChildDlgSms::OnShowWindow(BOOL show, UINT status)
{
    CSkinDialog::OnShowWindow(show, status);
    if (!show)
        return;
    // the greyed pickers show when Now sends, once the user comes to the pane
    if (status == 0 && IsNowSelected())
        SelectNow();
    ReadControls();
    CWnd* next = GetDlgItem(m_recipients.IsEmpty() ? IDC_HP_SMS_RECIPIENTS : IDC_HP_SMS_TEXT);
    // Posted, not sent, so the focus moves once the showing is finished. TRUE tells the dialog
    // that wParam is the handle of the control to focus: the recipients if that box is empty,
    // otherwise the text.
    PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next->m_hWnd), TRUE);
}

// --- recipients and add-contact results

LRESULT CChildDlgSms::OnRecipientsPicked(WPARAM, LPARAM lParam)
{
    // The sender hands over a string allocated with new, which is deleted below once merged. A
    // null pointer counts as an empty pick and leaves nothing to add.
    auto* picked = reinterpret_cast<CString*>(lParam);
    const CString separator = Separator();
    const CString current = WindowText(GetDlgItem(IDC_HP_SMS_RECIPIENTS)->m_hWnd);
    const CString merged = MergePickedRecipients(current, picked ? *picked : CString(), separator);
    delete picked;
    SetDlgItemText(IDC_HP_SMS_RECIPIENTS, merged);
    m_recipients = merged;
    // The user may have moved to another tab while picking, so the SMS tab is brought back, but
    // only if it is not already the current one.
    if (m_host != nullptr && m_host->GetCurrentViewTab() != kViewSms)
        m_host->SelectViewTab(kViewSms);
    const bool entries = !SplitSmsEntries(merged, separator).empty();
    GetDlgItem(IDC_HP_SMS_SEND)
        ->EnableWindow(entries && merged.GetLength() >= 4 && !m_text.IsEmpty() && m_loggedOn);
    m_priceStale = true;
    return 0;
}

LRESULT CChildDlgSms::OnAddContactResult(WPARAM wParam, LPARAM lParam)
{
    if (m_host != nullptr)
        m_host->HandleAddContactResult(wParam, lParam);
    ReadControls();
    return 0;
}

// --- price

void CChildDlgSms::RequestPrice()
{
    if (m_host == nullptr)
        return;
    ReadControls();
    const CString separator = Separator();
    CString recipients = m_recipients;
    // Line breaks in the box separate recipients as well, so they become separators before
    // splitting: two numbers on two lines count as two entries.
    recipients.Replace("\r\n", separator);
    const std::vector<CString> entries = SplitSmsEntries(recipients, separator);
    // A price is asked for one recipient only; with none or several, the tooltip keeps its general
    // text.
    if (entries.size() != 1)
        return;
    // a picked "Name <number>" is priced by its number, as it is sent
    const std::vector<CString> numbers = CleanSmsRecipients(entries[0], separator).numberList;
    if (numbers.empty() || numbers.front().IsEmpty())
        return;
    const CString number = numbers.front();
    CString key;
    int type = 0;
    bool ambiguous = false;
    const bool contact = m_host->FindContactByNumber(number, true, &key, &type, &ambiguous);
    m_host->SendPriceRequest(m_hWnd, kPriceMessage, &m_transaction, m_host->OwnCountry(), m_callerId, number,
                             contact);
}

LRESULT CChildDlgSms::OnPriceReply(WPARAM wParam, LPARAM lParam)
{
    if (m_host == nullptr)
        return 0;
    int type = 0, result = 0;
    TSmsPriceReply price;
    // The high word names the request a reply belongs to. A reply to an earlier request is still
    // taken from the host but then ignored, so a late answer cannot show the price of a previous
    // number.
    if (HIWORD(wParam) != m_transaction) {
        m_host->TakeReply(lParam, &type, &result, &price);
        return 0;
    }
    if (LOWORD(wParam) == 0) {
        if (m_host->TakeReply(lParam, &type, &result, &price) && type == 134) {
            m_host->CancelRequest(m_transaction);
            if (result == 1) {
                m_priceText =
                    BuildSmsPriceText(price, [this](int64_t amount) { return m_host->FormatAmount(amount); });
                // the tooltip takes the new text at its next showing
                m_toolTip.Activate(FALSE);
                m_toolTip.Activate(TRUE);
            }
        }
    } else if (LOWORD(wParam) == 1) {
        m_host->TakeReply(lParam, &type, &result, &price);
        // Zero stands for no open request, so a request that has ended is not cancelled a second
        // time.
        if (m_transaction != 0) {
            m_host->CancelRequest(m_transaction);
            m_transaction = 0;
        }
    }
    return 0;
}

// --- tooltips

CString CChildDlgSms::ToolTipTextFor(UINT id)
{
    switch (id) {
    case IDC_HP_SMS_CALLERID:
        return PaneText(692);
    case IDC_HP_SMS_RECIPIENTS:
        return FormatPaneText(691, static_cast<const char*>(Separator()));
    case IDC_HP_SMS_PHONEBOOK:
        return PaneText(694);
    case IDC_HP_SMS_TEXT:
        return PaneText(695);
    case IDC_HP_SMS_NOW:
    case IDC_HP_SMS_ST_NOW:
        return PaneText(696);
    case IDC_HP_SMS_LATER:
    case IDC_HP_SMS_ST_LATER:
        return PaneText(697);
    case IDC_HP_SMS_SEND:
        // The price appears only while Send can be pressed; a disabled button keeps the general
        // text even if a price is known.
        if (!m_priceText.IsEmpty() && GetDlgItem(IDC_HP_SMS_SEND)->IsWindowEnabled())
            return m_priceText;
        return PaneText(698);
    default:
        return CString();
    }
}

BOOL CChildDlgSms::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        *result = 0;
        if (!(info->uFlags & TTF_IDISHWND))
            return FALSE;
        // Held in a member because the tooltip control gets only a pointer and reads the text
        // after this function has returned.
        m_toolTipText =
            ToolTipTextFor(static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom))));
        info->lpszText = const_cast<char*>(m_toolTipText.GetString());
        return FALSE;
    }
    return CSkinDialog::OnNotify(wParam, lParam, result);
}

// --- send

int CChildDlgSms::Ask(const CString& text, UINT type, const char* caption)
{
    // Uses m_host without a test, so callers must have checked it, as OnSend does at its start.
    return m_host->MessageBox(m_hWnd, text, caption, type);
}

void CChildDlgSms::OnSend()
{
    if (m_host == nullptr)
        return;
    ReadControls();
    bool verifiedNow = false;
    const CString separator = Separator();
    const TSmsRecipients recipients = CleanSmsRecipients(m_recipients, separator);

    // The function returns the offending character, or 0 when there is none, so the condition
    // doubles as the test.
    if (const char bad = FirstInvalidRecipientChar(recipients.numbers, separator)) {
        Ask(CString("The 'To:' field contains an invalid char '") + CString(bad) + "'...", MB_OK,
            "Invalid char(s)");
        return;
    }

    const CContactRecord profile = m_host->OwnProfile();
    CString callerId = m_callerId;
    // An unverified caller id leads to an offer to verify it. Declining, cancelling the wizard or
    // ending it unverified and then agreeing to go on clears callerId, and the message goes out
    // without that number.
    if (!callerId.IsEmpty() && !profile.HasVerifiedNumber(callerId)) {
        if (Ask(FormatPaneText(707, static_cast<const char*>(callerId)), MB_YESNO | MB_ICONINFORMATION) !=
            IDYES) {
            if (Ask(PaneText(713), MB_OKCANCEL) != IDOK)
                return;
            callerId.Empty();
        } else {
            // The changes are made to a copy, so the profile read above stays as it was. The
            // wizard gets the copy only if it differs: the number is new and takes the first empty
            // slot, or it is listed under another kind and becomes a mobile number. If it is
            // already a mobile number, nullptr is passed.
            CContactRecord copy = profile;
            int kind = 0;
            const int index = copy.FindNumberIndex(callerId, &kind);
            bool passCopy = true;
            if (index < 0) {
                int slot = -1;
                for (int i = 0; i < CContactRecord::kNumbers && slot < 0; ++i)
                    if (copy.m_numbers[i].IsEmpty())
                        slot = i;
                // With no empty slot the number cannot be added, so the send ends before the
                // wizard opens.
                if (slot < 0) {
                    Ask(PaneText(710), MB_OK);
                    return;
                }
                copy.m_numbers[slot] = callerId;
                copy.m_numberKinds[slot] = kMobile;
            } else if (kind != kMobile) {
                copy.m_numberKinds[index] = kMobile;
            } else {
                passCopy = false;
            }
            const int result =
                m_host->RunVerifyWizard(1, callerId, kMobile, false, passCopy ? &copy : nullptr);
            if (result == kWizardCancelled) {
                if (Ask(PaneText(712), MB_OKCANCEL) != IDOK)
                    return;
                callerId.Empty();
            } else if (result == kWizardVerified) {
                verifiedNow = true;
                if (Ask(PaneText(711), MB_OKCANCEL) != IDOK)
                    return;
            } else {
                // not verified: the user name goes out as the sender, never
                // a number nobody proved to be the user's
                if (result == kWizardFinished && Ask(PaneText(711), MB_OKCANCEL) != IDOK)
                    return;
                callerId.Empty();
            }
        }
    } else if (callerId.IsEmpty()) {
        if (Ask(PaneText(714), MB_OKCANCEL) != IDOK)
            return;
    }

    // An empty caller id is not stored, so sending once without a number leaves the remembered one
    // in place. The settings are saved before the checks below, so the choice is kept even if one
    // of them ends the send.
    if (!callerId.IsEmpty() && m_host->SetCallerIdForSms(callerId))
        m_host->SaveUserSettings();
    // Rebuilds the list from the profile after a verification. The send continues with the local
    // callerId, so it does not depend on what gets selected there.
    if (verifiedNow)
        FillCallerIds();
    if (recipients.numbers.IsEmpty()) {
        Ask(PaneText(715), MB_OK);
        return;
    }
    // A local copy: the trial suffix is added to it and not to the box, so after a failed send the
    // user still sees just the typed text.
    CString message = WindowText(GetDlgItem(IDC_HP_SMS_TEXT)->m_hWnd);
    if (message.IsEmpty()) {
        Ask(PaneText(716), MB_OK);
        return;
    }
    CString numbers = recipients.numbers;
    // Line breaks and commas both become the list separator, so the host gets one form: with ';'
    // as separator, "111,222" becomes "111;222".
    numbers.Replace("\r\n", separator);
    numbers.Replace(",", separator);

    // Stays false if neither radio button is checked, and the pane then keeps its contents.
    bool sent = false;
    if (IsNowSelected()) {
        if (TrialSuffixApplies())
            message += TrialSuffix();
        sent = m_host->SendSms(numbers, recipients.names, callerId, message, nullptr);
    } else if (IsLaterSelected()) {
        SYSTEMTIME date{}, time{};
        SendDlgItemMessage(IDC_HP_SMS_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
        SendDlgItemMessage(IDC_HP_SMS_TIME, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
        // The day comes from one picker, hour and minute from the other. A time already past ends
        // the send with the fields untouched, so the user can correct it.
        if (IsScheduledTimeInPast(date.wYear, date.wMonth, date.wDay, time.wHour, time.wMinute, Now())) {
            Ask(PaneText(703), MB_OK | MB_ICONINFORMATION);
            return;
        }
        TDateTime schedule;
        schedule.date = TDate(date.wYear, date.wMonth, date.wDay);
        schedule.time.hour = time.wHour;
        schedule.time.minute = time.wMinute;
        // The time picker shows hours and minutes only, so a send time picked as 14:05 means
        // 14:05:00, whatever seconds the control carries.
        schedule.time.second = 0;
        if (TrialSuffixApplies())
            message += TrialSuffix();
        sent = m_host->SendSms(numbers, recipients.names, callerId, message, &schedule);
    }
    if (!sent)
        return;

    SetDlgItemText(IDC_HP_SMS_RECIPIENTS, "");
    SetDlgItemText(IDC_HP_SMS_TEXT, "");
    // Brings the members in line with the emptied boxes before UpdateCharsLeft counts m_text.
    ReadControls();
    // BM_SETCHECK changes just the button it is sent to and reports no click, so both radio
    // buttons are set and SelectNow is called explicitly.
    SendDlgItemMessage(IDC_HP_SMS_LATER, BM_SETCHECK, BST_UNCHECKED);
    SendDlgItemMessage(IDC_HP_SMS_NOW, BM_SETCHECK, BST_CHECKED);
    SelectNow();
    UpdateCharsLeft();
    GetDlgItem(IDC_HP_SMS_SEND)->EnableWindow(FALSE);
    m_host->SelectViewTab(kViewHistory);
    CountSent(recipients.numberList, recipients.nameList);
    // Without a separator there was a single recipient; after a message to several, no contact is
    // offered.
    if (numbers.Find(separator) < 0)
        OfferContact(numbers);
}

void CChildDlgSms::CountSent(const std::vector<CString>& numbers, const std::vector<CString>& names)
{
    const int country = m_host->OwnCountry();
    // Number and name at the same index belong to one recipient; the loop ends with the shorter
    // list.
    for (size_t i = 0; i < numbers.size() && i < names.size(); ++i) {
        if (!names[i].IsEmpty()) {
            CContactRecord contact;
            // A name found among the contacts is counted with the country and type of that
            // contact. One not found is counted as written, with the user's own country.
            if (m_host->FindContact(names[i], 0, &contact))
                m_host->CountSms(contact.m_userName, contact.m_country, contact.m_contactType);
            else
                m_host->CountSms(names[i], country, 2);
            continue;
        }
        CString key;
        int type = 0;
        bool ambiguous = false;
        // The number is counted under a contact only if the match is unambiguous and has a key. If
        // two contacts share it, the SMS is counted under the number itself.
        if (m_host->FindContactByNumber(numbers[i], true, &key, &type, &ambiguous) && !ambiguous &&
            !key.IsEmpty())
            m_host->CountSms(key, country, type);
        else
            m_host->CountSms(numbers[i], country, 0);
    }
}

void CChildDlgSms::OfferContact(const CString& number)
{
    if (!m_host->IsAutoPhonebookEnabled() || number.IsEmpty() || number == PaneText(456))
        return;
    CString key;
    int type = 0;
    bool ambiguous = false;
    // A number that already belongs to a contact needs no offer.
    if (m_host->FindContactByNumber(number, false, &key, &type, &ambiguous))
        return;
    CStringArray own;
    m_host->OwnProfile().GetMobileNumbers(&own);
    // Nor do the user's own mobile numbers. The comparison is exact, so the same number written in
    // another form does not match.
    for (int i = 0; i < own.GetSize(); ++i)
        if (own[i] == number)
            return;
    m_host->ShowAddContactDialog(number, CString(), 733);
}
