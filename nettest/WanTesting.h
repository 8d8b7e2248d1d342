#pragma once
// The WAN quality test: for each of the service's WANs, the round trip and
// loss of small RTP probes sent to one reflector of that WAN, ranked best
// first. The configuration (WANs and their reflectors) comes from TXT records
// of "wan.<zone>", first through the system's DNS, then through the service's
// name server.
//
// CGetDnsConfig retrieves the configuration on a thread of its own;
// CRtpTransceiver sends the probes and times the echoes; CWanTesting runs the
// state machine on its own thread, fed by a queue of signals, and paces the
// probes every 20 ms.
//
// Threads: the state thread (every state change and every owner call-back),
// the retrieval thread, the UDP engine's workers (echoes), the owner's
// threads (StartTest, Stop, GetResult). Locks: m_lock guards the cancel flag
// with the delivery of a configuration and the kept results; the queue lock
// the signal queue; the probe-table lock the probes. None is held while the
// owner is called back. Windows only.
#include "net/AsyncUdp.h"
#include "nettest/NetTestServers.h"
#include "nettest/WanProbes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CQuvBase;
class IMsCounter;

struct TWanConfig
{
    struct TWan
    {
        uint32_t wan = 0;
        std::vector<uint32_t> addresses; // network order, by ascending reflector number
    };
    std::vector<TWan> wans; // by ascending WAN number
};

class CGetDnsConfig
{
public:
    CGetDnsConfig() = default;
    CGetDnsConfig(const CGetDnsConfig&) = delete;
    CGetDnsConfig& operator=(const CGetDnsConfig&) = delete;
    virtual ~CGetDnsConfig();

    void SetServers(const TNetTestServers& servers);
    // Cancels and waits for a running retrieval, then starts one through the
    // service's name server (remote) or the system's DNS.
    bool Retrieve(bool remote);
    // A retrieval in progress delivers nothing.
    void Cancel();
    void WaitRetrieval();

    // Reads a configuration (a test seam for the retrieval itself): the TXT
    // records through txtServer, each reflector's address through
    // addressServer and, when that does not know the name, through
    // otherAddressServer when one is given. Null servers mean the system's DNS.
    static TWanConfig ReadConfig(const char* zone, const char* txtServer, const char* addressServer,
                                 const char* otherAddressServer = nullptr);

protected:
    // Called on the retrieval thread with m_lock held, unless cancelled.
    virtual void OnConfigReady(TWanConfig config) = 0;

    std::mutex m_lock;
    TNetTestServers m_servers = DefaultNetTestServers();

private:
    void RetrieveWanConfig(bool remote);

    std::thread m_retrieval;
    bool m_cancel = false; // under m_lock
};

class CRtpTransceiver : public CAsyncUdp
{
public:
    static constexpr int kProbeBytes = 172; // RTP header and 160 payload bytes

    // Null: the system's millisecond counter.
    explicit CRtpTransceiver(IMsCounter* clock = nullptr);
    ~CRtpTransceiver() override;

    bool Start(const TWanConfig& config, uint16_t reflectorPort, CString& error, int32_t& reflectorIndex);
    void Stop();
    // One tick: sends the next probe or counts a waiting tick; true once the
    // measurement is complete.
    bool OnTimer();
    uint32_t GetProgress() const { return m_schedule.Progress(); }
    // False until complete.
    bool GetResult(std::vector<WanProbes::TResult>& results);

protected:
    void OnData(SOCKET socket, int port, const sockaddr_in& from, const char* data, int length) override;

private:
    uint32_t NowMs();

    IMsCounter* m_clock;
    TWanConfig m_config;
    uint16_t m_port = 80;
    int32_t m_reflectorIndex = -1;
    bool m_complete = false;
    WanProbes::CProbeSchedule m_schedule;
    SOCKET m_socket = INVALID_SOCKET;
    std::mutex m_probeLock;
    WanProbes::TProbeTable m_probes; // under m_probeLock
};

class CWanTesting : public CGetDnsConfig
{
public:
    // (context, code, value 1, value 2); codes below.
    using Callback = void (*)(void* context, int code, uintptr_t value1, uintptr_t value2);
    enum ECode : int
    {
        eError = 0,
        eStopped = 1,
        eProgress = 2,  // value 1: percent
        eFinished = 3,  // value 1: const WanProbes::TResult*, value 2: count
        eReflector = 4, // value 1: index, -1 when the transceiver failed first
    };
    enum ESignal : int
    {
        sigRetrieveConfig = 0,
        sigStop = 1,
        sigConfigReady = 2,
        sigConfigEmpty = 3,
        sigTimer = 4,
    };
    enum EState : int
    {
        Idle = 0,
        RetrievingConfigFromLocalDns = 1,
        RetrievingConfigFromRemoteDns = 2,
        Sending = 3,
        ResultAvailable = 4,
    };
    static constexpr uint32_t kTickMs = 20;
    static constexpr size_t kQueueCapacity = 10;

    explicit CWanTesting(CQuvBase* trace = nullptr);
    ~CWanTesting() override;

    bool StartThread(CQuvBase* trace = nullptr);
    void StopThread();
    // False (ignored) unless the thread runs and the state is Idle or
    // ResultAvailable.
    bool StartTest(Callback callback, void* context);
    // Never lost, whatever the queue holds.
    void Stop();
    // The newest results with at least one echo (kept copies of earlier runs
    // when this one lost everything); false when there are none. A copy
    // stays valid until the second successful call after it.
    bool GetResult(const WanProbes::TResult*& results, uint32_t& count);
    EState GetState() const { return m_state.load(); }

    static const char* GetSignalName(int signal);
    static const char* GetStateName(int state);

    // Test seam: post any signal as the queue would take it.
    bool PostSignal(int signal);

protected:
    void OnConfigReady(TWanConfig config) override;

private:
    void StateMachineThread();
    void Handle(int signal);
    void SetState(EState next, int signal);
    void Notify(int code, uintptr_t value1 = 0, uintptr_t value2 = 0);
    void TraceResults();
    void KeepCopy(); // under m_lock

    CQuvBase* m_trace;
    CRtpTransceiver m_transceiver;
    TWanConfig m_config; // under m_lock

    // This run's results, handed out with eFinished; valid until the next run.
    std::vector<WanProbes::TResult> m_runResults;
    // Under m_lock: the results of the latest complete run and the two kept copies.
    std::vector<WanProbes::TResult> m_final;
    bool m_haveFinal = false;
    int m_newestCopy = -1;
    std::vector<WanProbes::TResult> m_copies[2];

    std::atomic<EState> m_state{Idle};
    std::atomic<bool> m_threadRunning{false};
    std::thread m_thread;
    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<int> m_queue;   // under m_queueLock
    bool m_stopThread = false; // under m_queueLock
    std::chrono::steady_clock::time_point m_nextTick;
    int32_t m_lastProgress = -1;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
};
