/*
 * Carries out what the panes ask of the main window, so that a pane needs to know neither the
 * window's areas nor the kernel. A request is turned into a call on an area of m_window, on
 * m_kernel or on a global helper, with the pane's plain ints and optional pointers converted on
 * the way. The ways to start a call end in a TCallRequest given to Calls().StartCall. The object
 * also owns the message viewer, the chat history and two contact pickers. CreateMessageViewer has
 * to run before the viewer and the chat history can be had, and the destructor takes their windows
 * down.
 */
#include "mainwnd/PaneHosts.h"

#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/Decorations.h"
#include "controls/Labels.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "kernel/IApplicationShell.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactList.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/MainChat.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/SpeakerVolume.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/TrayArea.h"
#include "panes/ChildDlgHistory.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinShell.h"

#include <shellapi.h>

#include <climits>
#include <cstdlib>
#include <ctime>

CMainPaneHosts::CMainPaneHosts(CTalvaneDlg& window, CKernel& kernel)
    : m_window(window), m_kernel(kernel), m_contactsKernel(kernel, m_mostUsed), m_sessions(kernel),
      m_tokens(kernel)
{
    // the user's sub-folder of the data folder, as the other per-user stores keep theirs
    m_mostUsed.SetDataFolderFunction([](const CString& userName, CString* folder) {
        // False comes from two places: no base folder, in which case *folder is untouched, or a
        // sub-folder that could not be made. In the second case *folder is already written, so the
        // result must be checked before the path is used.
        CString base;
        if (!GetUserDataDirectory(base))
            return false;
        *folder = base + kPathSeparator + MakeUserFileName(userName);
        // The store gets a path whose folder exists, so it need not create one before its first
        // write.
        return CreateDirectoryPath(*folder);
    });
}

CMainPaneHosts::~CMainPaneHosts()
{
    // The windows go while their C++ objects still exist; the members are freed only after this
    // body. The m_hWnd test leaves out a window that was never made or is already gone.
    if (m_viewer && m_viewer->m_hWnd)
        m_viewer->DestroyWindow();
    for (CImportContactsDlg* picker : {m_smsPicker.get(), m_directCallPicker.get()})
        if (picker != nullptr && picker->m_hWnd != nullptr)
            picker->DestroyWindow();
    m_chatHistory.reset();
}

bool CMainPaneHosts::IsOtherWindowInForeground()
{
    // a user typing into a contact dialog keeps the keys when a pane shows
    return !m_window.Contacts().IsContactDialog(::GetForegroundWindow());
}

bool CMainPaneHosts::RequestChargeInfo()
{
    // Answered by the session object, not by the user settings.
    return m_sessions.RequestChargeInfoEnabled();
}

// The leading :: picks the global function. Without it the method would call itself without end,
// and the same holds for the other methods here that share a helper's name.
void CMainPaneHosts::OpenUrlWithLanguage(const CString& url)
{
    ::OpenUrlWithLanguage(url);
}

int CMainPaneHosts::GetViewMode()
{
    // 1 sorts phone contacts and online users first
    return m_window.Settings().sortMethod;
}

void CMainPaneHosts::ExcludeFromKeyHandling(HWND window)
{
    m_window.Commands().AddKeyExcludedWindow(window);
}

bool CMainPaneHosts::HandleDialKey(const MSG& message)
{
    // A pane is a dialog: its own filter dispatches every key it is given,
    // so the window's keys are asked here first or never.
    return m_window.Commands().HandleDialKeyDown(message);
}

bool CMainPaneHosts::HandleDialKey(MSG* message)
{
    // A null message counts as not handled; otherwise the reference overload above decides, so
    // both forms give the same answer.
    return message != nullptr && HandleDialKey(*message);
}

void CMainPaneHosts::SetInfoComboText(const CString& text)
{
    m_window.Panes().SetInfoBoxText(text);
}

void CMainPaneHosts::NotifyDialText(const CString& text)
{
    m_window.ApiArea().NotifyDialText(text);
}

void CMainPaneHosts::NotifyGroup(const CString& text)
{
    m_window.ApiArea().NotifyGroup(text);
}

CString CMainPaneHosts::GetInfoComboText()
{
    return m_window.Panes().InfoBoxText();
}

bool CMainPaneHosts::IsVoipApiEnabled()
{
    // On unless the option is given. HasCommandLineOption answers false when there is no shell, so
    // the API is then enabled too.
    return !HasCommandLineOption("novoipapi");
}

void CMainPaneHosts::StartCall(int kind, const CString& target, bool phoneToPhone)
{
    // the pane's kinds: 1 a user, 2 a number, 3 a user online over SIP
    const ECallTarget to = kind == 2   ? ECallTarget::Number
                           : kind == 3 ? ECallTarget::SipUser
                                       : ECallTarget::User;
    // A kind outside the three falls through to User: 0 or 7 is treated like 1.
    TCallRequest request = TCallRequest::To(to, target, phoneToPhone);
    // Set before the request is handed over. The history's StartCall overload and StartDirectCall
    // leave this field as the TCallRequest factory made it.
    request.knownContact = true;
    m_window.Calls().StartCall(request);
}

bool CMainPaneHosts::HasCommandLineOption(const char* name)
{
    ISkinShell* shell = GetSkinShell();
    // With no shell an option reads as not given, so a caller needs no check of its own.
    return shell != nullptr && shell->HasCommandLineOption(name);
}

CString CMainPaneHosts::GetClickToCallNumber()
{
    return m_window.Panes().ClickToCallNumber();
}

int CMainPaneHosts::MessageBox(const CString& text, UINT type)
{
    return AppMessageBox(m_window.m_hWnd, text, nullptr, type);
}

void CMainPaneHosts::OpenExternalLink(const CString& url)
{
    ::OpenExternalLink(url);
}

void CMainPaneHosts::AnswerCall(int slot)
{
    m_window.Calls().AnswerCall(slot);
}

void CMainPaneHosts::ApplyVolumeSlider(int position)
{
    m_window.Messages().Volume().ApplyVolumeSlider(position);
}

void CMainPaneHosts::ShowPaneContextMenu(CWnd*, CPoint point)
{
    // The pane that was clicked is ignored: each pane gets the tray area's menu, at the point
    // passed in.
    m_window.Tray().ShowContextMenu(point);
}

void CMainPaneHosts::GetOwnNumbers(CString numbers[5], bool flagged[5])
{
    // The [5] in the parameters does not bind the caller, since both arrive as plain pointers:
    // each must have room for five elements. Index i of the two arrays describes the same number.
    for (int i = 0; i < 5; ++i) {
        numbers[i] = m_own.m_numbers[i];
        flagged[i] = m_own.m_verified[i];
    }
}

void CMainPaneHosts::StartDirectCall(const CString& destination)
{
    m_window.Calls().StartCall(TCallRequest::ToNumber(destination, true));
}

CString CMainPaneHosts::GetProfileString(const CString& section, const CString& entry)
{
    return m_window.Profile().GetText(section, entry, "");
}

void CMainPaneHosts::WriteProfileString(const CString& section, const CString& entry, const CString& value)
{
    m_window.Profile().WriteText(section, entry, value);
}

CString CMainPaneHosts::GetWebsiteUrl()
{
    return ::GetWebsiteUrl();
}

CString CMainPaneHosts::GetSiteUrl(int page)
{
    return ::GetSiteUrl(uint32_t(page));
}

int CMainPaneHosts::MessageBox(HWND owner, const CString& text, UINT type)
{
    // Without an owner the box belongs to the main window.
    return AppMessageBox(owner ? owner : m_window.m_hWnd, text, nullptr, type);
}

void CMainPaneHosts::TranslateMenu(HMENU menu, HWND)
{
    // Goes to the one-argument overload of this class, which drops the window handle on purpose.
    TranslateMenu(menu);
}

CString CMainPaneHosts::LookupDisplayName(const CString& userName)
{
    int type = 0;
    CString text;
    if (m_kernel.GetContactList().GetDisplayName(userName, type, text))
        return text;
    // Empty stands for a name the contact list could not give; the type it reports is not passed
    // on.
    return CString();
}

CString CMainPaneHosts::CurrentUserName()
{
    return m_kernel.GetCurrentUserName();
}

int CMainPaneHosts::LanguageCode16()
{
    return GetActiveLanguageFile().GetLanguageCode16();
}

CString CMainPaneHosts::ErrorReportUrl()
{
    // the page takes its own arguments: the site's page addresses end in a language
    return ::GetErrorReportUrl();
}

int64_t CMainPaneHosts::Now()
{
    return int64_t(std::time(nullptr));
}

void CMainPaneHosts::PressDialKey(char key)
{
    m_window.Panes().PlayKeyTone(key);
}

void CMainPaneHosts::AppendToNumber(const CString& text)
{
    // Appends by reading the whole box and writing it back: "12" with "3" added is set as "123".
    m_window.Panes().SetInfoBoxText(m_window.Panes().InfoBoxText() + text);
}

void CMainPaneHosts::SelectViewTab(int button)
{
    m_window.SelectViewTab(button);
}

int CMainPaneHosts::GetCurrentViewTab()
{
    return m_window.CurrentViewTab();
}

void CMainPaneHosts::TranslateMenu(HMENU menu)
{
    // a context menu: naming a window would hide and show it again
    GetActiveLanguageFile().TranslateMenu(menu, nullptr, false);
}

int CMainPaneHosts::MessageBox(HWND owner, const CString& text, const char* caption, UINT type)
{
    return AppMessageBox(owner ? owner : m_window.m_hWnd, text, caption, type);
}

bool CMainPaneHosts::FindContact(const CString& key, int type, CContactRecord* contact)
{
    return m_kernel.GetContactList().Find(key, type, contact);
}

// Looks a number up in the contact list, read with OwnCountry(). The key, type and ambiguous
// pointers may each be null, and none is written when nothing is found.
bool CMainPaneHosts::FindContactByNumber(const CString& number, bool wantUserName, CString* key, int* type,
                                         bool* ambiguous)
{
    CString name;
    int found = 0;
    bool twice = false;
    if (!m_kernel.GetContactList().FindByNumber(number, OwnCountry(), &name, &found, &twice, wantUserName))
        return false;
    if (key != nullptr) {
        *key = name;
        // A caller that did not ask for the user name gets the display name, if there is one that
        // is not empty; otherwise the name that was found stays. The lookup works on the copy t,
        // so *type below still reports what FindByNumber found.
        if (!wantUserName) {
            CString display;
            int t = found;
            if (m_kernel.GetContactList().GetDisplayName(name, t, display) && !display.IsEmpty())
                *key = display;
        }
    }
    if (type != nullptr)
        *type = found;
    if (ambiguous != nullptr)
        *ambiguous = twice;
    return true;
}

void CMainPaneHosts::CallContact(const CContactRecord& contact)
{
    m_window.Calls().StartCall(TCallRequest::ToContact(contact));
}

void CMainPaneHosts::StartCall(int targetKind, const CString& target, bool phoneToPhone, const CString& aSide)
{
    // the history's kinds: 2 a number, else a user
    TCallRequest request =
        TCallRequest::To(targetKind == 2 ? ECallTarget::Number : ECallTarget::User, target, phoneToPhone);
    // The number for the caller's own side must be in the request before StartCall takes it.
    request.phoneToPhoneFrom = aSide;
    m_window.Calls().StartCall(request);
}

bool CMainPaneHosts::ConfirmClearHistory()
{
    return m_window.System().AskClearHistory();
}

void CMainPaneHosts::OpenContact(const CString& userName)
{
    // Opens no contact dialog, whatever the name suggests: the user is passed to the picture
    // area's offer.
    m_window.Pictures().OfferDisplayPicture(userName);
}

// Kept beside the window's own place, in the window's profile.
void CMainPaneHosts::SaveWindowPosition(CWnd* window, const char* name)
{
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the length filled in beforehand. If it fails, the position stored
    // earlier stays.
    placement.length = sizeof(placement);
    if (!window || !window->m_hWnd || !::GetWindowPlacement(window->m_hWnd, &placement))
        return;
    const CString base(name);
    // The normal rectangle is stored, so a window closed while minimised or maximised keeps its
    // restored place. A name "Chat" gives the entries "ChatX" and "ChatY".
    m_window.Profile().WriteInt("WindowPositions", base + "X", placement.rcNormalPosition.left);
    m_window.Profile().WriteInt("WindowPositions", base + "Y", placement.rcNormalPosition.top);
}

bool CMainPaneHosts::RestoreWindowPosition(CWnd* window, const char* name)
{
    // A mark for "nothing stored" that no real position has: 0 is valid, and so are negative
    // values on a monitor left of or above the main one. If either half is missing, the window is
    // not moved and the caller gets false.
    constexpr int kNone = INT_MIN;
    const CString base(name);
    const int x = m_window.Profile().GetInt("WindowPositions", base + "X", kNone);
    const int y = m_window.Profile().GetInt("WindowPositions", base + "Y", kNone);
    if (!window || !window->m_hWnd || x == kNone || y == kNone)
        return false;
    ::SetWindowPos(window->m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void CMainPaneHosts::ShowNewestHistoryEntry()
{
    m_window.Notices().ShowNewestHistoryEntry();
}

void CMainPaneHosts::HideTrayPopupFor(int32_t entryId)
{
    // Does nothing unless entryId is the entry the notice showed last and the notice is still
    // visible.
    m_window.Notices().HideHistoryNoticeFor(entryId);
}

void CMainPaneHosts::ShowMessage(int /*colourIndex*/, const CString& title, const CString& text)
{
    AppMessageBox(m_window.m_hWnd, text, title, MB_OK);
}

void CMainPaneHosts::CreateMessageViewer()
{
    // A viewer that exists is kept, so a repeated call does not replace it.
    if (m_viewer)
        return;
    m_viewer = std::make_unique<CMessageViewer>();
    if (!m_viewer->Create(&m_window))
        m_viewer.reset();
    // Made whether or not the viewer succeeded. A failed Create leaves the pointer null, which is
    // what the methods below test.
    m_chatHistory = std::make_unique<CMainChatHistory>(m_kernel);
    if (!m_chatHistory->Create())
        m_chatHistory.reset();
}

CChatHistoryFrame* CMainPaneHosts::GetChatHistoryFrame()
{
    // The frame stays owned by m_chatHistory, so the pointer is good only as long as this object
    // keeps it.
    return m_chatHistory ? &m_chatHistory->Frame() : nullptr;
}

bool CMainPaneHosts::HasChatHistory(const CString& userName)
{
    return m_chatHistory && m_chatHistory->Has(userName);
}

void CMainPaneHosts::ShowChatHistory(const CString& userName)
{
    if (m_chatHistory)
        m_chatHistory->Show(userName);
}

CMessageViewer* CMainPaneHosts::GetMessageViewer()
{
    // none (its window could not be made): ShowMessage's box instead
    return m_viewer.get();
}

void CMainPaneHosts::OpenRecording(const CString& path)
{
    ::ShellExecuteA(m_window.m_hWnd, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}

CString CMainPaneHosts::UserDataFolder()
{
    // The base data folder, without the per-user sub-folder that the constructor's function
    // appends.
    CString folder;
    GetUserDataDirectory(folder);
    return folder;
}

CString CMainPaneHosts::ListSeparator()
{
    char separator[8] = {};
    // The count returned includes the closing zero: "," gives 2, an empty separator 1 and a
    // failure 0. Only above 1 is there a character to split by; otherwise the comma below is used,
    // because SetSmsRecipientsText splits its lists with this result.
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, separator, sizeof(separator)) > 1)
        return separator;
    return ",";
}

void CMainPaneHosts::RegisterConnectionListener(HWND window, UINT message, bool add)
{
    m_kernel.RegisterListener(add, window, message);
}

CString CMainPaneHosts::GetCallerIdForSms()
{
    return m_kernel.GetUserSettings().GetCallerIdForSMS();
}

bool CMainPaneHosts::SetCallerIdForSms(const CString& callerId)
{
    // Does not call Save itself; SaveUserSettings does that as a separate step.
    return m_kernel.GetUserSettings().SetCallerIdForSMS(callerId);
}

void CMainPaneHosts::SaveUserSettings()
{
    m_kernel.GetUserSettings().Save();
}

void CMainPaneHosts::CancelRequest(uint16_t transaction)
{
    m_kernel.CancelRequest(transaction);
}

CString CMainPaneHosts::FormatAmount(int64_t millionths)
{
    CString text;
    ::FormatAmount(millionths, text);
    return text;
}

CString CMainPaneHosts::FormatCurrency(const CString& code, const CString& amount)
{
    CString text;
    // If the currency cannot be applied, the bare amount is shown rather than an empty text.
    if (!::FormatCurrency(code, amount, text, -1))
        text = amount;
    return text;
}

void CMainPaneHosts::SetFreeDaysLabel(const CString& text)
{
    // The label may have no window, and then the text is dropped.
    if (m_window.m_freedays.m_hWnd)
        m_window.m_freedays.SetWindowText(text);
}

bool CMainPaneHosts::BonusEnabled()
{
    return m_window.ContactsWebConfig().bonusEnabled;
}

bool CMainPaneHosts::IsLoggedOn()
{
    // The kernel is asked about the log-on only once it has started.
    return m_kernel.IsStarted() && m_kernel.IsLoggedOn();
}

bool CMainPaneHosts::CreateGuid(CString& guid)
{
    guid = m_tokens.NewGuid();
    // An empty GUID is the sign of failure; guid is overwritten in that case too.
    return !guid.IsEmpty();
}

bool CMainPaneHosts::SendAutoLogonGuid(HWND window, UINT message, uint16_t* transaction, const CString& guid)
{
    return m_tokens.SendTokenRequest(window, message, guid, transaction);
}

CString CMainPaneHosts::AutoLogonUrl()
{
    return m_tokens.AutoLogonUrl();
}

bool CMainPaneHosts::AutoLogonValueExists(const char* name)
{
    int value = 0;
    // The number read is dropped: only whether the query succeeds counts. The path has to match
    // the one WriteAutoLogonValue writes.
    return m_window.Profile().QueryInt(CurrentUserName() + "\\AutoLogon", name, value);
}

void CMainPaneHosts::WriteAutoLogonValue(const char* name)
{
    // the user's own "AutoLogon" key, where the window reads what was followed
    m_window.Profile().WriteInt(CurrentUserName() + "\\AutoLogon", name, 1);
}

void CMainPaneHosts::Trace(const CString& line)
{
    GetApplicationShell().Trace(line);
}

// --- chats and SMS: the window's own operations

void CMainPaneHosts::OpenChatWindow(const CString& userName)
{
    m_window.Messages().OpenChatWindow(userName, false);
}

void CMainPaneHosts::CountSms(const CString& key, int country, int type)
{
    m_window.Imports().CountMostUsed(key, country, type, true);
}

bool CMainPaneHosts::SendSms(const CString& numbers, const CString& names, const CString& callerId,
                             const CString& text, const TDateTime* schedule)
{
    return m_window.Messages().SendSms(numbers, names, callerId, text, schedule);
}

void CMainPaneHosts::CancelScheduledSms(int32_t entryId)
{
    m_window.Messages().MessagesKernel().CancelScheduledSms(entryId);
    // Refreshed after the cancel, so that the row is updated from the new state. The cancel itself
    // does not depend on the history pane, which may be absent or have no window.
    if (CChildDlgHistory* history = m_window.HistoryPane(); history && history->m_hWnd)
        history->UpdateEntry(entryId);
}
