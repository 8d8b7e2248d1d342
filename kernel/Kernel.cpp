/*
 * Ties the main window, the P2P engine, the name resolver, the timers and the stores together in
 * one kernel object. Attach hands over the collaborators, then Start brings up the engine, the
 * resolver, the timers and the encryption engine in that order, and Shutdown takes the running
 * parts down. Log-on requests become events of the state machine, the static thunks pass the
 * engine's call-backs to the member functions, and the notify methods carry results to the window.
 * One kernel lock serves all of these threads, and a thread that holds it takes it again in nested
 * calls, as Logoff does through EndAllSessions.
 */
#include "kernel/Kernel.h"

#include <cassert>
#include <cstring>

#include "foundation/CryptSession.h"
#include "foundation/ProductInfo.h"
#include "kernel/ConnectionPolicy.h"
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/ISession.h"
#include "kernel/ITalvaneDlg.h"
#include "kernel/KernelResolver.h"
#include "framework/PendingSaves.h"
#include "kernel/KernelStores.h"
#include "kernel/KernelTexts.h"
#include "kernel/NotifyPayload.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr char kKeyContainer[] = "P2P Talvane";
constexpr uint32_t kProviderRsaFull = 1;
constexpr char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";
// The click-to-call event that makes a session let go of the user interface
// and go on by itself.
constexpr int kClick2CallLetGoOfUi = 9;
// The value every call ended by EndAllSessions is given.
constexpr int kEndAllSessionsValue = 2000;

// "%s could not be saved. ..." (string table): a store keeps what it could
// not write.
constexpr unsigned kSaveFailedTextId = 1793;
// "%s could not be read. ..." (string table): a store keeps a damaged file.
constexpr unsigned kFileKeptTextId = 1792;

// XOR lets each source change the seed by itself. The process id is shifted into the upper half
// (0x1234 becomes 0x12340000), while the tick count varies fastest in the low bits; the salt, the
// kernel's address, is mixed in last.
std::seed_seq::result_type ProcessSeed(uint32_t salt)
{
    std::random_device device;
    return device() ^ (GetCurrentProcessId() << 16) ^ GetTickCount() ^ salt;
}

// The unused parameter gives this the same form as an injected tick source. GetTickCount wraps to
// 0 after about 49.7 days, so compare times by unsigned difference and not by size.
uint32_t SystemTicks(void*)
{
    return GetTickCount();
}

// Removes the program's own key container, which holds nothing but the
// exchange pair that the next start makes anew.
void DeleteOwnKeyContainer()
{
    HCRYPTPROV ignored = 0;
    // With CRYPT_DELETEKEYSET the call yields no usable handle, so there is nothing to release
    // afterwards. The result is not looked at: a container that does not exist is as good as a
    // deleted one.
    CryptAcquireContextA(&ignored, kKeyContainer, kBaseProvider, kProviderRsaFull, CRYPT_DELETEKEYSET);
}

} // namespace

// The object is built on the first call, which the language makes safe against concurrent first
// callers, and destroyed at program exit, when the destructor runs Shutdown if nobody did before.
CKernel& CKernel::GetInstance()
{
    static CKernel instance;
    return instance;
}

CKernel::CKernel()
    : m_crypt(std::make_unique<CCryptSession>()),
      m_generator(ProcessSeed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))))
{
}

CKernel::~CKernel()
{
    // Returns at once when the kernel never started or was already shut down, so an explicit
    // Shutdown beforehand does no harm.
    Shutdown(TReason{3, "The kernel object was deleted at some point"});
    // The notice is one setting for the whole process. It is cleared only while it still points at
    // this object, so that a notice registered by someone else survives.
    if (GetPendingSaveNotice().context == this)
        SetPendingSaveNotice(TPendingSaveNotice{});
    m_resolver.reset();
    m_p2p.reset();
    m_crypt.reset();
    ReleaseCallGroups();
}

// Must run before Start, which fails at stage 1 without a P2P interface. The P2P interface and the
// resolver become the kernel's own; the shell, sessions, settings, contacts and web configuration
// stay plain pointers, so their owners must keep them alive as long as the kernel uses them.
// Missing settings or contacts fall back to the kernel's own objects, a missing resolver to the
// DNS one.
void CKernel::Attach(TLinks links)
{
    std::scoped_lock lock(m_lock);
    m_p2p = std::move(links.p2p);
    m_resolver = links.resolver ? std::move(links.resolver) : std::make_unique<CKernelDnsResolver>();
    m_shell = links.shell;
    m_sessions = links.sessions;
    m_settings = links.settings != nullptr ? links.settings : &m_ownSettings;
    m_contacts = links.contacts != nullptr ? links.contacts : &m_ownLists;
    m_webConfig = links.webConfig;
    // The stores trace through the application's trace.
    TStoreTrace trace;
    // Without a shell the trace stays as default-constructed, and the stores receive it in that
    // form.
    if (m_shell != nullptr) {
        trace.write = [](void* shell, const char* text) {
            static_cast<IApplicationShell*>(shell)->Trace(text);
        };
        trace.context = m_shell;
    }
    m_contactList.SetTrace(trace);
    m_history.SetTrace(trace);
    // What the user must hear of the stores reaches the main window as a
    // text notification, through its queue: the window shows it in a box
    // that must not keep the kernel waiting.
    TStoreNotice notice;
    // The lambdas here capture nothing, so that they convert to plain function pointers; the
    // kernel travels in the context pointer instead.
    notice.tell = [](void* kernel, const char* text) {
        return static_cast<CKernel*>(kernel)->QueueTextNotify(KernelEvent::ServerNotice, text);
    };
    notice.context = this;
    m_history.SetNotice(notice);
    m_history.SetSavedHook(
        TStoreSaved{[](void* kernel) { static_cast<CKernel*>(kernel)->OnHistorySaved(); }, this});
    // Unlike the notice above, this one builds its own text from the path: kept true means a
    // damaged file was put aside, false means a save failed.
    SetPendingSaveNotice(
        TPendingSaveNotice{[](void* kernel, const char* path, bool kept) {
                               static_cast<CKernel*>(kernel)->QueueTextNotify(
                                   KernelEvent::ServerNotice,
                                   FormatTranslatedString(kept ? kFileKeptTextId : kSaveFailedTextId, path));
                           },
                           this});
}

// --- lifecycle -------------------------------------------------------------------

bool CKernel::Start(ITalvaneDlg* owner, HWND window, UINT kernelMessage, UINT, UINT sessionMessage, UINT,
                    int32_t& stage, int32_t& code)
{
    // The stage names the step that failed: 1 the P2P interface, 2 the resolver, 3 the encryption
    // engine. Both outputs have a meaning only when false is returned.
    stage = -1;
    code = -1;
    if (!m_resolver)
        m_resolver = std::make_unique<CKernelDnsResolver>();

    m_owner = owner;
    m_window = window;
    m_connectionEventMessage = kernelMessage;
    m_sessionMessage = sessionMessage;
    m_connectAttempt = -1;
    // The remainder is 0 or 1, so the first index is drawn at random from the first two name keys.
    m_serverIndex = DrawBackoff() % 2;
    m_serverNameKeys[0] = "connectionserver1";
    m_serverNameKeys[1] = "connectionserver2";
    m_serverNameKeys[2] = "connectiontcp1";
    m_serverNameKeys[3] = "connectiontcp2";

    const CString domain = GetServiceDomain();
    // Has to come before Init, because the engine's timers run on this service from then on.
    if (m_p2p)
        m_p2p->UseTimerService(m_timers); // one timer thread for the kernel and the engine
    // The null test comes first, so a kernel without an interface fails here and does not call
    // into it. Everything below may rely on m_p2p being set.
    if (!m_p2p || !m_p2p->Init(m_pLock, domain, OnTransportClosedThunk, OnReceiveThunk, OnSessionDataThunk,
                               OnNatResultThunk, OnHeartbeatThunk, this, kP2PTransportUdp,
                               m_shell ? m_shell->GetNetworkTrace() : nullptr, true)) {
        stage = 1;
        TraceFormat("Unable to initialize the P2P interface [%d]", int(GetLastError()));
        return false;
    }
    // Both options call m_p2p without testing it, so they belong after the check above. They
    // change settings of the engine that Init has just set up.
    ApplyNatServerOption();
    ApplyKeepAliveScaleOption();

    if (!m_resolver->Init(m_pLock, domain, OnAddressThunk, this)) {
        stage = 2;
        code = int32_t(GetLastError());
        TraceFormat("Unable to initialize the DNS interface [%d]", int(GetLastError()));
        return false;
    }

    {
        std::scoped_lock lock(m_lock);
        // An injected tick source has to be in place before the timers start, so that they count
        // on the same clock as Ticks from the beginning.
        if (m_tickSource != nullptr)
            m_timers.SetTickSource(m_tickSource, m_tickContext);
        m_timers.Start(OnTimerThunk, reinterpret_cast<uintptr_t>(this));
        // From here on Logon does its work and Shutdown has something to stop. The flag stays set
        // when the encryption engine fails below, so Shutdown still stops the threads started so
        // far.
        m_started.store(true);
        m_heartbeatInterval = kDefaultHeartbeatMs;
    }
    m_delivery.Start();

    // Two attempts: the first may fail on a damaged key container, which is then deleted, and the
    // second makes a new one. A second failure ends the start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto engine = std::make_unique<CCryptSession>();
        if (engine->Init(kKeyContainer, kProviderRsaFull)) {
            // The new engine is initialized without the lock and swapped in under it, so other
            // threads see either the old engine or a working new one.
            std::scoped_lock lock(m_lock);
            m_crypt = std::move(engine);
            return true;
        }
        stage = 3;
        code = int32_t(engine->GetLastError());
        TraceFormat("Unable start encryption engine [%d]", int(GetLastError()));
        // Only the program's own container goes: a damaged one is made anew.
        DeleteOwnKeyContainer();
    }
    return false;
}

void CKernel::Shutdown(const TReason& reason)
{
    // Makes repeated calls harmless, including the one from the destructor.
    if (!m_started.load())
        return;
    Trace("CKernel::Shutdown 1");
    Trace("CKernel::Shutdown 2");
    if (m_resolver)
        m_resolver->Stop();
    {
        // Clearing the window first makes the notify methods return false from here on, so nothing
        // raised during the rest of the shutdown reaches a window that may be closing.
        std::scoped_lock lock(m_lock);
        m_window = nullptr;
        m_connectionEventMessage = 0;
    }
    Trace("CKernel::Shutdown 3");
    {
        std::scoped_lock lock(m_lock);
        // Only a logged-on kernel has a log-off to go through; in the other states killing the
        // timers is enough to keep a pending reconnect from firing.
        if (m_state == eStateLoggedOn) {
            Trace("CKernel::Shutdown 4");
            RaiseEventWithReason(eLogoff, reason);
        }
        Trace("CKernel::Shutdown 5");
        KillAllTimers();
        Trace("CKernel::Shutdown 6");
    }
    Trace("CKernel::Shutdown 7");
    // Called without the kernel lock: Stop waits for the engine's threads, and such a thread may
    // itself be waiting for the lock to make a call-back. Holding it here would block both for
    // good.
    if (m_p2p)
        m_p2p->Stop();
    Trace("CKernel::Shutdown 8");
    // The engine's timers run on this service, so it stops only after the engine has.
    m_timers.Stop();
    m_delivery.Stop();
    // The program ends: the stores write what they could not write so far.
    if (RetryPendingSaves() != 0)
        Trace("CKernel::Shutdown - some stores could not write everything");
    Trace("CKernel::Shutdown 9 (last)");
    // Cleared last, so that the kernel counts as started until every part has stopped.
    m_started.store(false);
}

// Holds the lock over the whole sweep, so no engine call-back changes a slot in between. With
// endClick2Call false, click-to-call sessions are not ended but only detached from the user
// interface.
void CKernel::EndAllSessions(int32_t reason, bool endClick2Call)
{
    std::scoped_lock lock(m_lock);
    if (!m_p2p)
        return;
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        // The slot is asked anew on each pass and the pointer is used for one call only, because
        // an ended session gives its slot back and may delete itself.
        CSession* session = m_p2p->GetSlotObject(slot);
        if (session == nullptr)
            continue;
        // The kind in the session head is what makes the casts below valid; an object of another
        // kind is left alone.
        switch (session->GetSessionKind()) {
        case SessionKind::Call:
            static_cast<ICall*>(session)->EndWithReason("", reason, kEndAllSessionsValue);
            break;
        case SessionKind::P2PSession:
            static_cast<IP2PSession*>(session)->End(reason);
            break;
        case SessionKind::Click2Call:
            if (endClick2Call)
                static_cast<IClick2Call*>(session)->EndWithReason("", reason);
            else
                static_cast<IClick2Call*>(session)->HandleEvent(kClick2CallLetGoOfUi, nullptr);
            break;
        default:
            break;
        }
    }
}

void CKernel::Logon(const char* userName, CString& password)
{
    // Runs ahead of the checks, so the shell is told the name even when the log-on itself is
    // ignored; a null name is passed on as an empty one.
    SetProcessUserName(userName);
    std::scoped_lock lock(m_lock);
    if (userName == nullptr || *userName == 0 || password.IsEmpty())
        return;
    // not started (or a failed start): no engines to connect with
    if (!m_started) {
        // The password is wiped here too, although it was not used, so that the caller's string
        // does not keep it.
        Trace("Logon ignored: the kernel is not started");
        WipeString(password);
        return;
    }
    // The credentials have to be stored before the event is raised, since the event carries none
    // of its own.
    m_logonUser = userName;
    m_logonPassword = password;
    WipeString(password);
    RaiseEvent(eLogon);
}

void CKernel::Logoff(const TReason& reason)
{
    TraceFormat("%s", reason.text.GetString());
    std::scoped_lock lock(m_lock);
    // The sessions end before the log-off event, while the kernel is still in its old state. Both
    // steps run under one hold of the lock, so no call-back comes between them. Click-to-call
    // sessions are let go and not ended.
    EndAllSessions(22, false);
    RaiseEventWithReason(eLogoff, reason);
}

void CKernel::StartLogonOrRegister()
{
    std::scoped_lock lock(m_lock);
    if (!m_started)
        return;
    RaiseEvent(m_register ? eRegister : eLogon);
}

bool CKernel::IsLoggedOn()
{
    std::scoped_lock lock(m_lock);
    return m_state == eStateLoggedOn;
}

bool CKernel::IsIdle()
{
    std::scoped_lock lock(m_lock);
    return m_state == eStateNull;
}

bool CKernel::IsLogonInProgress()
{
    std::scoped_lock lock(m_lock);
    switch (m_state) {
    case eStateConnecting:
    case eStateLoggingOn:
        return true;
    case eStateNull:
        // Between two attempts the state is back to null. A set reconnect timer tells that pause
        // from real idleness, so this returns true while IsIdle returns true as well.
        return m_timers.IsTimerSet(tmrReconnect, 0, 0, 0);
    default:
        return false;
    }
}

int32_t CKernel::GetState()
{
    std::scoped_lock lock(m_lock);
    return m_state;
}

// The command line's "natserver" (a name or address, with ":port" when the
// service's port is not meant) moves the NAT-probing server, as "server" and
// "port" move the connection server.
void CKernel::ApplyNatServerOption()
{
    CString value;
    if (m_shell == nullptr || !m_shell->GetCommandLineOptionValue("natserver", value) || value.IsEmpty())
        return;
    std::string host = value.GetString();
    int port = 0;
    // Splits at the last colon: "probe1:5000" gives host "probe1" and port 5000. Without a colon
    // the port stays 0, and text that is no number also gives 0; SetNatServer takes 0 as keeping
    // the service's port.
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = atoi(host.c_str() + colon + 1);
        host.resize(colon);
    }
    // An option such as ":5000" leaves an empty host and is ignored as a whole, with a trace line,
    // so the service's own server stays in use.
    if (host.empty() || port < 0 || port > 65535) {
        TraceFormat("The NAT server option \"%s\" was ignored", value.GetString());
        return;
    }
    std::scoped_lock lock(m_lock);
    m_p2p->SetNatServer(host.c_str(), port);
}

// The command line's "keepalivescale" runs the keep-alive that many times
// faster: the heartbeat's period and the binding-lifetime test's waits
// shrink, the intervals measured and announced do not. A test of the whole
// program then sees it stay logged on past the longest interval (reached
// after a quarter of an hour) within a minute.
void CKernel::ApplyKeepAliveScaleOption()
{
    int scale = 1;
    if (m_shell == nullptr || !m_shell->GetCommandLineOptionInt("keepalivescale", scale))
        return;
    // The lower limit keeps out 0 and negative values, the upper one waits that would shrink too
    // far. A rejected value leaves the scale as it was.
    if (scale < 1 || scale > kMaxKeepAliveScale) {
        TraceFormat("The keep-alive scale %d was ignored", scale);
        return;
    }
    std::scoped_lock lock(m_lock);
    // The kernel's heartbeat and the engine's lifetime test must use the same factor, so both are
    // set under one hold of the lock.
    m_keepAliveScale = scale;
    m_p2p->SetKeepAliveScale(scale);
}

// --- notifications -----------------------------------------------------------------

bool CKernel::PostStateNotify(KernelEvent code)
{
    return PostValueNotify(code, 0);
}

bool CKernel::PostValueNotify(KernelEvent code, intptr_t value)
{
    // a message event without its message carries none; the window takes null for it
    assert(PayloadOf(code) == KernelPayload::Number ||
           (PayloadOf(code) == KernelPayload::Message && value == 0));
    std::scoped_lock lock(m_lock);
    if (m_window == nullptr || !IsWindow(m_window))
        return false;
    // SendNotifyMessage does not wait for a window of another thread, but calls the window
    // procedure directly when the window belongs to the calling thread. True means the message was
    // sent, not that it was handled.
    return SendNotifyMessageA(m_window, m_connectionEventMessage, WPARAM(code), LPARAM(value)) != FALSE;
}

bool CKernel::PostMessageNotify(KernelEvent code, const CVoipSignalingMessageV2* message)
{
    assert(PayloadOf(code) == KernelPayload::Message);
    std::scoped_lock lock(m_lock);
    if (message == nullptr)
        return PostValueNotify(code, 0);
    if (m_window == nullptr || !IsWindow(m_window))
        return false;
    // The window may read the message after this call returned, when the caller's message may be
    // gone, so it gets a copy of its own. The unique_ptr hands that copy to the payload helper.
    auto copy = std::make_unique<CVoipSignalingMessageV2>();
    copy->CopyFrom(*message);
    return SendNotifyPayload(m_window, m_connectionEventMessage, WPARAM(code), std::move(copy));
}

bool CKernel::PostTextNotify(KernelEvent code, const char* text)
{
    assert(PayloadOf(code) == KernelPayload::Text);
    std::scoped_lock lock(m_lock);
    if (m_window == nullptr || !IsWindow(m_window))
        return false;
    return SendNotifyPayload(m_window, m_connectionEventMessage, WPARAM(code),
                             std::make_unique<CString>(text != nullptr ? text : ""));
}

// Differs from PostTextNotify only in going through the window's message queue. The handler
// therefore never runs inside this call, not even on the window's own thread, and may show a box
// without holding up the kernel.
bool CKernel::QueueTextNotify(KernelEvent code, const char* text)
{
    assert(PayloadOf(code) == KernelPayload::Text);
    std::scoped_lock lock(m_lock);
    if (m_window == nullptr || !IsWindow(m_window))
        return false;
    return PostPayload(m_window, m_connectionEventMessage, WPARAM(code),
                       std::make_unique<CString>(text != nullptr ? text : ""));
}

bool CKernel::PostCellNotify(KernelEvent code, uint32_t value)
{
    assert(PayloadOf(code) == KernelPayload::GroupId);
    std::scoped_lock lock(m_lock);
    if (m_window == nullptr || !IsWindow(m_window))
        return false;
    // The number travels as a heap object, not in the message parameter itself, because events of
    // this payload kind carry a pointer that the receiver takes over.
    return SendNotifyPayload(m_window, m_connectionEventMessage, WPARAM(code),
                             std::make_unique<uint32_t>(value));
}

bool CKernel::TAnswerWindow::Forward(const CVoipSignalingMessageV2& content) const
{
    // Stricter than the kernel's own notifications: a window that exists but is hidden gets
    // nothing, and the caller learns it from the false result.
    if (window == nullptr || !IsWindow(window) || !IsWindowVisible(window))
        return false;
    auto copy = std::make_unique<CVoipSignalingMessageV2>();
    copy->CopyFrom(content);
    return SendNotifyPayload(window, message, 0, std::move(copy));
}

// --- log-on options, listeners, reconnect -------------------------------------------

IELogonMediaInfoV1& CKernel::FillLogonOptions(IELogonMediaInfoV1& record)
{
    static constexpr int32_t kSlowOrder[] = {10, 3, 9, 1};
    static constexpr int32_t kNormalOrder[] = {9, 10, 3, 1};
    // Only speed 1 selects the slow order, giving 10, 3, 9, 1; every other value gives 9, 10, 3,
    // 1. Both lists hold the same four codecs, so the speed changes the order and not the offer.
    const int32_t* order = m_connectionSpeed == 1 ? kSlowOrder : kNormalOrder;
    record.codecCount = 4;
    for (int i = 0; i < 4; ++i)
        record.codecs[i] = order[i];
    record.flag1 = true;
    record.flag2 = true;
    record.flag3 = true;
    record.flag4 = false;
    return record;
}

// The two lists run in parallel: an index in one belongs to the same index in the other, so they
// must grow and shrink together. Adding does not look for duplicates and removing takes out the
// first match only, so a window added twice must be removed twice. Removing an unknown window does
// nothing.
void CKernel::RegisterListener(bool add, HWND window, UINT message)
{
    std::scoped_lock lock(m_lock);
    if (add) {
        m_listenerWindows.push_back(window);
        m_listenerMessages.push_back(message);
        return;
    }
    for (size_t i = 0; i < m_listenerWindows.size(); ++i) {
        if (m_listenerWindows[i] == window) {
            m_listenerWindows.erase(m_listenerWindows.begin() + ptrdiff_t(i));
            m_listenerMessages.erase(m_listenerMessages.begin() + ptrdiff_t(i));
            return;
        }
    }
}

void CKernel::ScheduleReconnect()
{
    std::scoped_lock lock(m_lock);
    // In any other state a connection exists or is being made, and a reconnect would cut across
    // it.
    if (m_state == eStateNull)
        StartTimer(tmrReconnect);
}

void CKernel::SetConnectionSpeed(int32_t value)
{
    std::scoped_lock lock(m_lock);
    m_connectionSpeed = value;
}

// --- session slots -----------------------------------------------------------------

ICall* CKernel::GetCall(int slot)
{
    // The range check also keeps out 64, the server link, which holds no session. The pointer is
    // good only while the caller holds the kernel lock, since a session can delete itself later.
    if (slot < 0 || slot >= IP2PItf::kSlots || !m_p2p)
        return nullptr;
    return SessionAs<ICall>(m_p2p->GetSlotObject(slot), SessionKind::Call);
}

IP2PSession* CKernel::GetP2PSession(int slot)
{
    if (slot < 0 || slot >= IP2PItf::kSlots || !m_p2p)
        return nullptr;
    return SessionAs<IP2PSession>(m_p2p->GetSlotObject(slot), SessionKind::P2PSession);
}

IClick2Call* CKernel::GetClick2Call(int slot)
{
    if (slot < 0 || slot >= IP2PItf::kSlots || !m_p2p)
        return nullptr;
    return SessionAs<IClick2Call>(m_p2p->GetSlotObject(slot), SessionKind::Click2Call);
}

int CKernel::CountActivePstnCalls()
{
    std::scoped_lock lock(m_lock);
    int count = 0;
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
        const ICall* call = GetCall(slot);
        if (call == nullptr)
            continue;
        const int32_t state = call->GetState();
        const int32_t type = call->GetCallType();
        // Takes states 2 to 12 without 4. A type 2 call in state 5 counts, for example; the same
        // call in state 4 does not, nor does a P2P call of type 3 in any state.
        const bool active = state >= 2 && state <= 12 && state != 4;
        const bool pstn = type == 1 || type == 2 || type == 31 || type == 5 || type == 6;
        if (active && pstn)
            ++count;
    }
    return count;
}

void CKernel::EndP2PSessionSlot(int slot)
{
    std::scoped_lock lock(m_lock);
    // The last argument false releases the slot, and that happens before the event is raised, so
    // its handling already finds the slot free. The event is raised even without an interface.
    if (m_p2p)
        m_p2p->CloseConnection(slot, false, false);
    RaiseEvent(eSessionEnded);
}

// --- shared state ----------------------------------------------------------------------

uint32_t CKernel::GetServerSessionKey(uint8_t* key, uint32_t capacity)
{
    std::scoped_lock lock(m_lock);
    // Gives the key whole or not at all: 0 means that there is none or that the buffer is too
    // small, and the buffer is then untouched.
    if (m_serverKeyLength == 0 || m_serverKeyLength > capacity)
        return 0;
    std::memcpy(key, m_serverKey, m_serverKeyLength);
    return m_serverKeyLength;
}

CString CKernel::GetCurrentUserName()
{
    std::scoped_lock lock(m_lock);
    return m_currentUser;
}

CString CKernel::GetOwnDisplayName()
{
    std::scoped_lock lock(m_lock);
    return m_ownDisplayName;
}

CString CKernel::GetOwnEmailAddress()
{
    std::scoped_lock lock(m_lock);
    return m_ownEmail;
}

uint32_t CKernel::GetSessionId()
{
    std::scoped_lock lock(m_lock);
    return m_sessionId;
}

// Ticks uses the new source at once, but Start is what passes it to the timer service, so it
// should be set before Start.
void CKernel::SetTickSource(CTimerService::TickSource source, void* context)
{
    std::scoped_lock lock(m_lock);
    m_tickSource = source;
    m_tickContext = context;
}

void CKernel::SetDrawSource(uint32_t (*source)(void*), void* context)
{
    std::scoped_lock lock(m_lock);
    m_drawSource = source;
    m_drawContext = context;
}

void CKernel::SetControlKeySource(bool (*source)(void*), void* context)
{
    std::scoped_lock lock(m_lock);
    m_controlKeySource = source;
    m_controlKeyContext = context;
}

void CKernel::SetNextTransaction(uint16_t number)
{
    std::scoped_lock lock(m_lock);
    m_nextTransaction = number;
}

// --- helpers ---------------------------------------------------------------------------

void CKernel::Trace(const char* text)
{
    if (m_shell != nullptr)
        m_shell->Trace(text);
}

CString CKernel::OwnerPassword()
{
    // Each call hands out a fresh plain-text copy, which the caller has to wipe with WipeString
    // after use.
    return m_owner != nullptr ? m_owner->DecipherStoredPassword() : CString();
}

void CKernel::SetProcessUserName(const char* userName)
{
    if (m_shell != nullptr)
        m_shell->TrySetCurrentUserName(userName != nullptr ? userName : "", 100);
}

void CKernel::WipeString(CString& text)
{
    // Overwrites the characters in place; merely emptying the string could leave them in released
    // memory.
    for (int i = 0; i < text.GetLength(); ++i)
        text.SetAt(i, 0);
}

uint32_t CKernel::DrawBackoff()
{
    // The modulus holds an injected source to the same range as the built-in draw, 0 to
    // kBackoffDrawLimit inclusive: a source returning kBackoffDrawLimit + 1 yields 0.
    if (m_drawSource != nullptr)
        return m_drawSource(m_drawContext) % (ConnectionPolicy::kBackoffDrawLimit + 1);
    std::uniform_int_distribution<uint32_t> draw(0, ConnectionPolicy::kBackoffDrawLimit);
    return draw(m_generator);
}

uint32_t CKernel::Ticks()
{
    return m_tickSource != nullptr ? m_tickSource(m_tickContext) : SystemTicks(nullptr);
}

const char* CKernel::StateName(int32_t state)
{
    return ConnectionPolicy::StateName(state);
}

const char* CKernel::EventName(int32_t event)
{
    return ConnectionPolicy::EventName(event);
}

// --- call-back thunks -------------------------------------------------------------------

void CKernel::OnTimerThunk(uintptr_t self)
{
    reinterpret_cast<CKernel*>(self)->OnTimer();
}

void CKernel::OnReceiveThunk(void* self, int kind, int slot, const uint8_t* data, int length, int direct,
                             int codec, int sequence)
{
    // A negative length must not reach the conversion below, where -1 would turn into 4294967295
    // bytes.
    if (length < 0)
        return;
    // The sequence is cut to 16 bits, the width of an RTP sequence number, so a frame counter of
    // 65537 arrives as 1.
    static_cast<CKernel*>(self)->OnMessageReceived(kind, slot, data, uint32_t(length), direct != 0, codec,
                                                   uint16_t(sequence));
}

void CKernel::OnTransportClosedThunk(void* self, const TP2PEvent& event)
{
    static_cast<CKernel*>(self)->OnTransportClosed(event);
}

void CKernel::OnSessionDataThunk(void* self, int code, int slot, const TMediaRecord& media)
{
    static_cast<CKernel*>(self)->OnSessionData(code, slot, &media);
}

void CKernel::OnNatResultThunk(void* self, int state, const char*, int)
{
    // The state alone drives the handler; the text that comes with it is dropped.
    static_cast<CKernel*>(self)->OnNatResult(state);
}

void CKernel::OnHeartbeatThunk(void* self, int code, int intervalMs)
{
    static_cast<CKernel*>(self)->OnHeartbeatDetermination(code, intervalMs);
}

void CKernel::OnAddressThunk(void* self, const CString& name, int result, const sockaddr_in* address)
{
    static_cast<CKernel*>(self)->OnAddressResolved(name, result, address);
}

void CKernel::OnWebConfigThunk(void* self, bool changed)
{
    auto* kernel = static_cast<CKernel*>(self);
    // The change flag decides only whether the window is told. The loaded event below is raised in
    // both cases, so that a state waiting for the configuration moves on even when nothing
    // changed.
    if (changed) {
        std::scoped_lock lock(kernel->m_lock);
        if (kernel->m_window != nullptr && IsWindow(kernel->m_window))
            SendNotifyMessageA(kernel->m_window, kernel_window::kWebConfigChangedMessage, 0, 0);
    }
    kernel->RaiseEvent(eConfigLoaded);
}
