/*
 * Sends the NAT detector's probes to the server and sorts the answers back to whoever waits for
 * them. A run or slot sender takes a fresh request id, stores it in m_currentRequestId or in the
 * slot's SipCallId, sends, and arms a timer. OnUdpPacket is the way in for answers: it compares
 * the id with the run, then the binding-lifetime test, then the slots, and hands SIP text to
 * OnSipAnswer. Run answers drive RunSteps, slot answers end in ReportSlot.
 */
#include "p2p/P2PDet.h"

#include "framework/ByteOrder.h"
#include "p2p/P2PDetShared.h"
#include "p2p/ProductText.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/P2PUdp.h"
#include "p2p/QStunMessage.h"
#include "p2p/SipProbe.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

// The detector's probes and their answers: the Q-Stun requests of the basic
// and Buckshot tests, the SIP probe, a slot's port request and the
// binding-lifetime test's requests, and the datagrams the server sends back.

using namespace p2p_det;

// Shifts only a result that has a type, so a run that found nothing leaves the last real result in
// m_previous, which ReportResult compares with.
void CP2PDet::MoveNewToPrevious()
{
    if (m_new.HasType()) {
        m_previous = m_new;
        m_new = TNatResult();
    }
}

// Sets m_probesSent to false on failure but leaves it alone on success, so a caller sets it to
// true first and one failed request out of several still marks the run. The two place numbers only
// go into the error text.
bool CP2PDet::SendRequest(SOCKET socket, int port, uint32_t requestId, bool secondPort, int sendPlace,
                          int addressPlace)
{
    sockaddr_in to{};
    int result = 0, systemError = 0;
    if (!MakeSockAddr(m_serverAddressText.c_str(), port, to, &result, &systemError)) {
        m_probesSent = false;
        m_errorText = Format("P2PDet(%d) ConvertAddress(%s:%d) failed. ERR(%s)", addressPlace,
                             m_serverAddressText.c_str(), port,
                             CAsyncUdp::GetErrorText(result, systemError).GetString());
        return false;
    }
    CQStunMessage m;
    m.m_messageType = MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
    m.m_requestId = requestId;
    // With true the server is asked to answer from its second port, which shows whether the NAT
    // lets in a port not sent to; both multi-request tests therefore send nothing to
    // m_serverPortNumber + 1.
    m.m_answerFromSecondPort = secondPort;
    uint8_t bytes[64];
    int length = 0;
    m.Encode(bytes, sizeof bytes, length);
    CString error;
    if (m.m_result != RV_OK || !m_udp->Send(socket, to, bytes, length, &error, false, -1, -1)) {
        m_probesSent = false;
        m_errorText =
            Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", sendPlace, m_serverAddressText.c_str(),
                   static_cast<unsigned short>(port), error.GetString());
        return false;
    }
    return true;
}

// Asks two server ports under one request id. With m_serverPortNumber 5000 the table holds 5000,
// 5001 and 5002, and the requests go to 5000, with the answer wanted from 5001, and to 5002.
// Replies, id and table are set before the first send, because OnUdpPacket files an answer by
// them.
void CP2PDet::SendBasicRequests()
{
    MoveNewToPrevious();
    for (TNatReply& r : m_replies)
        r = TNatReply();
    const SOCKET socket = m_detSocket != 0 ? m_detSocket : m_udp->GetServerSocket();
    m_probesSent = true;
    m_currentRequestId = NextRequestId();
    std::fill(std::begin(m_serverPorts), std::end(m_serverPorts), 0);
    for (int i = 0; i < 3; ++i)
        m_serverPorts[i] = m_serverPortNumber + i;
    SendRequest(socket, m_serverPortNumber, m_currentRequestId, true, kPlaceBasicSend1, kPlaceBasicAddress);
    SendRequest(socket, m_serverPortNumber + 2, m_currentRequestId, false, kPlaceBasicSend2,
                kPlaceBasicAddress);
    SetTimer(kTimerReply, 0, kReplyWaitMs, false);
}

// Widens the basic test to kBuckshotPorts server ports, sent from the detector's own socket. The
// first request wants its answer from the second port and the loop starts at 2, so entry 1 can be
// filled by that answer alone.
void CP2PDet::SendBuckshot()
{
    MoveNewToPrevious();
    for (TNatReply& r : m_replies)
        r = TNatReply();
    m_probesSent = true;
    m_newSocketWanted = false;
    m_currentRequestId = NextRequestId();
    for (int i = 0; i < kBuckshotPorts; ++i)
        m_serverPorts[i] = m_serverPortNumber + i;
    if (m_detSocket == 0 && !OpenSocket(m_detSocket, m_detPort, 0))
        m_probesSent = false;
    SendRequest(m_detSocket, m_serverPortNumber, m_currentRequestId, true, kPlaceBuckshotSend,
                kPlaceBuckshotAddress);
    for (int i = 2; i < kBuckshotPorts; ++i)
        SendRequest(m_detSocket, m_serverPortNumber + i, m_currentRequestId, false, kPlaceBuckshotSend,
                    kPlaceBuckshotAddress);
    SetTimer(kTimerReply, 0, kReplyWaitMs, false);
}

// Prefers the first adapter that has both a gateway and an address, as that one has a route out,
// and falls back to the first adapter in the list. Only an adapter's first address is looked at.
// The address comes back in network order.
bool CP2PDet::GetFirstAdapterAddress(uint32_t& addressNet)
{
    ULONG size = 0;
    // The first call only asks for the size: with no buffer it must fail with
    // ERROR_BUFFER_OVERFLOW and set size, so another result means there is no list to read.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return false;
    std::vector<uint8_t> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (GetAdaptersInfo(list, &size) != NO_ERROR)
        return false;
    auto usable = [](const char* text) { return text[0] != '\0' && std::strcmp(text, "0.0.0.0") != 0; };
    for (IP_ADAPTER_INFO* a = list; a != nullptr; a = a->Next) {
        if (usable(a->GatewayList.IpAddress.String) && usable(a->IpAddressList.IpAddress.String))
            return ParseDottedAddress(a->IpAddressList.IpAddress.String, addressNet);
    }
    if (usable(list->IpAddressList.IpAddress.String))
        return ParseDottedAddress(list->IpAddressList.IpAddress.String, addressNet);
    return false;
}

// Zero in both socket and port is the mark of no socket, which callers test before opening, so a
// failure restores it. A place of 0 leaves m_errorText unchanged.
bool CP2PDet::OpenSocket(SOCKET& socket, int& port, int place)
{
    int result = 0, systemError = 0;
    if (m_udp->OpenSocket(0, socket, CP2PUdp::kReceiveBuffer, &result, &systemError, port))
        return true;
    socket = 0;
    port = 0;
    if (place != 0)
        m_errorText =
            Format("P2PDet(%d) ERR(%s)", place, CAsyncUdp::GetErrorText(result, systemError).GetString());
    return false;
}

void CP2PDet::CloseSocket(SOCKET& socket, int& port)
{
    if (socket != 0 && m_udp != nullptr)
        m_udp->CloseSocket(socket, false);
    socket = 0;
    port = 0;
}

// Sends one SIP INVITE, for the detection run when slot is negative and for that slot otherwise.
// The request id travels as the Call-ID in both cases, and OnSipAnswer finds the asker by it.
void CP2PDet::SendSipProbe(int slot)
{
    m_probesSent = true;
    uint32_t local = 0;
    if (!GetFirstAdapterAddress(local)) {
        m_probesSent = false;
        m_errorText = Format("P2PDet(%d) ERR(GetIpAddress() failed)", kPlaceLocalAddress);
        return;
    }
    if (m_sipSocket == 0 && !OpenSocket(m_sipSocket, m_sipPort, kPlaceSipSocket)) {
        m_probesSent = false;
        return;
    }
    TSipInvite invite;
    invite.LocalAddress = DottedAddress(local);
    invite.Tag = NetToHost32(local);
    invite.Target = m_serverAddressText;
    invite.UserAgent = ProductNameText() + " " + ProductVersionText();
    if (slot < 0) {
        if (m_detSocket == 0 && !OpenSocket(m_detSocket, m_detPort, 0)) {
            m_probesSent = false;
            return;
        }
        invite.MediaPort = uint32_t(m_detPort);
        m_currentRequestId = NextRequestId();
        invite.CallId = m_currentRequestId;
        invite.CSeq = 1;
    } else {
        TP2PConnection* c = CP2PPacketLayer::Entry(slot);
        if (c == nullptr || slot == kServerLink || !c->ValidEntry) {
            m_probesSent = false;
            return;
        }
        int port = 0;
        if (!OpenSlotSocket(*c, port)) {
            m_probesSent = false;
            return;
        }
        invite.MediaPort = uint32_t(port);
        c->SipCallId = NextRequestId();
        invite.CallId = c->SipCallId;
        // The slot number travels as CSeq and lets OnSipAnswer index the slot directly; the
        // Call-ID then shows whether the answer is for the slot's latest request.
        invite.CSeq = uint32_t(slot);
    }
    const std::string text = BuildSipInvite(invite);
    sockaddr_in to{};
    int result = 0, systemError = 0;
    CString error;
    if (!MakeSockAddr(m_serverAddressText.c_str(), kSipPort, to, &result, &systemError)) {
        m_errorText =
            Format("P2PDet(%d) ConvertAddress(%s:5060) failed. ERR(%s)", kPlaceSipAddress,
                   m_serverAddressText.c_str(), CAsyncUdp::GetErrorText(result, systemError).GetString());
        m_probesSent = false;
    } else if (!m_udp->Send(m_sipSocket, to, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()),
                            &error, false, -1, -1)) {
        m_errorText =
            Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", kPlaceSipSend, m_serverAddressText.c_str(),
                   static_cast<unsigned short>(kSipPort), error.GetString());
        m_probesSent = false;
    }
    // A run shares kTimerReply with the other tests, while a slot's timer is keyed by its number,
    // so several slots can wait at once.
    if (slot < 0)
        SetTimer(kTimerReply, 0, kReplyWaitMs, false);
    else
        SetTimer(kTimerSlotSip, uintptr_t(slot), kReplyWaitMs, false);
}

void CP2PDet::OnSipAnswer(const uint8_t* data, int length)
{
    std::string text(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), size_t(length)));
    // Upper case makes the header search independent of the server's spelling; the keys here and
    // in ParseSipReply are upper case for that reason.
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    uint32_t callId = 0;
    if (!ExtractNumber(text, "CALL-ID:", callId) || callId == 0)
        return;
    if (callId == m_currentRequestId) {
        // The timer goes first, so that its expiry cannot be taken for a time-out of a step that
        // RunSteps starts next.
        KillTimer(kTimerReply, 0);
        m_sipAnswer = text;
        SetStep(DetStep::SipAnswer);
        RunSteps(true);
        return;
    }
    uint32_t cseq = 0;
    // The CSeq names the slot: bounded before it indexes the table.
    if (!ExtractNumber(text, "CSEQ:", cseq) || cseq >= uint32_t(kSlotCount))
        return;
    const int slot = int(cseq);
    const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    // A late answer to an earlier request fails here, because the slot's SipCallId has been
    // replaced since.
    if (!c->ValidEntry || c->SipCallId != callId)
        return;
    KillTimer(kTimerSlotSip, uintptr_t(slot));
    uint32_t port = 0;
    ExtractNumber(text, "M=AUDIO", port);
    ReportSlot(CP2PPacketLayer::kNatPortFound, slot, SlotMedia(slot, port, true));
}

void CP2PDet::ParseSipReply()
{
    uint32_t address = 0;
    uint32_t port = 0;
    if (ExtractNumber(m_sipAnswer, "TAG=", address))
        m_sipProbe.Address = DottedAddress(HostToNet32(address));
    if (ExtractNumber(m_sipAnswer, "RPORT=", port))
        m_sipProbe.Port = port;
}

// --- datagrams from the server ------------------------------------------------------------

void CP2PDet::OnUdpPacket(SOCKET, const sockaddr_in& from, const uint8_t* data, int length, bool qstun)
{
    if (data == nullptr || length <= 0)
        return;
    if (!qstun) {
        OnSipAnswer(data, length);
        return;
    }
    CQStunMessage m;
    m.Decode(data, length);
    if (m.m_result != RV_OK || !m.m_typePresent || m.m_messageType != MT_REPLY_INTERNETIPADDRESS_AND_PORT ||
        !m.m_replyPresent)
        return;
    const uint32_t id = m.m_replyRequestId;
    if (id == 0)
        return;
    if (id == m_currentRequestId && !m_decided) {
        // Only the ports of the running test have a place in the table.
        const int index = int(ntohs(from.sin_port)) - m_serverPortNumber;
        // The source port gives the entry: with m_serverPortNumber 5000 an answer from 5002 goes
        // to index 2. Comparing with m_serverPorts refuses a port whose entry the current test
        // left at 0.
        if (index >= 0 && index < kBuckshotPorts && m_serverPorts[index] == int(ntohs(from.sin_port))) {
            m_replies[index].Present = true;
            m_replies[index].Address = m.m_replyAddress;
            m_replies[index].Port = m.m_replyPort;
        }
        if (m_step == DetStep::BasicTest || m_step == DetStep::SecondBasicTest) {
            RunSteps(true);
        } else if (m_step == DetStep::BuckshotTest) {
            int count = 0;
            for (const TNatReply& r : m_replies)
                count += r.Present ? 1 : 0;
            // Entry 1 depends on the NAT letting in a port not sent to, so the step goes on as
            // soon as the others are in, without waiting for it.
            if ((count == kBuckshotPorts - 1 && !m_replies[1].Present) || count == kBuckshotPorts)
                RunSteps(true);
        }
        return;
    }
    if (m_binding.OnReply(id, m.m_replyPort))
        return;
    // SipCallId serves SIP probes and Q-Stun port requests alike, so a slot's newer request of
    // either kind replaces the older one.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
        if (c->ValidEntry && c->SipCallId == id) {
            KillTimer(kTimerSlotPort, uintptr_t(slot));
            ReportSlot(CP2PPacketLayer::kNatPortFound, slot, SlotMedia(slot, m.m_replyPort, false));
            return;
        }
    }
}

// --- port discovery for a slot ------------------------------------------------------------

void CP2PDet::StartSlotSipProbe(int slot)
{
    SendSipProbe(slot);
}

bool CP2PDet::OpenSlotSocket(TP2PConnection& slot, int& port)
{
    SOCKET socket = slot.UdpSocket;
    CString error;
    if (!m_udp->OpenSlotSocket(socket, port, error)) {
        slot.UdpSocket = 0;
        slot.LocalPort = 0;
        return false;
    }
    slot.UdpSocket = socket;
    slot.LocalPort = uint32_t(port);
    return true;
}

// Has two outcomes for the owner here: kNatPortFound once OnUdpPacket matches the id, or
// kNatUseRelay at once when the socket or the send fails.
void CP2PDet::StartSlotPortRequest(int slot, int waitMs)
{
    TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    if (c == nullptr || slot == kServerLink || !c->ValidEntry)
        return;
    c->SipCallId = NextRequestId();
    int port = 0;
    if (!OpenSlotSocket(*c, port)) {
        ReportSlot(CP2PPacketLayer::kNatUseRelay, slot, TMediaRecord{});
        return;
    }
    const SOCKET socket = c->UdpSocket;
    // A slot's request is no part of the detection run: its failure leaves
    // the run's state alone.
    const bool probesSent = m_probesSent;
    const std::string errorText = m_errorText;
    const bool sent =
        m_serverAddressKnown && SendRequest(socket, m_serverPortNumber, c->SipCallId, false, 0, 0);
    m_probesSent = probesSent;
    m_errorText = errorText;
    if (!sent) {
        ReportSlot(CP2PPacketLayer::kNatUseRelay, slot, TMediaRecord{});
        return;
    }
    // A negative wait becomes 0; cast directly, -1 would mean 4294967295 ms, about 49 days.
    SetTimer(kTimerSlotPort, uintptr_t(slot), uint32_t(std::max(waitMs, 0)), false);
}

// --- what the binding-lifetime test asks of the detector ---------------------------------------

bool CP2PDet::BindingServer(sockaddr_in& server)
{
    return m_serverAddressKnown && MakeSockAddr(m_serverAddressText.c_str(), m_serverPortNumber, server);
}

bool CP2PDet::SendBindingRequest(SOCKET socket, const sockaddr_in& to, const uint8_t* bytes, int length)
{
    return m_udp->Send(socket, to, bytes, length, nullptr, false, -1, -1);
}

// The interval goes out in Value, the field that holds the slot number in slot reports, so a
// receiver has to look at Kind first.
void CP2PDet::ReportBinding(int code, int32_t intervalMs)
{
    if (m_owner == nullptr)
        return;
    TReport r;
    r.Code = code;
    r.Kind = kReportLifetime;
    r.Value = intervalMs;
    m_owner(m_context, r);
}
