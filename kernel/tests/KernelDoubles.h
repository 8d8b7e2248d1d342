/*
 * Most of these doubles write into one ActionLog held by reference, each line opening with the
 * name of the double ("p2p ", "settings ", "call3 "), so a single list shows the order of calls
 * across the engine, the stores and the slot objects. What they answer comes from public fields
 * the test sets beforehand. Call-backs handed over in Init or Start are only kept; the kernel
 * hears nothing back until the test plays them through methods such as Receive, Nat, Complete or
 * Answer. The log has to outlive the doubles that refer to it, and the kernel that owns some of
 * them.
 */
#pragma once
// Doubles of the layers above the kernel, for tests that drive a CKernel of
// their own: a P2P engine that records what the kernel asks of it and hands
// the kernel's call-backs to the test, a shell with its command line, trace
// and reports, an owner with a stored password, the stores, a resolver that
// answers when the test says, and slot objects that record what they get.
// Everything is driven from the test's thread unless a test says otherwise.
#include "kernel/IApplicationShell.h"
#include "kernel/IP2PItf.h"
#include "kernel/ISession.h"
#include "kernel/ITalvaneDlg.h"
#include "kernel/KernelResolver.h"
#include "kernel/KernelStores.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstdlib>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kernel_test {

// What the kernel did, in order, one line per call of a double.
class ActionLog
{
public:
    // The lock lets a double be called on one thread while the test reads the log on another.
    void Add(const std::string& line)
    {
        std::scoped_lock lock(m_lock);
        m_lines.push_back(line);
    }
    // Hands out the lines gathered so far and leaves an empty list behind. Both happen under one
    // lock, so a line added at the same moment lands either in this result or in the next one and
    // is not lost.
    std::vector<std::string> Take()
    {
        std::scoped_lock lock(m_lock);
        return std::exchange(m_lines, {});
    }
    // Returns a copy and keeps the record, so several checks can look at the same lines and the
    // caller walks them without holding the lock.
    std::vector<std::string> Lines()
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// One message the kernel handed to the engine, decoded again.
struct SentMessage
{
    int slot;
    int pathIn;
    bool encipher;
    uint8_t flags;
    // Shared, so a copy of the record refers to the same decoded message, and a caller that took
    // it from LastSent can keep it after the fixture clears its list.
    std::shared_ptr<CVoipSignalingMessageV2> message;
    std::vector<uint8_t> bytes; // as sent, from the flags byte
    // Reads through message without a check, so a record must carry a decoded message before it is
    // asked for its type.
    int32_t type() const { return message->m_Header.messageType; }
};

// The kernel owns this object through its links, while the test drives it through a plain pointer
// taken before the hand-over. That pointer is good only as long as the kernel keeps the engine.
class FakeP2P final : public IP2PItf
{
public:
    explicit FakeP2P(ActionLog& log) : m_log(log) {}

    bool Init(CSyncObject* lock, const char*, OnTransportEventFn onTransportEvent,
              OnDataReceivedFn onDataReceived, OnSlotNatMessageFn onSlotNatMessage, OnNatResultFn onNatResult,
              OnHeartbeatTestFn onHeartbeatTest, void* owner, int, CQuvBase*, bool) override;
    void Stop() override { m_log.Add("p2p Stop"); }
    void SetTransportMode(int mode) override
    {
        // Kept so that GetTransportMode gives back what the kernel chose last, which a test can
        // check without reading the log.
        m_method = mode;
        m_log.Add("p2p SetTransportMode " + std::to_string(mode));
    }
    int GetTransportMode() const override { return m_method; }
    // Accepts whatever port it is given and leaves localUdpPort alone, so GetLocalUdpPort goes on
    // answering what the test set.
    bool SetUdpPort(int port) override
    {
        m_log.Add("p2p SetUdpPort " + std::to_string(port));
        return true;
    }
    // A localUdpPort of 0 means the port is not known: it is still written to the argument, but
    // the result is false.
    bool GetLocalUdpPort(int& port) override
    {
        port = localUdpPort;
        return localUdpPort != 0;
    }
    bool ConnectToServer(const sockaddr_in& server, const char* userName, const char* proxyUser,
                         const char* proxyPassword) override;
    // Keeps the pointer without owning it; null takes the cipher away. The log line tells only
    // whether there was one.
    void SetServerCipher(CCryptSession* cipher) override
    {
        m_cipher = cipher;
        m_log.Add(cipher ? "p2p SetServerCipher set" : "p2p SetServerCipher none");
    }
    // Only logs. The entry in slots and the count in m_slotsInUse stay as they are, so a test that
    // plays a freed slot has to clear both itself.
    void CloseConnection(int slot, bool, bool) override
    {
        m_log.Add("p2p CloseConnection " + std::to_string(slot));
    }
    void SetNatServer(const char* host, int port) override
    {
        // The port is logged as given, 0 included, which is how NatServerOption recognises an
        // option that names a host alone.
        m_log.Add(std::string("p2p SetNatServer ") + host + " " + std::to_string(port));
    }
    void HandOverDetectorSocket() override { m_log.Add("p2p HandOverDetectorSocket"); }
    void StartHeartbeatTest(int intervalMs) override
    {
        m_determinationActive = true;
        m_log.Add("p2p StartHeartbeatTest " + std::to_string(intervalMs));
    }
    // Leaves m_determinationActive as it was, so after a start IsHeartbeatTestRunning still
    // answers true until something else clears the flag.
    void StopHeartbeatTest() override { m_log.Add("p2p StopHeartbeatTest"); }
    // Not logged; a test reads keepAliveScale instead.
    void SetKeepAliveScale(int scale) override { keepAliveScale = scale; }
    bool IsHeartbeatTestRunning() const override { return m_determinationActive; }
    bool HasHeartbeatInterval() const override { return m_determinationDone; }
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot) override;
    CSession* GetSlotObject(int slot) override;
    int GetSlotAtPosition(int position) override;
    int FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId) override;
    // Answers from a field of its own and does not count the entries of slots. A test can
    // therefore claim a session in use without giving an object, as ToLoggingOff does, and has to
    // set both when it wants both.
    int GetUsedSlotCount() override { return m_slotsInUse; }
    // While natKnown is false the caller's record is left untouched.
    bool GetNatInfo(TP2PNatInfo& info) override
    {
        if (!natKnown)
            return false;
        info = nat;
        return true;
    }
    bool GetLocalTcpAddress(uint32_t& addressNet) override
    {
        addressNet = localTcpAddress;
        return localTcpAddress != 0;
    }

    // The kernel's call-backs, as the engine would call them (the lock held).
    void Receive(const CVoipSignalingMessageV2& message, int slot = -1, bool fromPeer = false);
    // Takes raw bytes, so a test can hand in data that no message object would produce. With the
    // defaults there is no slot and no peer, the same way FromServer uses Receive for the server
    // link.
    void ReceiveBytes(const std::vector<uint8_t>& bytes, int slot = -1, bool fromPeer = false,
                      int kind = kP2PDataSignalling);
    void Transport(const TP2PEvent& event);
    void Nat(int state);
    void Heartbeat(int code, int intervalMs);
    void SessionData(int code, int slot);

    std::vector<SentMessage> TakeSent();
    std::vector<SentMessage> Sent();
    // The cipher given last, or null when the kernel gave none or took it away.
    CCryptSession* Cipher() const { return m_cipher; }

    // Behaviour.
    bool initResult = true;
    bool connectResult = true;
    bool sendResult = true;
    // Messages the server link takes before it is full (refuses without
    // recording); -1: no limit.
    std::atomic<int> serverRoom{-1};
    // The channel reported back for a slot send: direct, or the server's.
    int slotPath = kP2PChannelDirect;
    int m_method = 0;
    // Set by the test; nothing ties it to the contents of slots.
    int m_slotsInUse = 0;
    bool m_determinationActive = false;
    bool m_determinationDone = false;
    // Borrowed pointers, indexed 0 to 63. Tests put objects from their own stack here and must set
    // the entries back to null before those objects go, since the kernel's shutdown comes later,
    // in TearDown.
    CSession* slots[64] = {};
    std::map<int, int> positions; // position -> slot
    int peerSlot = -1;            // FindSlotByPeer's answer
    sockaddr_in lastServer = {};
    // Decides whether GetNatInfo hands out nat or fails.
    bool natKnown = false;
    int keepAliveScale = 0; // 0: never given
    TP2PNatInfo nat;
    int localUdpPort = 0;
    uint32_t localTcpAddress = 0;

private:
    ActionLog& m_log;
    CSyncObject* m_lock = nullptr;
    void* m_owner = nullptr;
    OnTransportEventFn m_onTransportEvent = nullptr;
    OnDataReceivedFn m_onDataReceived = nullptr;
    OnSlotNatMessageFn m_onSlotNatMessage = nullptr;
    OnNatResultFn m_onNatResult = nullptr;
    OnHeartbeatTestFn m_onHeartbeatTest = nullptr;
    CCryptSession* m_cipher = nullptr;
    // Guards m_sent, apart from the log's own lock.
    std::mutex m_sentLock;
    std::vector<SentMessage> m_sent;
};

// Plays the command line from two maps: switches holds options given without a value, values those
// with one. Traces and reports go to lists of its own and not to the ActionLog, so their order
// against the calls of other doubles is not recorded.
class FakeShell final : public IApplicationShell
{
public:
    void Trace(const char* text) override
    {
        std::scoped_lock lock(m_lock);
        // Written to two lists: traces can be emptied before the step under test, while allTraces
        // keeps the whole story for a failure.
        traces.push_back(text);
        allTraces.push_back(text);
    }
    CQuvBase* GetNetworkTrace() override { return networkTrace; }
    bool HasCommandLineOption(const char* name) override
    {
        std::scoped_lock lock(m_lock);
        // An option counts as given when its name is in either map. The bool stored in switches is
        // not looked at, so a test erases the entry to take an option away.
        return switches.count(name) != 0 || values.count(name) != 0;
    }
    // Finds only options that have a value. For a bare switch or an unknown name it returns false
    // and leaves value as it was.
    bool GetCommandLineOptionValue(const char* name, CString& value) override
    {
        std::scoped_lock lock(m_lock);
        auto found = values.find(name);
        if (found == values.end())
            return false;
        value = found->second.c_str();
        return true;
    }
    // Must not take m_lock itself: GetCommandLineOptionValue takes it, and a std::mutex cannot be
    // locked twice by the same thread.
    bool GetCommandLineOptionInt(const char* name, int& value) override
    {
        CString text;
        if (!GetCommandLineOptionValue(name, text))
            return false;
        // atoi stops at the first character that is no digit: "12x" gives 12, and "abc" gives 0
        // with the result still true.
        value = atoi(text);
        return true;
    }
    bool GetLocalIpAddress(uint32_t& address) override
    {
        address = localAddress;
        return localAddress != 0;
    }
    void ReportProblemToServer(bool, bool, const char*, const char* subject, const char* text) override
    {
        std::scoped_lock lock(m_lock);
        // Subject and text become one string with a bar between them, so a test can compare a
        // report in one go.
        reports.push_back(std::string(subject) + "|" + text);
    }
    bool PrepareUserDataDirectory(CString& folder, const char*, const char*) override
    {
        // A fixed path; nothing is created on disk.
        folder = "C:\\data";
        return true;
    }
    bool ComputeFileByteSum(const char*, uint32_t& sum) override
    {
        // A sum of 0 plays a picture file that cannot be read: the call then returns false.
        sum = pictureSum;
        return pictureSum != 0;
    }
    bool TrySetCurrentUserName(const char* userName, uint32_t) override
    {
        std::scoped_lock lock(m_lock);
        currentUserName = userName;
        return true;
    }

    std::vector<std::string> Traces()
    {
        std::scoped_lock lock(m_lock);
        return traces;
    }
    // Whether a trace line containing the text was written.
    bool Traced(const std::string& text);
    // Empties traces only; allTraces keeps its lines.
    void ClearTraces()
    {
        std::scoped_lock lock(m_lock);
        traces.clear();
    }

    std::mutex m_lock;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> switches;
    std::vector<std::string> traces;
    std::vector<std::string> allTraces; // not cleared: printed when a test fails
    std::vector<std::string> reports;
    std::string currentUserName;
    uint32_t localAddress = 0x0100007F;
    uint32_t pictureSum = 0;
    CQuvBase* networkTrace = nullptr; // what the kernel hands the network layers
};

class FakeOwner final : public ITalvaneDlg
{
public:
    // The string is built anew at each call, so a caller that wipes its copy leaves the stored one
    // intact for the next log-on.
    CString DecipherStoredPassword() override { return (held != nullptr ? *held : password).c_str(); }
    std::string password = "secret";
    // Where another double keeps the window's password: read in place of password.
    const std::string* held = nullptr;
};

class FakeSettings final : public IUserSettings
{
public:
    explicit FakeSettings(ActionLog& log) : m_log(log) {}
    void Load(const char* userName) override { m_log.Add(std::string("settings Load ") + userName); }
    void SetDefaults() override { m_log.Add("settings SetDefaults"); }
    void GetProxyAuthentication(bool& enabled, CString& userName, CString& password) override
    {
        // Name and password are filled in even when enabled is false, so a kernel that ignored the
        // flag would show up in the ConnectToServer line.
        enabled = proxyEnabled;
        userName = "proxyuser";
        password = "proxypass";
    }
    CString GetMyDisplayPicture() override { return picture.c_str(); }
    bool proxyEnabled = false;
    std::string picture;

private:
    ActionLog& m_log;
};

class FakeContacts final : public IContactLists
{
public:
    explicit FakeContacts(ActionLog& log) : m_log(log) {}
    void RemoveAll() override { m_log.Add("contacts RemoveAll"); }

private:
    ActionLog& m_log;
};

// Start only notes whom to call, so the kernel stays in its connecting state until the test calls
// Complete. That gap is what ToConnecting relies on.
class FakeWebConfig final : public IWebConfig
{
public:
    explicit FakeWebConfig(ActionLog& log) : m_log(log) {}
    void Start(const char* userName, bool force, CompletionFn completion, void* context) override
    {
        m_log.Add(std::string("webconfig Start ") + userName + (force ? " force" : ""));
        // A later Start replaces the call-back and context of the one before.
        m_completion = completion;
        m_context = context;
    }
    // The presence of the key decides, not the bool stored with it.
    bool GetFlag(const char* key) override { return flags.count(key) != 0; }
    int32_t GetInt(const char* key, int32_t defaultValue) override
    {
        auto found = ints.find(key);
        return found == ints.end() ? defaultValue : found->second;
    }
    // The fetch ends (from the test's thread, as from the fetch's own).
    void Complete(bool changed = false)
    {
        // Before the first Start there is nobody to call and nothing happens. The call-back is
        // kept afterwards, so a test can complete more than once.
        if (m_completion)
            m_completion(m_context, changed);
    }
    std::map<std::string, bool> flags;
    std::map<std::string, int32_t> ints;

private:
    ActionLog& m_log;
    CompletionFn m_completion = nullptr;
    void* m_context = nullptr;
};

class FakeResolver final : public IKernelResolver
{
public:
    explicit FakeResolver(ActionLog& log) : m_log(log) {}
    bool Init(CSyncObject*, const char*, ResultFn callback, void* context) override
    {
        // Kept even when Init is set to fail.
        m_callback = callback;
        m_context = context;
        return initResult;
    }
    void Stop() override { m_log.Add("resolver Stop"); }
    // LifecycleTest matches the logged look-up as one line holding the name key, the flags, the
    // port and "udp" or "tcp", for example "resolver connectionserver2 10000001 11113 udp".
    void GetRandomAddress(const char* nameKey, uint32_t flags, int port, sockaddr_in&, bool tcp) override;
    void Answer(int result, uint32_t ip = 0x0100007F, uint16_t port = 11113);
    bool initResult = true;

private:
    ActionLog& m_log;
    ResultFn m_callback = nullptr;
    void* m_context = nullptr;
};

// --- slot objects ---------------------------------------------------------------------

class FakeCall final : public ICall
{
public:
    FakeCall(ActionLog& log, int32_t id, int32_t type) : m_log(log), callId(id), callType(type)
    {
        // m_callId is not declared in this class but inherited; it gets the same id as callId,
        // which names the log lines.
        m_callId = id;
    }
    int32_t GetCallType() const override { return callType; }
    int32_t GetState() const override { return state; }
    int32_t GetOtherPartyType() const override { return otherPartyType; }
    // Hands out 500, 501, 502 and so on: the old value is returned and the field holds the next
    // one.
    uint32_t NextP2PSequence() override { return sequence++; }
    int32_t GetSourceTag() const override { return 77; }
    bool IsNumberHidden() const override { return true; }
    bool IsPeerReached() const override { return peerReached; }
    void SetPeerReached() override { peerReached = true; }
    void OnMessage(const CVoipSignalingMessageV2& message, bool viaServiceLink) override
    {
        // The last word tells which way the message came, for example "call3 OnMessage 104 peer".
        m_log.Add(Name() + " OnMessage " + std::to_string(message.m_Header.messageType) +
                  (viaServiceLink ? " service" : " peer"));
    }
    void OnMediaFrame(const uint8_t*, uint32_t length, uint16_t sequence) override
    {
        m_log.Add(Name() + " OnMediaFrame " + std::to_string(length) + " " + std::to_string(sequence));
    }
    void OnTransportUp() override { m_log.Add(Name() + " OnTransportUp"); }
    void HandleEvent(int event) override { m_log.Add(Name() + " HandleEvent " + std::to_string(event)); }
    void EndWithReason(const char*, int code, int location) override
    {
        // The code comes first, then the location, as in "call2 EndWithReason 22 2000". The text
        // is not logged.
        m_log.Add(Name() + " EndWithReason " + std::to_string(code) + " " + std::to_string(location));
    }
    void OnNatMessage(int kind, const void*) override
    {
        m_log.Add(Name() + " OnNatMessage " + std::to_string(kind));
    }
    void OnTimer(uintptr_t subKind) override { m_log.Add(Name() + " OnTimer " + std::to_string(subKind)); }

    // Opens this object's log lines; built from the call id, not from the slot the test puts it
    // in.
    std::string Name() const { return "call" + std::to_string(callId); }

    ActionLog& m_log;
    int32_t callId;
    int32_t callType;
    int32_t state = 10;
    int32_t otherPartyType = 1;
    uint32_t sequence = 500;
    bool peerReached = false;
};

class FakeP2PSession final : public IP2PSession
{
public:
    FakeP2PSession(ActionLog& log, int32_t slot, bool startResult = true)
        : m_log(log), m_slot(slot), m_startResult(startResult)
    {
    }
    // Logged so that a test can see when a session is deleted. The log must still exist at that
    // moment.
    ~FakeP2PSession() override { m_log.Add(Name() + " deleted"); }
    void OnMessage(const CVoipSignalingMessageV2& message) override
    {
        m_log.Add(Name() + " OnMessage " + std::to_string(message.m_Header.messageType));
    }
    void OnConnected() override { m_log.Add(Name() + " OnConnected"); }
    void OnTransportClosed(int reason) override
    {
        m_log.Add(Name() + " OnTransportClosed " + std::to_string(reason));
    }
    void OnNatMessage(int kind, const void*) override
    {
        m_log.Add(Name() + " OnNatMessage " + std::to_string(kind));
    }
    void OnTimer(uintptr_t timerKind) override
    {
        m_log.Add(Name() + " OnTimer " + std::to_string(timerKind));
    }
    void End(int reason) override { m_log.Add(Name() + " End " + std::to_string(reason)); }
    void SetMinimumPeerVersion(const CVersionNumber& version) override;
    bool StartInbound(const CVoipSignalingMessageV2& message, uint32_t limitMs) override
    {
        // Logged before the result is given, so a refused start leaves its line too.
        m_log.Add(Name() + " StartInbound " + std::to_string(message.m_Header.messageType) + " " +
                  std::to_string(limitMs));
        return m_startResult;
    }
    std::string Name() const { return "session" + std::to_string(m_slot); }

private:
    ActionLog& m_log;
    int32_t m_slot;
    bool m_startResult;
};

// Being let go and being ended leave different lines, HandleEvent and EndWithReason, which lets a
// test tell the two apart.
class FakeClick2Call final : public IClick2Call
{
public:
    FakeClick2Call(ActionLog& log, int32_t slot) : m_log(log), m_slot(slot) {}
    void OnMessage(const CVoipSignalingMessageV2& message) override
    {
        m_log.Add(Name() + " OnMessage " + std::to_string(message.m_Header.messageType));
    }
    void HandleEvent(int event, const void*) override
    {
        m_log.Add(Name() + " HandleEvent " + std::to_string(event));
    }
    void EndWithReason(const char*, int reason) override
    {
        m_log.Add(Name() + " EndWithReason " + std::to_string(reason));
    }
    void OnTimer(uintptr_t subKind) override { m_log.Add(Name() + " OnTimer " + std::to_string(subKind)); }
    std::string Name() const { return "click" + std::to_string(m_slot); }

private:
    ActionLog& m_log;
    int32_t m_slot;
};

class FakeSessionFactory final : public IP2PSessionFactory
{
public:
    explicit FakeSessionFactory(ActionLog& log) : m_log(log) {}
    IP2PSession* CreateP2PSession(HWND, UINT message) override
    {
        m_log.Add("factory CreateP2PSession " + std::to_string(message));
        // The caller gets a bare pointer and has to delete the session. Its slot is always 99, so
        // its lines start with "session99". startResult is read here, so a later change affects
        // only sessions made afterwards.
        return new FakeP2PSession(m_log, 99, startResult);
    }
    bool startResult = true;

private:
    ActionLog& m_log;
};

} // namespace kernel_test
