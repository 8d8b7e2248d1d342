/*
 * Builds the main window's feature areas and joins them with callable links, so that one area
 * reaches another by calling back through the window. MakeAreas does the building in one pass and
 * calls ListenToPresence, which turns changes of m_presence into the tray icon, the texts and the
 * skin controls. AttachWebConfig points several of the areas' hooks at a web configuration, and
 * AllowsCustomCallerId reads one of them. The links capture the window and look an area up when
 * they are called, so what they share is the window's own members, such as m_ownProfile,
 * m_password and m_settings. AttachWebConfig and AllowsCustomCallerId dereference areas, so
 * MakeAreas has to run first.
 */
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/AreaKernelLinks.h"
#include "mainwnd/CallTimers.h"
#include "mainwnd/FollowTimers.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/SpeakerVolume.h"
#include "mainwnd/UpdatesArea.h"
#include "mainwnd/WanTestArea.h"
#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "controls/Indicators.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "kernel/Kernel.h"
#include "kernel/QueuedMessage.h"
#include "kernel/WebConfig.h"
#include "net/QuvAsyncSocket.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgSms.h"
#include "panes/ChildDlgStart.h"
#include "panes/ContactsPaneTexts.h"
#include "panes/PresenceLook.h"

// The window's areas made and linked to one another: what one area asks of
// another goes through the links set here, so each area's header names only
// its own state.
using namespace main_ids;

namespace {

// How long the exit waits for the TCP engine's last connections to end.
constexpr uint32_t kSocketEngineDrainMs = 5000;

} // namespace

// The order of the steps matters where an object is dereferenced at once: a kernel link object is
// made before the area that is given it, m_exit before m_imports, and nine areas before m_calls.
// Inside a lambda the order is free, because the member is read at the call; m_updates, made
// first, can therefore name m_calls, made near the end. The price is that a link must not be
// called, for instance from an area's constructor, until the area it leads to exists.
void CTalvaneDlg::MakeAreas()
{
    IMainSite& site = *this;
    CUpdatesArea::TLinks updateLinks;
    updateLinks.callsListed = [this] { return m_calls->AnyCallListed(); };
    updateLinks.languageFilesChanged = [this] { m_commands->Languages().ReloadNewer(); };
    m_updates = std::make_unique<CUpdatesArea>(site, std::move(updateLinks));
    m_trayCalls = MakeKernelTrayCalls();
    // The tray area gets its two questions as an aggregate, so the lambdas must stay in the order
    // in which TLinks declares its members: the presence first, then the running calls.
    m_tray = std::make_unique<CTrayArea>(site, *m_trayCalls,
                                         CTrayArea::TLinks{[this] { return m_presence.Presence(); },
                                                           [this] { return m_calls->ListedRunningCalls(); }});
    // Placed after the tray area because two of the three listeners draw through m_tray.
    ListenToPresence();
    CCallTimers::TLinks callTimerLinks;
    callTimerLinks.updateCallButtons = [this] { m_calls->UpdateCallButtons(); };
    callTimerLinks.listedCalls = [this] { return m_calls->ListedCallCount(); };
    // SetThreadExecutionState works on the thread that calls it, and a continuous state lasts
    // until that same thread clears it. The link therefore has to be called from one thread for
    // both setting and clearing.
    callTimerLinks.executionState = [](EXECUTION_STATE state) { SetThreadExecutionState(state); };
    callTimerLinks.connectedQuality = &KernelCallQuality;
    // The status bar and its quality control are both looked up again at each call, since either
    // may be absent; the level is then dropped, not kept for later.
    callTimerLinks.showQuality = [this](int level) {
        if (CCustomStatusBarCtrl* bar = GetStatusBar(); bar && bar->GetQualityCtrl())
            bar->GetQualityCtrl()->SetQuality(level);
    };
    m_callTimers = std::make_unique<CCallTimers>(*this, std::move(callTimerLinks));
    m_follow = std::make_unique<CFollowTimers>(*this);
    // The predicates for the call buttons and the call quality lead to m_calls and m_callTimers.
    // The first of these is made much later in this method, so the predicate must not be asked
    // before MakeAreas has come that far. The size-button and credits entries are registered
    // without a predicate.
    m_follow->Add(kTimerCallButtons, 500, [this] { return m_calls->CallButtonsMayChange(); });
    m_follow->Add(kTimerCallQuality, 1000, [this] { return m_callTimers->QualityOfACall(); });
    m_follow->Add(kTimerSizeButton, 150);
    m_follow->Add(kTimerCredits, 1000);
    // a full disk or a file held by another program rarely clears within seconds
    m_follow->Add(kTimerPendingSaves, 5000, [this] { return m_savesPending; });
    m_wanTest = std::make_unique<CWanTestArea>(*this, kWanTestDoneMessage);
    // The hooks belong to the area just made, so this cannot move above it. The enabling flag is
    // read from the web configuration at each call instead of being copied here, so a
    // configuration that changes later still counts.
    InstallKernelWanTestHooks(m_wanTest->Hooks(), [this] { return ContactsWebConfig().wanTestingEnabled; });
    m_accountLinks = MakeKernelAccountLinks(*this);
    CAccountArea::TLinks accountLinks;
    accountLinks.logon = [this] { m_logonArea->OnLogon(); };
    accountLinks.logoff = [this] { m_logonArea->OnLogoff(); };
    accountLinks.logonAsAnotherUser = [this] { m_commands->OnLogonAsAnotherUser(); };
    accountLinks.logonAsNewUser = [this] { m_commands->OnLogonAsNewUser(); };
    accountLinks.editProfile = [this] { m_profileEditor->Edit(); };
    accountLinks.runGettingStarted = [this](int startMode) { m_logonArea->RunGettingStarted(startMode); };
    accountLinks.startLogon = [this] { m_logonArea->OnStartLogon(); };
    accountLinks.logonNoticeClicked = [this](WPARAM closed) { m_logonArea->OnLogonNoticeClicked(closed); };
    accountLinks.logonEvent = [this](const CKernelEventPayload& event) { m_logonArea->OnKernelEvent(event); };
    accountLinks.ownStatus = [this] { return OwnStatus(); };
    accountLinks.callsListed = [this] { return m_calls->AnyCallListed(); };
    // Answers whether the password can be read back, not merely whether it was stored: it is
    // enciphered into storage, deciphered again into a scratch string, and counts as kept only if
    // that worked and gave some text. The scratch text is plain, so it is overwritten before the
    // string is emptied. SecureZeroMemory is used because a compiler may drop an ordinary clear of
    // memory that is not read afterwards.
    accountLinks.keepPassword = [this](const CString& password) {
        EncipherPasswordForStorage(password);
        CString held;
        const bool readable = m_password.DecipherTo(held) && !held.IsEmpty();
        SecureZeroMemory(held.GetBuffer(), held.GetLength());
        held.ReleaseBuffer(0);
        return readable;
    };
    // Writes m_password as it stands and takes no password of its own, so keepPassword has to have
    // run first for a new password to reach the profile.
    accountLinks.storeChangedPassword = [this] {
        CMainSettings::StoreChangedPassword(m_profile, m_settings.userName, m_password);
    };
    // The return type is spelled out on purpose. Without it the lambda would return a copy, and a
    // link declared to give a reference would then refer to a temporary that is already gone. The
    // same holds for the other links here that end in a reference type.
    accountLinks.ownProfile = [this]() -> const CContactRecord& { return m_ownProfile; };
    accountLinks.exitStep = [this] { return m_exit->ExitStep(); };
    accountLinks.creditsText = [this]() -> CWnd* { return &m_credits; };
    accountLinks.creditsAllowed = [this] { return ContactsWebConfig().showCredits; };
    // Collects the panes in index order, from 0 to kPaneCount - 1, into a new list at each call.
    // The list holds plain pointers and passes on no ownership.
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
    accountLinks.accountKernel = [this] { return m_logonArea->AccountKernel(); };
    accountLinks.callerIdForCalls = [this] { return m_calls->CallerIdForCalls(); };
    accountLinks.makeCall = [this](int32_t callType) { return m_calls->MakeCall(callType); };
    accountLinks.conferenceCalls = [this] { return m_calls->ConferenceCallCount(); };
    accountLinks.joinConferenceWhenConnected = [this](CCall& call) {
        m_calls->JoinConferenceWhenConnected(call);
    };
    accountLinks.reportCallError = [this](const CString& text, bool popupErrors, UINT icon) {
        m_calls->ReportCallError(text, popupErrors, icon);
    };
    accountLinks.playDialTones = [this] { m_callSounds->PlayDialTones(); };
    accountLinks.countUsage = [this](unsigned counter) { CountUsage(counter); };
    // Passes an empty number because this link is given a name only; the calls area's countCall
    // link below hands on both name and number.
    accountLinks.countCall = [this](const CString& name) { m_imports->CountCall(name, CString()); };
    m_account = std::make_unique<CAccountArea>(site, *m_accountLinks, std::move(accountLinks));
    // Set on the finished area, since the hooks are the area's own member and not part of the
    // links moved into it. m_apiArea is still null at this point; the hook looks it up when a
    // status is reported.
    m_account->Hooks().apiUserStatus = [this](int status) { m_apiArea->NotifyUserStatus(status); };
    m_callSounds = std::make_unique<CCallSoundsArea>(
        site, CCallSoundsArea::TLinks{[this] { return m_commands->SpeakerphoneOn(); }});
    InstallKernelCallSoundsHooks(m_callSounds->Hooks());
    m_noticesKernel = MakeKernelNoticesLinks();
    CNoticesArea::TLinks noticesLinks;
    // Ownership moves with release(), which is reached only when there is a pane to take the
    // message. Without a pane the unique_ptr still owns the text and deletes it on return, so the
    // release must stay inside the test. Only the pane object is asked for here, not its window,
    // unlike in many of the links below.
    noticesLinks.keepText = [this](std::unique_ptr<CQueuedMessage> text) {
        if (HistoryPane())
            HistoryPane()->AddQueuedMessage(text.release());
    };
    // The entry is allocated inside the test for the same reason: with no history pane nothing
    // would take the new object.
    noticesLinks.keepMissedCall = [this](const TCallFields& call) {
        if (HistoryPane())
            HistoryPane()->AddEntry(new CHistoryCall(call));
    };
    noticesLinks.refreshEntry = [this](int32_t entryId) {
        if (HistoryPane())
            HistoryPane()->UpdateEntry(entryId);
    };
    noticesLinks.showHistory = [this] {
        // as the user's own pick of the tab: no view to return to after the calls
        SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CALLLIST);
        // SendMessage returns only after the command has been handled, so the change of tab is
        // dealt with before the window comes to the front. With PostMessage the window could come
        // up on the old tab.
        BringToFront();
    };
    m_notices = std::make_unique<CNoticesArea>(site, *m_noticesKernel, std::move(noticesLinks));
    m_systemKernel = MakeKernelSystemLinks();
    CSystemArea::TLinks systemLinks;
    systemLinks.loggedOn = [this] { return SystemLoggedOn(); };
    systemLinks.ownStatus = [this] { return OwnStatus(); };
    systemLinks.exitStep = [this] { return m_exit->ExitStep(); };
    systemLinks.logonAgain = [this] { m_logonArea->LogonAgain(); };
    systemLinks.logoff = [this](int32_t reason, const char* text) {
        m_logonArea->RequestLogoff(reason, text);
    };
    systemLinks.restoreSmsLimit = [this] { m_account->RestoreSmsLimit(); };
    systemLinks.volumeTipText = [this] { return m_messages->Volume().ToolTipText(); };
    systemLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    systemLinks.paneHosts = [this] { return PaneHosts(); };
    systemLinks.activateTranslation = [this](const CString& chosen) {
        m_commands->Languages().ActivateEdited(chosen);
    };
    systemLinks.languageList = [this] { return m_commands->Languages().List(); };
    // The qualified name switches off virtual dispatch and goes straight to the CSkinDialog
    // version. An unqualified call would go to the most derived WindowProc, and a message could
    // come back to the area that had just asked for its default handling.
    systemLinks.defaultProc = [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return CSkinDialog::WindowProc(message, wParam, lParam);
    };
    m_system = std::make_unique<CSystemArea>(site, *m_systemKernel, std::move(systemLinks));
    CSystemArea::THooks& systemHooks = m_system->Hooks();
    systemHooks.listedCalls = [this] { return m_calls->ListedCallCount(); };
    // A pane can exist as an object without a window: CreatePaneObjects makes the objects
    // separately, and the exit destroys the windows through DestroyPaneWindows. That is why this
    // link and others that touch a pane's controls test m_hWnd as well as the pointer, and do
    // nothing when either is null.
    systemHooks.relayContactList = [this] {
        if (ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->UpdateListView();
    };
    systemHooks.clearHistory = [this](bool withRecordings) {
        if (HistoryPane() && HistoryPane()->m_hWnd)
            HistoryPane()->ClearHistory(withRecordings);
    };
    systemHooks.closeContactInfo = [this] {
        if (ContactsPane() && ContactsPane()->m_hWnd)
            ContactsPane()->List().EndRename(true);
    };
    CMessagesArea::TLinks messagesLinks;
    messagesLinks.startCall = [this](const TCallRequest& request) { m_calls->StartCall(request); };
    messagesLinks.offerDisplayPicture = [this](const CString& userName) {
        m_pictures->OfferDisplayPicture(userName);
    };
    messagesLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    // Gives back a function, or an empty one when the history pane has no window. The caller must
    // test the result, because calling an empty std::function throws. The function handed out
    // looks the pane up again but does not test it, so it is valid only as long as the pane exists
    // and should not be stored for later.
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
    // The main window's handle goes in first and the active-calls pane's second. The second is
    // null when there is no pane object, and also when the pane has no window yet.
    messagesLinks.speakerSliders = [this] {
        return SpeakerVolumeSliders(m_hWnd, ActiveCallsPane() ? ActiveCallsPane()->m_hWnd : nullptr);
    };
    messagesLinks.contactsChanged = [this] { m_panesArea->NamesFollowContacts(); };
    messagesLinks.partyRenamed = [this](const CString& oldName, const CString& newName) {
        m_panesArea->RenameParty(oldName, newName);
    };
    // The charge text is shown as the call button's hint, which the system area holds, so the
    // messages area needs no control of its own for it.
    messagesLinks.showChargeInfo = [this](const CString& text) { m_system->SetCallButtonHint(text); };
    messagesLinks.allowCustomCallerId = [this] { return AllowsCustomCallerId(); };
    m_messages = std::make_unique<CMessagesArea>(site, std::move(messagesLinks));
    m_picturesKernel = MakeKernelPictureLinks();
    CPicturesArea::TLinks pictureLinks;
    pictureLinks.loggedOn = [this] { return SystemLoggedOn(); };
    pictureLinks.userName = [this] { return m_settings.userName; };
    pictureLinks.chatWindows = [this] { return m_messages->ChatWindows(); };
    pictureLinks.contactsPane = [this] { return ContactsPane(); };
    pictureLinks.profileCardShows = [this](const CString& userName) {
        return m_contacts->ProfileCardShows(userName);
    };
    pictureLinks.refreshProfileCard = [this](const CString& userName) {
        m_contacts->RefreshProfileCardPicture(userName);
    };
    pictureLinks.refreshCall = [this](int slot) {
        if (ActiveCallsPane() && ActiveCallsPane()->m_hWnd)
            ActiveCallsPane()->RefreshCall(slot);
    };
    m_pictures = std::make_unique<CPicturesArea>(*this, *m_picturesKernel, std::move(pictureLinks));
    m_profileKernel = MakeKernelProfileLinks();
    CProfileEditor::TLinks editorLinks;
    editorLinks.loggedOn = [this] { return LoggedOn(); };
    editorLinks.userName = [this] { return m_settings.userName; };
    // Returns a copy, so the editor can change its record freely. The window's profile changes
    // only when the editor hands a record to adoptOwnProfile; an edit that is given up leaves
    // m_ownProfile untouched.
    editorLinks.ownProfile = [this] { return m_ownProfile; };
    // The copy comes first because the two calls after it work from the new profile:
    // ShareOwnProfile passes it on to the other holders and RefillOwnNumbers renews the list of
    // own numbers. The record is filled in place, so references given out by the ownProfile links
    // stay valid.
    editorLinks.adoptOwnProfile = [this](const CContactRecord& own) {
        m_ownProfile.CopyFrom(own);
        ShareOwnProfile();
        RefillOwnNumbers();
    };
    // With no pane hosts the wizard cannot run, and IDCANCEL makes that look to the editor like a
    // wizard the user cancelled. The cast gives both branches of the conditional the same type on
    // 32-bit and 64-bit builds. The profile is passed by address and belongs to the editor, so it
    // may be relied on only during the call.
    editorLinks.runVerifyWizard = [this](int mode, const CString& number, int kind, bool sendProfileFirst,
                                         const CContactRecord& profile) -> INT_PTR {
        return PaneHosts() ? PaneHosts()->RunVerifyWizard(mode, number, kind, sendProfileFirst, &profile)
                           : INT_PTR(IDCANCEL);
    };
    editorLinks.allowCustomCallerId = [this] { return AllowsCustomCallerId(); };
    editorLinks.changeDisplayPicture = [this] { m_pictures->ChangeDisplayPicture(); };
    editorLinks.edited = [this] { m_logonArea->UpdateTitle(); };
    m_profileEditor =
        std::make_unique<CProfileEditor>(*this, m_profile, *m_profileKernel, std::move(editorLinks));
    m_apiKernel = MakeKernelApiLinks();
    CApiArea::TLinks apiLinks;
    apiLinks.messagesKernel = [this]() -> IMessagesKernel& { return m_messages->MessagesKernel(); };
    // Unlike the other startCall links, this one hands on outSlot and returns the result, so that
    // the caller learns which call was started and whether it was.
    apiLinks.startCall = [this](const TCallRequest& request, int32_t* outSlot) {
        return m_calls->StartCall(request, outSlot);
    };
    apiLinks.infoComboEdit = [this] { return m_commands->InfoComboEdit(); };
    apiLinks.currentViewTab = [this] { return CurrentViewTab(); };
    apiLinks.selectViewTab = [this](int tab) { SelectViewTab(tab); };
    apiLinks.minimizeAndHide = [this] { MinimizeAndHide(); };
    apiLinks.logon = [this] { m_logonArea->OnLogon(); };
    apiLinks.logoff = [this] { m_logonArea->OnLogoff(); };
    apiLinks.sendSms = [this](const CString& recipients, const CString& names, const CString& originator,
                              const CString& text) {
        return m_messages->SendSms(recipients, names, originator, text);
    };
    apiLinks.speakerphoneOn = [this] { return m_commands->SpeakerphoneOn(); };
    apiLinks.changeMixer = [this](const CString& output) { m_messages->Volume().ChangeMixer(output); };
    apiLinks.showDirectCallDestination = [this](const CString& number) {
        m_panesArea->SetDirectCallDestination(number);
    };
    apiLinks.keepDirectCallOrigin = [this](const CString& number) {
        m_panesArea->SetClickToCallNumber(number, SystemLoggedOn());
    };
    apiLinks.listedCalls = [this] { return m_calls->ListedCallIds(); };
    m_apiArea = std::make_unique<CApiArea>(site, *m_apiKernel, std::move(apiLinks));
    m_contactsKernel = MakeKernelContactsLinks();
    CContactsArea::TLinks contactLinks;
    contactLinks.ownProfile = [this] { return m_ownProfile; };
    contactLinks.startCall = [this](const TCallRequest& request) { m_calls->StartCall(request); };
    contactLinks.openChat = [this](const CString& peer) { m_messages->OpenChatWindow(peer, false); };
    // Gives the contacts pane only while its tab is the current view, and null otherwise. The
    // contactsPane links of other areas return the pane whichever tab is shown, so the two are not
    // interchangeable.
    contactLinks.shownContactsPane = [this]() -> CChildDlgContacts* {
        return m_currentViewTab == IDC_MAIN_SHOW_CONTACTS ? ContactsPane() : nullptr;
    };
    contactLinks.offerDisplayPicture = [this](const CString& userName) {
        m_pictures->OfferDisplayPicture(userName);
    };
    contactLinks.inviteAddress = [this](const CString& address) { m_imports->InviteByAddress(address); };
    // The hook is optional: when the account area has none set, the request is dropped without a
    // message.
    contactLinks.runAccountPage = [this](const CString& text, int kind) {
        if (m_account->Hooks().runAccountPage)
            m_account->Hooks().runAccountPage(text, kind);
    };
    contactLinks.importContacts = [this](UINT id) { m_imports->OnImportContacts(id); };
    contactLinks.importDialogShown = [this](int source) { return m_imports->ImportDialogShown(source); };
    contactLinks.startMsnImport = [this] { m_imports->StartAutomaticMsnImport(); };
    // the route's parts that are the imports area's and the display pictures'
    contactLinks.otherCommand = [this](UINT id, UINT notify) { return m_imports->OnCommand(id, notify); };
    // Returns true when the message was dealt with, with the answer in result. A WM_INITMENUPOPUP
    // is offered to the imports area alone and its answer is returned at once, so the pictures
    // area does not see it by this route.
    contactLinks.otherMessage = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        // the Outlook items of a menu that opens are set, and the menu left to the others
        if (message == WM_INITMENUPOPUP)
            return m_imports->OnMessage(message, wParam, lParam, result);
        // The order decides who wins: the pictures area is asked only if the imports area returned
        // false. If the imports area takes a message, its result stands and m_pictures->OnMessage
        // is not called.
        return m_imports->OnMessage(message, wParam, lParam, result) ||
               m_pictures->OnMessage(message, wParam, lParam, result);
    };
    contactLinks.otherTimer = [this](UINT_PTR id) { return m_imports->OnTimer(id); };
    // Both areas see every event passed in here, the imports area first; neither can keep an event
    // from the other, unlike in the message route above.
    contactLinks.otherKernelEvent = [this](const CKernelEventPayload& event) {
        m_imports->OnKernelEvent(event);
        m_pictures->OnKernelEvent(event);
    };
    m_contacts = std::make_unique<CContactsArea>(site, *m_contactsKernel, std::move(contactLinks));
    m_commandsKernel = MakeKernelCommandsLinks();
    CCommandsArea::TLinks commandLinks;
    commandLinks.startCall = [this](const TCallRequest& request) { m_calls->StartCall(request); };
    commandLinks.answerCall = [this](int32_t slot) { m_calls->AnswerCall(slot); };
    commandLinks.endCall = [this](const char* reason, int32_t cause) { m_calls->EndCall(reason, cause); };
    commandLinks.ringingCall = [this] { return m_calls->FindRingingCall(); };
    commandLinks.sendSms = [this](const CString& recipients, const CString& text) {
        m_messages->SendSms(recipients, CString(), CString(), text);
    };
    commandLinks.requestChargeInfo = [this] { m_messages->RequestChargeInfo(); };
    commandLinks.chargeInfoWanted = [this] { return ContactsWebConfig().requestChargeInfo; };
    commandLinks.clearChargeInfo = [this] { m_messages->ClearChargeInfo(); };
    // Works through its parameters: the calls area fills in the contact and the row's name, and
    // the return value tells whether they may be used.
    commandLinks.selectedContact = [this](CContactRecord& contact, CString& rowName) {
        return m_calls->SelectedContact(contact, rowName);
    };
    commandLinks.activeCallCount = [this] { return m_calls->ListedCallCount(); };
    commandLinks.connectedCalls = [this] { return m_calls->ConnectedCallCount(); };
    commandLinks.updateCallButtons = [this] { m_calls->UpdateCallButtons(); };
    commandLinks.historyPane = [this] { return HistoryPane(); };
    commandLinks.contactsPane = [this] { return ContactsPane(); };
    commandLinks.smsPane = [this] { return SmsPane(); };
    commandLinks.directCallPane = [this] { return DirectCallPane(); };
    // Only the sign counts, not the size: a step of 1 or 5 moves one view forward, while -1 and
    // also 0 move one view back.
    commandLinks.selectNeighbourView = [this](int step) {
        step > 0 ? SelectNextViewTab() : SelectPreviousViewTab();
    };
    commandLinks.startUpdateCheck = [this] { m_updates->StartUpdateCheck(); };
    commandLinks.reportApiAudioDevices = [this] { m_apiArea->ReportAudioDevices(); };
    commandLinks.notifyApiDialText = [this](const CString& text) { m_apiArea->NotifyDialText(text); };
    commandLinks.infoTextWritten = [this] { m_follow->Wake(); };
    commandLinks.muteApiOutput = [this] { m_apiArea->MuteOutput(); };
    commandLinks.notifyApiAudioDevice = [this](const char* input, const char* output, bool speakerphone) {
        m_apiArea->NotifyAudioDevice(input, output, speakerphone);
    };
    commandLinks.changeMixer = [this](const CString& output) { m_messages->Volume().ChangeMixer(output); };
    commandLinks.closeTonePlayers = [this] { m_callSounds->CloseTonePlayers(); };
    commandLinks.closeRingPlayer = [this] { m_callSounds->CloseRingPlayer(); };
    commandLinks.restartRingBack = [this] { m_callSounds->RestartRingBack(); };
    // Much like the account area's link of the same name, but it goes by the text alone: the
    // password counts as kept when deciphering gives something that is not empty, and DecipherTo's
    // own result is not looked at. Here too the plain text is overwritten before the string is
    // emptied.
    commandLinks.keepPassword = [this](const CString& password) {
        EncipherPasswordForStorage(password);
        CString stored;
        m_password.DecipherTo(stored);
        const bool kept = !stored.IsEmpty();
        SecureZeroMemory(stored.GetBuffer(), stored.GetLength());
        stored.ReleaseBuffer(0);
        return kept;
    };
    // Uses the password in storage, so after a change keepPassword has to come first. The plain
    // copy lives only for this call: it is wiped after RequestLogon, which needs the text, and
    // ReleaseBuffer(0) then leaves the string with length zero.
    commandLinks.logonAgain = [this] {
        CString password;
        m_password.DecipherTo(password);
        m_logonArea->RequestLogon(m_settings.userName, password);
        SecureZeroMemory(password.GetBuffer(), password.GetLength());
        password.ReleaseBuffer(0);
    };
    commandLinks.logoff = [this](int32_t reason, const char* text) {
        m_logonArea->RequestLogoff(reason, text);
    };
    commandLinks.loadSettings = [this] { LoadSettings(); };
    commandLinks.editProfile = [this] { m_profileEditor->Edit(); };
    // The one ownProfile link that gives a reference open to change: what the commands area writes
    // goes straight into m_ownProfile. This link does not call ShareOwnProfile, so a change made
    // through it is not passed on to the other holders by itself.
    commandLinks.ownProfile = [this]() -> CContactRecord& { return m_ownProfile; };
    commandLinks.refreshDirectCallBanner = [this](bool loggedOn) {
        m_panesArea->RefreshDirectCallBanner(loggedOn);
    };
    commandLinks.updateTitle = [this] { m_logonArea->UpdateTitle(); };
    commandLinks.applyMostUsed = [this](bool show, int maxItems) {
        m_imports->ApplyMostUsedSettings(show, maxItems);
    };
    // Fills three values by reference in the order path, source, internal skin. setSkinChoice
    // takes them in the same order, so a choice can be read, held and put back unchanged.
    commandLinks.skinChoice = [this](CString& path, int& source, int& internalSkin) {
        path = m_skinSource;
        source = m_skinSourceType;
        internalSkin = m_internalSkin;
    };
    commandLinks.setSkinChoice = [this](const CString& path, int source, int internalSkin) {
        SetSkinChoice(path, source, internalSkin);
    };
    commandLinks.applySkin = [this](bool keepPlacement, bool reload) { ApplySkin(keepPlacement, reload); };
    commandLinks.socketEngine = [this] { return SocketEngine(); };
    m_commands = std::make_unique<CCommandsArea>(site, *m_commandsKernel, std::move(commandLinks));
    // A key's tone goes to the panes area here, whereas the panes area's own keySound link below
    // leads to the call sounds. Pointing keySound back at the panes area could make the two call
    // each other without end.
    m_commands->Hooks().playKeyTone = [this](char key) { m_panesArea->PlayKeyTone(key); };
    m_panesKernel = MakeKernelPanesLinks(*this);
    CPanesArea::TLinks panesLinks;
    panesLinks.showMostUsed = [this] { m_imports->ShowMostUsed(); };
    panesLinks.contactsListed = [this](const std::vector<CPanesArea::TContactKey>& listed) {
        m_apiArea->NotifyListedContacts(listed);
    };
    panesLinks.keySound = [this](char key) { m_callSounds->PlayKeyTone(key); };
    m_panesArea = std::make_unique<CPanesArea>(site, *m_panesKernel, std::move(panesLinks));
    // Makes the pane objects once the area has its links. The steps after this one do not need the
    // panes' windows, and the links that do need them test for the handle.
    m_panesArea->CreatePaneObjects();
    m_exitKernel = MakeKernelExitLinks();
    CExitArea::TLinks exitLinks;
    exitLinks.activeCallCount = [this] { return m_calls->ListedCallCount(); };
    exitLinks.hideSkinControls = [this] { HideSkinControls(); };
    // Selecting view 0 is how the panes are hidden; it goes through SelectViewTab like a real
    // change of tab, so the current view is left by the usual way.
    exitLinks.hidePanes = [this] { SelectViewTab(0); };
    exitLinks.stopWanTest = [this] { m_wanTest->StopThread(); };
    exitLinks.logoff = [this](int32_t reason, const char* text) { m_logonArea->RequestLogoff(reason, text); };
    // a connection still closing (a bandwidth test's) gets a moment; the exit's watchdog bounds the rest
    exitLinks.shutdownSocketEngine = [this] { m_socketEngine->Shutdown(kSocketEngineDrainMs); };
    exitLinks.saveWindowPlace = [this] { SaveMainWindowPosition(); };
    exitLinks.removeTrayIcon = [this] { m_tray->RemoveTrayIcon(); };
    exitLinks.destroyPanes = [this] { m_panesArea->DestroyPaneWindows(); };
    // Has to come before the imports area, whose constructor is given m_exit->Dastrel() and so
    // dereferences m_exit at once.
    m_exit = std::make_unique<CExitArea>(site, *m_exitKernel, std::move(exitLinks));
    m_importsKernel = MakeKernelImportsLinks();
    CImportsArea::TLinks importLinks;
    importLinks.ownProfile = [this] { return m_ownProfile; };
    importLinks.startCall = [this](const TCallRequest& request) { m_calls->StartCall(request); };
    importLinks.showProfileCard = [this](const CContactRecord* contact, bool offerAdd) {
        m_contacts->ShowProfileCard(contact, offerAdd);
    };
    importLinks.profileCardVisible = [this] { return m_contacts->ProfileCardVisible(); };
    importLinks.endProfileCard = [this] { m_contacts->EndProfileCard(); };
    importLinks.contactDialogLinks = [this] { return m_contacts->DialogLinks(); };
    importLinks.webConfig = [this] { return m_contacts->WebConfig(); };
    importLinks.msnImportMode = [this] { return ContactsWebConfig().msnImportMode; };
    importLinks.apiEnabled = [this] { return m_apiArea->Enabled(); };
    importLinks.loggedOn = [this] { return SystemLoggedOn(); };
    importLinks.contactsPane = [this] { return ContactsPane(); };
    importLinks.startPane = [this] { return StartPane(); };
    // Gives a null pointer when there are no pane hosts, so the caller must test it before use.
    // The address is that of the hosts' own store, not a copy, and is good only as long as the
    // hosts are.
    importLinks.mostUsedStore = [this] { return PaneHosts() ? &PaneHosts()->MostUsed() : nullptr; };
    // Without pane hosts the country is 0, the value the caller has to take as not known.
    importLinks.ownCountry = [this] { return PaneHosts() ? PaneHosts()->OwnCountry() : 0; };
    importLinks.contactsChanged = [this] { m_panesArea->NamesFollowContacts(); };
    // the contacts library's loader is the exit area's: the exit unloads it
    m_imports =
        std::make_unique<CImportsArea>(site, *m_importsKernel, m_exit->Dastrel(), std::move(importLinks));
    m_logonKernel = MakeKernelLogonLinks();
    CLogonArea::TLinks logonLinks;
    logonLinks.storedPassword = [this](CString& password) { return m_password.DecipherTo(password); };
    logonLinks.keepPassword = [this](const CString& password) { EncipherPasswordForStorage(password); };
    logonLinks.clearPassword = [this] { ClearStoredPassword(); };
    logonLinks.confirmLogoff = [this] { return m_commands->ConfirmLogoff(); };
    // The new state is built from the present one, so what WithLogon does not replace carries
    // over. The log-on area touches no icon, text or button itself: those follow from the
    // listeners set in ListenToPresence.
    logonLinks.setLogon = [this](ELogon logon, UINT offText) {
        m_presence.Set(WithLogon(m_presence.State(), logon, offText));
    };
    logonLinks.setOwnStatus = [this](int status) { SetOwnStatus(status); };
    logonLinks.selectViewTab = [this](int tab) { SelectViewTab(tab); };
    logonLinks.statusBarText = [this](const char* text) { m_tray->SetStatusBarText(text); };
    logonLinks.takeOwnProfile = [this](const CVoipSignalingMessageV2& message, bool logon) {
        TakeOwnProfile(message, logon);
    };
    logonLinks.ownProfile = [this]() -> const CContactRecord& { return m_ownProfile; };
    // The profile is emptied first and then shared, so that the empty record is what reaches the
    // others. Sharing first would pass the old user's details on once more.
    logonLinks.resetOwnProfile = [this] {
        // the panes' and the outside programs' copies go with it
        m_ownProfile.Reset();
        ShareOwnProfile();
    };
    logonLinks.countUsage = [this](unsigned counter) { CountUsage(counter); };
    logonLinks.resumeTellAFriend = [this] { m_imports->ResumeTellAFriend(); };
    // Reads the web configuration directly, while the messages area and the profile editor ask
    // AllowsCustomCallerId, which goes through the account area's hook. The two can differ while
    // that hook is not set.
    logonLinks.allowCustomCallerId = [this] { return ContactsWebConfig().allowCustomCallerId; };
    logonLinks.startVersionCheck = [this](const CString& userName) {
        m_updates->StartVersionCheck(userName);
    };
    logonLinks.webConfig = [this] { return ContactsWebConfig(); };
    logonLinks.editProfile = [this] { m_profileEditor->Edit(); };
    logonLinks.raiseFreeTrial = [this] { m_account->RestoreSmsLimit(); };
    logonLinks.refillOwnNumbers = [this] { RefillOwnNumbers(); };
    m_callsKernel = MakeKernelCallsLinks(*this);
    CCallsArea::TLinks callLinks;
    callLinks.activeCallsPane = [this] { return ActiveCallsPane(); };
    callLinks.historyPane = [this] { return HistoryPane(); };
    callLinks.contactsPane = [this] { return ContactsPane(); };
    callLinks.directCallPane = [this] { return DirectCallPane(); };
    callLinks.startPane = [this] { return StartPane(); };
    callLinks.paneHosts = [this] { return PaneHosts(); };
    callLinks.currentViewTab = [this] { return m_currentViewTab; };
    callLinks.selectViewTab = [this](int tab) { SelectViewTab(tab); };
    // One link serves both directions: true shows the tab for active calls and false hides it.
    callLinks.activeCallsTab = [this](bool shown) {
        if (shown)
            ShowActiveCallsTab();
        else
            HideActiveCallsTab();
    };
    callLinks.ownProfile = [this]() -> const CContactRecord& { return m_ownProfile; };
    callLinks.ownStatus = [this] { return OwnStatus(); };
    callLinks.loggedOn = [this] { return LoggedOn(); };
    callLinks.infoText = [this] { return m_commands->GetInfoComboText(); };
    // The time comes from the commands area's hook and not from the system directly, so a clock
    // put into that hook, as a test may do, is the one the calls area sees too. It can then be
    // compared with lastCallButtonTick, which comes from the same area.
    callLinks.tickCount = [this] { return m_commands->Hooks().tickCount(); };
    callLinks.lastCallButtonTick = [this] { return m_commands->LastCallButtonTick(); };
    // Any id other than the off-hook and direct-call buttons ends in OnHangUpButton. A new button
    // sent through this link needs a branch of its own, or pressing it would hang up.
    callLinks.callButton = [this](UINT id) {
        if (id == IDC_MAIN_OFFHOOK)
            m_commands->OnCallButton();
        else if (id == IDC_MAIN_DIRECTCALL)
            m_commands->OnDirectCallButton();
        else
            m_commands->OnHangUpButton();
    };
    callLinks.clickToCallNumber = [this] { return m_panesArea->ClickToCallNumber(); };
    callLinks.receivedContactsFree = [this] { return m_imports->ReceivedContactsDialogFree(); };
    callLinks.showReceivedContacts = [this](int slot, const CVoipSignalingMessageV2& message) {
        m_imports->ShowReceivedContacts(slot, message);
    };
    callLinks.webConfig = [this] { return ContactsWebConfig(); };
    callLinks.countCall = [this](const CString& name, const CString& number) {
        m_imports->CountCall(name, number);
    };
    callLinks.countUsage = [this](unsigned counter) { CountUsage(counter); };
    callLinks.mostUsedLogon = [this](bool loggedOn) {
        if (loggedOn)
            m_imports->MostUsedLoggedOn();
        else
            m_imports->MostUsedLoggedOff();
    };
    callLinks.refreshContactsPane = [this](bool clear) { m_panesArea->RefreshContactsPane(clear); };
    // The reference type matters here: a copy of the pacer would keep its own state, and what the
    // calls area did with it would not reach the one the panes area uses.
    callLinks.contactsRefresh = [this]() -> CRefreshPacer& { return m_panesArea->ContactsRefresh(); };
    callLinks.contactPresence = [this](const TStatusChange& change) {
        m_logonArea->OnContactPresence(change);
    };
    // The calls area takes nine other areas by reference instead of by link, so all of them must
    // exist by this line, or a null pointer is dereferenced. An area added to TAreas must be made
    // above here, and the order within the braces must match the struct.
    m_calls = std::make_unique<CCallsArea>(site, *m_callsKernel,
                                           CCallsArea::TAreas{*m_callSounds, *m_notices, *m_callTimers,
                                                              *m_wanTest, *m_tray, *m_account, *m_contacts,
                                                              *m_messages, *m_pictures},
                                           std::move(callLinks));
    m_logonArea = std::make_unique<CLogonArea>(site, *m_logonKernel, std::move(logonLinks));
    // the engine runs without a call-back of its own: each connection brings one
    m_logonArea->SetSocketEngineStarter([this](int& result, int& systemError) {
        return m_socketEngine->Init(nullptr, nullptr, &result, &systemError);
    });
    // the windows a change of language reaches before the window's own children, in this order
    CLanguagesArea& languages = m_commands->Languages();
    // Set here at the end because AddFollower is called on the languages held by m_commands, which
    // must exist; the followers themselves look their areas up when the language changes. A
    // follower put in at another place changes the order in which windows are translated.
    languages.AddFollower([this] { m_contacts->ApplyLanguage(); });
    languages.AddFollower([this] { m_imports->ApplyLanguage(); });
    languages.AddFollower([this] { m_system->RetranslateEditor(); });
    languages.AddFollower([this] { m_panesArea->ApplyLanguage(SystemLoggedOn()); });
    // Asks for the account page again for the user name held at that moment. With no start pane,
    // or a pane without a window, there is no page to renew and nothing happens.
    languages.Hooks().reloadAccountPage = [this] {
        if (StartPane() && StartPane()->m_hWnd)
            StartPane()->ShowAccountPage(m_settings.userName, CString(), 0);
    };
}

// Tells whether the user may set a caller id of their own, and allows it when nobody has said
// otherwise.
bool CTalvaneDlg::AllowsCustomCallerId()
{
    const CAccountArea::TEchoCallHooks& calls = m_account->EchoCallHooks();
    // With no hook set the answer is true; with one set the answer is the hook's. So before
    // AttachWebConfig has given a configuration the result is true, and afterwards a configuration
    // that returns false turns it off. The test must come first, since calling an empty
    // std::function throws.
    return !calls.allowCustomCallerId || calls.allowCustomCallerId();
}

// Registers three listeners, for the tray icon, for the texts and for the log-on controls. All
// three take what they show from DisplayOf(state), so a new state needs its look set there and not
// in three places. A change that comes while there is no window is skipped and not remembered by
// the listeners, so the look has to be set again once the window exists.
void CTalvaneDlg::ListenToPresence()
{
    // each listener waits for the window: its timers and controls need it
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        const TPresenceDisplay shown = DisplayOf(state);
        m_tray->SetBlink(shown.blink);
        m_tray->ShowStatus(shown.icon);
    });
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        const TPresenceDisplay shown = DisplayOf(state);
        // A text id of 0 means no text, which clears the status bar instead of leaving the former
        // state's words there.
        CString text = shown.text ? LoadTranslatedText(shown.text) : CString();
        // For a state shown by its presence name, that name replaces the text chosen above. The
        // icon serves as the key for the look-up; if no look is found for it, the text from the
        // line above stays.
        if (const TPresenceLook* look = shown.presenceName ? FindPresenceLook(shown.icon) : nullptr)
            text = ContactsPaneText(look->nameId);
        m_tray->SetStatusBarText(text);
        // A banner id of 0 falls back on two lines, the not-logged-on text and below it the
        // invitation to click. Any other id is loaded alone, so a banner that should invite a
        // click must contain the words itself.
        SetOfflineText(shown.banner ? LoadTranslatedText(shown.banner)
                                    : LoadTranslatedText(IDS_NOT_LOGGED_ON) + "\r\n" +
                                          LoadTranslatedText(IDS_CLICK_TO_LOGON));
    });
    // Kept apart from the two above because it shows or hides the controls themselves. It runs at
    // every change, so ShowSkinControls and HideSkinControls may be called several times in a row
    // for the same answer.
    m_presence.Listen([this](const TPresenceState& state) {
        if (!m_hWnd)
            return;
        if (DisplayOf(state).logonControls)
            ShowSkinControls();
        else
            HideSkinControls();
    });
}

// Gives the areas their web configuration. The contacts area is told in every case, null included;
// the three hooks are set only for a real configuration, and a null leaves them as they were. The
// hooks hold the plain pointer and own nothing, so the configuration must live as long as they may
// be called. Needs MakeAreas to have run.
void CTalvaneDlg::AttachWebConfig(CWebConfig* config)
{
    m_contacts->AttachWebConfig(config);
    if (!config)
        return;
    // The flag is looked up at each call, so a configuration that is loaded again under the same
    // pointer takes effect without attaching it anew. The two hooks below work in the same way.
    m_pictures->Hooks().picturesEnabled = [config] { return config->GetFlag("DISPLAYPICTURES"); };
    // This is the hook AllowsCustomCallerId tests for; setting it ends the default answer of true.
    m_account->EchoCallHooks().allowCustomCallerId = [config] { return config->AllowCustomCallerId(); };
    m_account->Hooks().lowBalanceCents = [config] { return config->GetLowBalanceMessageCents(); };
}
