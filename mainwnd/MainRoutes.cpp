/*
 * Maps ids to areas of the main window through two constant tables and searches them by kind and
 * number. Small constexpr builders turn the typed ids into uniform rows, each an inclusive range
 * of numbers within one kind, so equal numbers in different kinds do not disturb each other. The
 * two Find functions scan from the top and return the first row that covers an id.
 * FindRouteClashes compares the rows of both tables pairwise; while it reports nothing, the order
 * of the rows has no effect on a lookup. Nothing here dispatches: callers get the row and act on
 * it.
 */
#include "mainwnd/MainRoutes.h"

#include "calls/CallStates.h"
#include "kernel/KernelEvents.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "p2p/P2PSession.h"
#include "panes/CallPanesRes.h"
// the contacts pane keeps its own id for the same name
#undef IDS_PER_CALL
#include "panes/ContactsPaneRes.h"
#include "panes/HistoryMenu.h"

#include <dbt.h>
#include <mmsystem.h>

using namespace main_ids;

namespace {

using A = EMainArea;
using K = ERouteKind;

// Gives a run of command ids to one owner, both ends included. Numbers in between are covered
// whether or not the row names them: a new id placed between ID_STATUS_ONLINE and
// ID_STATUS_APPEAR_OFFLINE goes to the account area without any edit here, and a row of its own
// for it would then be a clash. When renumbering resource ids, check the rows that use this form.
constexpr TMainRoute Command(UINT first, UINT last, A owner)
{
    // The empty braces zero the follower array, and EMainArea::None is the enumerator with value
    // 0, so the row has no followers. Moving None from the first place in the enum would break
    // this.
    return {K::Command, first, last, owner, {}};
}
constexpr TMainRoute Command(UINT id, A owner)
{
    // A single id is a run whose two ends are equal, so lookups and the clash check need no
    // special case for it.
    return Command(id, id, owner);
}
constexpr TMainRoute Timer(UINT_PTR id, A owner)
{
    // Timer rows name one id each and take no followers. A new timer needs a row here or in
    // kUnanswered, since a range of another kind does not cover it even when the numbers match.
    return {K::Timer, id, id, owner, {}};
}
// Followers are optional and limited to five by the array; a longer list does not compile. Unused
// places stay None and end the list: {A::Api, A::Messages} is stored as those two and three times
// None. The order counts, as followers are told in it before the owner: for WM_DESTROY the calls
// area comes first, then the API, messages and updates, and the dialog's default comes last.
constexpr TMainRoute Message(UINT message, A owner, std::array<A, 5> followers = {})
{
    return {K::Message, message, message, owner, followers};
}
constexpr TMainRoute Registered(ERegisteredMessage message, A owner)
{
    // Registered messages get their numbers from the system at run time, so a constexpr table
    // cannot hold them. The row stores the enumerator instead, for example 1 for SecondStart. A
    // received message number must therefore be translated to its ERegisteredMessage before the
    // lookup; searching with the raw number would not find the intended row.
    return {K::RegisteredMessage, UINT_PTR(message), UINT_PTR(message), owner, {}};
}
constexpr TMainRoute Kernel(KernelEvent code, A owner, std::array<A, 5> followers = {})
{
    // The event code is the id, under a kind of its own. The Message row for kKernelEventMessage
    // does not cover any of these codes, because the kind is compared too. With LoggedOn,
    // contacts, calls, messages and commands hear of it in that order before the account area, the
    // owner, answers.
    return {K::KernelEvent, UINT_PTR(code), UINT_PTR(code), owner, followers};
}
constexpr TMainRoute Call(CallNotice code, A owner, std::array<A, 5> followers = {})
{
    // Works like the kernel rows, with call notice codes as ids. Where the API area is named as a
    // follower, as for Connected, it learns of the notice before the calls area handles it. Code
    // in the calls area can thus not count on running first.
    return {K::CallNotice, UINT_PTR(code), UINT_PTR(code), owner, followers};
}
constexpr TMainRoute Session(int code, A owner)
{
    // Session codes are plain ints, and the cast widens them to the table's unsigned type. A
    // lookup has to convert in the same way: an int of -1 becomes the largest UINT_PTR, and it
    // would match only if the caller's value was sign-extended too.
    return {K::SessionNotice, UINT_PTR(code), UINT_PTR(code), owner, {}};
}
constexpr TMainRoute Pane(UINT first, UINT last, A owner)
{
    // Pane commands are a separate kind from Command, so a context menu id may share its number
    // with a main menu or control id and still reach another area. The caller must pass the kind
    // that fits the source of the command, or it finds the wrong row or none.
    return {K::PaneCommand, first, last, owner, {}};
}
constexpr TMainRoute Pane(UINT id, A owner)
{
    // Three arguments select the range overload above, so this does not call itself.
    return Pane(id, id, owner);
}

// clang-format off
constexpr TMainRoute kRoutes[] = {
    // --- commands of the menus, the tray and the skin's controls
    Command(ID_MAIN_SHOW, A::Window),
    Command(ID_MAIN_ABOUT, A::Window),
    Command(IDC_MAIN_SHOW_START, IDC_MAIN_SHOW_ACTIVECALLS, A::Window),
    Command(IDC_MAIN_CLOSE, A::Window),
    Command(IDC_MAIN_MINIMIZE, A::Window),
    Command(IDC_MAIN_MAXIMIZE, A::Window),
    Command(IDC_MAIN_SIZE, A::Window),
    Command(IDM_FILE_CLOSE, A::Window),

    Command(ID_MAIN_LOGON, A::Account),
    Command(ID_MAIN_LOGOFF, A::Account),
    Command(ID_STATUS_ONLINE, ID_STATUS_APPEAR_OFFLINE, A::Account),
    Command(IDM_FILE_PROFILE, A::Account),
    Command(IDC_MAIN_PROFILE, A::Account),
    Command(IDM_FILE_CHANGE_PASSWORD, A::Account),
    Command(IDM_FILE_LOGON_OTHER, A::Account),
    Command(IDM_FILE_LOGON_NEW, A::Account),
    Command(IDM_HELP_GETTING_STARTED, A::Account),
    Command(ID_MAIN_ACCOUNT_PAGE, A::Account),
    Command(IDM_HELP_VERIFICATION_CODE, A::Account),
    Command(IDC_MAIN_BUY, A::Account),

    Command(ID_MAIN_EXIT, A::System),
    Command(IDM_HELP_HELP, A::System),
    Command(IDM_HELP_FAQ, A::System),
    Command(IDM_HELP_FEEDBACK, A::System),
    Command(IDM_HELP_FORGOT_PASSWORD, A::System),
    Command(IDM_HELP_WHATS_NEW, A::System),
    Command(IDM_TEST_ELEVATION, A::System),
    Command(IDM_TEST_RESTART_ELEVATED, A::System),
    Command(IDM_TOOLS_EDIT_LANGUAGE, A::System),
    Command(IDM_VIEW_DASHBOARD, A::System),
    Command(IDM_TOOLS_CLEAR_HISTORY, A::System),
    Command(IDM_TOOLS_DISPLAY_PICTURE, A::System),
    Command(IDM_VIEW_SORT_STATUS, A::System),
    Command(IDM_VIEW_SORT_ALPHA, A::System),

    Command(IDC_MAIN_OFFHOOK, A::Calls),
    Command(IDC_MAIN_DIRECTCALL, A::Calls),
    Command(IDC_MAIN_ONHOOK, A::Calls),

    Command(ID_TRAY_END_CALL_FIRST, ID_TRAY_END_ALL_CALLS, A::Tray),

    Command(IDM_TOOLS_SEARCH, A::Contacts),
    Command(IDC_MAIN_CHAT, A::Contacts),
    Command(IDC_MAIN_SEARCH, A::Contacts),
    Command(IDM_TOOLS_SEND_CONTACTS, A::Contacts),
    Command(IDC_MAIN_ADDCONTACT, A::Contacts),
    Command(IDM_TOOLS_ADD_CONTACT, A::Contacts),
    Command(IDM_TOOLS_BACKUP, A::Contacts),
    Command(IDM_TOOLS_RESTORE, A::Contacts),
    Command(IDM_TOOLS_IMPORT_MSN, A::Contacts),
    Command(IDM_TOOLS_IMPORT_SKYPE, A::Contacts),
    Command(IDM_TOOLS_IMPORT_OUTLOOK, A::Contacts),
    Command(IDM_VIEW_MOST_USED, A::Contacts),
    Command(IDM_VIEW_OUTLOOK, A::Contacts),

    Command(IDC_MAIN_LIVEUPDATE, A::Updates),
    Command(IDM_HELP_CHECK_UPDATE, A::Updates),
    Command(ID_MAIN_RESTART, A::Updates),

    // the slider's moves come as WM_HSCROLL, which the messages area follows
    Command(IDC_MAIN_VOLUME, A::Messages),

    Command(IDC_MAIN_SPEAKER, A::Commands),
    Command(IDC_MAIN_INFOCOMBO, A::Commands),
    Command(IDM_LANGUAGE_ENGLISH, IDM_LANGUAGE_LAST, A::Commands),
    Command(IDM_LANGUAGE_LOAD, A::Commands),
    Command(ID_MAIN_OPTIONS, A::Commands),
    Command(IDM_TOOLS_OPTIONS, A::Commands),
    Command(IDC_MAIN_OPTIONS, A::Commands),
    Command(IDM_HELP_BANDWIDTH, A::Commands),
    Command(IDM_HELP_AUDIO_WIZARD, A::Commands),
    Command(ID_MAIN_SELECT_SKIN, A::Commands),
    Command(ID_MAIN_REACTIVATE_SKIN, A::Commands),

    // --- timers
    Timer(kTimerTrayClick, A::Tray),
    Timer(kTimerConnectingBlink, A::Tray),
    Timer(kTimerLoggingOffBlink, A::Tray),
    Timer(kTimerTrayRetry, A::Tray),
    Timer(kTimerTrayStatusRetry, A::Tray),
    Timer(kTimerCallBlink, A::Tray),
    Timer(kTimerAutoAway, A::Account),
    Timer(kTimerAccountPage, A::Account),
    Timer(kTimerBalloonAgain, A::Updates),
    Timer(kTimerMsnWait, A::Contacts),
    Timer(kTimerSkypeStop, A::Contacts),
    Timer(kTimerSkypeWait, A::Contacts),
    Timer(kTimerOutlookWait, A::Contacts),
    Timer(kTimerOutlookUnload, A::Contacts),
    Timer(kTimerWebConfigRefresh, A::Contacts),
    Timer(kTimerOnlineContacts, A::Contacts),
    Timer(kTimerMostUsedRefresh, A::Contacts),
    Timer(kTimerViewActive, A::Api),
    Timer(kTimerViewHistory, A::Api),
    Timer(kTimerViewContacts, A::Api),
    Timer(kTimerViewDialPad, A::Api),
    Timer(kTimerViewStart, A::Api),
    Timer(kTimerViewDirectCall, A::Api),
    Timer(kTimerFocus, A::Api),
    Timer(kTimerClearDialText, A::Api),
    Timer(kTimerDirectCallTarget, A::Api),
    Timer(kTimerDirectCallCaller, A::Api),
    Timer(kTimerViewSms, A::Api),
    Timer(kTimerCallButtons, A::Calls),
    Timer(kTimerCallWaiting, A::Calls),
    Timer(kTimerKeepAwake, A::Calls),
    Timer(kTimerCallQuality, A::Calls),
    Timer(kTimerMissedOffline, A::Calls),
    Timer(kTimerContactsRefresh, A::Calls),
    Timer(kTimerHistoryReload, A::Calls),
    Timer(kTimerTonesIdle, A::Calls),
    Timer(kTimerWanTest, A::Calls),
    Timer(kTimerSizeButton, A::Window),
    Timer(kTimerCredits, A::Window),
    Timer(kTimerKeepAlive, A::Window),
    Timer(kTimerPendingSaves, A::Window),
    Timer(kTimerHandOver, A::Commands),
    Timer(kTimerExitLogoff, A::Window),
    Timer(kTimerExitUnload, A::Window),
    Timer(kTimerUsageReport, A::System),

    // --- window messages; None as owner: the dialog's default answers after the followers
    Message(kTrayMessage, A::Tray),
    Message(kBalloonClickMessage, A::Updates),
    Message(kUpdateFoundMessage, A::Updates),
    Message(kVersionCheckMessage, A::Updates),
    Message(kStartLiveUpdateMessage, A::Updates),
    Message(kKernelEventMessage, A::Window),
    Message(kCallEventMessage, A::Window),
    Message(kSessionMessage, A::Calls),
    Message(kClickToCallMessage, A::Calls),
    Message(kTaskbarButtonMessage, A::Calls),
    Message(kWanTestDoneMessage, A::Calls),
    Message(kApiCallRequestMessage, A::Api),
    Message(kApiActionMessage, A::Api),
    Message(kApiRunMessage, A::Api),
    Message(kMsnImportMessage, A::Contacts),
    Message(kSkypeImportMessage, A::Contacts),
    Message(kOutlookImportMessage, A::Contacts),
    Message(kOutlookContactsMessage, A::Contacts),
    Message(kWebConfigChangedMessage, A::Contacts),
    Message(kBackupResultMessage, A::Contacts),
    Message(kPictureDoneMessage, A::Contacts),
    Message(kDialKeyMessage, A::Commands),
    Message(kContactRequestReplyMessage, A::Messages),
    Message(kChargeReplyMessage, A::Messages),
    Message(kContactChangedMessage, A::Messages),
    Message(kVolumeChangedMessage, A::Messages),
    Message(kVolumeBindMessage, A::Messages),
    Message(kVerificationReplyMessage, A::Account),
    Message(kVerificationRequestMessage, A::Account),
    Message(kAccountPageReplyMessage, A::Account),
    Message(kLogonNoticeMessage, A::Account),
    Message(kStartLogonMessage, A::Account),
    Message(WM_QUERYENDSESSION, A::System),
    Message(WM_ENDSESSION, A::System),
    Message(WM_POWER, A::System),
    Message(WM_POWERBROADCAST, A::System),
    Message(WM_SETTINGCHANGE, A::System),
    Message(WM_ACTIVATEAPP, A::System),
    Message(WM_HELP, A::System),
    Message(WM_NOTIFY, A::System),
    Message(WM_DISPLAYCHANGE, A::Updates),
    Message(WM_DEVICECHANGE, A::Commands),
    Message(WM_SYSCOMMAND, A::Commands),
    Message(MM_MIXM_CONTROL_CHANGE, A::Messages),
    Message(WM_INITDIALOG, A::None, {A::Api, A::Messages}),
    Message(WM_INITMENUPOPUP, A::None, {A::Commands, A::System, A::Contacts}),
    Message(WM_HSCROLL, A::None, {A::Messages}),
    Message(WM_VSCROLL, A::None, {A::Messages}),
    Message(WM_DESTROY, A::None, {A::Calls, A::Api, A::Messages, A::Updates}),
    Registered(ERegisteredMessage::TaskbarCreated, A::Tray),
    Registered(ERegisteredMessage::SecondStart, A::Window),
    Registered(ERegisteredMessage::SecondStartPlain, A::Window),
    Registered(ERegisteredMessage::Protocol, A::Commands),
    Registered(ERegisteredMessage::ProtocolV2, A::Commands),
    Registered(ERegisteredMessage::AudioDeviceChange, A::Commands),

    // --- the kernel's events
    Kernel(KernelEvent::Connecting, A::Account, {A::Contacts}),
    Kernel(KernelEvent::LoggedOn, A::Account, {A::Contacts, A::Calls, A::Messages, A::Commands}),
    Kernel(KernelEvent::LoggingOn, A::Account, {A::Contacts}),
    Kernel(KernelEvent::LoggedOff, A::Account, {A::Contacts, A::Calls, A::Commands}),
    Kernel(KernelEvent::LoggingOff, A::Account, {A::Contacts, A::Calls}),
    Kernel(KernelEvent::ContactAdded, A::Contacts, {A::Api, A::Calls, A::Messages}),
    Kernel(KernelEvent::GroupAdded, A::Calls),
    Kernel(KernelEvent::StatusChanged, A::Calls, {A::Api, A::Messages}),
    Kernel(KernelEvent::OwnStatus, A::Account),
    Kernel(KernelEvent::ContactRenamed, A::Calls, {A::Api, A::Messages}),
    Kernel(KernelEvent::GroupChanged, A::Calls),
    Kernel(KernelEvent::DisplayNameChanged, A::Calls, {A::Messages}),
    Kernel(KernelEvent::ContactMoved, A::Calls),
    Kernel(KernelEvent::ContactRemoved, A::Calls, {A::Api}),
    Kernel(KernelEvent::GroupRemoved, A::Calls),
    Kernel(KernelEvent::OwnProfile, A::Account, {A::Calls, A::Messages}),
    Kernel(KernelEvent::LoggedOnElsewhere, A::Account),
    Kernel(KernelEvent::LogonRefused, A::Account, {A::Contacts}),
    Kernel(KernelEvent::Balance, A::Account),
    Kernel(KernelEvent::CallSetup, A::Calls),
    Kernel(KernelEvent::NatOk, A::Account),
    Kernel(KernelEvent::ReconnectScheduled, A::Account),
    Kernel(KernelEvent::SendingLogon, A::Account),
    Kernel(KernelEvent::ServerNotice, A::Account),
    Kernel(KernelEvent::QueuedMessage, A::Messages, {A::Calls}),
    Kernel(KernelEvent::SmsStatus, A::Messages),
    Kernel(KernelEvent::ServerStatistics, A::Account),
    // a text nothing shows: the payload is freed and that is all
    Kernel(KernelEvent::SpareText, A::Window),
    Kernel(KernelEvent::PictureChanged, A::Contacts),
    Kernel(KernelEvent::CallRefused, A::Account),

    // --- what the calls tell their window
    Call(CallNotice::Added, A::Calls),
    Call(CallNotice::LeftList, A::Calls),
    Call(CallNotice::ToHistory, A::Calls),
    Call(CallNotice::HistoryRecord, A::Calls),
    Call(CallNotice::PstnSetUp, A::Calls, {A::Api}),
    Call(CallNotice::Failed, A::Calls, {A::Api}),
    Call(CallNotice::Released, A::Calls),
    Call(CallNotice::Connected, A::Calls, {A::Api}),
    Call(CallNotice::Refresh, A::Calls, {A::Api}),
    Call(CallNotice::Final, A::Calls, {A::Api}),
    Call(CallNotice::LocalRinging, A::Calls, {A::Api}),
    Call(CallNotice::LocalRingingOver, A::Calls, {A::Api}),
    Call(CallNotice::RemoteRinging, A::Calls, {A::Api}),
    Call(CallNotice::RemoteRingingOver, A::Calls, {A::Api}),
    Call(CallNotice::ErrorText, A::Calls),
    Call(CallNotice::LocalHold, A::Calls, {A::Api}),
    Call(CallNotice::AutoAdd, A::Calls),
    Call(CallNotice::FreeTrialCallsUsed, A::Calls),
    Call(CallNotice::RemoteHold, A::Calls, {A::Api}),
    Call(CallNotice::NoCreditForDestination, A::Calls),
    Call(CallNotice::BalanceTooLow, A::Calls),
    Call(CallNotice::FreeTimeLimit, A::Calls),
    Call(CallNotice::TestCallLimit, A::Calls),
    Call(CallNotice::UserNotFound, A::Calls),
    Call(CallNotice::DestinationKnown, A::Calls),
    Call(CallNotice::VoicemailRecorded, A::Calls),
    Call(CallNotice::CreditEndNeverConnected, A::Calls),
    Call(CallNotice::CreditEndWasConnected, A::Calls),
    Call(CallNotice::CreditLow, A::Calls),

    // --- what the P2P sessions tell the window (the calls area routes them)
    Session(CP2PSession::kNoticeOffered, A::Calls),
    Session(CP2PSession::kNoticeRefused, A::Calls),
    // contacts another user sends go to the received-contacts dialog
    Session(CP2PSession::kNoticeContacts, A::Contacts),
    // a chat session's notices are its chat window's
    Session(CP2PSession::kNoticeEnded, A::Messages),
    Session(CP2PSession::kNoticeAccepted, A::Messages),
    Session(CP2PSession::kNoticeConnected, A::Messages),
    Session(CP2PSession::kNoticeNatFailed, A::Messages),
    Session(CP2PSession::kNoticeSlotReleased, A::Messages),
    Session(CP2PSession::kNoticeData, A::Messages),
    Session(CP2PSession::kNoticeChat, A::Messages),
    Session(CP2PSession::kNoticeMessage, A::Messages),

    // --- the panes' context menus: the pane answers through its host, which this area implements
    Pane(ID_CONTACT_CALL, A::Calls),
    Pane(ID_CONTACT_NUMBER_0, ID_CONTACT_NUMBER_9, A::Calls),
    Pane(ID_CONTACT_CALL_COMPUTER, A::Calls),
    Pane(ID_CONTACT_CALL_INCOMING, A::Calls),
    Pane(ID_CONTACT_SMS, A::Messages),
    Pane(ID_CONTACT_CHAT, A::Messages),
    Pane(ID_CONTACT_EMAIL, A::System),
    Pane(ID_CONTACT_WEBPAGE, A::System),
    Pane(ID_CONTACT_RENAME, A::Contacts),
    Pane(ID_CONTACT_HISTORY, A::Contacts),
    Pane(ID_CONTACT_DELETE, A::Contacts),
    Pane(ID_CONTACT_PROFILE, A::Contacts),
    Pane(ID_CONTACT_MODIFY, A::Contacts),
    Pane(ID_CONTACT_ADD, A::Contacts),
    Pane(ID_GROUP_ADD_CONTACT, A::Contacts),
    Pane(ID_CONTACT_SPEEDDIAL, A::Contacts),
    Pane(ID_CONTACT_MOSTUSED_REMOVE, A::Contacts),
    Pane(ID_MOSTUSED_CLEAR, A::Contacts),
    Pane(ID_CONTACT_SEND_CONTACTS, A::Contacts),
    Pane(ID_CONTACT_VCARD, A::Messages),
    Pane(ID_GROUP_CREATE, A::Contacts),
    Pane(ID_GROUP_CREATE_SUB, A::Contacts),
    Pane(ID_GROUP_RENAME, A::Contacts),
    Pane(ID_GROUP_DELETE, A::Contacts),
    Pane(ID_CALL_ANSWER, A::Calls),
    Pane(ID_CALL_END, A::Calls),
    Pane(ID_CALL_HOLD, A::Calls),
    Pane(ID_CALL_ADD_CONFERENCE, A::Calls),
    Pane(ID_CALL_REMOVE_CONFERENCE, A::Calls),
    Pane(ID_DASHBOARD_EXPERT, A::System),
    Pane(ID_DASHBOARD_STANDARD, A::System),
    Pane(kHistoryCmdView, A::Calls),
    Pane(kHistoryCmdCall, A::Calls),
    Pane(kHistoryCmdPlayback, A::Calls),
    Pane(kHistoryCmdDelete, A::Calls),
    Pane(kHistoryCmdAddToContacts, A::Contacts),
    Pane(kHistoryCmdClearHistory, A::System),
    Pane(kHistoryCmdCancelScheduledSms, A::Messages),
};

// Ids listed here are known and deliberately silent. FindMainRoute still returns null for them;
// only FindUnanswered tells them from an id that was forgotten. Rows take part in the clash check
// together with the routes, so giving such an id an owner means removing its row here in the same
// change. Ranges are inclusive, as in kRoutes, and shrinking one may need splitting it. The
// reasons are string literals and stay valid for the whole run.
constexpr TUnanswered kUnanswered[] = {
    // --- commands
    {K::Command, IDC_MAIN_LINK_ADDCREDITS, IDC_MAIN_LINK_ADDCREDITS,
     "the add-credits link opens its own address (the account page, set at start, log-on and log-off); its "
     "click never reaches the window"},
    {K::Command, IDC_MAIN_LINK_TODO, IDC_MAIN_LINK_CHANGES,
     "bound to the skin only: the window gives the to-do and changes links no address"},
    {K::Command, IDC_MAIN_RECORDING, IDC_MAIN_RECORDING,
     "bound to the skin with its tool tip only: the window moves no device with the microphone slider"},
    {K::Command, IDM_HELP_REPORT_PROBLEM, IDM_HELP_REPORT_PROBLEM,
     "not offered in this build: the menu bar drops the item"},
    {K::Command, IDM_HELP_SUPPORT_CHAT, IDM_HELP_SUPPORT_CHAT, "not offered in this build: the menu bar drops the item"},
    {K::Command, IDM_VIEW_TEST_DIALOG, IDM_VIEW_TEST_DIALOG, "a debugging aid the menu bar drops"},
    {K::Command, IDM_VIEW_TRACEFILE, IDM_VIEW_LOGFILE, "debugging aids the menu bar drops"},
    {K::Command, IDM_VIEW_VIDEO, IDM_VIEW_VIDEO, "not offered in this build: the menu bar drops the item"},
    {K::Command, IDM_TEST_TIMER, IDM_TEST_TIMER, "a debugging aid of the test pop-up, which the menu bar drops"},
    {K::Command, IDM_TEST_CRASH, IDM_TEST_CRASH, "a debugging aid of the test pop-up, which the menu bar drops"},
    {K::Command, IDM_TEST_ONE, IDM_TEST_ONE, "a debugging aid of the test pop-up, which the menu bar drops"},
    {K::Command, IDM_TEST_TCPIP, IDM_TEST_TCPIP, "a debugging aid of the test pop-up, which the menu bar drops"},
    {K::Command, IDM_TEST_INCOMING, IDM_TEST_INCOMING, "a debugging aid of the test pop-up, which the menu bar drops"},
    {K::Command, IDM_TEST_CLIENT_STATS, IDM_TEST_CLIENT_STATS,
     "a debugging aid of the test pop-up, which the menu bar drops"},

    // --- timers
    {K::Timer, kTimerVoicemail, kTimerVoicemail,
     "nothing arms it: it would tell of a connected call that holds a voicemail recording, and no call of "
     "this program records one (a recording comes only with a history entry)"},

    // --- the panes' context menus: the host answers with nothing
    {K::PaneCommand, ID_CONTACT_REACH, ID_CONTACT_REACH, "a debugging item the contact menu hides"},
    {K::PaneCommand, ID_GROUP_EDIT, ID_GROUP_EDIT, "the group menu takes the item out before it shows"},
};
// clang-format on

template <class T> bool Covers(const T& entry, ERouteKind kind, UINT_PTR id)
{
    // Serves both row types, which share the names kind, first and last. Both ends belong to the
    // range: a row from 10 to 12 covers 10, 11 and 12 but not 13, and a row with equal ends covers
    // just that id. A row whose last is below its first covers nothing, so the order of the two
    // arguments matters when adding a range.
    return entry.kind == kind && id >= entry.first && id <= entry.last;
}

} // namespace

// Gives a printable name for an area as a string literal, so the caller neither frees it nor
// copies it to keep it.
const char* AreaName(EMainArea area)
{
    // There is no default label, which lets a compiler with switch warnings on point out an area
    // added to the enum but not here.
    switch (area) {
    case EMainArea::None:
        return "none";
    case EMainArea::Window:
        return "window";
    case EMainArea::Calls:
        return "calls";
    case EMainArea::Messages:
        return "messages";
    case EMainArea::Api:
        return "api";
    case EMainArea::Contacts:
        return "contacts";
    case EMainArea::Account:
        return "account";
    case EMainArea::System:
        return "system";
    case EMainArea::Updates:
        return "updates";
    case EMainArea::Tray:
        return "tray";
    case EMainArea::Commands:
        return "commands";
    }
    // Reached only by a value outside the enumerators, such as a number cast to EMainArea: 10 is
    // Commands, while 11 ends here. The result is thus not null for any input.
    return "?";
}

// Works as AreaName does: static text, one case per enumerator, and a fallback for the rest.
const char* RouteKindName(ERouteKind kind)
{
    switch (kind) {
    case ERouteKind::Command:
        return "command";
    case ERouteKind::Timer:
        return "timer";
    case ERouteKind::Message:
        return "message";
    case ERouteKind::RegisteredMessage:
        return "registered message";
    case ERouteKind::KernelEvent:
        return "kernel event";
    case ERouteKind::CallNotice:
        return "call notice";
    case ERouteKind::SessionNotice:
        return "session notice";
    case ERouteKind::PaneCommand:
        return "pane command";
    }
    // The kinds run from 0 to 7, so a cast 8 gives the question mark.
    return "?";
}

std::span<const TMainRoute> MainRoutes()
{
    // The span refers to the table itself and copies nothing. It and pointers into it stay valid
    // as long as the program runs.
    return kRoutes;
}

std::span<const TUnanswered> MainUnanswered()
{
    // Also a view of the static table; passed with MainRoutes() to FindRouteClashes, it checks the
    // program's own configuration.
    return kUnanswered;
}

// The result points into kRoutes and is not owned by the caller. A row found is not yet an area
// that answers: WM_HSCROLL returns a row whose owner is None, so callers have to look at the owner
// before sending anything to it, and at the followers even then.
const TMainRoute* FindMainRoute(ERouteKind kind, UINT_PTR id)
{
    // A linear scan that stops at the first match. If two rows covered an id, the later one would
    // be silently ignored, which is why the clash check matters.
    for (const TMainRoute& route : kRoutes)
        if (Covers(route, kind, id))
            return &route;
    // Null covers two cases, an id listed in kUnanswered and one that stands in neither table.
    // FindUnanswered separates them.
    return nullptr;
}

const TUnanswered* FindUnanswered(ERouteKind kind, UINT_PTR id)
{
    // The same scan over the other table. IDC_MAIN_LINK_TODO, IDC_MAIN_LINK_CHANGES and the
    // numbers between them all lead to one row and share its reason.
    for (const TUnanswered& entry : kUnanswered)
        if (Covers(entry, kind, id))
            return &entry;
    // Null here says only that the id is not listed as silent; it may well have a route.
    return nullptr;
}

// Takes the tables as arguments, so a test can pass small ones with a known clash. An empty result
// means that no id is covered twice, within a table or across the two.
std::vector<TRouteClash> FindRouteClashes(std::span<const TMainRoute> routes,
                                          std::span<const TUnanswered> unanswered)
{
    // The common part of both row types. Owners, followers and reasons play no role, so two rows
    // clash even when they name the same owner.
    struct TSpan
    {
        ERouteKind kind;
        UINT_PTR first, last;
    };
    // Both tables go into one list, which lets a single pair of loops also find an id that is
    // routed and listed as unanswered.
    std::vector<TSpan> spans;
    for (const TMainRoute& route : routes)
        spans.push_back({route.kind, route.first, route.last});
    for (const TUnanswered& entry : unanswered)
        spans.push_back({entry.kind, entry.first, entry.last});
    std::vector<TRouteClash> clashes;
    // Starting j after i compares a pair once and no row with itself; four rows make six
    // comparisons. Two inclusive ranges overlap when each starts no later than the other ends: 10
    // to 20 and 15 to 30 pass, as 10 <= 30 and 15 <= 20. With 10 to 14 the second test fails, 15
    // <= 14. The id reported is the larger start, here 15, the lowest number they share. An
    // overlap of several ids gives one entry, but three rows for the same id give three, one per
    // pair.
    for (size_t i = 0; i < spans.size(); ++i)
        for (size_t j = i + 1; j < spans.size(); ++j)
            if (spans[i].kind == spans[j].kind && spans[i].first <= spans[j].last &&
                spans[j].first <= spans[i].last)
                clashes.push_back({spans[i].kind, std::max(spans[i].first, spans[j].first)});
    // Clashes stand in the order of the pairs, routes before unanswered rows, and not sorted by
    // id.
    return clashes;
}
