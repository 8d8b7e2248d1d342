#pragma once
// CVoipApi: the server of the outside-application API, a member of the main
// window. Other programs on the desktop find its hidden window (a Discover
// message, or the window class), send it one text command per WM_COPYDATA and
// receive replies and notifications as WM_COPYDATA to their own window.
//
// Threads:
//  - the host's GUI thread: Start, Stop, MuteOutput and the notifications
//    (which only queue texts);
//  - the API window thread: the message loop, Discover, WM_COPYDATA, parsing,
//    the built-in answers, the executor and through it call-backs 2 to 7;
//  - the watch thread: starts the window thread and, when that thread ends
//    while the server runs, says so in the trace and starts a new one with a
//    new window (clients find it again by Discover);
//  - the sender thread: every WM_COPYDATA to clients, one bounded send per
//    client and text (a client that does not take a text within the delivery
//    time-out is dropped from the table, so it delays the others once at most
//    and never holds up Stop for longer);
//  - the timer-service thread: client lifetimes, the status push, the output
//    mute and the friend-search window (OnTimer).
//
// Locks: m_lock guards the client table and every call on the timer service;
// OnTimer runs wholly under it and calls call-back 2 there, so the order is
// this lock before the application's (kernel) lock: never call MuteOutput
// while holding the kernel lock. The sender holds m_lock only between sends.
// The outgoing queue has its own lock. The mute flag and the friend-search
// flag are atomic.
//
// A program is served only after the user allowed it (CApiConsent); a denied
// or unanswered program gets no reply, no attach answer and no notification.
// A window cannot prove that it sent a message: a program could name an allowed
// program's window as the sender. Replies then still go to that window only.
//
// Under Wine a message sent to a window is copied onto the stack of the
// receiving thread without a check of the stack's size: a WM_COPYDATA larger
// than the stack runs over whatever lies below it. The window thread therefore
// reserves a stack larger than any WM_COPYDATA can be (its size is 32 bits);
// should the system refuse that, it takes a smaller one, and the watch thread
// brings the window back when a message ends the thread.
//
// What crosses the API is bounded, and this is part of its reference: a
// command of more than kMaxCommandBytes (before its zero byte) is not served
// (no reply; the trace says so); a reply or notification of more than
// kMaxTextBytes with its zero byte is cut to that, a list ("USERS a, b, c")
// before its first item that does not fit whole. A client's default stack
// then takes every text, under Wine too (which copies a WM_COPYDATA onto the
// receiving thread's stack). The stack pages a huge incoming block took on
// the window thread are given back once it is served.
//
// Windows only. One object per process: the window procedure reaches it
// through a process-wide pointer set by the constructor.

#include "api/ApiConsent.h"
#include "api/ApiLanguage.h"
#include "api/ApiRecords.h"
#include "api/ApiRequests.h"
#include "foundation/SyncQueue.h"
#include "foundation/TimerService.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsPtr.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

class IApiExecutor;

class CVoipApi
{
public:
    // The application's call-backs, in the order Start takes them; each gets
    // the user-data word first.
    using ApiLogFn = void (*)(uintptr_t user, const char* line);
    // kind 0 the own account, 1 all contacts, 2 the contact whose first number
    // equals the handle; the array (count records) belongs to the caller.
    using ApiGetContactsFn = bool (*)(uintptr_t user, int kind, CContactRecord** records, int* count,
                                      const char* handle);
    // Every call of the history, in the store's order.
    using ApiGetCallHistoryFn = bool (*)(uintptr_t user, std::vector<TApiHistoryCall>& calls);
    // Even requests read a device name into `name`, odd requests store it.
    using ApiAudioDeviceFn = bool (*)(uintptr_t user, int request, CString& name);
    using ApiStartCallFn = bool (*)(uintptr_t user, bool contact, const char* target, int* callId, int zero,
                                    bool directCall, const char* contactUser, int contactType);
    using ApiCallRequestFn = bool (*)(uintptr_t user, WPARAM callId, ApiCallRequest request);
    using ApiUiRequestFn = bool (*)(uintptr_t user, ApiUiRequest request, const char* data, CString& out);

    // One queued outgoing text; `data` is handed to WM_COPYDATA as it is.
    struct TOutText
    {
        HWND target;         // null: every attached client
        COPYDATASTRUCT data; // dwData the message number, cbData length with the zero, lpData a heap copy
    };

    static constexpr uint32_t kClientLifetimeMs = 60000;
    static constexpr uint32_t kStatusPushMs = 1000;
    static constexpr uint32_t kOutputMuteMs = 5000;
    static constexpr uintptr_t kStatusPushKey = 1296;
    static constexpr uintptr_t kFriendsWindowKey = 10;
    static constexpr uintptr_t kConsentQuestionKey = 1297; // fourth key; the third is the question
    static constexpr uint32_t kQueuePool = 5;
    // A client that has not taken a text in this time is treated as hung: long
    // for a window that pumps its messages, short against the host's 15-second
    // exit watchdog.
    static constexpr uint32_t kDeliveryTimeoutMs = 2000;
    static constexpr LPARAM kStartBroadcast = 0x8001;
    static constexpr uintptr_t kMuteKeyWithoutWindow = ~uintptr_t(0);
    // Stack reservations of the window thread, tried in order: above the
    // largest WM_COPYDATA (4 GB) with room for the message's frame, then
    // smaller ones for a system that refuses it. Reserved, not committed.
    static constexpr SIZE_T kWindowStackReserves[] = {(SIZE_T(4) << 30) + (SIZE_T(64) << 20),
                                                      SIZE_T(256) << 20, 0};
    // GetMessage failures in a row after which the window thread gives up
    // (the watch thread then makes a new one).
    static constexpr int kMaxMessageFailures = 100;
    // Far above any command's text (a call, an SMS of 160 characters, a
    // program's name).
    static constexpr std::size_t kMaxCommandBytes = 256 * 1024;
    // Far below the 1 MB of a client's default stack; a list of 20,000
    // contacts still fits.
    static constexpr std::size_t kMaxTextBytes = 512 * 1024;
    // An incoming block of this size or more gives its stack pages back.
    static constexpr std::size_t kGiveBackStackBytes = 1 << 20;

    CVoipApi();
    CVoipApi(const CVoipApi&) = delete;
    CVoipApi& operator=(const CVoipApi&) = delete;
    ~CVoipApi();

    // True when both threads started; does not wait for the API window.
    bool Start(bool alternativeNames, ApiLogFn log, ApiGetContactsFn getContacts,
               ApiGetCallHistoryFn getCallHistory, ApiAudioDeviceFn audioDevice, ApiStartCallFn startCall,
               ApiCallRequestFn callRequest, ApiUiRequestFn uiRequest, uintptr_t userData, HWND mainWindow);
    // Ends both threads and forgets the call-backs. The timer service runs on.
    void Stop();
    // Discards every outgoing text for the next 5000 ms.
    void MuteOutput();

    // Queue a text for one client (a reply) or for every attached client (a
    // notification); any thread, never blocks. A text the queue refuses is lost.
    void ReplyToClient(HWND client, ULONG_PTR messageNumber, const char* text);
    void QueueText(ULONG_PTR messageNumber, const char* text);

    // Notifications to every attached client (any thread): a property of a
    // call that the application looked up for a request (4 partner handle, 5
    // partner name, 6 type, 8 the active calls with id 0, 9 status, 10 held by
    // the other side), and the user's own presence (2..7).
    void NotifyCallProperty(int callId, int request, const char* value);
    void NotifyUserStatus(int status);
    // The devices the application uses: the hands-free pair, or the normal
    // pair, which the end of a call through the API brings back.
    void NotifyAudioDevice(const char* input, const char* output, bool handsFree);
    bool GetReportedDevices(CString& input, CString& output);
    // A contact was added, changed its presence, or (removed) left the list:
    // its user name, type (1 user, 2 phone contact) and presence status.
    void NotifyContactStatus(const char* handle, int type, int status, bool removed);
    // An event of a call (the kernel's call-event code); only failure,
    // connect, end, ringing and local hold are told.
    void NotifyCallInfo(int callId, int event);
    // The dial box's new text; a contact group opened or closed by the user.
    void NotifyDialText(const char* text);
    void NotifyGroup(const char* group);
    // The state of a sent or stored SMS (1 requesting, 3 failed, 4 delivered,
    // 5 scheduled; others are not told).
    void NotifySmsResponse(int state);

    // One trace line through call-back 1.
    template <typename... Args> void Trace(const char* format, const Args&... args)
    {
        if (!m_log)
            return;
        CString line;
        line.Format(format, args...);
        m_log(m_userData, line);
    }

    // The parts of the incoming path (API window thread).
    int ParseCommand(const CString& text, CString& object, int& property, CString& argument);
    bool AnswerBuiltIn(HWND client, ULONG_PTR messageNumber, const CString& text, int code,
                       const CString& object, int property);
    void ExecuteCommand(HWND client, ULONG_PTR messageNumber, const CString& text,
                        const TApiCommand& command);

    // For the executor and the notifications.
    CApiLanguage& Language() { return m_language; }
    int GetProtocolVersion() const { return m_language.GetProtocolVersion(); }
    uintptr_t GetUserData() const { return m_userData; }
    ApiGetContactsFn GetContactsCallback() const { return m_getContacts; }
    ApiGetCallHistoryFn GetCallHistoryCallback() const { return m_getCallHistory; }
    ApiAudioDeviceFn GetAudioDeviceCallback() const { return m_audioDevice; }
    ApiStartCallFn GetStartCallCallback() const { return m_startCall; }
    ApiCallRequestFn GetCallRequestCallback() const { return m_callRequest; }
    ApiUiRequestFn GetUiRequestCallback() const { return m_uiRequest; }
    // The caches the executor fills; the status push replaces the own-account
    // cache under m_lock, so the executor reads that one under the lock too.
    CCriticalSection& GetLock() { return m_lock; }
    CApiContacts& OwnAccountCache() { return m_ownAccountCache; }
    CApiContacts& ContactsCache() { return m_contactsCache; }
    CApiContacts& SingleContactCache() { return m_singleContactCache; }

    // Set before Start.
    void SetExecutor(IApiExecutor* executor) { m_executor = executor; }
    // The question to the user about a new program (default: a message box).
    void SetConsentQuestion(CApiConsent::Question question, uintptr_t context);
    // Test seams: the timer service's clock and the delivery time-out.
    void SetTickSource(CTimerService::TickSource source, void* context);
    void SetDeliveryTimeout(uint32_t milliseconds) { m_deliveryTimeoutMs = milliseconds; }

    // The timer service's call-back: handles one due timer; false when none was
    // due. Tests call it after moving the clock.
    bool OnTimer();

    // Observers for tests and diagnostics: the API window (null until it exists
    // and after Stop), whether a window is in the client table, how many texts
    // were queued and how many of them the sender has finished with (delivered
    // or discarded).
    HWND GetApiWindow() const { return m_apiWindow.load(); }
    bool IsClientAttached(HWND client);
    uint64_t GetFinishedTextCount() const { return m_finishedTexts.load(); }
    uint64_t GetQueuedTextCount() const { return m_queuedTexts.load(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static DWORD WINAPI WindowThreadMain(void* self);
    static unsigned __stdcall WatchThreadMain(void* self);
    static unsigned __stdcall SenderThreadMain(void* self);
    static void TimerCallback(uintptr_t self);
    static void FriendsWindowOpened(void* self);
    static void ConsentQuestionOpened(void* self, uint32_t question);

    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void WindowThread();
    void WatchThread();
    HANDLE StartWindowThread();
    void SenderThread();
    void OnDiscover(HWND client);
    void AttachDiscovered(HWND client);
    void OnCopyData(HWND sender, const COPYDATASTRUCT* block);
    void OnClientMessage(HWND sender, const COPYDATASTRUCT* block);
    void OnConsentAnswer();
    // A served block that lay on this thread's stack: its pages are given
    // back once the message that brought it has returned.
    void NoteStackBlock(const COPYDATASTRUCT* block);
    void GiveBackStackBlock();
    void Queue(HWND target, ULONG_PTR messageNumber, const char* text);
    void Deliver(const TOutText& record);
    void SendToClient(HWND client, const TOutText& record);
    bool SendAttach(HWND client, HWND handle, LPARAM lParam);
    void FreeQueued();

    static std::atomic<CVoipApi*> s_instance;

    std::atomic<HWND> m_apiWindow{nullptr};
    std::atomic<HWND> m_senderWindow{nullptr}; // the API window as deliveries name it, kept through Stop
    HWND m_mainWindow = nullptr;
    UINT m_discoverMessage = 0;
    UINT m_attachMessage = 0;
    UINT m_consentMessage = WM_APP + 1;
    // Posted to itself; carries nothing: the range is the window thread's own.
    static constexpr UINT kGiveBackStackMessage = WM_APP + 2;
    uintptr_t m_stackBlockBegin = 0, m_stackBlockEnd = 0; // window thread
    uintptr_t m_userData = 0;
    ApiLogFn m_log = nullptr;
    ApiGetContactsFn m_getContacts = nullptr;
    ApiGetCallHistoryFn m_getCallHistory = nullptr;
    ApiAudioDeviceFn m_audioDevice = nullptr;
    ApiStartCallFn m_startCall = nullptr;
    ApiCallRequestFn m_callRequest = nullptr;
    ApiUiRequestFn m_uiRequest = nullptr;
    void* m_watchThread = nullptr;
    void* m_senderThread = nullptr;
    CEvent m_stopEvent{FALSE, TRUE};
    std::atomic<bool> m_stopping{false};
    CTimerService m_timers;
    CCriticalSection m_lock;
    std::atomic<bool> m_closing{false};
    bool m_alternativeNames = false;
    bool m_mainWindowAttachSent = true; // window thread
    bool m_statusPushArmed = false;     // under m_lock
    std::atomic<bool> m_outputMuted{false};
    CApiLanguage m_language;
    CApiContacts m_contactsCache;
    CApiContacts m_ownAccountCache;
    CApiContacts m_singleContactCache;
    CMemDbs<CMemDbsPtr, int> m_clients{1}; // attached client windows, no data
    CSyncQueue<TOutText> m_queue;
    CApiConsent m_consent;
    IApiExecutor* m_executor = nullptr;
    uint32_t m_deliveryTimeoutMs = kDeliveryTimeoutMs;
    std::atomic<uint64_t> m_queuedTexts{0}; // texts the queue accepted
    std::atomic<uint64_t> m_finishedTexts{0};
    CCriticalSection m_reportedLock;
    CString m_reportedInput, m_reportedOutput;
};
