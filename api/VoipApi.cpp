#include "api/VoipApi.h"

#include "api/ApiExecutor.h"
#include "api/ApiText.h"
#include "foundation/Threads.h"
#include "framework/Handles.h"

#include <cstring>
#include <new>

std::atomic<CVoipApi*> CVoipApi::s_instance{nullptr};

namespace {

// Handles print as signed decimal numbers; a window handle's value fits 32 bits.
int HandleNumber(HWND window)
{
    return static_cast<int>(reinterpret_cast<INT_PTR>(window));
}

} // namespace

CVoipApi::CVoipApi()
{
    m_language.SetWindowOpenedHook(&CVoipApi::FriendsWindowOpened, this);
    m_consent.SetQuestionOpened(&CVoipApi::ConsentQuestionOpened, this);
    s_instance.store(this);
}

CVoipApi::~CVoipApi()
{
    m_closing.store(true);
    // Every thread ends before the caches go: the timer thread may be refilling
    // one, the executor on the window thread reading one.
    m_timers.Stop();
    Stop();
    m_ownAccountCache.Reset();
    m_contactsCache.Reset();
    m_singleContactCache.Reset();
    FreeQueued();
    CVoipApi* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

void CVoipApi::SetConsentQuestion(CApiConsent::Question question, uintptr_t context)
{
    m_consent.SetQuestion(question, context);
}

void CVoipApi::SetTickSource(CTimerService::TickSource source, void* context)
{
    m_timers.SetTickSource(source, context);
}

bool CVoipApi::Start(bool alternativeNames, ApiLogFn log, ApiGetContactsFn getContacts,
                     ApiGetCallHistoryFn getCallHistory, ApiAudioDeviceFn audioDevice,
                     ApiStartCallFn startCall, ApiCallRequestFn callRequest, ApiUiRequestFn uiRequest,
                     uintptr_t userData, HWND mainWindow)
{
    m_alternativeNames = alternativeNames;
    m_log = log;
    m_getContacts = getContacts;
    m_getCallHistory = getCallHistory;
    m_audioDevice = audioDevice;
    m_startCall = startCall;
    m_callRequest = callRequest;
    m_uiRequest = uiRequest;
    m_userData = userData;
    m_mainWindow = mainWindow;

    if (!m_queue.Init(kQueuePool))
        return false;
    m_stopEvent.ResetEvent();
    m_stopping.store(false);
    m_timers.Start(&CVoipApi::TimerCallback, reinterpret_cast<uintptr_t>(this));

    m_watchThread = QuvBeginThread(&CVoipApi::WatchThreadMain, this);
    if (!m_watchThread)
        return false;
    m_senderThread = QuvBeginThread(&CVoipApi::SenderThreadMain, this);
    if (!m_senderThread) {
        Stop();
        return false;
    }
    return true;
}

void CVoipApi::Stop()
{
    m_stopping.store(true);
    m_stopEvent.SetEvent();
    m_queue.Stop();

    if (HWND window = m_apiWindow.load()) {
        PostMessageA(window, WM_DESTROY, 0, 0);
        m_apiWindow.store(nullptr);
    }
    // The window thread ends its loop on the posted WM_DESTROY, or at once
    // when the window could not be created; the watch thread waits for it and
    // ends on the stop event.
    if (m_watchThread)
        QuvWaitThread(&m_watchThread, INFINITE);
    m_consent.Cancel();
    // Before the call-backs go: the sender traces through call-back 1.
    if (m_senderThread)
        QuvWaitThread(&m_senderThread, INFINITE);

    CSingleLock lock(&m_lock, TRUE);
    m_userData = 0;
    m_log = nullptr;
    m_getContacts = nullptr;
    m_getCallHistory = nullptr;
    m_audioDevice = nullptr;
    m_startCall = nullptr;
    m_callRequest = nullptr;
    m_uiRequest = nullptr;
}

void CVoipApi::MuteOutput()
{
    m_outputMuted.store(true);
    // Keyed by the API window, which is never a client; before that window
    // exists by a key no window has, so that the mute still ends.
    uintptr_t key = reinterpret_cast<uintptr_t>(m_senderWindow.load());
    if (key == 0)
        key = kMuteKeyWithoutWindow;
    CSingleLock lock(&m_lock, TRUE);
    m_timers.SetTimer(key, 0, 0, 0, kOutputMuteMs, false);
}

bool CVoipApi::IsClientAttached(HWND client)
{
    CSingleLock lock(&m_lock, TRUE);
    int data = 0;
    return m_clients.Lookup(client, data);
}

// --- window thread -----------------------------------------------------------

DWORD WINAPI CVoipApi::WindowThreadMain(void* self)
{
    static_cast<CVoipApi*>(self)->WindowThread();
    return 0;
}

unsigned __stdcall CVoipApi::WatchThreadMain(void* self)
{
    static_cast<CVoipApi*>(self)->WatchThread();
    return 0;
}

HANDLE CVoipApi::StartWindowThread()
{
    for (const SIZE_T reserve : kWindowStackReserves) {
        DWORD id = 0;
        if (HANDLE thread = CreateThread(nullptr, reserve, &CVoipApi::WindowThreadMain, this,
                                         reserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id)) {
            if (reserve == 0)
                Trace("API window thread started with the default stack only");
            else if (reserve != kWindowStackReserves[0])
                Trace("API window thread started with a stack of %u MB only",
                      static_cast<unsigned>(reserve >> 20));
            return thread;
        }
    }
    return nullptr;
}

void CVoipApi::WatchThread()
{
    while (!m_stopping.load()) {
        const CUniqueHandle thread(StartWindowThread());
        if (!thread) {
            Trace("API window thread could not be started (error %u)", static_cast<unsigned>(GetLastError()));
            return;
        }
        const HANDLE events[2] = {m_stopEvent, thread.Get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || m_stopping.load()) {
            // Stop posted WM_DESTROY to the window (or will find none and
            // the thread sees the stop itself).
            WaitForSingleObject(thread.Get(), INFINITE);
            return;
        }
        // The thread ended while the server runs: its window went with it.
        // A thread that could not make a window ends the server's window
        // for good, as at the first start.
        const HWND window = m_apiWindow.exchange(nullptr);
        if (!window)
            return;
        Trace("HWND=%d ==> API window thread ended; a new API window is made", HandleNumber(window));
        // Questions answer to the window that is gone: asked again later.
        m_consent.Cancel();
    }
}

void CVoipApi::WindowThread()
{
    const char* className = m_alternativeNames ? "SkypeWindowClass" : "TalvaneWindowClass";
    // Registered before the window exists, so that no message of the window
    // can be taken for one of them while they are still 0.
    m_discoverMessage =
        RegisterWindowMessageA(m_alternativeNames ? "SkypeControlAPIDiscover" : "VoipAPIDiscover");
    m_attachMessage = RegisterWindowMessageA(m_alternativeNames ? "SkypeControlAPIAttach" : "VoipAPIAttach");

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &CVoipApi::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    // A class left by an earlier server of this process is as good as a new one.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    HWND window = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window) {
        UnregisterClassA(className, instance);
        return;
    }
    m_senderWindow.store(window);
    m_consent.SetAnswerWindow(window, m_consentMessage);
    m_apiWindow.store(window);
    // Stop may have come before the window existed, and found none to end.
    if (m_stopping.load()) {
        DestroyWindow(window);
        UnregisterClassA(className, instance);
        return;
    }
    PostMessageA(HWND_BROADCAST, m_attachMessage, 0, kStartBroadcast);

    MSG msg;
    int failures = 0;
    for (;;) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // A failure (under Wine, a message that could not be copied to this
        // thread) loses that message, not the window.
        if (got == -1) {
            Trace("API window: no message taken (error %u)", static_cast<unsigned>(GetLastError()));
            if (++failures >= kMaxMessageFailures)
                break;
            continue;
        }
        failures = 0;
        // Anyone may post WM_QUIT to this thread's window; only Stop ends the loop.
        if (got == 0) {
            if (m_stopping.load())
                break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    UnregisterClassA(className, instance);
}

LRESULT CALLBACK CVoipApi::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CVoipApi* api = s_instance.load();
    if (!api)
        return 0;
    return api->HandleMessage(window, message, wParam, lParam);
}

LRESULT CVoipApi::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_discoverMessage && message != 0) {
        OnDiscover(reinterpret_cast<HWND>(wParam));
        return 1;
    }
    switch (message) {
    case WM_COPYDATA:
        OnCopyData(reinterpret_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        NoteStackBlock(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return 1;
    case kGiveBackStackMessage:
        GiveBackStackBlock();
        return 0;
    case WM_CLOSE:
        // The window stays; the next Discover also names the main window.
        m_mainWindowAttachSent = false;
        {
            CSingleLock lock(&m_lock, TRUE);
            m_statusPushArmed = false;
        }
        return 1;
    case WM_DESTROY:
        m_mainWindowAttachSent = false;
        {
            CSingleLock lock(&m_lock, TRUE);
            m_statusPushArmed = false;
        }
        // Any program can post WM_DESTROY here; only Stop's ends the loop.
        if (m_stopping.load())
            PostQuitMessage(0);
        return 1;
    default:
        if (message == m_consentMessage) {
            OnConsentAnswer();
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool CVoipApi::SendAttach(HWND client, HWND handle, LPARAM lParam)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(client, m_attachMessage, reinterpret_cast<WPARAM>(handle), lParam,
                               SMTO_NORMAL | SMTO_ABORTIFHUNG, m_deliveryTimeoutMs, &result) != 0;
}

void CVoipApi::OnDiscover(HWND client)
{
    Trace("HWND=%d ==> Discovered", HandleNumber(client));
    CString program;
    switch (m_consent.Check(client, true, program)) {
    case CApiConsent::EVerdict::Serve:
        AttachDiscovered(client);
        break;
    case CApiConsent::EVerdict::Pending:
        Trace("HWND=%d ==> Waiting for the user's answer about %s", HandleNumber(client), program);
        break;
    case CApiConsent::EVerdict::Refuse:
        Trace("HWND=%d ==> Not served: program %s not allowed", HandleNumber(client), program);
        break;
    }
}

void CVoipApi::AttachDiscovered(HWND client)
{
    SendAttach(client, m_senderWindow.load(), 0);
    if (!m_mainWindowAttachSent) {
        m_mainWindowAttachSent = true;
        SendAttach(client, m_mainWindow, 4);
    }
    CSingleLock lock(&m_lock, TRUE);
    m_clients.Insert(client, 0, decltype(m_clients)::eTail);
    m_timers.SetTimer(reinterpret_cast<uintptr_t>(client), 0, 0, 0, kClientLifetimeMs, false);
    if (!m_statusPushArmed) {
        m_statusPushArmed = true;
        m_timers.SetTimer(0, 0, 0, kStatusPushKey, kStatusPushMs, false);
    }
}

void CVoipApi::OnConsentAnswer()
{
    for (HWND client : m_consent.OnAnswerReady())
        AttachDiscovered(client);
}

void CVoipApi::OnCopyData(HWND sender, const COPYDATASTRUCT* block)
{
    if (!block)
        return;
    CString program;
    const CApiConsent::EVerdict verdict = m_consent.Check(sender, false, program);
    if (verdict != CApiConsent::EVerdict::Serve) {
        Trace(verdict == CApiConsent::EVerdict::Pending ? "HWND=%d ==> Waiting for the user's answer about %s"
                                                        : "HWND=%d ==> Not served: program %s not allowed",
              HandleNumber(sender), program);
        return;
    }
    bool known;
    {
        CSingleLock lock(&m_lock, TRUE);
        int data = 0;
        known = m_clients.Lookup(sender, data);
    }
    if (!known) {
        Trace("HWND=%d ==> Not found in connection dbs", HandleNumber(sender));
        CSingleLock lock(&m_lock, TRUE);
        m_clients.Insert(sender, 0, decltype(m_clients)::eTail);
        m_timers.SetTimer(reinterpret_cast<uintptr_t>(sender), 0, 0, 0, kClientLifetimeMs, false);
        m_timers.SetTimer(0, 0, 0, kStatusPushKey, kStatusPushMs, false);
    }
    OnClientMessage(sender, block);
}

void CVoipApi::OnClientMessage(HWND sender, const COPYDATASTRUCT* block)
{
    {
        CSingleLock lock(&m_lock, TRUE);
        m_timers.SetTimer(reinterpret_cast<uintptr_t>(sender), 0, 0, 0, kClientLifetimeMs, false);
    }
    const ULONG_PTR messageNumber = block->dwData;
    const std::size_t length =
        block->lpData != nullptr ? strnlen(static_cast<const char*>(block->lpData), block->cbData) : 0;
    if (length > kMaxCommandBytes) {
        Trace("HWND=%d ==> Message = %u not served: %u bytes, more than a command may have",
              HandleNumber(sender), static_cast<unsigned>(messageNumber), static_cast<unsigned>(length));
        return;
    }
    const CString text = ReadApiText(block->lpData, block->cbData);
    if (text.Find("PING") < 0)
        Trace("HWND=%d ==> Message = %u, %s", HandleNumber(sender), static_cast<unsigned>(messageNumber),
              text);
    if (!m_getContacts)
        return;
    TApiCommand command;
    command.code = ParseCommand(text, command.object, command.property, command.argument);
    if (!AnswerBuiltIn(sender, messageNumber, text, command.code, command.object, command.property))
        ExecuteCommand(sender, messageNumber, text, command);
}

int CVoipApi::ParseCommand(const CString& text, CString& object, int& property, CString& argument)
{
    return m_language.ParseCommand(text, object, property, argument);
}

void CVoipApi::FriendsWindowOpened(void* self)
{
    auto* api = static_cast<CVoipApi*>(self);
    CSingleLock lock(&api->m_lock, TRUE);
    api->m_timers.SetTimer(0, kFriendsWindowKey, 0, 0, CApiLanguage::kFriendsWindowMs, false);
}

void CVoipApi::ConsentQuestionOpened(void* self, uint32_t question)
{
    auto* api = static_cast<CVoipApi*>(self);
    CSingleLock lock(&api->m_lock, TRUE);
    api->m_timers.SetTimer(0, 0, question, kConsentQuestionKey, CApiConsent::kQuestionTimeoutMs, false);
}

bool CVoipApi::AnswerBuiltIn(HWND client, ULONG_PTR messageNumber, const CString& text, int code,
                             const CString& object, int)
{
    CString reply;
    if (!m_language.AnswerBuiltIn(code, object, reply))
        return false;
    if (code != eApiSearchFriendsDefault && code != eApiGetUserStatusDefault)
        Trace("HWND=%d ==> Message = %u, %s DEFAULT RETURN %s", HandleNumber(client),
              static_cast<unsigned>(messageNumber), text, reply);
    ReplyToClient(client, messageNumber, reply);
    return true;
}

void CVoipApi::ExecuteCommand(HWND client, ULONG_PTR messageNumber, const CString& text,
                              const TApiCommand& command)
{
    if (m_executor)
        m_executor->Execute(*this, client, messageNumber, text, command);
}

// --- outgoing texts ------------------------------------------------------------

void CVoipApi::ReplyToClient(HWND client, ULONG_PTR messageNumber, const char* text)
{
    Queue(client, messageNumber, text);
}

void CVoipApi::QueueText(ULONG_PTR messageNumber, const char* text)
{
    Queue(nullptr, messageNumber, text);
}

void CVoipApi::NoteStackBlock(const COPYDATASTRUCT* block)
{
    if (block == nullptr || block->lpData == nullptr || block->cbData < kGiveBackStackBytes)
        return;
    // Under Wine the block is a copy on this thread's stack, whose pages stay
    // taken after the message; on Windows it is elsewhere and left alone.
    MEMORY_BASIC_INFORMATION stack{}, data{};
    const int here = 0;
    if (!VirtualQuery(&here, &stack, sizeof(stack)) || !VirtualQuery(block->lpData, &data, sizeof(data)) ||
        stack.AllocationBase != data.AllocationBase) {
        Trace("A block of %u bytes lay off the window thread's stack", static_cast<unsigned>(block->cbData));
        return;
    }
    m_stackBlockBegin = reinterpret_cast<uintptr_t>(block->lpData);
    m_stackBlockEnd = m_stackBlockBegin + block->cbData;
    PostMessageA(m_apiWindow.load(), kGiveBackStackMessage, 0, 0);
}

void CVoipApi::GiveBackStackBlock()
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const uintptr_t page = system.dwPageSize;
    // Whole pages only, and none this call or the ones below it may use.
    const uintptr_t begin = (m_stackBlockBegin + page - 1) & ~(page - 1);
    uintptr_t end = m_stackBlockEnd & ~(page - 1);
    const int here = 0;
    const uintptr_t inUse = (reinterpret_cast<uintptr_t>(&here) & ~(page - 1)) - 16 * page;
    end = end < inUse ? end : inUse;
    m_stackBlockBegin = m_stackBlockEnd = 0;
    if (begin == 0 || end <= begin)
        return;
    void* pages = reinterpret_cast<void*>(begin);
    // Given back, then taken anew: the stack may grow into them again.
    const bool given = VirtualFree(pages, end - begin, MEM_DECOMMIT) &&
                       VirtualAlloc(pages, end - begin, MEM_COMMIT, PAGE_READWRITE) != nullptr;
    Trace("Stack pages of %u bytes %s", static_cast<unsigned>(end - begin), given ? "given back" : "kept");
}

void CVoipApi::Queue(HWND target, ULONG_PTR messageNumber, const char* text)
{
    const CString bounded = BoundApiText(text, kMaxTextBytes);
    if (bounded.GetLength() + 1 < int(std::strlen(text != nullptr ? text : "") + 1))
        Trace("A text of %u bytes was cut to %u for its client", unsigned(std::strlen(text)),
              unsigned(bounded.GetLength()));
    text = bounded.GetString();
    const std::size_t size = std::strlen(text) + 1;
    if (size > MAXDWORD)
        return;
    char* copy = new (std::nothrow) char[size];
    if (!copy)
        return;
    std::memcpy(copy, text, size);
    TOutText record{};
    record.target = target;
    record.data.dwData = messageNumber;
    record.data.cbData = static_cast<DWORD>(size);
    record.data.lpData = copy;
    // Counted first, so that the count of finished texts never runs ahead of it.
    m_queuedTexts.fetch_add(1);
    if (m_queue.Put(record) != SYNCQ_DONE) {
        m_queuedTexts.fetch_sub(1);
        delete[] copy;
    }
}

unsigned __stdcall CVoipApi::SenderThreadMain(void* self)
{
    static_cast<CVoipApi*>(self)->SenderThread();
    return 0;
}

void CVoipApi::SenderThread()
{
    for (;;) {
        TOutText record{};
        const int result = m_queue.Get(record, SYNCQ_INFINITE);
        if (result == SYNCQ_DONE) {
            Deliver(record);
            delete[] static_cast<char*>(record.data.lpData);
            m_finishedTexts.fetch_add(1);
        }
        if (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0 || result == SYNCQ_STOPPED ||
            result == SYNCQ_NOT_INIT)
            break;
    }
}

void CVoipApi::Deliver(const TOutText& record)
{
    // Read as the text leaves the queue: a text queued before a mute and
    // taken during it is discarded, not postponed.
    if (m_outputMuted.load())
        return;
    if (record.target) {
        SendToClient(record.target, record);
        return;
    }
    // Ascending handle order; the lock is free during each send, and the walk
    // goes on after the client just served even when that one left the table.
    CSingleLock lock(&m_lock, TRUE);
    void* client = nullptr;
    int data = 0;
    bool more = m_clients.GetFirst(client, data);
    while (more) {
        lock.Unlock();
        SendToClient(static_cast<HWND>(client), record);
        lock.Lock();
        more = m_clients.LookupNext(client, data);
    }
}

void CVoipApi::SendToClient(HWND client, const TOutText& record)
{
    Trace("HWND=%d ==> Transmitted Message = %u, %s", HandleNumber(client),
          static_cast<unsigned>(record.data.dwData), static_cast<const char*>(record.data.lpData));
    COPYDATASTRUCT block = record.data;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(client, WM_COPYDATA, reinterpret_cast<WPARAM>(m_senderWindow.load()),
                            reinterpret_cast<LPARAM>(&block), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            m_deliveryTimeoutMs, &result))
        return;
    // A window that is gone stays until its lifetime ends; one that lives but
    // did not take the text in time is hung and leaves the table now.
    if (!IsWindow(client))
        return;
    {
        CSingleLock lock(&m_lock, TRUE);
        m_clients.Remove(client);
        m_timers.KillTimer(reinterpret_cast<uintptr_t>(client), 0, 0, 0);
    }
    Trace("HWND=%d ==> Dropped: no answer within %u ms", HandleNumber(client), m_deliveryTimeoutMs);
}

void CVoipApi::FreeQueued()
{
    // Texts still queued when the sender ended belong to nobody else; a
    // stopped queue still hands them out.
    TOutText record{};
    while (m_queue.Get(record, 0) == SYNCQ_DONE)
        delete[] static_cast<char*>(record.data.lpData);
}

// --- timers ----------------------------------------------------------------------

void CVoipApi::TimerCallback(uintptr_t self)
{
    reinterpret_cast<CVoipApi*>(self)->OnTimer();
}

bool CVoipApi::OnTimer()
{
    if (m_closing.load())
        return false;
    CSingleLock lock(&m_lock, TRUE);
    uintptr_t window = 0, friendsWindow = 0, question = 0, statusPush = 0;
    if (!m_timers.GetExpiredTimer(window, friendsWindow, question, statusPush))
        return false;
    if (statusPush == kConsentQuestionKey) {
        m_consent.Expire(static_cast<uint32_t>(question));
        return true;
    }
    if (window) {
        // The output mute is keyed by the API window, which is never a client;
        // any client's end of life also ends a mute in force.
        m_clients.Remove(reinterpret_cast<void*>(window));
        m_outputMuted.store(false);
    }
    if (friendsWindow)
        m_language.CloseFriendsSearchWindow();
    if (statusPush == kStatusPushKey && m_getContacts) {
        m_ownAccountCache.Reset();
        const bool ok =
            m_getContacts(m_userData, 0, &m_ownAccountCache.records, &m_ownAccountCache.count, "");
        const bool known = ok && m_ownAccountCache.records && m_ownAccountCache.count > 0;
        QueueText(0,
                  GetUserStatusPushText(known, known ? ApiGetContactStatus(*m_ownAccountCache.records) : 0));
    }
    return true;
}
