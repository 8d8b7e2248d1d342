/*
 * Turns the detector's findings into messages: progress, results and slot ports for the owner's
 * call-back, and a Q-Stun result message for the server. ReportResult is the hub: it compares
 * m_new with m_current, stores and reports a change, and on the final call also sends the server
 * report, closes or keeps the detection socket, and either settles the run or sets the timer for
 * another. It replaces m_current under m_lock. SlotMedia combines that stored result with a slot's
 * port into the record ReportSlot delivers.
 */
#include "p2p/P2PDet.h"

#include "p2p/ProductText.h"
#include "p2p/P2PDetShared.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/P2PUdp.h"
#include "p2p/QStunMessage.h"
#include "p2p/SipProbe.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

// What the detector reports: progress and results to its owner, a slot's
// public port, and the run's result to the server.

using namespace p2p_det;

namespace {

constexpr size_t kMaxReportText = 255; // a Q-Stun string carries its length in one byte

// A dotted address and a port that fits: the result's socket address.
bool ConvertAddress(const std::string& address, uint32_t port, sockaddr_in& out)
{
    uint32_t a = 0;
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464.
    if (port > 65535 || !ParseDottedAddress(address, a))
        return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<u_short>(port));
    out.sin_addr.s_addr = a;
    return true;
}

} // namespace

// --- results ---------------------------------------------------------------------------------

void CP2PDet::Report(int32_t code, const char* text)
{
    if (m_owner == nullptr)
        return;
    TReport r;
    r.Code = code;
    r.Kind = kReportProgress;
    r.Text = text;
    // The values come from m_current, so ReportResult must store a new result before it calls
    // this.
    r.PublicAddress = m_current.Address.c_str();
    r.PublicPort = m_current.Port;
    r.NatType = m_current.Type;
    r.Prophecy = m_current.Prophecy;
    m_owner(m_context, r);
}

void CP2PDet::ReportSlot(int code, int slot, const TMediaRecord& media)
{
    if (m_owner == nullptr)
        return;
    TReport r;
    r.Code = code;
    r.Kind = kReportSlot;
    r.Value = slot;
    r.Media = media;
    m_owner(m_context, r);
}

TMediaRecord CP2PDet::SlotMedia(int slot, uint32_t port, bool sipWay) const
{
    TMediaRecord m{};
    const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    m.NatType = uint32_t(m_current.Type);
    m.PrivatePort = c->LocalPort;
    ParseDottedAddress(m_current.Address, m.PublicAddress);
    m.PublicPort = port & 0xFFFF;
    const int prophecy = m_current.Prophecy;
    m.PunchMethod = sipWay ? 1 : 3;
    // A Q-Stun answer is spread by the prophecy's size and sign: -2 gives 2 *
    // kPredictedPortsPerStep ports and step -1, while 0 gives no ports and step 0. The SIP way
    // names exactly one port.
    m.PredictionCount = sipWay ? 1 : uint32_t(std::abs(prophecy)) * kPredictedPortsPerStep;
    m.PredictionStep = sipWay ? 0 : (prophecy > 0) - (prophecy < 0);
    m.ChannelByte = uint32_t(slot) | kChannelValid;
    const TMediaRecord& held = c->Media;
    // The slot's held forms are taken over as a set if at least one is on; otherwise three are
    // switched on and FormRtp2 stays 0.
    if (held.FormCompact || held.FormCodec || held.FormRtp || held.FormRtp2) {
        m.FormCompact = held.FormCompact;
        m.FormCodec = held.FormCodec;
        m.FormRtp = held.FormRtp;
        m.FormRtp2 = held.FormRtp2;
    } else {
        m.FormCompact = m.FormCodec = m.FormRtp = 1;
    }
    return m;
}

// Serves interim results too: with final false it stops after telling the owner, leaving socket,
// server report and timers alone.
void CP2PDet::ReportResult(bool final)
{
    int32_t code = kDetectionFailed;
    std::string text;
    if (m_new.HasType()) {
        if (m_new.Type == kNatKeepsLocalPort) {
            CString error;
            m_udp->OpenServerSocket(error);
            // This type keeps the local port, so the port is read from the main socket, which must
            // be opened first.
            m_new.Port = uint32_t(m_udp->GetBoundPort());
        }
        // A Buckshot cone that follows another Buckshot cone gives kDetected, not kDetectedSameIp.
        code = (m_new.Type == kNatSamePort || m_new.Type == kNatBuckshotCone) &&
                       m_previous.Type != kNatBuckshotCone
                   ? kDetectedSameIp
                   : kDetected;
        // An unchanged result sets no pending flag, so repeated runs do not repeat the same news.
        if (!m_haveResult || m_new != m_current) {
            CSingleLock hold(m_lock, TRUE);
            m_current = m_new;
            m_haveResult = true;
            m_reportToServerPending = true;
            m_reportToOwnerPending = true;
        }
        sockaddr_in converted{};
        if (ConvertAddress(m_new.Address, m_new.Port, converted)) {
            text = Format("NAT detected: Public address [%s:%d] Type [%s] Prophecy [%hd]",
                          m_new.Address.c_str(), int(m_new.Port), "Unknown", m_new.Prophecy);
        } else {
            m_errorText = Format("P2PDet(%d) ConvertAddress(%s:%d) failed. ERR(%s)", kPlaceResultAddress,
                                 m_new.Address.c_str(), int(m_new.Port), "not a dotted address and port");
            m_probesSent = false;
            {
                CSingleLock hold(m_lock, TRUE);
                m_current = TNatResult();
                m_haveResult = false;
            }
            code = kDetectionFailed;
            text = "NAT detection failed, because public address could not be converted. Try another Q-Stun "
                   "server.";
        }
    } else {
        if (m_firstRun)
            m_reportToServerPending = true;
        m_probesSent = false;
        {
            CSingleLock hold(m_lock, TRUE);
            m_current = TNatResult();
            m_haveResult = false;
        }
        text = "NAT detection failed, because of no respond. Try another Q-Stun server.";
    }
    // Without a result the owner is told of the failure on each call, not just on a change.
    if (!m_haveResult || m_reportToOwnerPending) {
        m_reportToOwnerPending = false;
        Report(code, text.c_str());
    }
    if (!final)
        return;
    m_firstRun = false;
    // Goes before the socket is closed below, because the report gives m_detPort as the local port
    // only while that socket is open.
    if (m_reportToServerPending)
        SendResultReport();
    // With the table empty, OnUdpPacket files no further answers.
    std::fill(std::begin(m_serverPorts), std::end(m_serverPorts), 0);
    if (m_current.Type != kNatSamePort && m_current.Type != kNatBuckshotCone)
        CloseSocket(m_detSocket, m_detPort);
    if (m_haveResult && m_current.Type != kNatNone && m_current.Type != kNatUnpredictable &&
        m_current.Type != kNatAddressChanges) {
        Report(kDetectionDone, "NAT detection done.");
        m_decided = true;
    }
    if (!m_decided) {
        // If the probes went out, the next run follows after the fixed kRedetectMs. If not, the
        // wait grows by kBackoffStepMs a time up to kBackoffMaxMs, and the cleared
        // m_serverAddressKnown makes slot port requests and BindingServer refuse meanwhile.
        if (m_probesSent) {
            m_backoff = 0;
            SetTimer(kTimerRedetect, 0, kRedetectMs, false);
        } else {
            m_serverAddressKnown = false;
            m_backoff = std::min(m_backoff + kBackoffStepMs, kBackoffMaxMs);
            SetTimer(kTimerRedetect, 0, m_backoff, false);
        }
    }
}

void CP2PDet::SendResultReport()
{
    // Cleared before the attempt, so a failed one is not repeated until a later result asks again.
    m_reportToServerPending = false;
    if (m_reportSocket == 0 && !OpenSocket(m_reportSocket, m_reportPort, 0))
        return;
    sockaddr_in to{};
    if (!MakeSockAddr(m_serverAddressText.c_str(), m_serverPortNumber, to))
        return;
    std::string text = ProductNameText() + "(" + ProductVersionText() + ")";
    if (!m_userName.empty())
        text += "|Usr:" + m_userName;
    if (m_current.Type == kNatNone && !m_errorText.empty())
        text += "|Err:" + m_errorText;
    // Cleared whether or not it was used, so an old error cannot appear in a later report.
    m_errorText.clear();
    if (text.size() > kMaxReportText)
        text.resize(kMaxReportText);
    uint32_t local = 0;
    GetFirstAdapterAddress(local);
    CQStunMessage m;
    m.m_messageType = MT_RESULT_INTERNETIPADDRESS_AND_PORT;
    // An overlong address goes out empty, as a cut one would name another host.
    m.m_publicAddress = m_current.Address.size() <= kMaxReportText ? m_current.Address : std::string();
    m.m_publicPort = int32_t(m_current.Port);
    m.m_localAddress = local != 0 ? DottedAddress(local) : std::string();
    m.m_localPort = m_detSocket != 0 ? m_detPort : MainPort();
    m.m_natType = m_current.Type;
    m.m_prophecy = m_current.Prophecy;
    m.m_resultText = text;
    uint8_t bytes[1024];
    int length = 0;
    m.Encode(bytes, sizeof bytes, length);
    if (m.m_result == RV_OK)
        m_udp->Send(m_reportSocket, to, bytes, length, nullptr, false, -1, -1);
}

std::vector<std::string> CP2PDet::LocalAddresses() const
{
    std::vector<std::string> addresses;
    const MIB_IPADDRTABLE* table = m_udp->GetLocalAddressTable();
    if (table != nullptr)
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            addresses.push_back(DottedAddress(table->table[i].dwAddr));
    return addresses;
}

int CP2PDet::MainPort() const
{
    return m_udp->GetBoundPort();
}
