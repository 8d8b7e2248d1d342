#include "p2p/P2PDet.h"

#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"
#include "foundation/QuvTrace.h"
#include "framework/ByteOrder.h"
#include "p2p/P2PPacketLayer.h"
#include "p2p/P2PUdp.h"
#include "p2p/QStunMessage.h"
#include "p2p/SipProbe.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Places of failure in the error texts of a run.
enum : int
{
    kPlaceBasicSend1 = 1370,
    kPlaceBasicSend2 = 1402,
    kPlaceBasicAddress = 1415,
    kPlaceBasicNoAnswer = 1159,
    kPlaceSipSocket = 1652,
    kPlaceLocalAddress = 1662,
    kPlaceSipSend = 1767,
    kPlaceSipAddress = 1780,
    kPlaceBuckshotSend = 1888,
    kPlaceBuckshotAddress = 1901,
    kPlaceResultAddress = 2186,
};

// The probing server's ports are the service's to choose: every port its
// name's alias lists is a candidate; the server's own port serves only when
// the name finds nothing and its plain lookup is taken.
constexpr uint32_t kResolveFlags = CDnsResolver::kFlagQueued | CDnsResolver::ePortListPo;
constexpr size_t kMaxReportText = 255; // a Q-Stun string carries its length in one byte

std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A dotted address and a port that fits: the result's socket address.
bool ConvertAddress(const std::string& address, uint32_t port, sockaddr_in& out)
{
    uint32_t a = 0;
    if (port > 65535 || !ParseDottedAddress(address, a))
        return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<u_short>(port));
    out.sin_addr.s_addr = a;
    return true;
}

} // namespace

CP2PDet::CP2PDet() = default;

CP2PDet::~CP2PDet()
{
    m_timers.Detach();
}

bool CP2PDet::Init(CSyncObject* lock, const char* domain, void* context, OwnerFn owner, CP2PUdp* udp)
{
    m_lock = lock;
    m_domain = domain != nullptr ? domain : "";
    m_context = context;
    m_owner = owner;
    m_udp = udp;
    m_domainValid = !m_domain.empty();
    if (!m_resolver.Init(lock, m_domain.c_str(), &CP2PDet::OnDnsAnswer, this))
        return false;
    m_resolverStarted = true;
    m_timers.Attach(*m_timerService, &CP2PDet::OnTimer, reinterpret_cast<uintptr_t>(this));
    return true;
}

void CP2PDet::SetServer(const char* host, int port)
{
    m_serverHost = host != nullptr ? host : "";
    m_serverPort = port;
}

void CP2PDet::SetTickSource(CTimerService::TickSource source, void* context)
{
    m_timerService->SetTickSource(source, context);
}

void CP2PDet::RunDueTimers()
{
    OnTimer(reinterpret_cast<uintptr_t>(this));
}

bool CP2PDet::Restart(const char* userName)
{
    if (!m_domainValid)
        return false;
    m_userName = userName != nullptr ? userName : "";
    KillStepTimers();
    m_currentRequestId = 0;
    m_reportToServerPending = false;
    m_reportToOwnerPending = true;
    if (!m_resolverStarted) {
        if (!m_resolver.Init(m_lock, m_domain.c_str(), &CP2PDet::OnDnsAnswer, this))
            return false;
        m_resolverStarted = true;
    }
    ResetResults(true);
    RunSteps(false);
    return true;
}

void CP2PDet::Start(bool retry)
{
    m_serverAddressKnown = false;
    Report(retry ? kDetectionFailed : kDetecting, "Retrieving Q-Stun address.");
    sockaddr_in answer{};
    if (m_resolver.GetRandomAddress(m_serverHost.c_str(), kResolveFlags, m_serverPort, answer, false))
        OnDnsAnswer(this, CString(m_serverHost.c_str()), 0, &answer); // answered at once
}

void CP2PDet::OnDnsAnswer(void* user, const CString&, int status, const sockaddr_in* answer)
{
    auto* self = static_cast<CP2PDet*>(user);
    CSingleLock hold(self->m_lock, TRUE);
    if (status != 0 || answer == nullptr) {
        self->m_serverAddressKnown = false;
        self->SetTimer(kTimerResolve, 0, kResolveRetryMs, false);
        return;
    }
    self->m_serverAddressKnown = true;
    self->KillTimer(kTimerResolve, 0);
    self->m_serverAddress = *answer;
    self->m_serverAddressText = DottedAddress(answer->sin_addr.s_addr);
    self->m_serverPortNumber = ntohs(answer->sin_port);
    self->RunSteps(false);
    self->m_binding.OnServerAddress();
}

void CP2PDet::CloseSockets()
{
    KillStepTimers();
    m_currentRequestId = 0;
    if (m_resolverStarted)
        m_resolver.CancelAll();
    CloseSocket(m_sipSocket, m_sipPort);
    CloseSocket(m_detSocket, m_detPort);
    CloseSocket(m_reportSocket, m_reportPort);
}

void CP2PDet::ResetResults(bool clearCurrent)
{
    SetStep(DetStep::Resolve);
    m_new = TNatResult();
    m_previous = TNatResult();
    m_sipProbe = TNatResult();
    if (clearCurrent) {
        CSingleLock hold(m_lock, TRUE);
        m_current = TNatResult();
        m_haveResult = false;
    }
}

void CP2PDet::Stop()
{
    if (m_lock != nullptr) {
        CSingleLock hold(m_lock, TRUE);
        CloseSockets();
        StopHeartbeatTest();
    }
    // These wait for threads that take the lock: never with it held.
    m_timers.Detach();
    m_resolverStarted = false;
    m_resolver.Stop();
}

void CP2PDet::HandOverSocket()
{
    if (m_detSocket == 0 || m_udp == nullptr)
        return;
    m_udp->AdoptServerSocket(m_detSocket, m_detPort);
    m_detSocket = 0;
    m_detPort = 0;
}

int CP2PDet::GetReplyCount() const
{
    int count = 0;
    for (const TNatReply& r : m_replies)
        count += r.Present ? 1 : 0;
    return count;
}

int CP2PDet::GetServerPort(int index) const
{
    return index >= 0 && index < kBuckshotPorts ? m_serverPorts[index] : 0;
}

// --- timers ---------------------------------------------------------------------------

void CP2PDet::SetTimer(uintptr_t kind, uintptr_t p1, uint32_t ms, bool periodic)
{
    if (kind <= kTimerBindingLast)
        m_timers.SetTimer(kind, p1, 0, 0, ms, periodic);
}

void CP2PDet::KillTimer(uintptr_t kind, uintptr_t p1)
{
    if (kind <= kTimerBindingLast && m_timers.IsTimerSet(kind, p1, 0, 0))
        m_timers.KillTimer(kind, p1, 0, 0);
}

void CP2PDet::KillStepTimers()
{
    // The binding-lifetime test's timers run on.
    for (uintptr_t kind = kTimerRedetect; kind <= kTimerResolve; ++kind) {
        KillTimer(kind, 0);
        if (kind == kTimerSlotSip || kind == kTimerSlotPort)
            for (uintptr_t slot = 0; slot < uintptr_t(kSlotCount); ++slot)
                KillTimer(kind, slot);
    }
}

void CP2PDet::OnTimer(uintptr_t userValue)
{
    auto* self = reinterpret_cast<CP2PDet*>(userValue);
    CSingleLock hold(self->m_lock, TRUE);
    uintptr_t kind = 0, p1 = 0, p2 = 0, p3 = 0;
    while (self->m_timers.GetExpiredTimer(kind, p1, p2, p3))
        self->HandleTimer(kind, p1);
}

void CP2PDet::HandleTimer(uintptr_t kind, uintptr_t slot)
{
    switch (kind) {
    case kTimerRedetect:
        ResetResults(false);
        RunSteps(false);
        break;
    case kTimerReply:
        RunSteps(false);
        break;
    case kTimerSlotSip:
        ReportSlot(CP2PPacketLayer::kNatPortFound, int(slot), TMediaRecord{});
        break;
    case kTimerSlotPort:
        ReportSlot(CP2PPacketLayer::kNatFailed, int(slot), TMediaRecord{});
        break;
    case kTimerResolve:
        Start(true);
        break;
    default:
        if (kind >= kTimerBindingFirst && kind <= kTimerBindingLast)
            m_binding.OnTimer(kind);
        break;
    }
}

// --- the steps of a run -----------------------------------------------------------------

const char* CP2PDet::StepName(DetStep step)
{
    static const char* const names[] = {
        "IDLE",
        "START",
        "BASIC_TEST",
        "BASIC_RETRY",
        "SIP_PROBE",
        "SIP_ANSWER",
        "SIP_RETRY",
        "BUCKSHOT",
        "BUCKSHOT_TEST",
        "BUCKSHOT_RETRY",
        "SECOND_BASIC",
        "SECOND_BASIC_TEST",
        "SECOND_BASIC_RETRY",
        "RESOLVE",
        "REPORT",
    };
    const int i = int(step);
    return i >= 0 && i < int(std::size(names)) ? names[i] : "unknown";
}

void CP2PDet::SetStep(DetStep step)
{
    if (step == m_step)
        return;
    QuvTraceFormat(m_trace, "P2PDet: Stepchange: old=%s new=%s", StepName(m_step), StepName(step));
    m_step = step;
}

void CP2PDet::RunSteps(bool triggered)
{
    if (m_inStep || !m_domainValid)
        return;
    m_inStep = true;
    if (!m_serverAddressKnown)
        SetStep(DetStep::Resolve);
    bool running = true;
    auto send = [&] {
        ++m_retries;
        running = false;
    };
    auto end = [&] { running = false; };
    while (running) {
        switch (m_step) {
        case DetStep::Idle:
            m_currentRequestId = 0;
            end();
            break;
        case DetStep::Start:
            m_decided = false;
            m_retries = 0;
            m_errorText.clear();
            Report(kDetecting, "Detecting NAT type...");
            SetStep(DetStep::BasicTest);
            SendBasicRequests();
            send();
            break;
        case DetStep::BasicTest: {
            SetStep(DetStep::BasicRetry);
            TNatReply replies[3] = {m_replies[0], m_replies[1], m_replies[2]};
            const TNatTestOutcome out = BasicTest(replies, LocalAddresses(), uint32_t(MainPort()));
            m_new = out.Result;
            m_decided = m_decided || out.Decided;
            m_basicText = out.Text;
            if (out.KillReplyTimer)
                KillTimer(kTimerReply, 0);
            switch (m_new.Type) {
            case kNatOpen:
            case kNatCone:
            case kNatKeepsLocalPort:
                break;
            case kNatRestricted:
                if (triggered) {
                    MergeResult(m_new, m_previous);
                    ReportResult(false);
                    SetStep(DetStep::BasicTest);
                    end();
                }
                break;
            case kNatSymmetricSip:
                m_new = TNatResult();
                SetStep(DetStep::SipProbe);
                break;
            case kNatAddressChanges:
                SetStep(DetStep::Report);
                break;
            default:
                if (triggered) {
                    SetStep(DetStep::BasicTest);
                    end();
                }
                break;
            }
            break;
        }
        case DetStep::BasicRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                if (!m_new.HasType() && m_errorText.empty() && !m_basicText.empty())
                    m_errorText = Format("P2PDet(%d) ERR(%s)", kPlaceBasicNoAnswer, m_basicText.c_str());
                SetStep(DetStep::Report);
            } else {
                SetStep(DetStep::BasicTest);
                SendBasicRequests();
                send();
            }
            break;
        case DetStep::SipProbe:
            m_sipProbe = TNatResult();
            m_retries = 0;
            SetStep(DetStep::SipRetry);
            SendSipProbe(-1);
            send();
            break;
        case DetStep::SipAnswer:
            SetStep(DetStep::Buckshot);
            ParseSipReply();
            break;
        case DetStep::SipRetry:
            if (m_retries < kMaxRetries) {
                SendSipProbe(-1);
                send();
            } else {
                SetStep(DetStep::Buckshot);
            }
            break;
        case DetStep::Buckshot:
            m_retries = 0;
            SetStep(DetStep::BuckshotTest);
            SendBuckshot();
            send();
            break;
        case DetStep::BuckshotTest: {
            SetStep(DetStep::BuckshotRetry);
            KillTimer(kTimerReply, 0);
            const TNatTestOutcome out = BuckshotTest(m_replies, m_sipProbe);
            m_new = out.Result;
            m_decided = m_decided || out.Decided;
            if (out.NewSocketWanted)
                m_newSocketWanted = true;
            if (!out.Error.empty())
                m_errorText = out.Error;
            if (m_new.Type == kNatBuckshotCone) {
                MergeResult(m_new, m_previous);
                ReportResult(false);
                SetStep(DetStep::SecondBasic);
            }
            break;
        }
        case DetStep::BuckshotRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                SetStep(DetStep::Report);
            } else {
                if (m_newSocketWanted) {
                    CloseSocket(m_detSocket, m_detPort);
                    OpenSocket(m_detSocket, m_detPort, 0);
                }
                SetStep(DetStep::BuckshotTest);
                SendBuckshot();
                send();
            }
            break;
        case DetStep::SecondBasic:
            m_retries = 0;
            SetStep(DetStep::SecondBasicTest);
            SendBasicRequests();
            send();
            break;
        case DetStep::SecondBasicTest: {
            SetStep(DetStep::SecondBasicRetry);
            const TNatTestOutcome out = SecondBasicTest(m_replies[1], m_previous);
            if (out.Result.HasType()) {
                m_new = out.Result;
                m_decided = true;
            }
            if (!(m_new.Type == kNatSamePort || !triggered)) {
                SetStep(DetStep::SecondBasicTest);
                end();
            }
            break;
        }
        case DetStep::SecondBasicRetry:
            MergeResult(m_new, m_previous);
            if (m_decided || m_retries >= kMaxRetries) {
                SetStep(DetStep::Report);
            } else {
                SetStep(DetStep::SecondBasicTest);
                SendBasicRequests();
                send();
            }
            break;
        case DetStep::Resolve:
            if (m_serverAddressKnown) {
                SetStep(DetStep::Start);
            } else {
                Start(false);
                end();
            }
            break;
        case DetStep::Report:
            ReportResult(true);
            SetStep(DetStep::Idle);
            break;
        default:
            SetStep(DetStep::Idle);
            break;
        }
    }
    m_inStep = false;
}

void CP2PDet::MoveNewToPrevious()
{
    if (m_new.HasType()) {
        m_previous = m_new;
        m_new = TNatResult();
    }
}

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

bool CP2PDet::GetFirstAdapterAddress(uint32_t& addressNet)
{
    ULONG size = 0;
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
    invite.UserAgent = ProductText();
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
        SOCKET socket = c->UdpSocket;
        int port = 0;
        CString error;
        if (!m_udp->OpenSlotSocket(socket, port, error)) {
            c->UdpSocket = 0;
            c->LocalPort = 0;
            m_probesSent = false;
            return;
        }
        c->UdpSocket = socket;
        c->LocalPort = uint32_t(port);
        invite.MediaPort = uint32_t(port);
        c->SipCallId = NextRequestId();
        invite.CallId = c->SipCallId;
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
    if (slot < 0)
        SetTimer(kTimerReply, 0, kReplyWaitMs, false);
    else
        SetTimer(kTimerSlotSip, uintptr_t(slot), kReplyWaitMs, false);
}

void CP2PDet::OnSipAnswer(const uint8_t* data, int length)
{
    std::string text(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), size_t(length)));
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    uint32_t callId = 0;
    if (!ExtractNumber(text, "CALL-ID:", callId) || callId == 0)
        return;
    if (callId == m_currentRequestId) {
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

// --- results ---------------------------------------------------------------------------------

void CP2PDet::Report(int32_t code, const char* text)
{
    if (m_owner == nullptr)
        return;
    TReport r;
    r.Code = code;
    r.Kind = kReportProgress;
    r.Text = text;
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
    m.PredictionCount = sipWay ? 1 : uint32_t(std::abs(prophecy)) * kPredictedPortsPerStep;
    m.PredictionStep = sipWay ? 0 : (prophecy > 0) - (prophecy < 0);
    m.ChannelByte = uint32_t(slot) | kChannelValid;
    const TMediaRecord& held = c->Media;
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

void CP2PDet::ReportResult(bool final)
{
    int32_t code = kDetectionFailed;
    std::string text;
    if (m_new.HasType()) {
        if (m_new.Type == kNatKeepsLocalPort) {
            CString error;
            m_udp->OpenServerSocket(error);
            m_new.Port = uint32_t(m_udp->GetBoundPort());
        }
        code = (m_new.Type == kNatSamePort || m_new.Type == kNatBuckshotCone) &&
                       m_previous.Type != kNatBuckshotCone
                   ? kDetectedSameIp
                   : kDetected;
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
    if (!m_haveResult || m_reportToOwnerPending) {
        m_reportToOwnerPending = false;
        Report(code, text.c_str());
    }
    if (!final)
        return;
    m_firstRun = false;
    if (m_reportToServerPending)
        SendResultReport();
    std::fill(std::begin(m_serverPorts), std::end(m_serverPorts), 0);
    if (m_current.Type != kNatSamePort && m_current.Type != kNatBuckshotCone)
        CloseSocket(m_detSocket, m_detPort);
    if (m_haveResult && m_current.Type != kNatNone && m_current.Type != kNatUnpredictable &&
        m_current.Type != kNatAddressChanges) {
        Report(kDetectionDone, "NAT detection done.");
        m_decided = true;
    }
    if (!m_decided) {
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

std::string CP2PDet::ProductText() const
{
    std::string name;
    try {
        name = GetProductNameFromResource().GetString();
    } catch (int) {
        // A program without a version resource still sends its report.
    }
    CFileVersion version;
    return name + " " + version.GetValue("ProductVersion").GetString();
}

void CP2PDet::SendResultReport()
{
    m_reportToServerPending = false;
    if (m_reportSocket == 0 && !OpenSocket(m_reportSocket, m_reportPort, 0))
        return;
    sockaddr_in to{};
    if (!MakeSockAddr(m_serverAddressText.c_str(), m_serverPortNumber, to))
        return;
    std::string name;
    try {
        name = GetProductNameFromResource().GetString();
    } catch (int) {
    }
    CFileVersion version;
    std::string text = name + "(" + version.GetValue("ProductVersion").GetString() + ")";
    if (!m_userName.empty())
        text += "|Usr:" + m_userName;
    if (m_current.Type == kNatNone && !m_errorText.empty())
        text += "|Err:" + m_errorText;
    m_errorText.clear();
    if (text.size() > kMaxReportText)
        text.resize(kMaxReportText);
    uint32_t local = 0;
    GetFirstAdapterAddress(local);
    CQStunMessage m;
    m.m_messageType = MT_RESULT_INTERNETIPADDRESS_AND_PORT;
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
            if ((count == kBuckshotPorts - 1 && !m_replies[1].Present) || count == kBuckshotPorts)
                RunSteps(true);
        }
        return;
    }
    if (m_binding.OnReply(id, m.m_replyPort))
        return;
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

void CP2PDet::StartSlotPortRequest(int slot, int waitMs)
{
    TP2PConnection* c = CP2PPacketLayer::Entry(slot);
    if (c == nullptr || slot == kServerLink || !c->ValidEntry)
        return;
    c->SipCallId = NextRequestId();
    SOCKET socket = c->UdpSocket;
    int port = 0;
    CString error;
    if (!m_udp->OpenSlotSocket(socket, port, error)) {
        c->UdpSocket = 0;
        c->LocalPort = 0;
        ReportSlot(CP2PPacketLayer::kNatUseRelay, slot, TMediaRecord{});
        return;
    }
    c->UdpSocket = socket;
    c->LocalPort = uint32_t(port);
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
