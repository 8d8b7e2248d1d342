#pragma once
// The main window's side of the panes: one object that answers what the
// contacts, call and history panes ask of the window, over the window itself,
// the process-wide kernel and the application's services. Dialogs of other
// subsystems that are not linked into the window yet (the chat history)
// answer "none" here. GUI thread only.
#include "contacts/MostUsedContacts.h"
#include "dialogs/contacts/SpeedDialStore.h"
#include "calls/HistoryObjects.h"
#include "kernel/ContactRecord.h"
#include "panes/CallPanesHost.h"
#include "panes/ContactsPaneHost.h"
#include "panes/HistoryPanesHost.h"
#include "panes/KernelCallSessions.h"
#include "panes/KernelContactsPane.h"

#include <memory>

class CChatHistoryFrame;
class CImportContactsDlg;
class CKernel;
class CMainChatHistory;
class CTalvaneDlg;

class CMainPaneHosts final : public IContactsPaneHost, public ICallPanesHost, public IHistoryPanesHost
{
public:
    CMainPaneHosts(CTalvaneDlg& window, CKernel& kernel);
    ~CMainPaneHosts() override;

    IContactsPaneKernel& ContactsKernel() { return m_contactsKernel; }
    ICallSessions& Sessions() { return m_sessions; }
    IHistoryLinkTokens& LinkTokens() { return m_tokens; }
    CMostUsedContacts& MostUsed() { return m_mostUsed; }
    CKernel& Kernel() { return m_kernel; }
    // The user's own record as the service last sent it.
    CContactRecord& Own() { return m_own; }

    // --- both pane families
    bool IsOtherWindowInForeground() override;
    bool RequestChargeInfo() override;
    void OpenUrlWithLanguage(const CString& url) override;

    // --- IContactsPaneHost
    int GetViewMode() override;
    void ExcludeFromKeyHandling(HWND window) override;
    bool HandleDialKey(const MSG& message) override;
    void SetInfoComboText(const CString& text) override;
    CString GetInfoComboText() override;
    bool IsVoipApiEnabled() override;
    void NotifyDialText(const CString& text) override;
    void NotifyGroup(const CString& text) override;
    void StartCall(int kind, const CString& target, bool phoneToPhone) override;
    void OpenChatWindow(const CString& userName) override;
    void ReachContact(const CString&) override {} // its item is a debugging aid the contact menu hides
    void OpenContact(const CString& userName) override;
    int GetUserCountry() override { return OwnCountry(); }
    CString GetListSeparator() override { return ListSeparator(); }
    bool HasCommandLineOption(const char* name) override;
    CString GetClickToCallNumber() override;
    CString GetCurrentUserName() override { return CurrentUserName(); }
    int MessageBox(const CString& text, UINT type) override;
    void OpenExternalLink(const CString& url) override;
    // the contact dialogs and the SMS pane's recipients (PaneHostDialogs.cpp)
    void SetSmsRecipientsText(const CString& names, const CString& numbers, int contactType) override;
    bool SelectNumber(const CString& prompt, const std::vector<CString>& numbers, CString* chosen) override;
    void ShowAddContactDialog(std::uint64_t groupMask) override;
    void ShowModifyContactDialog(const CContactRecord& contact) override;
    // the window's profile card (MainContactCards.cpp)
    void UpdateOpenProfile(const CContactRecord& contact) override;
    void ShowProfile(const CContactRecord& contact) override;
    bool HasChatHistory(const CString& userName) override;
    void ShowChatHistory(const CString& userName) override;
    void OpenSendContacts(const CString& key) override;
    void SendContactAsVcard(const CString (&texts)[12]) override;
    CString FindSpeedDialSlot(const CString& key, int contactType) override;
    bool ChooseSpeedDial(const CString& slot, const CString& name, const CString& key, int contactType,
                         CString* chosen) override;
    bool GetSpeedDialSlot(const CString& slot, CString* key, int* contactType) override;
    void RemoveSpeedDialSlot(const CString& slot) override;
    void RemoveSpeedDialEntry(const CString& key, int contactType) override;
    void SetSpeedDialSlot(const CString& slot, const CString& key, int contactType) override;
    // The current user's codes, read from the user's file on first use.
    CSpeedDialStore& SpeedDial();
    // The codes held now, whoever the current user is.
    const CSpeedDialStore& HeldSpeedDial() const { return m_speedDial; }
    // At the log-off: the user's codes go with him.
    void ForgetSpeedDial() { m_speedDial.Clear(); }

    // --- ICallPanesHost
    void AnswerCall(int slot) override;
    void ApplyVolumeSlider(int position) override;
    bool HandleDialKey(MSG* message) override;
    void ShowPaneContextMenu(CWnd*, CPoint point) override;
    int GetCountryCode() override { return OwnCountry(); }
    void GetOwnNumbers(CString numbers[5], bool flagged[5]) override;
    void StartDirectCall(const CString& destination) override;
    // the pickers, the SMS price and the add-contact results (PanePickers.cpp)
    void ShowDirectCallPhonebook(HWND pane, UINT message) override;
    CString GetProfileString(const CString& section, const CString& entry) override;
    void WriteProfileString(const CString& section, const CString& entry, const CString& value) override;
    CString GetWebsiteUrl() override;
    CString GetSiteUrl(int page) override;
    int GetLanguageCode16() override { return LanguageCode16(); }
    int MessageBox(HWND owner, const CString& text, UINT type) override;
    void TranslateMenu(HMENU menu, HWND owner) override;
    void SaveWindowPosition(CWnd* window, const char* name) override;
    bool RestoreWindowPosition(CWnd* window, const char* name) override;

    // --- IHistoryRowContext
    CString LookupDisplayName(const CString& userName) override;
    CString CurrentUserName() override;
    int LanguageCode16() override;
    CString ErrorReportUrl() override;
    CString WebsiteUrl() override { return GetWebsiteUrl(); }
    int64_t Now() override;

    // --- IHistoryPanesHost
    void PressDialKey(char key) override;
    void AppendToNumber(const CString& text) override;
    void SelectViewTab(int button) override;
    int GetCurrentViewTab() override;
    // also the contacts pane's context menus
    void TranslateMenu(HMENU menu) override;
    int MessageBox(HWND owner, const CString& text, const char* caption, UINT type) override;
    bool FindContact(const CString& key, int type, CContactRecord* contact) override;
    bool FindContactByNumber(const CString& number, bool wantUserName, CString* key, int* type,
                             bool* ambiguous) override;
    void CallContact(const CContactRecord& contact) override;
    void StartCall(int targetKind, const CString& target, bool phoneToPhone, const CString& aSide) override;
    void ShowAddContactDialog(const CString& number, const CString& name, unsigned offerText) override;
    bool ConfirmClearHistory() override;
    void ShowNewestHistoryEntry() override;
    void ShowMessage(int, const CString& title, const CString& text) override;
    CMessageViewer* GetMessageViewer() override;
    // The one viewer of the history's messages and the one of the chat
    // histories, made with the window.
    void CreateMessageViewer();
    CChatHistoryFrame* GetChatHistoryFrame();
    void HideTrayPopupFor(int32_t entryId) override;
    void OpenRecording(const CString& path) override;
    void CancelScheduledSms(int32_t entryId) override;
    CString UserDataFolder() override;
    CString ListSeparator() override;
    void RegisterConnectionListener(HWND window, UINT message, bool add) override;
    CContactRecord OwnProfile() override { return m_own; }
    int OwnCountry() override { return m_own.m_country; }
    CString GetCallerIdForSms() override;
    bool SetCallerIdForSms(const CString& callerId) override;
    void SaveUserSettings() override;
    bool AllowFreeTrialSms() override;
    bool IsAutoPhonebookEnabled() override;
    bool SendPriceRequest(HWND window, UINT message, uint16_t* transaction, int country,
                          const CString& callerId, const CString& destination,
                          bool destinationIsContact) override;
    void CancelRequest(uint16_t transaction) override;
    bool TakeReply(LPARAM answer, int* type, int* result, TSmsPriceReply* price) override;
    CString FormatAmount(int64_t millionths) override;
    void ShowSmsContactPicker(HWND pane, UINT message, UINT addResultMessage) override;
    void HandleAddContactResult(WPARAM wParam, LPARAM lParam) override;
    // The pickers as the panes last opened them; null before.
    CImportContactsDlg* SmsPicker() { return m_smsPicker.get(); }
    CImportContactsDlg* DirectCallPicker() { return m_directCallPicker.get(); }
    bool SendSms(const CString& numbers, const CString& names, const CString& callerId, const CString& text,
                 const TDateTime* schedule) override;
    // the verification wizard, its verified number stored as caller ID (PaneHostDialogs.cpp)
    int RunVerifyWizard(int mode, const CString& number, int kind, bool flag,
                        const CContactRecord* profile) override;
    void CountSms(const CString& key, int country, int type) override;
    TAccountState& AccountState() override { return m_account; }
    void SetFreeDaysLabel(const CString& text) override;
    bool BonusEnabled() override;
    CString FormatCurrency(const CString& code, const CString& amount) override;
    bool IsLoggedOn() override;
    bool CreateGuid(CString& guid) override;
    bool SendAutoLogonGuid(HWND window, UINT message, uint16_t* transaction, const CString& guid) override;
    CString AutoLogonUrl() override;
    bool AutoLogonValueExists(const char* name) override;
    void WriteAutoLogonValue(const char* name) override;
    void Trace(const CString& line) override;

private:
    CTalvaneDlg& m_window;
    CKernel& m_kernel;
    CMostUsedContacts m_mostUsed;
    CKernelContactsPane m_contactsKernel;
    CKernelCallSessions m_sessions;
    CKernelLinkTokens m_tokens;
    CContactRecord m_own;
    TAccountState m_account;
    std::unique_ptr<CMessageViewer> m_viewer;
    std::unique_ptr<CMainChatHistory> m_chatHistory;
    CSpeedDialStore m_speedDial;
    // one import dialog in picker mode per pane, made hidden at first use
    std::unique_ptr<CImportContactsDlg> m_smsPicker, m_directCallPicker;
    CImportContactsDlg& Picker(std::unique_ptr<CImportContactsDlg>& picker);
};
