// The main window's side of the outside-application API: the seven call-backs
// the server calls on its own thread, and the call requests it posts back.
#include "mainwnd/ApiArea.h"

#include "app/ShellServices.h"
#include "calls/Call.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "contacts/CountryTables.h"
#include "kernel/IApplicationShell.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/LanguageNames.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/MessagesRules.h"
#include "skin/SkinDialog.h"
#include "skin/SkinShell.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <mutex>

using namespace main_ids;

namespace {

// The number is the area's own address, which Start() gave the server, so the area must live as
// long as the server may call back.
CApiArea& Area(uintptr_t self)
{
    return *reinterpret_cast<CApiArea*>(self);
}

// How long an API call waits for the window's thread. After 5 seconds, work that has not begun is
// given up; work already running is waited for to its end.
constexpr DWORD kWindowThreadWaitMs = 5000;

// One piece of work handed to the window's thread; whoever comes first, the
// window (running it) or the waiting thread (giving up), decides its fate.
struct TWindowWork
{
    // Pending becomes either Running or Abandoned. Both sides leave it by compare-and-exchange, so
    // just one of them succeeds and the other sees that it came second. Done follows Running.
    enum : int
    {
        kPending,
        kRunning,
        kDone,
        kAbandoned
    };
    std::function<void()> work;
    std::atomic<int> state{kPending};
    // Manual reset and not set at first: once set it stays set, so a thread that starts to wait
    // after the work has ended still gets through.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~TWindowWork()
    {
        if (done)
            CloseHandle(done);
    }
};

} // namespace

// The program's records as the API hands them back.
int ApiGetContactStatus(const CContactRecord& record)
{
    return record.m_status;
}

const CContactRecord& ApiGetContactAt(const CContactRecord* records, int index)
{
    return records[index];
}

int ApiGetContactType(const CContactRecord& record)
{
    return record.m_contactType;
}

// The text belongs to the record, so the pointer holds only while the record lives and its name is
// left unchanged.
const char* ApiGetContactUserName(const CContactRecord& record)
{
    return record.m_userName.GetString();
}

// Slot 0 as it stands: when it is empty the result is an empty text, and the later slots are not
// tried.
const char* ApiGetContactFirstNumber(const CContactRecord& record)
{
    return record.m_numbers[0].GetString();
}

// The target is overwritten in either case; false means that the record has no address to call and
// the target is now empty.
bool ApiGetContactCallTarget(const CContactRecord& record, CString& target)
{
    target = record.GetCallAddress();
    return !target.IsEmpty();
}

// Takes the start of the array that GetContacts() made with array new. Null does nothing.
void ApiDeleteContacts(CContactRecord* records)
{
    delete[] records;
}

// Fills the whole record for one contact. A missing display name is replaced by one built from the
// name parts, and a language or country without a name is given as "Unknown".
void ApiGetContactDetails(const CContactRecord& record, TApiContactDetails& details)
{
    details.name =
        !record.m_displayName.IsEmpty() ? record.m_displayName : record.FormatNameByPattern("FMLC");
    details.birthYear = record.m_birthDate.year;
    details.birthMonth = record.m_birthDate.month;
    details.birthDay = record.m_birthDate.day;
    details.sex = record.m_sex;
    details.language = LanguageNameFromCode(record.m_language, "Unknown");
    details.country = GetCountryName(record.m_country, "Unknown");
    details.province = record.m_province;
    details.city = record.m_city;
    details.homepage = record.m_homePage;
    CString* phones[3] = {&details.phoneHome, &details.phoneOffice, &details.phoneMobile};
    // Emptied first, because the loop below takes an empty text as "no number of this kind yet";
    // numbers left from an earlier contact would block the new ones.
    for (CString* phone : phones)
        phone->Empty();
    for (int slot = 0; slot < CContactRecord::kNumbers; ++slot) {
        const int kind = record.m_numberKinds[slot];
        // Kinds 1, 2 and 3 are home, office and mobile, and the first slot of a kind wins. With
        // the kinds 3, 1, 3 slot 0 becomes the mobile number, slot 1 the home number, and slot 2
        // is passed over. Other kinds are left out.
        if (kind >= 1 && kind <= 3 && phones[kind - 1]->IsEmpty())
            *phones[kind - 1] = record.m_numbers[slot];
    }
}

// --- what the window tells the API's programs ------------------------------------

namespace {

// Held just while the reader is exchanged or copied, not while it runs.
std::mutex g_historyMutex;
ApiHistoryReader g_historyReader;

} // namespace

// Replaces the reader for the whole process. An empty function takes it away, and
// HistoryCallback() then asks the area's kernel again.
void SetApiHistoryReader(ApiHistoryReader reader)
{
    std::lock_guard<std::mutex> guard(g_historyMutex);
    g_historyReader = std::move(reader);
}

TApiHistoryCall ApiHistoryCallOf(const TCallFields& call, int64_t now)
{
    TApiHistoryCall entry;
    // For a telephone call the number counts, even when a name is known; other calls give the name
    // and fall back on the number. A telephone call with the name "Anna" and the number "00123" is
    // listed as "00123", a call of another type as "Anna".
    if (IsPstnCallType(call.m_nCallType) && !call.m_strNumber.IsEmpty())
        entry.otherParty = call.m_strNumber;
    else
        entry.otherParty = !call.m_strName.IsEmpty() ? call.m_strName : call.m_strNumber;
    entry.callType = call.m_nCallType;
    // The call is described as one in its final state, and a call without a duration text gets an
    // empty one.
    if (!GetCallDurationText(call, int32_t(CallState::Final), 0, entry.duration))
        entry.duration.Empty();
    entry.endCause = GetCallEndReasonText(call, CString());
    entry.startTime = GetCallTimeText(call.m_startTime, false, now);
    return entry;
}

CApiArea::CApiArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
    // The handle is read when a key is posted, not here, so the window need not exist yet when the
    // area is built. Posting also leaves the API's thread free at once.
    m_dialKeyPoster = [this](WPARAM key) { ::PostMessageA(WindowHandle(), kDialKeyMessage, key, 0); };
}

CApiArea::~CApiArea() = default;

HWND CApiArea::WindowHandle()
{
    return m_site.Window().m_hWnd;
}

// The link comes first and the program's own kernel stands in when no link was given. It is asked
// for at each use, so nothing here keeps a reference between calls.
IMessagesKernel& CApiArea::MessagesKernel()
{
    return m_links.messagesKernel ? m_links.messagesKernel() : ProgramMessagesKernel();
}

// The gate for what the window tells the programs: null before a successful Start() and again
// after Stop(), which makes the notices do nothing.
CVoipApi* CApiArea::Running()
{
    return m_enabled ? m_server.get() : nullptr;
}

void CApiArea::NotifyContact(const CContactRecord& contact, bool removed)
{
    if (CVoipApi* api = Running())
        api->NotifyContactStatus(contact.m_userName, contact.m_contactType, contact.m_status, removed);
}

// The first payload that is present decides. An added contact comes only as a name and is put
// aside until the list shows it; a status or contact change is told at once, and an event that
// carries just a contact record is told as a removal.
void CApiArea::OnKernelEvent(const CKernelEventPayload& event)
{
    if (const CString* added = event.Code() == KernelEvent::ContactAdded ? event.Text() : nullptr)
        NoteAddedContact(*added);
    else if (const CKernel::TStatusChange* change = event.StatusChange())
        NotifyContactStatus(change->userName, change->contactType, change->newStatus);
    else if (const CKernel::TContactChange* renamed = event.ContactChange())
        NotifyContact(renamed->contact, false);
    else if (const CContactRecord* removed = event.Contact())
        NotifyContact(*removed, true);
}

void CApiArea::NotifyContactStatus(const CString& userName, int type, int status)
{
    if (CVoipApi* api = Running())
        api->NotifyContactStatus(userName, type, status, false);
}

// The remote hold goes out as property 10 with an empty value; the other notices go out as call
// information under their enum value, so these values must not be renumbered.
void CApiArea::OnCallNotice(int callId, CallNotice notice)
{
    CVoipApi* api = Running();
    if (!api)
        return;
    // the programs know the call notices by their numbers
    if (notice == CallNotice::RemoteHold)
        api->NotifyCallProperty(callId, 10, "");
    else
        api->NotifyCallInfo(callId, int(notice));
}

void CApiArea::NotifySmsState(int state)
{
    if (CVoipApi* api = Running())
        api->NotifySmsResponse(state);
}

void CApiArea::NotifyDialText(const CString& text)
{
    if (CVoipApi* api = Running())
        api->NotifyDialText(text);
}

void CApiArea::NotifyGroup(const CString& group)
{
    if (CVoipApi* api = Running())
        api->NotifyGroup(group);
}

void CApiArea::NotifyUserStatus(int status)
{
    if (CVoipApi* api = Running())
        api->NotifyUserStatus(status);
}

void CApiArea::MuteOutput()
{
    if (CVoipApi* api = Running())
        api->MuteOutput();
}

void CApiArea::NotifyAudioDevice(const char* input, const char* output, bool speakerphone)
{
    if (CVoipApi* api = Running())
        api->NotifyAudioDevice(input, output, speakerphone);
}

// Keeps the name until NotifyListedContacts() can look up the contact's type and status. A name
// noted twice is told once, and nothing is collected while the API is not running.
void CApiArea::NoteAddedContact(const CString& userName)
{
    if (!Running() || userName.IsEmpty())
        return;
    for (const CString& noted : m_addedContacts)
        if (noted == userName)
            return;
    m_addedContacts.push_back(userName);
}

void CApiArea::NotifyListedContacts(const std::vector<std::pair<CString, int>>& listed)
{
    std::vector<CString> names;
    // The queue is emptied even when the API is not running, so old names are not told after a
    // later start. A name that the list does not hold is dropped here too.
    names.swap(m_addedContacts);
    CVoipApi* api = Running();
    if (!api)
        return;
    // Every listed entry of the name is told, not just the first. If "bob" is listed with type 1
    // and with type 2, the programs hear of type 2 first and then of type 1. An entry the kernel
    // cannot find is skipped.
    for (const CString& name : names) {
        // a phone contact of that name first, then the user, then any other kind
        for (const int pass : {2, 1, 0}) {
            for (const auto& [key, type] : listed) {
                const bool thisPass = pass == 0 ? (type != 1 && type != 2) : type == pass;
                CContactRecord contact;
                if (thisPass && key == name && m_kernel.FindContact(key, type, contact))
                    api->NotifyContactStatus(contact.m_userName, contact.m_contactType, contact.m_status,
                                             false);
            }
        }
    }
}

bool CApiArea::Start()
{
    if (m_server)
        return true;
    m_executor = std::make_unique<CApiCommandExecutor>();
    m_server = std::make_unique<CVoipApi>();
    // The server gets a bare pointer, so the executor has to stay in place as long as the server
    // uses it.
    m_server->SetExecutor(m_executor.get());
    ISkinShell* shell = GetSkinShell();
    const bool alternativeNames = shell && shell->HasCommandLineOption("skypeapi");
    if (!m_server->Start(alternativeNames, &TraceCallback, &ContactsCallback, &HistoryCallback,
                         &DeviceCallback, &StartCallCallback, &CallRequestCallback, &UiCallback,
                         reinterpret_cast<uintptr_t>(this), WindowHandle())) {
        // The server goes first, as it still points to the executor.
        m_server.reset();
        m_executor.reset();
        return false;
    }
    // Set before the report below, which sends nothing while the flag is off.
    m_enabled = true;
    ReportAudioDevices();
    return true;
}

void CApiArea::ReportAudioDevices()
{
    if (!m_server || !m_enabled)
        return;
    const CMainSettings& settings = m_site.Settings();
    if (m_links.speakerphoneOn && m_links.speakerphoneOn())
        m_server->NotifyAudioDevice(settings.inputSpeakerphone, settings.outputSpeakerphone, true);
    else
        m_server->NotifyAudioDevice(settings.input, settings.output, false);
}

void CApiArea::Stop()
{
    // The flag goes down before the server stops, so a notice raised during the stop finds no
    // running API.
    m_enabled = false;
    if (m_server)
        m_server->Stop();
}

// --- the call-backs (API window thread) ----------------------------------------

void CApiArea::TraceCallback(uintptr_t self, const char* line)
{
    Area(self).Trace(line);
}

bool CApiArea::ContactsCallback(uintptr_t self, int kind, CContactRecord** records, int* count,
                                const char* name)
{
    return Area(self).GetContacts(kind, records, count, name);
}

// Appends to the caller's list and does not clear it. A reader that was set is used in place of
// the kernel's history.
bool CApiArea::HistoryCallback(uintptr_t self, std::vector<TApiHistoryCall>& calls)
{
    ApiHistoryReader reader;
    {
        // Copied under the lock and run outside it, so a slow reader does not hold up
        // SetApiHistoryReader().
        std::lock_guard<std::mutex> guard(g_historyMutex);
        reader = g_historyReader;
    }
    // One time for the whole list, so that all calls are dated against the same moment.
    const int64_t now = std::time(nullptr);
    for (const TCallFields& call : reader ? reader() : Area(self).m_kernel.HistoryCalls())
        calls.push_back(ApiHistoryCallOf(call, now));
    return true;
}

bool CApiArea::DeviceCallback(uintptr_t self, int selector, CString& name)
{
    return Area(self).AudioDevice(selector, name);
}

bool CApiArea::StartCallCallback(uintptr_t self, bool contact, const char* target, int* callId, int flag,
                                 bool directCall, const char*, int)
{
    return Area(self).StartCall(contact, target, callId, flag, directCall);
}

// Posts the request and returns without waiting; true does not tell that the request was carried
// out. Values asked for come back later through NotifyCallProperty() from OnCallRequest().
bool CApiArea::CallRequestCallback(uintptr_t self, WPARAM callId, ApiCallRequest request)
{
    ::PostMessageA(Area(self).WindowHandle(), kApiCallRequestMessage, callId, LPARAM(request));
    return true;
}

bool CApiArea::UiCallback(uintptr_t self, ApiUiRequest code, const char* argument, CString& reply)
{
    return Area(self).UiCommand(code, argument ? argument : "", reply);
}

void CApiArea::Trace(const char* line)
{
    ISkinShell* shell = GetSkinShell();
    if (!shell || !shell->HasCommandLineOption("voipapitrace"))
        return;
    CString text;
    text.Format("VoipApiDEBUG %s", line);
    shell->Trace(text);
}

// Kind 0 gives the own record, 1 and 2 give the kernel's contacts, filtered by the name when there
// is one. Both results are cleared at the start, so an unknown kind succeeds with a null array and
// a count of 0. The caller owns the array.
bool CApiArea::GetContacts(int kind, CContactRecord** records, int* count, const char* name)
{
    *records = nullptr;
    *count = 0;
    std::vector<CContactRecord> copies;
    switch (kind) {
    case 0: {
        // SetOwnRecord() writes the record on another thread, so it is copied out under the lock.
        CSingleLock lock(&m_lock, TRUE);
        copies.push_back(m_ownRecord);
        break;
    }
    case 1:
    case 2:
        copies = MessagesKernel().Contacts(kind, name ? name : "");
        break;
    default:
        return true;
    }
    // Finding nothing is a failure for kind 1 but a good, empty answer for kind 2.
    if (copies.empty())
        return kind != 1;
    // the API frees the array with array delete, so it is made with array new
    *records = new CContactRecord[copies.size()];
    for (std::size_t i = 0; i < copies.size(); ++i)
        (*records)[i].CopyFrom(copies[i]);
    *count = int(copies.size());
    return true;
}

CString CApiArea::Device(int which)
{
    const CMainSettings& settings = m_site.Settings();
    switch (which) {
    case 0:
        return settings.outputSpeakerphone;
    case 1:
        return settings.inputSpeakerphone;
    case 2:
        return settings.output;
    case 3:
        return settings.input;
    default:
        return CString();
    }
}

// Even selectors read a device and odd ones set it; half the selector picks the device from the
// table. Selector 5 gives 5 / 2 = 2, the normal output, and being odd sets it. A selector outside
// 0 to 7 succeeds and leaves the name as it was.
bool CApiArea::AudioDevice(int selector, CString& name)
{
    if (selector < 0 || selector > 7)
        return true;
    const CString given = name;
    bool changed = false;
    // The settings are touched on the window's thread, so that this thread does not read or change
    // their strings while the window uses them.
    RunOnWindowThread([&] {
        CMainSettings& settings = m_site.Settings();
        CString* devices[4] = {&settings.outputSpeakerphone, &settings.inputSpeakerphone, &settings.output,
                               &settings.input};
        CString& device = *devices[selector / 2];
        if (selector % 2 == 0) {
            name = device;
        } else if (device != given) {
            device = given;
            changed = true;
        }
    });
    // Posted only for a real change, so naming the same device again does not restart the sound.
    // The kernel's switch runs from the message, and the program's answer does not wait for it.
    if (changed)
        ::PostMessageA(WindowHandle(), kApiCallRequestMessage, 0, LPARAM(ApiCallRequest::ChangeDevices));
    return true;
}

// Makes the call on the window's thread and waits for the result. False means that the window did
// not run the work in time or that no call was started; the call's number is written only after a
// start.
bool CApiArea::StartCall(bool contact, const char* target, int* callId, int flag, bool directCall)
{
    const CString number = target ? target : "";
    bool started = false;
    int32_t slot = -1;
    if (!RunOnWindowThread([&] {
            // a target the server found among its contacts is a user; any other text is resolved
            TCallRequest request = contact ? TCallRequest::ToUser(number) : TCallRequest::Typed(number);
            request.phoneToPhone = directCall;
            request.skipSetupCheck = flag != 0;
            // Copied before the hand-over, so the work does not depend on the caller's pointer and
            // a null target becomes an empty text.
            request.quiet = true;
            started = m_links.startCall && m_links.startCall(request, &slot);
        }))
        return false;
    if (started && callId)
        *callId = slot;
    return started;
}

void CApiArea::PostKey(WPARAM key)
{
    if (m_dialKeyPoster)
        m_dialKeyPoster(key);
}

bool CApiArea::UiCommand(ApiUiRequest code, const CString& argument, CString& reply)
{
    // The table follows the order of the requests OpenStart to OpenActive, as the index is the
    // distance from OpenStart. OpenDialPad is two after it and takes entry 2, so a new request
    // needs its entry at the same place.
    static const UINT_PTR kViewTimers[7] = {kTimerViewStart,      kTimerViewContacts, kTimerViewDialPad,
                                            kTimerViewDirectCall, kTimerViewSms,      kTimerViewHistory,
                                            kTimerViewActive};
    // In the order up, down, left, right, yes, no of both the pressed and the released requests;
    // yes is Enter and no is Escape.
    static const WPARAM kKeys[6] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE};
    switch (code) {
    case ApiUiRequest::Focus:
        PostTimer(kTimerFocus);
        return true;
    case ApiUiRequest::Minimize:
        ::PostMessageA(WindowHandle(), kApiActionMessage, 0, 1);
        return true;
    case ApiUiRequest::OpenStart:
    case ApiUiRequest::OpenContacts:
    case ApiUiRequest::OpenDialPad:
    case ApiUiRequest::OpenDirectCall:
    case ApiUiRequest::OpenSms:
    case ApiUiRequest::OpenCallHistory:
    case ApiUiRequest::OpenActive:
        PostTimer(kViewTimers[int(code) - int(ApiUiRequest::OpenStart)]);
        return true;
    case ApiUiRequest::KeyPressed:
    case ApiUiRequest::KeyReleased:
        if (argument.IsEmpty())
            return false;
        // Through unsigned char, because a plain char may be signed: the character 0xE9 would be
        // -23 and arrive as a huge key value instead of 233.
        PostKey(WPARAM(static_cast<unsigned char>(argument[0])));
        return true;
    case ApiUiRequest::PressedUp:
    case ApiUiRequest::PressedDown:
    case ApiUiRequest::PressedLeft:
    case ApiUiRequest::PressedRight:
    case ApiUiRequest::PressedYes:
    case ApiUiRequest::PressedNo:
        PostKey(kKeys[int(code) - int(ApiUiRequest::PressedUp)]);
        return true;
    case ApiUiRequest::ReleasedUp:
    case ApiUiRequest::ReleasedDown:
    case ApiUiRequest::ReleasedLeft:
    case ApiUiRequest::ReleasedRight:
    case ApiUiRequest::ReleasedYes:
    case ApiUiRequest::ReleasedNo:
        PostKey(kKeys[int(code) - int(ApiUiRequest::ReleasedUp)]);
        return true;
    case ApiUiRequest::Delete:
        PostKey(VK_DELETE);
        return true;
    case ApiUiRequest::DeleteAll:
        PostTimer(kTimerClearDialText);
        return true;
    case ApiUiRequest::SetDialText:
        return RunOnWindowThread([&] {
            if (HWND edit = m_links.infoComboEdit ? m_links.infoComboEdit() : nullptr)
                ::SetWindowTextA(edit, argument);
        });
    case ApiUiRequest::GetDialText:
        return RunOnWindowThread([&] {
            if (HWND edit = m_links.infoComboEdit ? m_links.infoComboEdit() : nullptr) {
                char text[512] = {};
                ::GetWindowTextA(edit, text, sizeof text);
                reply = text;
            }
        });
    case ApiUiRequest::SendCallDtmf: {
        CString digits;
        int slot = 0;
        // No key is posted unless the argument splits into digits and a call number and that call
        // is connected; the digits then go out one by one in their order.
        if (!SplitApiDtmf(argument, digits, slot) || !MessagesKernel().IsCallConnected(slot))
            return false;
        for (int i = 0; i < digits.GetLength(); ++i)
            PostKey(WPARAM(static_cast<unsigned char>(digits[i])));
        return true;
    }
    case ApiUiRequest::GetActiveTab:
        return RunOnWindowThread(
            [&] { reply.Format("%u", unsigned(m_links.currentViewTab ? m_links.currentViewTab() : 0)); });
    case ApiUiRequest::SetUserStatus: {
        bool known = false;
        // Two failures are kept apart: the window did not run the work, or it ran and did not know
        // the word. Both answer false, but only the second has set the reply.
        if (!RunOnWindowThread([&] { known = SetStatus(argument, reply); }))
            return false;
        return known;
    }
    case ApiUiRequest::SetDirectCallTo: {
        // OnTimer() reads the target under the same lock. The timer is only posted, so the lock is
        // not held while the window works. A second target within the 100 ms replaces the first,
        // and the window shows the later one.
        CSingleLock lock(&m_lock, TRUE);
        m_directCallTarget = argument;
        reply = m_directCallTarget;
        PostTimer(kTimerDirectCallTarget);
        return true;
    }
    case ApiUiRequest::SetDirectCallFrom: {
        CSingleLock lock(&m_lock, TRUE);
        m_directCallCaller = argument;
        reply = m_directCallCaller;
        PostTimer(kTimerDirectCallCaller);
        return true;
    }
    case ApiUiRequest::SetSmsText: {
        CSingleLock lock(&m_lock, TRUE);
        // Cut to 160 characters, and the reply gives the cut text, so the program sees what will
        // be sent. The text is kept until SendSms uses it.
        m_smsText = argument.Left(160);
        reply = m_smsText;
        return true;
    }
    case ApiUiRequest::GetSmsOriginators: {
        CSingleLock lock(&m_lock, TRUE);
        reply = ApiSmsOriginators(m_ownRecord);
        return true;
    }
    case ApiUiRequest::SetSmsOriginator: {
        const CString stored = MessagesKernel().StoredSmsOriginator();
        CString chosen;
        {
            CSingleLock lock(&m_lock, TRUE);
            // The choice is made from the own record, the wish and the stored originator, so the
            // reply may differ from what was asked for. The chosen one is kept for SendSms and
            // stored.
            chosen = ChooseApiSmsOriginator(m_ownRecord, argument, stored);
            m_smsOriginator = chosen;
        }
        MessagesKernel().StoreSmsOriginator(chosen);
        reply = chosen;
        return true;
    }
    case ApiUiRequest::SendSms: {
        CString originator, text;
        {
            CSingleLock lock(&m_lock, TRUE);
            // Read from the store only while none is known in this run; later messages use the
            // kept one.
            if (m_smsOriginator.IsEmpty())
                m_smsOriginator = MessagesKernel().StoredSmsOriginator();
            originator = m_smsOriginator;
            text = m_smsText;
        }
        // clients separate recipients with ";", the window with the list separator
        char separator[8] = {};
        // When the system gives no separator a comma is used, as an empty one would run the
        // numbers together. With "," the argument "111;222" becomes "111,222".
        if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, separator, sizeof separator) || !separator[0])
            separator[0] = ',';
        CString recipients = argument;
        recipients.Replace(";", separator);
        bool sent = false;
        if (!RunOnWindowThread(
                [&] { sent = m_links.sendSms && m_links.sendSms(recipients, "", originator, text); }))
            return false;
        reply = argument;
        // a request that sent nothing is answered as the failure it is
        return sent;
    }
    default:
        return false;
    }
}

// Runs on the window's thread, as it sets the window's timers. Status 0 is an unknown word and
// changes nothing; the reply is then what the word's lookup left in it.
bool CApiArea::SetStatus(const CString& word, CString& reply)
{
    const int status = ApiStatusFromWord(word, reply);
    IMessagesKernel& kernel = MessagesKernel();
    CSkinDialog& window = m_site.Window();
    switch (status) {
    case 0:
        return false;
    // Status 2 is a log-off and not a presence request. The timer of the automatic away goes too,
    // since there is no presence left for it to change.
    case 2:
        if (m_links.logoff)
            m_links.logoff();
        window.KillTimer(kTimerAutoAway);
        break;
    case 3:
        // Status 3 while logged off means logging on, so no presence is requested then and the
        // away timer is not started here. Logged on, the timer ticks each second.
        if (kernel.IsLoggedOn()) {
            kernel.RequestStatus(3);
            window.SetTimer(kTimerAutoAway, 1000, nullptr);
        } else if (m_links.logon) {
            m_links.logon();
        }
        break;
    default:
        kernel.RequestStatus(status);
        // Any other presence was chosen on purpose, so the automatic away must not change it.
        window.KillTimer(kTimerAutoAway);
        break;
    }
    return true;
}

// SetTimer works only for a window of the calling thread, so the timer's number is posted and the
// window sets the timer itself. The second parameter is 0, because 1 stands for the minimize
// request.
void CApiArea::PostTimer(UINT_PTR timer)
{
    ::PostMessageA(WindowHandle(), kApiActionMessage, timer, 0);
}

// Runs the work on the window's thread and returns when it has ended. False means that it did not
// run and will not run later, so the work may refer to the caller's local variables.
bool CApiArea::RunOnWindowThread(const std::function<void()>& work)
{
    const HWND window = WindowHandle();
    if (!window)
        return false;
    // The window's own thread runs the work directly, without a message.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        work();
        return true;
    }
    auto task = std::make_shared<TWindowWork>();
    task->work = work;
    // The message can carry only a number, so it gets a heap copy of the shared pointer, which
    // RunHandedWork() frees. Each side holds the task, so it lives until the last of them is done.
    auto* handed = new std::shared_ptr<TWindowWork>(task);
    DWORD_PTR answer = 0;
    // An answered message is not enough: if the handler did not run the work, the state is not
    // Done and the caller hears of a failure.
    if (SendMessageTimeoutA(window, kApiRunMessage, 0, LPARAM(handed), SMTO_NORMAL, kWindowThreadWaitMs,
                            &answer))
        return task->state.load() == TWindowWork::kDone;
    int expected = TWindowWork::kPending;
    // If this succeeds, the window finds the work abandoned when the message comes and skips it.
    if (task->state.compare_exchange_strong(expected, TWindowWork::kAbandoned))
        return false;
    // the window took it just now: wait for the end of the work
    WaitForSingleObject(task->done, INFINITE);
    return true;
}

// --- the window's thread ---------------------------------------------------------

void CApiArea::OnCallRequest(WPARAM callId, LPARAM code)
{
    IMessagesKernel& kernel = MessagesKernel();
    const int slot = int(callId);
    // The answer goes out under the code of the request, so a program gets the property it asked
    // for. An API stopped in the meantime drops the answer.
    auto push = [this, slot, code](const CString& value) {
        if (m_enabled && m_server)
            m_server->NotifyCallProperty(slot, int(code), value);
    };
    switch (ApiCallRequest(code)) {
    case ApiCallRequest::Hold:
        kernel.HoldCall(slot, true);
        break;
    case ApiCallRequest::ResumeOrAnswer:
        // One request for two cases: a ringing incoming call is answered, any other is taken off
        // hold.
        if (kernel.IsRingingInbound(slot))
            kernel.AnswerCall(slot);
        else
            kernel.HoldCall(slot, false);
        break;
    case ApiCallRequest::End:
        kernel.EndCall(slot, "End call by voipapi", 1, 8000);
        break;
    case ApiCallRequest::PartnerHandle:
    case ApiCallRequest::PartnerName:
        push(kernel.CallDisplayText(slot));
        break;
    case ApiCallRequest::CallType:
        push(ApiCallTypeWord(kernel.CallType(slot)));
        break;
    case ApiCallRequest::ChangeDevices: {
        const CMainSettings& settings = m_site.Settings();
        // the program's trace: a problem report tells that another program moved the sound
        CString line;
        line.Format("VoipApi: Input=%s Output=%s", settings.input.GetString(), settings.output.GetString());
        GetApplicationShell().Trace(line);
        kernel.ChangeAudioDevices(settings.input, settings.output);
        // the sliders follow the speaker in use, as after the options
        if (m_links.changeMixer)
            m_links.changeMixer(m_links.speakerphoneOn && m_links.speakerphoneOn()
                                    ? settings.outputSpeakerphone
                                    : settings.output);
        break;
    }
    case ApiCallRequest::ListCalls: {
        CString list;
        // Only the first number comes without a separator: the calls 3 and 7 give "3, 7", and no
        // calls give an empty text, which is sent too.
        for (int listed : ListedCalls()) {
            CString id;
            id.Format(list.IsEmpty() ? "%d" : ", %d", listed);
            list += id;
        }
        push(list);
        break;
    }
    case ApiCallRequest::Status: {
        TApiCallFacts facts = kernel.CallFacts(slot);
        const std::vector<int> listed = ListedCalls();
        // Whether the call is listed is the window's knowledge, so it is filled in here over what
        // the kernel gave.
        facts.listed = std::find(listed.begin(), listed.end(), slot) != listed.end();
        push(ApiCallStatusWord(facts));
        break;
    }
    default:
        break;
    }
}

std::vector<int> CApiArea::ListedCalls()
{
    return m_links.listedCalls ? m_links.listedCalls() : std::vector<int>();
}

// The API's thread reads this copy in GetContacts() and UiCommand(), so it is replaced under the
// lock.
void CApiArea::SetOwnRecord(const CContactRecord& own)
{
    CSingleLock lock(&m_lock, TRUE);
    m_ownRecord.CopyFrom(own);
}

void CApiArea::RunHandedWork(LPARAM handed)
{
    // Takes over the heap copy, so it is freed on both ways out, also when the work was abandoned.
    std::unique_ptr<std::shared_ptr<TWindowWork>> owned(
        reinterpret_cast<std::shared_ptr<TWindowWork>*>(handed));
    TWindowWork& task = **owned;
    int expected = TWindowWork::kPending;
    // The waiting thread has given up, and the local variables the work refers to may be gone.
    if (!task.state.compare_exchange_strong(expected, TWindowWork::kRunning))
        return;
    task.work();
    task.state = TWindowWork::kDone;
    SetEvent(task.done);
}

bool CApiArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    // Not claimed as handled, and neither is the destroy message below, so the window's other
    // handling still sees both.
    case WM_INITDIALOG: {
        // before the kernel starts, so that programs find the client early
        ISkinShell* shell = GetSkinShell();
        if (m_autoStart && !(shell && shell->HasCommandLineOption("novoipapi")))
            Start();
        return false;
    }
    case WM_DESTROY:
        Stop();
        return false;
    case kApiCallRequestMessage:
        OnCallRequest(wParam, lParam);
        result = 0;
        return true;
    case kApiActionMessage:
        // Two meanings in one message: a second parameter of 1 minimizes, otherwise the first is
        // the timer to set. The work then starts from OnTimer() about 100 ms later.
        if (lParam == 1) {
            if (m_links.minimizeAndHide)
                m_links.minimizeAndHide();
        } else if (wParam != 0) {
            m_site.Window().SetTimer(wParam, 100, nullptr);
        }
        result = 0;
        return true;
    case kApiRunMessage:
        RunHandedWork(lParam);
        result = 1;
        return true;
    default:
        return false;
    }
}

// A window timer repeats until it is killed, so each case kills its own first; otherwise the view
// would be chosen again every 100 ms.
void CApiArea::OnTimer(UINT_PTR timer)
{
    CSkinDialog& window = m_site.Window();
    auto selectView = [this](int tab) {
        if (m_links.selectViewTab)
            m_links.selectViewTab(tab);
    };
    switch (timer) {
    case kTimerViewStart:
    case kTimerViewContacts:
    case kTimerViewDialPad:
    case kTimerViewDirectCall:
    case kTimerViewSms:
    case kTimerViewHistory:
    case kTimerViewActive: {
        static const std::pair<UINT_PTR, int> kViews[] = {
            {kTimerViewStart, IDC_MAIN_SHOW_START},       {kTimerViewContacts, IDC_MAIN_SHOW_CONTACTS},
            {kTimerViewDialPad, IDC_MAIN_SHOW_DIALPAD},   {kTimerViewDirectCall, IDC_MAIN_SHOW_DIRECTCALL},
            {kTimerViewSms, IDC_MAIN_SHOW_SMS},           {kTimerViewHistory, IDC_MAIN_SHOW_CALLLIST},
            {kTimerViewActive, IDC_MAIN_SHOW_ACTIVECALLS}};
        window.KillTimer(timer);
        for (const auto& view : kViews)
            if (view.first == timer)
                selectView(view.second);
        return;
    }
    case kTimerFocus:
        window.KillTimer(timer);
        // the focus sits on a control of the window, so this nearly always
        // brings it forward and puts the focus in the list
        if (::GetFocus() != window.m_hWnd)
            m_site.BringToFront();
        return;
    case kTimerClearDialText:
        window.KillTimer(timer);
        if (HWND edit = m_links.infoComboEdit ? m_links.infoComboEdit() : nullptr;
            edit && ::GetWindowTextLengthA(edit) > 0)
            ::SetWindowTextA(edit, "");
        return;
    case kTimerDirectCallTarget:
    case kTimerDirectCallCaller: {
        window.KillTimer(timer);
        selectView(IDC_MAIN_SHOW_DIRECTCALL);
        CString number;
        {
            // Only the copy is made under the lock, so the links below run without it and do not
            // block the API's thread.
            CSingleLock lock(&m_lock, TRUE);
            number = timer == kTimerDirectCallTarget ? m_directCallTarget : m_directCallCaller;
        }
        if (timer == kTimerDirectCallTarget && m_links.showDirectCallDestination)
            m_links.showDirectCallDestination(number);
        else if (timer == kTimerDirectCallCaller && m_links.keepDirectCallOrigin)
            m_links.keepDirectCallOrigin(number);
        return;
    }
    default:
        return;
    }
}
