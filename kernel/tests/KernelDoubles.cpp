/*
 * Stands in for the kernel's transport, shell, resolver and session so that tests can drive it by
 * hand. Outgoing calls are written to a shared log, and messages sent are also decoded and kept in
 * a list that tests read back. Incoming traffic runs the other way: a test calls a method such as
 * Receive or Nat, which invokes the callback stored by Init, so Init has to come first. Those
 * callbacks run with the kernel's own lock held, while the sent list has a separate lock.
 */
#include "kernel/tests/KernelDoubles.h"

#include "foundation/VersionNumber.h"
#include "framework/Sync.h"

namespace kernel_test {

namespace {

// The bytes of a message as a link hands them over: from the flags byte.
std::vector<uint8_t> Wire(const CVoipSignalingMessageV2& message)
{
    // Encoding works on a copy, so the caller's message stays unchanged; a failed encode yields an
    // empty vector, which Receive still delivers with length 0.
    CVoipSignalingMessageV2 copy(message);
    copy.m_Header = message.m_Header; // a built message's header is copied only once it was encoded
    if (!copy.Encode(kSigModeNone, 0, false))
        return {};
    return std::vector<uint8_t>(copy.GetBuffer(), copy.GetBuffer() + copy.GetBufferLength());
}

} // namespace

bool FakeP2P::Init(CSyncObject* lock, const char*, OnTransportEventFn onTransportEvent,
                   OnDataReceivedFn onDataReceived, OnSlotNatMessageFn onSlotNatMessage,
                   OnNatResultFn onNatResult, OnHeartbeatTestFn onHeartbeatTest, void* owner, int, CQuvBase*,
                   bool)
{
    m_lock = lock;
    m_owner = owner;
    m_onTransportEvent = onTransportEvent;
    m_onDataReceived = onDataReceived;
    m_onSlotNatMessage = onSlotNatMessage;
    m_onNatResult = onNatResult;
    m_onHeartbeatTest = onHeartbeatTest;
    m_log.Add("p2p Init");
    return initResult;
}

bool FakeP2P::ConnectToServer(const sockaddr_in& server, const char* userName, const char* proxyUser,
                              const char* proxyPassword)
{
    lastServer = server;
    // Drops any cipher left from an earlier connection.
    m_cipher = nullptr;
    m_log.Add(std::string("p2p ConnectToServer ") + userName + " " + proxyUser + " " + proxyPassword);
    return connectResult;
}

// Slot -1 addresses the server, 0 to 63 a peer slot. A refused send is not recorded, but one that
// gets through is recorded even when sendResult is false.
bool FakeP2P::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& path, int slot)
{
    // serverRoom counts the server sends still accepted: 2 lets two through and refuses the third,
    // while a negative value never runs out.
    if (slot == -1 && serverRoom == 0)
        return false;
    if (slot == -1 && serverRoom > 0)
        --serverRoom;
    SentMessage sent;
    sent.slot = slot;
    sent.pathIn = path;
    sent.encipher = encipher;
    sent.flags = length > 12 ? buffer[12] : 0;
    sent.message = std::make_shared<CVoipSignalingMessageV2>();
    // The first 12 bytes are left out, so the recorded bytes start at the flags byte, as in Wire;
    // a length of 20 records 8 bytes.
    if (length > 12) {
        sent.message->Decode(kSigModeNone, buffer + 12, uint32_t(length - 12), true);
        sent.bytes.assign(buffer + 12, buffer + length);
    }
    if (slot == -1) {
        path = kP2PChannelServer;
    } else if (slot < 0 || slot >= 64 || slots[slot] == nullptr) {
        m_log.Add("p2p Send " + std::to_string(sent.type()) + " to missing slot " + std::to_string(slot));
        return false;
    } else {
        // A peer send asked to go through the server keeps that path; any other request reports
        // slotPath back to the caller.
        path = path == kP2PChannelServer ? kP2PChannelServer : slotPath;
    }
    m_log.Add("p2p Send " + std::to_string(sent.type()));
    {
        std::scoped_lock lock(m_sentLock);
        m_sent.push_back(sent);
    }
    return sendResult;
}

CSession* FakeP2P::GetSlotObject(int slot)
{
    return slot >= 0 && slot < 64 ? slots[slot] : nullptr;
}

int FakeP2P::GetSlotAtPosition(int position)
{
    // An unmapped position gives -1, which SendSignalingBuffer would take as the server.
    auto found = positions.find(position);
    return found == positions.end() ? -1 : found->second;
}

int FakeP2P::FindSlotByPeer(const uint32_t[2], int)
{
    return peerSlot;
}

void FakeP2P::Receive(const CVoipSignalingMessageV2& message, int slot, bool fromPeer)
{
    ReceiveBytes(Wire(message), slot, fromPeer);
}

void FakeP2P::ReceiveBytes(const std::vector<uint8_t>& bytes, int slot, bool fromPeer, int kind)
{
    // The lock is held until the callback returns, and the bytes are only borrowed for that call.
    CSingleLock lock(m_lock, TRUE);
    m_onDataReceived(m_owner, kind, slot, bytes.data(), int(bytes.size()), fromPeer ? 1 : 0, 0, 7);
}

void FakeP2P::Transport(const TP2PEvent& event)
{
    CSingleLock lock(m_lock, TRUE);
    m_onTransportEvent(m_owner, event);
}

void FakeP2P::Nat(int state)
{
    CSingleLock lock(m_lock, TRUE);
    m_onNatResult(m_owner, state, "", 0);
}

void FakeP2P::Heartbeat(int code, int intervalMs)
{
    CSingleLock lock(m_lock, TRUE);
    m_onHeartbeatTest(m_owner, code, intervalMs);
}

void FakeP2P::SessionData(int code, int slot)
{
    CSingleLock lock(m_lock, TRUE);
    // The kernel only hands the record on; the sessions here do not read it.
    alignas(8) static const unsigned char record[68] = {};
    m_onSlotNatMessage(m_owner, code, slot, *reinterpret_cast<const TMediaRecord*>(record));
}

std::vector<SentMessage> FakeP2P::TakeSent()
{
    std::scoped_lock lock(m_sentLock);
    // Empties the list as it returns it, so the next call sees only later sends; Sent leaves it in
    // place.
    return std::exchange(m_sent, {});
}

std::vector<SentMessage> FakeP2P::Sent()
{
    std::scoped_lock lock(m_sentLock);
    return m_sent;
}

bool FakeShell::Traced(const std::string& text)
{
    std::scoped_lock lock(m_lock);
    bool found = false;
    // Matches substrings, so an empty text is found as soon as there is one trace.
    for (const std::string& line : traces)
        found = found || line.find(text) != std::string::npos;
    return found;
}

// Only logs the request and leaves the address untouched; the test supplies the result through
// Answer.
void FakeResolver::GetRandomAddress(const char* nameKey, uint32_t flags, int port, sockaddr_in&, bool tcp)
{
    char line[160];
    snprintf(line, sizeof(line), "resolver %s %08X %d %s", nameKey, flags, port, tcp ? "tcp" : "udp");
    m_log.Add(line);
}

void FakeResolver::Answer(int result, uint32_t ip, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The ip is stored as given and must already be in network byte order, whereas the port is
    // taken in host order and converted.
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(port);
    m_callback(m_context, "connectionserver1", result, &address);
}

void FakeP2PSession::SetMinimumPeerVersion(const CVersionNumber& version)
{
    m_log.Add(Name() + " SetMinimumPeerVersion " + version.Format().GetString());
}

} // namespace kernel_test
