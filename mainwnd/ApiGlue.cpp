// The main window's side of the outside-application API: the seven call-backs
// the server calls on its own thread, and the call requests it posts back.
// What touches the window or its state runs on the window's thread: posted
// (views, keys, call requests) or sent and waited for (call starts, SMS, the
// own status, the dial text, the device names).
#include "mainwnd/ApiGlue.h"

#include "calls/Call.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "contacts/CountryTables.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/LanguageNames.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/MessagesRules.h"
#include "mainwnd/TalvaneDlg.h"
#include "skin/SkinShell.h"

#include <windows.h>

#include <ctime>
#include <mutex>

using namespace main_ids;

namespace {

// The number is the window's own address, which StartApi gave the server when it started. The cast
// holds only while that CTalvaneDlg object lives.
CTalvaneDlg& GlueWindow(uintptr_t self)
{
    return *reinterpret_cast<CTalvaneDlg*>(self);
}

// The wait for the window to answer ends after five seconds. Work that the window has already
// begun by then is still waited for to its end.
constexpr DWORD kWindowThreadWaitMs = 5000;

// One piece of work handed to the window's thread; whoever comes first, the
// window (running it) or the waiting thread (giving up), decides its fate.
struct TWindowWork
{
    // The state leaves kPending just once, either for kRunning and then kDone, or for kAbandoned.
    // Both sides take that first step by compare-and-exchange, so work given up is not run later
    // and work begun is not given up.
    enum : int
    {
        kPending,
        kRunning,
        kDone,
        kAbandoned
    };
    // The function is a copy, but the variables it captured by reference stay on the caller's
    // stack. That is why the caller may not return while the state is kRunning.
    std::function<void()> work;
    std::atomic<int> state{kPending};
    // A manual-reset event stays set once it is set, so a thread that starts to wait after the
    // work has ended still gets through.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~TWindowWork()
    {
        // Runs when the last shared owner lets go, so neither thread can close the event while the
        // other still uses it.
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
    // There is no bounds check: the index must lie below the count that came with the array.
    return records[index];
}

int ApiGetContactType(const CContactRecord& record)
{
    return record.m_contactType;
}

const char* ApiGetContactUserName(const CContactRecord& record)
{
    // The pointer leads into the record's own string and holds until that string changes or the
    // record is destroyed.
    return record.m_userName.GetString();
}

const char* ApiGetContactFirstNumber(const CContactRecord& record)
{
    return record.m_numbers[0].GetString();
}

// The target is overwritten in either case; false means that the record gave no address to call
// and the target is now empty.
bool ApiGetContactCallTarget(const CContactRecord& record, CString& target)
{
    target = record.GetCallAddress();
    return !target.IsEmpty();
}

void ApiDeleteContacts(CContactRecord* records)
{
    // Matches the array new in ApiGetContacts. The null pointer that an empty answer leaves behind
    // is allowed here and does nothing.
    delete[] records;
}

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
    // The order follows the number kinds, so kind - 1 picks the field: 1 is home, 2 is office and
    // 3 is mobile.
    CString* phones[3] = {&details.phoneHome, &details.phoneOffice, &details.phoneMobile};
    // The loop below fills only empty fields, so a number left over from an earlier use of details
    // would keep this record's number out.
    for (CString* phone : phones)
        phone->Empty();
    for (int slot = 0; slot < CContactRecord::kNumbers; ++slot) {
        const int kind = record.m_numberKinds[slot];
        // The first filled number of a kind wins. With the kinds 3, 1, 3 in a row, the mobile
        // field takes the first number, the home field the second, and the third is passed over.
        // Kinds outside 1 to 3 are left out.
        if (kind >= 1 && kind <= 3 && phones[kind - 1]->IsEmpty())
            *phones[kind - 1] = record.m_numbers[slot];
    }
}

// --- what the window tells the API's programs ------------------------------------

namespace {

// Gives null while the API is switched off, even if the server object still exists, because
// StopApi clears the flag but keeps the object.
CVoipApi* RunningApi(CTalvaneDlg& window)
{
    return window.ApiEnabled() ? window.Api() : nullptr;
}

// Guards the reader below, since the server's thread may fetch it while another thread replaces
// it.
std::mutex g_historyMutex;
ApiHistoryReader g_historyReader;

// Copies the fields of each call, so the result stays usable after the kernel lock is released.
// Entries of other kinds are passed over.
std::vector<TCallFields> ReadKernelHistory()
{
    std::vector<TCallFields> calls;
    CKernel& kernel = CKernel::GetInstance();
    // the store's objects are valid under the kernel lock
    CSingleLock lock(kernel.GetLockPointer(), TRUE);
    CHistoryStore& store = kernel.GetHistoryStore();
    int32_t id = 0;
    for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id))
        if (store.GetKind(id) == CHistoryStore::kCall)
            if (const auto* call = dynamic_cast<const CHistoryCall*>(store.GetCall(id)))
                calls.push_back(*call);
    return calls;
}

bool HistoryCallback(uintptr_t, std::vector<TApiHistoryCall>& calls)
{
    ApiHistoryReader reader;
    {
        // The reader is copied under the mutex but called outside it. A slow reader then does not
        // hold up SetApiHistoryReader, and a reader that calls that function itself does not lock
        // the mutex twice.
        std::lock_guard<std::mutex> guard(g_historyMutex);
        reader = g_historyReader;
    }
    // One time serves the whole listing, so the start times of its entries are worded against the
    // same moment.
    const int64_t now = std::time(nullptr);
    for (const TCallFields& call : reader ? reader() : ReadKernelHistory())
        calls.push_back(ApiHistoryCallOf(call, now));
    return true;
}

} // namespace

void SetApiHistoryReader(ApiHistoryReader reader)
{
    // A new reader counts from the next listing on; one already under way goes on with the copy it
    // took.
    std::lock_guard<std::mutex> guard(g_historyMutex);
    g_historyReader = std::move(reader);
}

TApiHistoryCall ApiHistoryCallOf(const TCallFields& call, int64_t now)
{
    TApiHistoryCall entry;
    // A PSTN call shows its number even when a name is known, while another call shows the name
    // first. Each falls back on the other field: a PSTN call without a number gives the name, and
    // a call without a name gives the number.
    if (IsPstnCallType(call.m_nCallType) && !call.m_strNumber.IsEmpty())
        entry.otherParty = call.m_strNumber;
    else
        entry.otherParty = !call.m_strName.IsEmpty() ? call.m_strName : call.m_strNumber;
    entry.callType = call.m_nCallType;
    // If no duration text can be made, the field is emptied, so the programs do not get whatever
    // the helper may have left in it.
    if (!GetCallDurationText(call, int32_t(CallState::Final), 0, entry.duration))
        entry.duration.Empty();
    entry.endCause = GetCallEndReasonText(call, CString());
    entry.startTime = GetCallTimeText(call.m_startTime, false, now);
    return entry;
}

void ApiNotifyContact(CTalvaneDlg& window, const CContactRecord& contact, bool removed)
{
    if (CVoipApi* api = RunningApi(window))
        api->NotifyContactStatus(contact.m_userName, contact.m_contactType, contact.m_status, removed);
}

void ApiNotifyKernelEvent(CTalvaneDlg& window, const CKernelEventPayload& event)
{
    // The text is taken as a contact's name only with the ContactAdded code, so another event's
    // text is not mistaken for one. The name is just noted here, and NotifyApiListedContacts tells
    // it later, when the record can be looked up.
    if (const CString* added = event.Code() == KernelEvent::ContactAdded ? event.Text() : nullptr)
        window.NoteApiAddedContact(*added);
    else if (const CKernel::TStatusChange* change = event.StatusChange())
        ApiNotifyContactStatus(window, change->userName, change->contactType, change->newStatus);
    else if (const CKernel::TContactChange* renamed = event.ContactChange())
        ApiNotifyContact(window, renamed->contact, false);
    else if (const CContactRecord* removed = event.Contact())
        ApiNotifyContact(window, *removed, true);
}

void ApiNotifyContactStatus(CTalvaneDlg& window, const CString& userName, int type, int status)
{
    if (CVoipApi* api = RunningApi(window))
        api->NotifyContactStatus(userName, type, status, false);
}

// The other party's hold goes out as call property 10 with an empty value. The other notices go
// out as their enum numbers, so renumbering CallNotice would change what the attached programs
// receive.
void ApiNotifyCallEvent(CTalvaneDlg& window, int callId, CallNotice notice)
{
    CVoipApi* api = RunningApi(window);
    if (!api)
        return;
    // the programs know the call notices by their numbers
    if (notice == CallNotice::RemoteHold)
        api->NotifyCallProperty(callId, 10, "");
    else
        api->NotifyCallInfo(callId, int(notice));
}

void ApiNotifySmsState(CTalvaneDlg& window, int state)
{
    if (CVoipApi* api = RunningApi(window))
        api->NotifySmsResponse(state);
}

void ApiNotifyDialText(CTalvaneDlg& window, const CString& text)
{
    if (CVoipApi* api = RunningApi(window))
        api->NotifyDialText(text);
}

void ApiNotifyGroup(CTalvaneDlg& window, const CString& group)
{
    if (CVoipApi* api = RunningApi(window))
        api->NotifyGroup(group);
}

// Keeps the name for NotifyApiListedContacts. A name already waiting is not taken again, so two
// reports of one contact before the next listing count once.
void CTalvaneDlg::NoteApiAddedContact(const CString& userName)
{
    if (!RunningApi(*this) || userName.IsEmpty())
        return;
    for (const CString& noted : m_apiAddedContacts)
        if (noted == userName)
            return;
    m_apiAddedContacts.push_back(userName);
}

void CTalvaneDlg::NotifyApiListedContacts(const std::vector<std::pair<CString, int>>& listed)
{
    std::vector<CString> names;
    // The swap empties the waiting names before the API is asked for. Names noted before the API
    // was switched off are thus dropped, and so are names that the list below does not contain.
    names.swap(m_apiAddedContacts);
    CVoipApi* api = RunningApi(*this);
    if (!api)
        return;
    CKernel& kernel = CKernel::GetInstance();
    for (const CString& name : names) {
        // a phone contact of that name first, then the user, then any other kind
        for (const int pass : {2, 1, 0}) {
            for (const auto& [key, type] : listed) {
                // Pass 0 stands for all types but 1 and 2. A name listed with the types 5, 1 and 2
                // is told as 2, then 1, then 5, because a hit in one pass does not end the others.
                // The kernel must still find the contact, or nothing is told for that entry.
                const bool thisPass = pass == 0 ? (type != 1 && type != 2) : type == pass;
                CContactRecord contact;
                if (thisPass && key == name && kernel.GetContactList().Find(key, type, &contact))
                    api->NotifyContactStatus(contact.m_userName, contact.m_contactType, contact.m_status,
                                             false);
            }
        }
    }
}

// A kernel set in m_messagesKernel takes the place of the program's own, so the code that comes
// through here works the same with either.
IMessagesKernel& CTalvaneDlg::MessagesKernel()
{
    return m_messagesKernel ? *m_messagesKernel : ProgramMessagesKernel();
}

bool CTalvaneDlg::StartApi()
{
    if (m_api)
        return true;
    // Set only when empty, so a starter put in beforehand stays in use. The same holds for the key
    // poster below.
    if (!m_apiCallStarter)
        m_apiCallStarter = [this](const TCallRequest& request, int32_t* outSlot) {
            return StartCall(request, outSlot);
        };
    if (!m_dialKeyPoster)
        m_dialKeyPoster = [this](WPARAM key) { ::PostMessageA(m_hWnd, kDialKeyMessage, key, 0); };
    m_apiExecutor = std::make_unique<CApiCommandExecutor>();
    m_api = std::make_unique<CVoipApi>();
    m_api->SetExecutor(m_apiExecutor.get());
    ISkinShell* shell = GetSkinShell();
    const bool alternativeNames = shell && shell->HasCommandLineOption("skypeapi");
    if (!m_api->Start(alternativeNames, &ApiTraceCallback, &ApiContactsCallback, &HistoryCallback,
                      &ApiDeviceCallback, &ApiStartCallCallback, &ApiCallRequestCallback, &ApiUiCallback,
                      reinterpret_cast<uintptr_t>(this), m_hWnd)) {
        // The server goes first, because it still holds a plain pointer to the executor. With both
        // gone, a later StartApi tries afresh and does not take m_api for a running server.
        m_api.reset();
        m_apiExecutor.reset();
        return false;
    }
    // Must come before the report, as ReportApiAudioDevices tells nothing while the flag is false.
    m_apiEnabled = true;
    ReportApiAudioDevices();
    return true;
}

void CTalvaneDlg::ReportApiAudioDevices()
{
    if (!m_api || !m_apiEnabled)
        return;
    // Only the pair in use is told, and the last argument says whether it is the speakerphone's.
    if (m_bSpeakerphone)
        m_api->NotifyAudioDevice(m_settings.inputSpeakerphone, m_settings.outputSpeakerphone, true);
    else
        m_api->NotifyAudioDevice(m_settings.input, m_settings.output, false);
}

void CTalvaneDlg::StopApi()
{
    // The flag is cleared before the server stops, so a notice raised in the meantime finds no
    // running API.
    m_apiEnabled = false;
    if (m_api)
        m_api->Stop();
}

// --- the call-backs (API window thread) ----------------------------------------

void CTalvaneDlg::ApiTraceCallback(uintptr_t self, const char* line)
{
    GlueWindow(self).ApiTrace(line);
}

bool CTalvaneDlg::ApiContactsCallback(uintptr_t self, int kind, CContactRecord** records, int* count,
                                      const char* name)
{
    return GlueWindow(self).ApiGetContacts(kind, records, count, name);
}

bool CTalvaneDlg::ApiDeviceCallback(uintptr_t self, int selector, CString& name)
{
    return GlueWindow(self).ApiAudioDevice(selector, name);
}

bool CTalvaneDlg::ApiStartCallCallback(uintptr_t self, bool contact, const char* target, int* callId,
                                       int flag, bool directCall, const char*, int)
{
    return GlueWindow(self).ApiStartCall(contact, target, callId, flag, directCall);
}

bool CTalvaneDlg::ApiCallRequestCallback(uintptr_t self, WPARAM callId, ApiCallRequest request)
{
    ::PostMessageA(GlueWindow(self).m_hWnd, kApiCallRequestMessage, callId, LPARAM(request));
    // True says nothing about the outcome. If the request has an answer, OnApiCallRequest sends it
    // later as a call property.
    return true;
}

bool CTalvaneDlg::ApiUiCallback(uintptr_t self, ApiUiRequest code, const char* argument, CString& reply)
{
    return GlueWindow(self).ApiUiCommand(code, argument ? argument : "", reply);
}

void CTalvaneDlg::ApiTrace(const char* line)
{
    ISkinShell* shell = GetSkinShell();
    if (!shell || !shell->HasCommandLineOption("voipapitrace"))
        return;
    CString text;
    text.Format("VoipApiDEBUG %s", line);
    shell->Trace(text);
}

bool CTalvaneDlg::ApiGetContacts(int kind, CContactRecord** records, int* count, const char* name)
{
    *records = nullptr;
    *count = 0;
    std::vector<CContactRecord> copies;
    switch (kind) {
    case 0: {
        // SetOwnRecord may write this record on the window's thread at the same time, so the copy
        // is made under the lock.
        CSingleLock lock(&m_apiLock, TRUE);
        copies.push_back(m_apiOwnRecord);
        break;
    }
    case 1:
    case 2:
        copies = MessagesKernel().Contacts(kind, name ? name : "");
        break;
    default:
        // An unknown kind is no failure: the caller gets true, a null array and a count of 0.
        return true;
    }
    // Finding nothing is a failure for kind 1 only; for kind 2 it is a valid empty list.
    if (copies.empty())
        return kind != 1;
    // the API frees the array with array delete, so it is made with array new
    *records = new CContactRecord[copies.size()];
    for (std::size_t i = 0; i < copies.size(); ++i)
        (*records)[i].CopyFrom(copies[i]);
    *count = int(copies.size());
    return true;
}

CString CTalvaneDlg::ApiDevice(int which)
{
    switch (which) {
    case 0:
        return m_settings.outputSpeakerphone;
    case 1:
        return m_settings.inputSpeakerphone;
    case 2:
        return m_settings.output;
    case 3:
        return m_settings.input;
    default:
        return CString();
    }
}

bool CTalvaneDlg::ApiAudioDevice(int selector, CString& name)
{
    // Half the selector picks the device and its remainder says read (0) or set (1). Selector 5
    // gives devices[2] and remainder 1, which sets m_settings.output; selector 0 reads the
    // speakerphone's output. Outside 0 to 7 the name is left as it is.
    if (selector < 0 || selector > 7)
        return true;
    // Copied first, because name is also the place where a read puts its answer.
    const CString given = name;
    bool changed = false;
    RunOnWindowThread([&] {
        CString* devices[4] = {&m_settings.outputSpeakerphone, &m_settings.inputSpeakerphone,
                               &m_settings.output, &m_settings.input};
        CString& device = *devices[selector / 2];
        if (selector % 2 == 0) {
            name = device;
        } else if (device != given) {
            // Reached only for a different name, so setting the device already in place posts no
            // change request.
            device = given;
            changed = true;
        }
    });
    if (changed)
        ::PostMessageA(m_hWnd, kApiCallRequestMessage, 0, LPARAM(ApiCallRequest::ChangeDevices));
    return true;
}

bool CTalvaneDlg::ApiStartCall(bool contact, const char* target, int* callId, int flag, bool directCall)
{
    const CString number = target ? target : "";
    bool started = false;
    int32_t slot = -1;
    if (!RunOnWindowThread([&] {
            // a target the server found among its contacts is a user; any other text is resolved
            TCallRequest request = contact ? TCallRequest::ToUser(number) : TCallRequest::Typed(number);
            request.phoneToPhone = directCall;
            request.skipSetupCheck = flag != 0;
            request.quiet = true;
            started = m_apiCallStarter && m_apiCallStarter(request, &slot);
        }))
        return false;
    // The caller's callId is written only for a call that started.
    if (started && callId)
        *callId = slot;
    return started;
}

bool CTalvaneDlg::ApiUiCommand(ApiUiRequest code, const CString& argument, CString& reply)
{
    // The entry is picked by the distance from OpenStart, so this order must match the enum, whose
    // values must stay consecutive from OpenStart to OpenActive.
    static const UINT_PTR kViewTimers[7] = {kTimerViewStart,      kTimerViewContacts, kTimerViewDialPad,
                                            kTimerViewDirectCall, kTimerViewSms,      kTimerViewHistory,
                                            kTimerViewActive};
    // Used for both the Pressed and the Released commands, so both enum runs must keep the order
    // up, down, left, right, yes, no.
    static const WPARAM kKeys[6] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE};
    auto postKey = [this](WPARAM key) {
        if (m_dialKeyPoster)
            m_dialKeyPoster(key);
    };
    switch (code) {
    case ApiUiRequest::Focus:
        PostApiTimer(kTimerFocus);
        return true;
    case ApiUiRequest::Minimize:
        ::PostMessageA(m_hWnd, kApiActionMessage, 0, 1);
        return true;
    case ApiUiRequest::OpenStart:
    case ApiUiRequest::OpenContacts:
    case ApiUiRequest::OpenDialPad:
    case ApiUiRequest::OpenDirectCall:
    case ApiUiRequest::OpenSms:
    case ApiUiRequest::OpenCallHistory:
    case ApiUiRequest::OpenActive:
        PostApiTimer(kViewTimers[int(code) - int(ApiUiRequest::OpenStart)]);
        return true;
    case ApiUiRequest::KeyPressed:
    case ApiUiRequest::KeyReleased:
        if (argument.IsEmpty())
            return false;
        // Only the first character counts. The cast keeps characters from 128 up from being
        // sign-extended: byte 0xE4 arrives as 228 and not as a huge value.
        postKey(WPARAM(static_cast<unsigned char>(argument[0])));
        return true;
    case ApiUiRequest::PressedUp:
    case ApiUiRequest::PressedDown:
    case ApiUiRequest::PressedLeft:
    case ApiUiRequest::PressedRight:
    case ApiUiRequest::PressedYes:
    case ApiUiRequest::PressedNo:
        postKey(kKeys[int(code) - int(ApiUiRequest::PressedUp)]);
        return true;
    case ApiUiRequest::ReleasedUp:
    case ApiUiRequest::ReleasedDown:
    case ApiUiRequest::ReleasedLeft:
    case ApiUiRequest::ReleasedRight:
    case ApiUiRequest::ReleasedYes:
    case ApiUiRequest::ReleasedNo:
        postKey(kKeys[int(code) - int(ApiUiRequest::ReleasedUp)]);
        return true;
    case ApiUiRequest::Delete:
        postKey(VK_DELETE);
        return true;
    case ApiUiRequest::DeleteAll:
        PostApiTimer(kTimerClearDialText);
        return true;
    case ApiUiRequest::SetDialText:
        // The answer tells only whether the window ran the work; it is true even when there is no
        // edit box to write to.
        return RunOnWindowThread([&] {
            if (HWND edit = InfoComboEdit())
                ::SetWindowTextA(edit, argument);
        });
    case ApiUiRequest::GetDialText:
        return RunOnWindowThread([&] {
            if (HWND edit = InfoComboEdit()) {
                // Room for 511 characters and the closing zero; a longer dial text is cut in the
                // reply.
                char text[512] = {};
                ::GetWindowTextA(edit, text, sizeof text);
                reply = text;
            }
        });
    case ApiUiRequest::SendCallDtmf: {
        CString digits;
        int slot = 0;
        // Checked before the first key goes out, so a request that cannot be split, or whose call
        // is not connected, posts none of its digits.
        if (!SplitApiDtmf(argument, digits, slot) || !MessagesKernel().IsCallConnected(slot))
            return false;
        for (int i = 0; i < digits.GetLength(); ++i)
            postKey(WPARAM(static_cast<unsigned char>(digits[i])));
        return true;
    }
    case ApiUiRequest::GetActiveTab:
        return RunOnWindowThread([&] { reply.Format("%u", unsigned(CurrentViewTab())); });
    case ApiUiRequest::SetUserStatus: {
        bool known = false;
        // There are two ways to fail: the window did not run the work, or ApiSetStatus did not
        // know the word.
        if (!RunOnWindowThread([&] { known = ApiSetStatus(argument, reply); }))
            return false;
        return known;
    }
    case ApiUiRequest::SetDirectCallTo: {
        CSingleLock lock(&m_apiLock, TRUE);
        m_directCallTarget = argument;
        reply = m_directCallTarget;
        PostApiTimer(kTimerDirectCallTarget);
        return true;
    }
    case ApiUiRequest::SetDirectCallFrom: {
        CSingleLock lock(&m_apiLock, TRUE);
        m_directCallCaller = argument;
        reply = m_directCallCaller;
        PostApiTimer(kTimerDirectCallCaller);
        return true;
    }
    case ApiUiRequest::SetSmsText: {
        CSingleLock lock(&m_apiLock, TRUE);
        // The text is cut to 160 characters, and the reply gives it as kept, so a program can see
        // that the end is missing.
        m_apiSmsText = argument.Left(160);
        reply = m_apiSmsText;
        return true;
    }
    case ApiUiRequest::GetSmsOriginators: {
        CSingleLock lock(&m_apiLock, TRUE);
        reply = ApiSmsOriginators(m_apiOwnRecord);
        return true;
    }
    case ApiUiRequest::SetSmsOriginator: {
        const CString stored = MessagesKernel().StoredSmsOriginator();
        CString chosen;
        {
            // The lock covers only the choice itself. The kernel calls stand outside it, so the
            // window's thread need not wait for them in SetOwnRecord.
            CSingleLock lock(&m_apiLock, TRUE);
            chosen = ChooseApiSmsOriginator(m_apiOwnRecord, argument, stored);
            m_apiSmsOriginator = chosen;
        }
        MessagesKernel().StoreSmsOriginator(chosen);
        reply = chosen;
        return true;
    }
    case ApiUiRequest::SendSms: {
        CString originator, text;
        {
            CSingleLock lock(&m_apiLock, TRUE);
            // With no originator chosen yet, the stored one is fetched and kept for the messages
            // that follow.
            if (m_apiSmsOriginator.IsEmpty())
                m_apiSmsOriginator = MessagesKernel().StoredSmsOriginator();
            // Copies are taken so that the lock is free before SendSms is handed over. The
            // window's thread takes the same lock in SetOwnRecord, and holding it here while
            // waiting for that thread could block both.
            originator = m_apiSmsOriginator;
            text = m_apiSmsText;
        }
        // clients separate recipients with ";", the window with the list separator
        char separator[8] = {};
        // If the locale gives no list separator, a comma is used, and "A;B" becomes "A,B".
        if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, separator, sizeof separator) || !separator[0])
            separator[0] = ',';
        CString recipients = argument;
        recipients.Replace(";", separator);
        bool sent = false;
        if (!RunOnWindowThread([&] { sent = SendSms(recipients, "", originator, text); }))
            return false;
        reply = argument;
        // a request that sent nothing is answered as the failure it is
        return sent;
    }
    default:
        return false;
    }
}

bool CTalvaneDlg::ApiSetStatus(const CString& word, CString& reply)
{
    const int status = ApiStatusFromWord(word, reply);
    IMessagesKernel& kernel = MessagesKernel();
    switch (status) {
    // Status 0 marks a word that was not understood; nothing is changed for it.
    case 0:
        return false;
    case 2:
        OnLogoff();
        KillTimer(kTimerAutoAway);
        break;
    case 3:
        // When logged on, only the new status is asked for and the one-second auto-away timer
        // starts. When not, a log-on is begun instead and this method leaves the timer alone.
        if (kernel.IsLoggedOn()) {
            kernel.RequestStatus(3);
            SetTimer(kTimerAutoAway, 1000, nullptr);
        } else {
            OnLogon();
        }
        break;
    default:
        kernel.RequestStatus(status);
        KillTimer(kTimerAutoAway);
        break;
    }
    return true;
}

// The timer's number travels in wParam, and lParam 0 tells the message apart from the request to
// minimize, which has 1. ApiMessage turns it into a 100 ms timer, and OnApiTimer does the work.
void CTalvaneDlg::PostApiTimer(UINT_PTR timer)
{
    ::PostMessageA(m_hWnd, kApiActionMessage, timer, 0);
}

bool CTalvaneDlg::RunOnWindowThread(const std::function<void()>& work)
{
    if (!m_hWnd)
        return false;
    if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
        work();
        return true;
    }
    auto task = std::make_shared<TWindowWork>();
    task->work = work;
    // This heap copy of the shared pointer travels in lParam and belongs to RunHandedWork, which
    // frees it. The local task keeps the state readable here after the window has let go of its
    // share.
    auto* handed = new std::shared_ptr<TWindowWork>(task);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(m_hWnd, kApiRunMessage, 0, LPARAM(handed), SMTO_NORMAL, kWindowThreadWaitMs,
                            &answer))
        return task->state.load() == TWindowWork::kDone;
    // A failed send does not tell whether the work has begun; this exchange settles it. If it
    // succeeds, a message that still arrives late finds kAbandoned and leaves alone the caller's
    // variables, which may be gone by then.
    int expected = TWindowWork::kPending;
    if (task->state.compare_exchange_strong(expected, TWindowWork::kAbandoned))
        return false;
    // the window took it just now: wait for the end of the work
    WaitForSingleObject(task->done, INFINITE);
    return true;
}

// --- the window's thread ---------------------------------------------------------

void CTalvaneDlg::OnApiCallRequest(WPARAM callId, LPARAM code)
{
    IMessagesKernel& kernel = MessagesKernel();
    const int slot = int(callId);
    // The value goes back under the same number as the request. If the API was stopped after the
    // request was posted, the value is dropped.
    auto push = [this, slot, code](const CString& value) {
        if (m_apiEnabled && m_api)
            m_api->NotifyCallProperty(slot, int(code), value);
    };
    switch (ApiCallRequest(code)) {
    case ApiCallRequest::Hold:
        kernel.HoldCall(slot, true);
        break;
    case ApiCallRequest::ResumeOrAnswer:
        // One request covers two cases: a call ringing inbound is answered, and any other is taken
        // off hold.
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
        if (m_api)
            m_api->Trace("VoipApi: Input=%s Output=%s", m_settings.input, m_settings.output);
        kernel.ChangeAudioDevices(m_settings.input, m_settings.output);
        break;
    }
    case ApiCallRequest::ListCalls: {
        // The calls 3, 5 and 8 give "3, 5, 8". Without an active call an empty text is sent, so
        // the program still gets its answer.
        CString list;
        for (int active : kernel.ActiveCalls()) {
            CString id;
            id.Format(list.IsEmpty() ? "%d" : ", %d", active);
            list += id;
        }
        push(list);
        break;
    }
    case ApiCallRequest::Status:
        push(ApiCallStatusWord(kernel.CallFacts(slot)));
        break;
    default:
        break;
    }
}

void CTalvaneDlg::SetOwnRecord(const CContactRecord& own)
{
    CSingleLock lock(&m_apiLock, TRUE);
    m_apiOwnRecord.CopyFrom(own);
}

void CTalvaneDlg::RunHandedWork(LPARAM handed)
{
    // Takes over the heap copy at once, so it is freed on each way out, also when the work was
    // given up.
    std::unique_ptr<std::shared_ptr<TWindowWork>> owned(
        reinterpret_cast<std::shared_ptr<TWindowWork>*>(handed));
    TWindowWork& task = **owned;
    int expected = TWindowWork::kPending;
    if (!task.state.compare_exchange_strong(expected, TWindowWork::kRunning))
        return;
    task.work();
    // Set before this method returns, because a sender still within its time reads the state right
    // after the message. The event serves the sender whose time ran out while the work was
    // running.
    task.state = TWindowWork::kDone;
    SetEvent(task.done);
}

// True means that the message is dealt with and result holds its answer. False passes it on, which
// is why the start and the end of the dialog answer false although they do work here.
bool CTalvaneDlg::ApiMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_INITDIALOG: {
        // before the kernel starts, so that programs find the client early
        ISkinShell* shell = GetSkinShell();
        if (m_apiAutoStart && !(shell && shell->HasCommandLineOption("novoipapi")))
            StartApi();
        return false;
    }
    case WM_DESTROY:
        StopApi();
        return false;
    case kApiCallRequestMessage:
        OnApiCallRequest(wParam, lParam);
        result = 0;
        return true;
    case kApiActionMessage:
        // The request to minimize is tested first; a message with both values 0 does nothing.
        if (lParam == 1)
            MinimizeAndHide();
        else if (wParam != 0)
            SetTimer(wParam, 100, nullptr);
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

bool CTalvaneDlg::OnApiTimer(UINT_PTR timer)
{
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
        // A window timer repeats until it is killed. Left running, it would select the view again
        // every 100 ms and take the user back from any other.
        KillTimer(timer);
        for (const auto& view : kViews)
            if (view.first == timer)
                SelectViewTab(view.second);
        return true;
    }
    case kTimerFocus:
        KillTimer(timer);
        if (::GetForegroundWindow() != m_hWnd)
            BringToFront();
        return true;
    case kTimerClearDialText:
        KillTimer(timer);
        if (HWND edit = InfoComboEdit(); edit && ::GetWindowTextLengthA(edit) > 0)
            ::SetWindowTextA(edit, "");
        return true;
    case kTimerDirectCallTarget:
    case kTimerDirectCallCaller:
        KillTimer(timer);
        SelectViewTab(IDC_MAIN_SHOW_DIRECTCALL);
        return true;
    default:
        return false;
    }
}
