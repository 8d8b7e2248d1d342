#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/AreaKernelLinks.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/MainMostUsed.h"
#include "mainwnd/MainOutlook.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"
#include "mainwnd/UpdatesArea.h"
#include "mainwnd/WanTestArea.h"
#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "controls/Indicators.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "kernel/Kernel.h"
#include "kernel/QueuedMessage.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgStart.h"

// The window's areas made and linked to one another: what one area asks of
// another goes through the links set here, so each area's header names only
// its own state.
using namespace main_ids;

void CTalvaneDlg::MakeAreas()
{
    IMainSite& site = *this;
    CUpdatesArea::TLinks updateLinks;
    updateLinks.connectedCalls = [this] {
        return m_commandHooks.connectedCalls ? m_commandHooks.connectedCalls() : 0;
    };
    updateLinks.languageFilesChanged = [this] { ReloadNewerLanguage(); };
    m_updates = std::make_unique<CUpdatesArea>(site, std::move(updateLinks));
    m_trayCalls = MakeKernelTrayCalls();
    m_tray = std::make_unique<CTrayArea>(
        site, *m_trayCalls,
        CTrayArea::TLinks{[this] { return m_presence.Presence(); }, [this] { return ListedRunningCalls(); }});
    ListenToPresence();
    CCallTimers::TLinks callTimerLinks;
    callTimerLinks.updateCallButtons = [this] { UpdateCallButtons(); };
    callTimerLinks.listedCalls = [this] { return ActiveCallsPane() ? ActiveCallsPane()->GetCallCount() : 0; };
    callTimerLinks.executionState = [](EXECUTION_STATE state) { SetThreadExecutionState(state); };
    callTimerLinks.connectedQuality = &CCallTimers::KernelCallQuality;
    callTimerLinks.showQuality = [this](int level) {
        if (CCustomStatusBarCtrl* bar = GetStatusBar(); bar && bar->GetQualityCtrl())
            bar->GetQualityCtrl()->SetQuality(level);
    };
    m_callTimers = std::make_unique<CCallTimers>(*this, std::move(callTimerLinks));
    m_wanTest = std::make_unique<CWanTestArea>(*this, kWanTestDoneMessage);
    InstallKernelWanTestHooks(m_wanTest->Hooks(), [this] { return ContactsWebConfig().wanTestingEnabled; });
    m_accountLinks = MakeKernelAccountLinks(*this);
    CAccountArea::TLinks accountLinks;
    accountLinks.logon = [this] { OnLogon(); };
    accountLinks.logoff = [this] { OnLogoff(); };
    accountLinks.logonAsAnotherUser = [this] { OnLogonAsAnotherUser(); };
    accountLinks.logonAsNewUser = [this] { OnLogonAsNewUser(); };
    accountLinks.editProfile = [this] { m_profileEditor->Edit(); };
    accountLinks.runGettingStarted = [this](int startMode) { RunGettingStarted(startMode); };
    accountLinks.startLogon = [this] { OnStartLogon(0, 0); };
    accountLinks.logonNoticeClicked = [this](WPARAM closed) { OnLogonNoticeClicked(closed, 0); };
    accountLinks.logonEvent = [this](const CKernelEventPayload& event) { LogonKernelEvent(event); };
    accountLinks.ownStatus = [this] { return OwnStatus(); };
    accountLinks.keepPassword = [this](const CString& password) {
        EncipherPasswordForStorage(password);
        CString held;
        const bool readable = m_password.DecipherTo(held) && !held.IsEmpty();
        SecureZeroMemory(held.GetBuffer(), held.GetLength());
        held.ReleaseBuffer(0);
        return readable;
    };
    accountLinks.ownProfile = [this]() -> const CContactRecord& { return m_ownProfile; };
    accountLinks.exitStep = [this] { return m_exit->ExitStep(); };
    accountLinks.creditsText = [this]() -> CWnd* { return &m_credits; };
    accountLinks.panes = [this] {
        std::vector<CSkinDialog*> panes;
        for (size_t i = 0; i < CPanesArea::kPaneCount; ++i)
            panes.push_back(m_panesArea->Pane(i));
        return panes;
    };
    accountLinks.startPane = [this] { return StartPane(); };
    accountLinks.smsPane = [this] { return SmsPane(); };
    accountLinks.activeCallsPane = [this] { return ActiveCallsPane(); };
    accountLinks.paneHosts = [this] { return PaneHosts(); };
    accountLinks.accountKernel = [this] { return m_accountKernel; };
    accountLinks.callerIdForCalls = [this] { return CallerIdForCalls(); };
    accountLinks.makeCall = [this](int32_t callType) { return MakeCall(callType); };
    accountLinks.reportCallError = [this](const CString& text, bool popupErrors, UINT icon) {
        ReportCallError(text, popupErrors, icon);
    };
    accountLinks.countUsage = [this](unsigned counter) { CountUsage(counter); };
    accountLinks.countCall = [this](const CString& name) { most_used::CountCall(*this, name, CString()); };
    m_account = std::make_unique<CAccountArea>(site, *m_accountLinks, std::move(accountLinks));
    m_account->Hooks().apiUserStatus = [this](int status) { m_apiArea->NotifyUserStatus(status); };
    m_callSounds =
        std::make_unique<CCallSoundsArea>(site, CCallSoundsArea::TLinks{[this] { return m_bSpeakerphone; }});
    InstallKernelCallSoundsHooks(m_callSounds->Hooks());
    m_noticesKernel = MakeKernelNoticesLinks();
    CNoticesArea::TLinks noticesLinks;
    noticesLinks.keepText = [this](std::unique_ptr<CQueuedMessage> text) {
        if (HistoryPane())
            HistoryPane()->AddQueuedMessage(text.release());
    };
    noticesLinks.keepMissedCall = [this](const TCallFields& call) {
        if (HistoryPane())
            HistoryPane()->AddEntry(new CHistoryCall(call));
    };
    noticesLinks.refreshEntry = [this](int32_t entryId) {
        if (HistoryPane())
            HistoryPane()->UpdateEntry(entryId);
    };
    m_notices = std::make_unique<CNoticesArea>(site, *m_noticesKernel, std::move(noticesLinks));
    m_commandHooks.playKeyTone = [this](char key) { m_panesArea->PlayKeyTone(key); };
    m_systemKernel = MakeKernelSystemLinks();
    CSystemArea::TLinks systemLinks;
    systemLinks.loggedOn = [this] { return SystemLoggedOn(); };
    systemLinks.ownStatus = [this] { return OwnStatus(); };
    systemLinks.exitStep = [this] { return m_exit->ExitStep(); };
    systemLinks.logonAgain = [this] {
        CString password;
        m_password.DecipherTo(password);
        if (!m_settings.userName.IsEmpty() && !password.IsEmpty() && m_logon)
            m_logon(m_settings.userName, password);
        SecureZeroMemory(password.GetBuffer(), password.GetLength());
        password.ReleaseBuffer(0);
    };
    systemLinks.logoff = [this](int32_t reason, const char* text) {
        if (m_logoff)
            m_logoff(reason, text);
    };
    systemLinks.restoreSmsLimit = [this] { m_account->RestoreSmsLimit(); };
    systemLinks.volumeTipText = [this] { return m_messages->Volume().ToolTipText(); };
    systemLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    systemLinks.paneHosts = [this] { return PaneHosts(); };
    systemLinks.defaultProc = [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return CSkinDialog::WindowProc(message, wParam, lParam);
    };
    m_system = std::make_unique<CSystemArea>(site, *m_systemKernel, std::move(systemLinks));
    CSystemArea::THooks& systemHooks = m_system->Hooks();
    systemHooks.listedCalls = [this] { return ActiveCallsPane() ? ActiveCallsPane()->GetCallCount() : 0; };
    systemHooks.relayContactList = [this] {
        if (ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->UpdateListView();
    };
    systemHooks.clearHistory = [this](bool withRecordings) {
        if (HistoryPane() && HistoryPane()->m_hWnd)
            HistoryPane()->ClearHistory(withRecordings);
    };
    CMessagesArea::TLinks messagesLinks;
    messagesLinks.startCall = [this](const TCallRequest& request) { StartCall(request); };
    messagesLinks.offerDisplayPicture = [this](const CString& userName) {
        m_pictures->OfferDisplayPicture(userName);
    };
    messagesLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    messagesLinks.ownRecordChanged = [this](const CContactRecord& own) { m_apiArea->SetOwnRecord(own); };
    messagesLinks.smsKeeper = [this]() -> std::function<void(CSms*)> {
        if (!HistoryPane() || !HistoryPane()->m_hWnd)
            return {};
        return [this](CSms* sms) { HistoryPane()->AddSms(sms); };
    };
    messagesLinks.smsRowChanged = [this](const CString& guid) {
        if (HistoryPane() && HistoryPane()->m_hWnd)
            HistoryPane()->UpdateSmsByGuid(guid);
    };
    messagesLinks.smsStateChanged = [this](int state) { m_apiArea->NotifySmsState(state); };
    messagesLinks.showAccountPage = [this](const CString& text, int kind) {
        if (StartPane() && StartPane()->m_hWnd)
            StartPane()->ShowAccountPage(m_settings.userName, text, kind);
    };
    messagesLinks.speakerSliders = [this] {
        return SpeakerVolumeSliders(m_hWnd, ActiveCallsPane() ? ActiveCallsPane()->m_hWnd : nullptr);
    };
    m_messages = std::make_unique<CMessagesArea>(site, std::move(messagesLinks));
    m_picturesKernel = MakeKernelPictureLinks();
    CPicturesArea::TLinks pictureLinks;
    pictureLinks.loggedOn = [this] { return SystemLoggedOn(); };
    pictureLinks.userName = [this] { return m_settings.userName; };
    pictureLinks.chatWindows = [this] { return m_messages->ChatWindows(); };
    pictureLinks.contactsPane = [this] { return ContactsPane(); };
    pictureLinks.refreshProfileCard = [this](const CString& userName) {
        m_contacts->RefreshProfileCardPicture(userName);
    };
    m_pictures = std::make_unique<CPicturesArea>(*this, *m_picturesKernel, std::move(pictureLinks));
    m_profileKernel = MakeKernelProfileLinks();
    CProfileEditor::TLinks editorLinks;
    editorLinks.loggedOn = [this] { return LoggedOn(); };
    editorLinks.userName = [this] { return m_settings.userName; };
    editorLinks.ownProfile = [this] { return m_ownProfile; };
    editorLinks.adoptOwnProfile = [this](const CContactRecord& own) { m_ownProfile.CopyFrom(own); };
    editorLinks.allowCustomCallerId = [this] {
        return !m_account->EchoCallHooks().allowCustomCallerId ||
               m_account->EchoCallHooks().allowCustomCallerId();
    };
    editorLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    editorLinks.edited = [this] { UpdateTitle(); };
    m_profileEditor =
        std::make_unique<CProfileEditor>(*this, m_profile, *m_profileKernel, std::move(editorLinks));
    m_apiKernel = MakeKernelApiLinks();
    CApiArea::TLinks apiLinks;
    apiLinks.messagesKernel = [this]() -> IMessagesKernel& { return m_messages->MessagesKernel(); };
    apiLinks.startCall = [this](const TCallRequest& request, int32_t* outSlot) {
        return StartCall(request, outSlot);
    };
    apiLinks.infoComboEdit = [this] { return InfoComboEdit(); };
    apiLinks.currentViewTab = [this] { return CurrentViewTab(); };
    apiLinks.selectViewTab = [this](int tab) { SelectViewTab(tab); };
    apiLinks.minimizeAndHide = [this] { MinimizeAndHide(); };
    apiLinks.logon = [this] { OnLogon(); };
    apiLinks.logoff = [this] { OnLogoff(); };
    apiLinks.sendSms = [this](const CString& recipients, const CString& names, const CString& originator,
                              const CString& text) {
        return m_messages->SendSms(recipients, names, originator, text);
    };
    apiLinks.speakerphoneOn = [this] { return m_bSpeakerphone; };
    m_apiArea = std::make_unique<CApiArea>(site, *m_apiKernel, std::move(apiLinks));
    m_contactsKernel = MakeKernelContactsLinks();
    CContactsArea::TLinks contactLinks;
    contactLinks.ownProfile = [this] { return m_ownProfile; };
    contactLinks.startCall = [this](const TCallRequest& request) { StartCall(request); };
    contactLinks.openChat = [this](const CString& peer) { m_messages->OpenChatWindow(peer, false); };
    contactLinks.shownContactsPane = [this]() -> CChildDlgContacts* {
        return m_currentViewTab == IDC_MAIN_SHOW_CONTACTS ? ContactsPane() : nullptr;
    };
    contactLinks.offerDisplayPicture = [this](const CString& userName) {
        m_pictures->OfferDisplayPicture(userName);
    };
    contactLinks.inviteAddress = [this](const CString& address) { InviteByAddress(address); };
    contactLinks.runAccountPage = [this](const CString& text, int kind) {
        if (m_account->Hooks().runAccountPage)
            m_account->Hooks().runAccountPage(text, kind);
    };
    contactLinks.importContacts = [this](UINT id) { OnImportContacts(id); };
    contactLinks.importDialogShown = [this](int source) {
        const CImportContactsDlg* dialog = m_importDialogs[size_t(source)].get();
        return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
    };
    contactLinks.startMsnImport = [this] { StartAutomaticMsnImport(); };
    contactLinks.otherCommand = [this](UINT id, UINT notify) { return ContactsOtherCommand(id, notify); };
    contactLinks.otherMessage = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        return ContactsOtherMessage(message, wParam, lParam, result);
    };
    contactLinks.otherTimer = [this](UINT_PTR id) { return ContactsOtherTimer(id); };
    contactLinks.otherKernelEvent = [this](const CKernelEventPayload& event) {
        ContactsOtherKernelEvent(event);
    };
    m_contacts = std::make_unique<CContactsArea>(site, *m_contactsKernel, std::move(contactLinks));
    m_panesKernel = MakeKernelPanesLinks(*this);
    CPanesArea::TLinks panesLinks;
    panesLinks.showMostUsed = [this] { most_used::ShowEntries(*this); };
    panesLinks.contactsListed = [this](const std::vector<CPanesArea::TContactKey>& listed) {
        m_apiArea->NotifyListedContacts(listed);
    };
    panesLinks.keySound = [this](char key) { m_callSounds->PlayKeyTone(key); };
    m_panesArea = std::make_unique<CPanesArea>(site, *m_panesKernel, std::move(panesLinks));
    m_panesArea->CreatePaneObjects();
    m_exitKernel = MakeKernelExitLinks();
    CExitArea::TLinks exitLinks;
    exitLinks.activeCallCount = [this] { return ActiveCallCount(); };
    exitLinks.hideSkinControls = [this] { HideSkinControls(); };
    exitLinks.hidePanes = [this] { SelectViewTab(0); };
    exitLinks.stopWanTest = [this] { m_wanTest->StopThread(); };
    exitLinks.logoff = [this](int32_t reason, const char* text) {
        if (m_logoff)
            m_logoff(reason, text);
    };
    exitLinks.saveWindowPlace = [this] { SaveMainWindowPosition(); };
    exitLinks.removeTrayIcon = [this] { m_tray->RemoveTrayIcon(); };
    exitLinks.destroyPanes = [this] { m_panesArea->DestroyPaneWindows(); };
    m_exit = std::make_unique<CExitArea>(site, *m_exitKernel, std::move(exitLinks));
    m_outlook = std::make_unique<CMainOutlook>(*this, m_exit->Dastrel());
    // a kernel that never started ignores the log-on itself
    m_logon = [](const char* userName, CString& password) {
        CKernel::GetInstance().Logon(userName, password);
    };
    m_logoff = [](int32_t code, const char* text) {
        if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().Logoff(CKernel::TReason{code, text});
    };
    m_fatalExit = [](bool restart) {
        if (restart)
            RestartClient(true, false, nullptr, nullptr, false);
        ExitProcess(0);
    };
}
