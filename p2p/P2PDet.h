#pragma once
// CP2PDet: NAT detection. Talks to the service's NAT-probing server with
// Q-Stun (ports P to P+15, P = 6901) and one SIP INVITE (port 5060), tells
// the NAT type, public address and port and the port step (the prophecy),
// reports them to its owner and to the server, and repeats a failed run. It
// also finds the public port of one P2P slot's socket on request, and runs
// the binding-lifetime test (how long an idle UDP mapping survives).
//
// The base of the P2P engine; it uses the engine's UDP layer and keeps the
// timer service that the whole engine's timers run on. Threads: the timer
// service's (for the steps and the binding-lifetime test), the resolver's
// worker and the UDP receive threads call in, each taking the owner's lock
// (the kernel's calls lock) around its work; the owner calls the rest with
// that lock held, except Init and Stop, which start and wait for those
// threads. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "foundation/TimerService.h"
#include "framework/String.h"
#include "framework/Sync.h"
#include "net/DnsResolver.h"
#include "p2p/MediaRecord.h"
#include "p2p/NatBindingTest.h"
#include "p2p/NatClassifier.h"

struct TP2PConnection;

class CP2PUdp;
class CQuvBase;

class CP2PDet : private INatBindingHost
{
public:
    // Kinds of the owner's reports.
    enum : int32_t
    {
        kReportSlot = 2,     // a slot's NAT message: code 0 port found, 3 use the relay, 10 failed
        kReportProgress = 3, // detection progress and result
        kReportLifetime = 4, // binding lifetime: code 6 intermediate, 7 final, 3 failed
    };
    // Progress codes.
    enum : int32_t
    {
        kDetected = 0,
        kDetectedSameIp = 1,
        kDetectionFailed = 3,
        kDetecting = 4,
        kDetectionDone = 5,
    };

    // One report to the owner, passed by value; the text and address point
    // into the detector and are valid during the call.
    struct TReport
    {
        int32_t Code = 0;
        int32_t Kind = 0;
        int32_t Value = 0; // the slot (kind 2) or the interval in ms (kind 4)
        TMediaRecord Media{};
        const char* Text = nullptr;
        // kind 3: the current result
        const char* PublicAddress = nullptr;
        uint32_t PublicPort = 0;
        int32_t NatType = 0;
        int16_t Prophecy = 0;
    };
    using OwnerFn = void (*)(void* context, TReport report);

    // The steps of a detection run, by their numbers: the basic test (P, P+1,
    // P+2), the SIP probe, the Buckshot test (P to P+15) and the second basic
    // test, each sending, judging the replies and retrying; the run begins by
    // resolving the server's name and ends with the report.
    enum class DetStep : int
    {
        Idle = 0,
        Start = 1,
        BasicTest = 2,
        BasicRetry = 3,
        SipProbe = 4,
        SipAnswer = 5,
        SipRetry = 6,
        Buckshot = 7,
        BuckshotTest = 8,
        BuckshotRetry = 9,
        SecondBasic = 10,
        SecondBasicTest = 11,
        SecondBasicRetry = 12,
        Resolve = 13,
        Report = 14,
    };
    static const char* StepName(DetStep step);

    static constexpr int kServerPort = 6901;
    static constexpr int kSipPort = 5060;
    static constexpr uint32_t kRedetectMs = 1800000;
    static constexpr uint32_t kReplyWaitMs = 2000;
    static constexpr uint32_t kResolveRetryMs = 2500;
    static constexpr uint32_t kBackoffStepMs = 5000;
    static constexpr uint32_t kBackoffMaxMs = 180000;
    static constexpr int kMaxRetries = 3;

    CP2PDet();
    CP2PDet(const CP2PDet&) = delete;
    CP2PDet& operator=(const CP2PDet&) = delete;
    virtual ~CP2PDet();

    bool Init(CSyncObject* lock, const char* domain, void* context, OwnerFn owner, CP2PUdp* udp);
    bool Restart(const char* userName);
    void Start(bool retry);
    void CloseSockets();
    void ResetResults(bool clearCurrent);
    void Stop();
    void HandOverSocket();
    // A datagram from the server's address: Q-Stun, or (qstun false) the
    // answer to a SIP probe.
    void OnUdpPacket(SOCKET socket, const sockaddr_in& from, const uint8_t* data, int length, bool qstun);
    void StartSlotSipProbe(int slot);
    void StartSlotPortRequest(int slot, int waitMs);
    void GetServerAddress(sockaddr_in& address) const { address = m_serverAddress; }
    bool IsServerAddressKnown() const { return m_serverAddressKnown; }
    int GetServerPort(int index) const;
    uint32_t NextRequestId() { return ++m_requestCounter; }

    // The binding-lifetime test.
    void StartHeartbeatTest(int intervalMs) { m_binding.Start(intervalMs); }
    void SetHeartbeatTestScale(int scale) { m_binding.SetClockScale(scale); }
    void StopHeartbeatTest() { m_binding.Stop(); }
    bool IsHeartbeatTestRunning() const { return m_binding.IsRunning(); }
    bool HasHeartbeatInterval() const { return m_binding.HasInterval(); }

    // The current result (valid while a type is set).
    const TNatResult& GetCurrentResult() const { return m_current; }
    bool HasResult() const { return m_haveResult; }
    // The local address of the first adapter: with a gateway, else the
    // first at all ("0.0.0.0" does not count). False when none.
    static bool GetFirstAdapterAddress(uint32_t& addressNet);

    // The one timer service of the engine's timers: the owner's, handed over
    // before Init, else one the engine starts and stops itself.
    void UseTimerService(CTimerService& service) { m_timerService = &service; }
    CTimerService& GetTimerService() { return *m_timerService; }
    bool OwnsTimerService() const { return m_timerService == &m_ownTimers; }

    // Service configuration: the server's host name (looked up in the
    // domain) and port.
    void SetServer(const char* host, int port);
    CDnsResolver& GetResolver() { return m_resolver; }
    // Test seams: the clock of the timer service, and running the
    // detector's timers that are due now (with the lock taken).
    void SetTickSource(CTimerService::TickSource source, void* context);
    void RunDueTimers();
    SOCKET GetDetectionSocket() const { return m_detSocket; }
    DetStep GetStep() const { return m_step; }
    // Where the step changes are traced (null: nowhere).
    void SetTrace(CQuvBase* trace) { m_trace = trace; }
    // Replies of the running test in the table; heartbeat requests sent and
    // heartbeat answers taken.
    int GetReplyCount() const;
    uint32_t GetHeartbeatSent() const { return m_binding.GetSent(); }
    uint32_t GetHeartbeatAnswers() const { return m_binding.GetAnswers(); }
    const CHeartbeatPlan& GetHeartbeatPlan() const { return m_binding.GetPlan(); }

private:
    enum : uintptr_t
    {
        kTimerRedetect = 0,
        kTimerReply = 1,
        kTimerSlotSip = 2,
        kTimerSlotPort = 3,
        kTimerResolve = 4,
        kTimerBindingFirst = CNatBindingTest::kTimerProbe,
        kTimerBindingLast = CNatBindingTest::kTimerAnswer,
    };

    static void OnDnsAnswer(void* user, const CString& host, int status, const sockaddr_in* answer);
    static void OnTimer(uintptr_t self);
    void HandleTimer(uintptr_t kind, uintptr_t slot);
    void SetTimer(uintptr_t kind, uintptr_t p1, uint32_t ms, bool periodic);
    void KillTimer(uintptr_t kind, uintptr_t p1);
    void KillStepTimers();

    // Every change of step goes through here, traced.
    void SetStep(DetStep step);
    void RunSteps(bool triggered);
    void SendBasicRequests();
    bool SendRequest(SOCKET socket, int port, uint32_t requestId, bool secondPort, int sendPlace,
                     int addressPlace);
    void SendSipProbe(int slot); // -1: for the detection
    void ParseSipReply();
    void SendBuckshot();
    void ReportResult(bool final);
    void SendResultReport();
    void Report(int32_t code, const char* text);
    void ReportSlot(int code, int slot, const TMediaRecord& media);
    TMediaRecord SlotMedia(int slot, uint32_t port, bool sipWay) const;
    void OnSipAnswer(const uint8_t* data, int length);
    bool OpenSocket(SOCKET& socket, int& port, int place);
    // The slot's own socket; a slot whose socket cannot open is left without one.
    bool OpenSlotSocket(TP2PConnection& slot, int& port);
    void CloseSocket(SOCKET& socket, int& port);
    void MoveNewToPrevious();
    std::vector<std::string> LocalAddresses() const;
    int MainPort() const;

    // INatBindingHost
    bool BindingServer(sockaddr_in& server) override;
    uint32_t NewRequestId() override { return NextRequestId(); }
    bool OpenBindingSocket(SOCKET& socket, int& port) override { return OpenSocket(socket, port, 0); }
    void CloseBindingSocket(SOCKET& socket, int& port) override { CloseSocket(socket, port); }
    bool SendBindingRequest(SOCKET socket, const sockaddr_in& to, const uint8_t* bytes, int length) override;
    void SetBindingTimer(uintptr_t kind, uint32_t milliseconds) override
    {
        SetTimer(kind, 0, milliseconds, false);
    }
    void KillBindingTimer(uintptr_t kind) override { KillTimer(kind, 0); }
    void ReportBinding(int code, int32_t intervalMs) override;

    // Declared first: the engine's parts detach from it before it goes.
    CTimerService m_ownTimers;
    CTimerService* m_timerService = &m_ownTimers;

    // owner
    CSyncObject* m_lock = nullptr;
    CQuvBase* m_trace = nullptr;
    void* m_context = nullptr;
    OwnerFn m_owner = nullptr;
    CP2PUdp* m_udp = nullptr;

    // names
    std::string m_userName;
    std::string m_domain;
    std::string m_serverHost = "qstun";
    int m_serverPort = kServerPort;
    sockaddr_in m_serverAddress{};
    std::string m_serverAddressText;
    int m_serverPortNumber = 0;
    bool m_serverAddressKnown = false;
    CDnsResolver m_resolver;
    bool m_resolverStarted = false;

    // Steps (kinds 0-4) and the binding-lifetime test (5-7).
    CTimerClient m_timers;

    SOCKET m_sipSocket = 0;
    int m_sipPort = 0;
    SOCKET m_detSocket = 0;
    int m_detPort = 0;
    SOCKET m_reportSocket = 0;
    int m_reportPort = 0;

    uint32_t m_requestCounter = 0;
    uint32_t m_currentRequestId = 0;
    int m_serverPorts[kBuckshotPorts] = {};
    TNatReply m_replies[kBuckshotPorts];

    TNatResult m_current;
    TNatResult m_new;
    TNatResult m_previous;
    TNatResult m_sipProbe;
    bool m_haveResult = false;
    std::string m_basicText;
    std::string m_sipAnswer;

    DetStep m_step = DetStep::Idle;
    int m_retries = 0;
    uint32_t m_backoff = 0;
    bool m_decided = false;
    bool m_probesSent = false;
    bool m_inStep = false;
    bool m_domainValid = false;
    bool m_newSocketWanted = false;
    bool m_reportToServerPending = false;
    bool m_reportToOwnerPending = false;
    bool m_firstRun = true;
    std::string m_errorText;

    CNatBindingTest m_binding{*this};
};
