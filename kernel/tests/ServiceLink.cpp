/*
 * Carries signalling between the kernel and one service over real Winsock sockets, as bare UDP
 * datagrams or as TCP frames with a five-byte header. Each connection gets its own link and
 * thread: the thread reads, hands messages to the owner through Deliver and closes its socket in
 * Finish. Callbacks run under m_lock, and only for the link that is still m_current, so a replaced
 * link falls silent at once. Stop retires the current link first and then joins the threads
 * without holding m_lock, which they need in order to end.
 */
#include "kernel/tests/ServiceLink.h"

#include "foundation/CryptSession.h"
#include "framework/Sync.h"

#include <ws2tcpip.h>

#include <functional>

namespace kernel_test {

namespace {

// Values of the fifth header byte of a TCP frame, after four bytes of length. UDP messages have no
// such header.
constexpr uint8_t kKeepAliveRequest = 1;
constexpr uint8_t kKeepAliveAnswer = 2;
constexpr uint8_t kData = 3;
// Bytes at the front of an outgoing buffer that are not sent; the message itself starts after
// them.
constexpr uint32_t kHeadRoom = 12;

// TCP may deliver a frame in pieces, so this loops until the full length is in. Asking readable
// before each recv lets a closed link end the wait instead of blocking.
bool ReadExactly(SOCKET socket, uint8_t* buffer, int length, const std::function<bool()>& readable)
{
    while (length > 0) {
        if (!readable())
            return false;
        const int got = recv(socket, reinterpret_cast<char*>(buffer), length, 0);
        if (got <= 0)
            return false;
        buffer += got;
        length -= got;
    }
    return true;
}

bool SendAll(SOCKET socket, const uint8_t* buffer, int length)
{
    while (length > 0) {
        const int sent = send(socket, reinterpret_cast<const char*>(buffer), length, 0);
        if (sent <= 0)
            return false;
        buffer += sent;
        length -= sent;
    }
    return true;
}

} // namespace

ServiceLink::ServiceLink()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

ServiceLink::~ServiceLink()
{
    // The threads must be gone before Winsock is released and before the members they use are
    // destroyed.
    Stop();
    WSACleanup();
}

// Only stores the settings; no socket exists until ConnectToServer. A transportMode of 0 means
// UDP, other values TCP.
bool ServiceLink::Init(CSyncObject* lock, const char*, OnTransportEventFn onTransportEvent,
                       OnDataReceivedFn onDataReceived, OnSlotNatMessageFn, OnNatResultFn onNatResult,
                       OnHeartbeatTestFn, void* owner, int transportMode, CQuvBase*, bool)
{
    m_lock = lock;
    m_owner = owner;
    m_onTransportEvent = onTransportEvent;
    m_onDataReceived = onDataReceived;
    m_onNatResult = onNatResult;
    m_method = transportMode;
    m_started = true;
    return true;
}

// Must not be called with m_lock held: a thread takes that lock in Finish, so the join would wait
// for ever.
void ServiceLink::Stop()
{
    {
        CSingleLock lock(m_lock, TRUE);
        CloseCurrent();
        m_started = false;
    }
    std::vector<std::unique_ptr<TLink>> links;
    {
        std::scoped_lock guard(m_linksLock);
        links.swap(m_links);
    }
    for (auto& link : links)
        if (link->thread.joinable())
            link->thread.join();
}

void ServiceLink::CloseCurrent()
{
    if (m_current == nullptr)
        return;
    // The link's thread sees the flag and closes its socket itself: a handle
    // closed here could be handed to the next link's socket while the thread
    // still reads from it.
    m_current->closed = true;
    // Wakes a thread waiting on the socket. The flag is set first, so the thread already finds it
    // when it wakes.
    shutdown(m_current->socket, SD_BOTH);
    m_current = nullptr;
}

// The last step of a link's thread. m_current is cleared only if it still points here, since a
// newer link may have taken its place. The TLink itself stays in m_links until Stop joins the
// thread.
void ServiceLink::Finish(TLink* link)
{
    {
        CSingleLock lock(m_lock, TRUE);
        link->closed = true;
        if (m_current == link)
            m_current = nullptr;
    }
    closesocket(link->socket);
}

bool ServiceLink::WaitReadable(TLink* link)
{
    for (;;) {
        if (link->closed)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(link->socket, &readable);
        // Waits at most 50 ms a round, so a closed flag is noticed soon even when no data comes.
        // select changes the set it is given, which is why it is rebuilt each time.
        timeval wait = {0, 50000};
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready < 0)
            return false;
        if (ready > 0)
            return !link->closed;
    }
}

// For TCP, true means only that the attempt has begun; the thread reports the outcome. Connecting
// a UDP socket merely fixes the peer address, so that is done here without waiting.
bool ServiceLink::ConnectToServer(const sockaddr_in& server, const char*, const char*, const char*)
{
    if (!m_started)
        return false;
    CloseCurrent();
    // A cipher belongs to one connection, so the new one starts in clear.
    m_cipher = nullptr;
    auto link = std::make_unique<TLink>();
    link->method = m_method;
    link->socket =
        socket(AF_INET, m_method == 0 ? SOCK_DGRAM : SOCK_STREAM, m_method == 0 ? IPPROTO_UDP : IPPROTO_TCP);
    if (link->socket == INVALID_SOCKET)
        return false;
    TLink* raw = link.get();
    if (m_method == 0) {
        if (connect(raw->socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
            closesocket(raw->socket);
            return false;
        }
        raw->thread = std::thread(&ServiceLink::RunUdp, this, raw);
    } else {
        raw->thread = std::thread(&ServiceLink::RunTcp, this, raw, server);
    }
    m_current = raw;
    ++m_connections;
    std::scoped_lock guard(m_linksLock);
    m_links.push_back(std::move(link));
    return true;
}

void ServiceLink::CloseConnection(int slot, bool, bool)
{
    if (slot == kServerLink)
        CloseCurrent();
}

bool ServiceLink::Current(TLink* link) const
{
    return link == m_current && !link->closed;
}

void ServiceLink::RunUdp(TLink* link)
{
    {
        // No NAT-probing server here: the detection fails, as it does behind
        // a firewall that lets nothing through but the service.
        CSingleLock lock(m_lock, TRUE);
        if (Current(link))
            m_onNatResult(m_owner, kP2PNatFailed, "", 0);
    }
    // Larger than the biggest UDP payload, so no datagram is cut off.
    std::vector<uint8_t> buffer(65536);
    while (WaitReadable(link)) {
        const int got = recv(link->socket, reinterpret_cast<char*>(buffer.data()), int(buffer.size()), 0);
        if (got <= 0) {
            if (WSAGetLastError() == WSAECONNRESET)
                continue; // nobody at the server's port yet
            break;
        }
        std::vector<uint8_t> message(buffer.begin(), buffer.begin() + got);
        Deliver(link, message);
    }
    Finish(link);
}

void ServiceLink::RunTcp(TLink* link, sockaddr_in server)
{
    const bool connected =
        connect(link->socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) == 0;
    if (!connected) {
        Report(link, 3, 0);
        Finish(link);
        return;
    }
    // Set before the report, so that a message the owner sends from within the callback already
    // goes out.
    link->connected = true;
    Report(link, 0, 0);
    const auto readable = [this, link] { return WaitReadable(link); };
    for (;;) {
        uint8_t header[5];
        if (!ReadExactly(link->socket, header, 5, readable))
            break;
        // The length is big-endian: 00 00 01 02 gives 258. It counts the message without the
        // header.
        const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) |
                                (uint32_t(header[2]) << 8) | header[3];
        if (header[4] == kKeepAliveRequest) {
            const uint8_t answer[5] = {0, 0, 0, 0, kKeepAliveAnswer};
            SendAll(link->socket, answer, 5);
            continue;
        }
        if (header[4] != kData || length > 0x100000)
            continue;
        std::vector<uint8_t> message(length);
        if (length > 0 && !ReadExactly(link->socket, message.data(), int(length), readable))
            break;
        Deliver(link, message);
    }
    // Comes before Finish, which would make the link no longer current and so suppress the report.
    // If the link was closed from this side, nothing is reported.
    Report(link, 8, 1);
    Finish(link);
}

void ServiceLink::Report(TLink* link, int result, int closed)
{
    CSingleLock lock(m_lock, TRUE);
    if (!Current(link))
        return;
    TP2PEvent event;
    event.Code = result;
    event.Kind = kP2PKindTransport;
    event.C = uintptr_t(closed);
    event.D = kServerLink;
    m_onTransportEvent(m_owner, event);
}

void ServiceLink::Deliver(TLink* link, std::vector<uint8_t>& message)
{
    CSingleLock lock(m_lock, TRUE);
    if (!Current(link) || message.empty())
        return;
    // Bit 0 of the first byte marks an enciphered message. That byte itself stays in clear, so
    // decryption starts at the second.
    if ((message[0] & 1) != 0 && m_cipher != nullptr && message.size() > 1)
        m_cipher->Decrypt(message.data() + 1, uint32_t(message.size() - 1), true, 0);
    m_onDataReceived(m_owner, kP2PDataSignalling, -1, message.data(), int(message.size()), 0, 0, 0);
}

bool ServiceLink::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& path, int slot)
{
    if (slot != -1)
        return false;
    path = kP2PChannelServer;
    if (m_current == nullptr || length <= int(kHeadRoom))
        return false;
    // Enciphers in place and skips the first message byte: of a 20-byte buffer, 8 bytes are
    // message and the last 7 are enciphered.
    if (encipher && m_cipher != nullptr && length > int(kHeadRoom) + 1)
        m_cipher->Encrypt(buffer + kHeadRoom + 1, uint32_t(length) - kHeadRoom - 1, true, 0);
    const uint8_t* message = buffer + kHeadRoom;
    const uint32_t size = uint32_t(length) - kHeadRoom;
    if (m_current->method == 0)
        return send(m_current->socket, reinterpret_cast<const char*>(message), int(size), 0) == int(size);
    if (!m_current->connected)
        return true; // as the engine: nothing goes while the link is not up
    uint8_t header[5] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), kData};
    return SendAll(m_current->socket, header, 5) && SendAll(m_current->socket, message, int(size));
}

} // namespace kernel_test
