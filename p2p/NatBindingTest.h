#pragma once
// CNatBindingTest: how long an idle UDP mapping of the translator in front of
// the client survives. Two sockets learn their public ports from the
// NAT-probing server; then, after a growing interval, the server is asked to
// answer from the first socket's mapping to the second's: an answer that
// arrives means the mapping lived that long. The longest safe interval goes
// to the owner, who uses it as the heartbeat interval.
//
// Part of the NAT detector, which gives it the server, the sockets, its
// timers and its reports (INatBindingHost) and hands it the replies and timer
// expiries that are its own. Called with the owner's lock held. The numbers
// of the search are CHeartbeatPlan's. Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "p2p/HeartbeatPlan.h"

class INatBindingHost
{
public:
    // The NAT-probing server's address; false while it is not known.
    virtual bool BindingServer(sockaddr_in& server) = 0;
    virtual uint32_t NewRequestId() = 0;
    virtual bool OpenBindingSocket(SOCKET& socket, int& port) = 0;
    virtual void CloseBindingSocket(SOCKET& socket, int& port) = 0;
    virtual bool SendBindingRequest(SOCKET socket, const sockaddr_in& to, const uint8_t* bytes,
                                    int length) = 0;
    virtual void SetBindingTimer(uintptr_t kind, uint32_t milliseconds) = 0;
    virtual void KillBindingTimer(uintptr_t kind) = 0;
    // code 6 intermediate, 7 final, 3 failed; the interval in ms.
    virtual void ReportBinding(int code, int32_t intervalMs) = 0;

protected:
    ~INatBindingHost() = default;
};

class CNatBindingTest
{
public:
    // Its timers, in the detector's key space.
    enum : uintptr_t
    {
        kTimerProbe = 5,  // the wait before the next probe
        kTimerLearn = 6,  // the wait for the public ports
        kTimerAnswer = 7, // the wait for a probe's answer
    };
    static constexpr uint32_t kReplyWaitMs = 2000;
    static constexpr int kMaxSetupAttempts = 3;

    explicit CNatBindingTest(INatBindingHost& host) : m_host(host) {}
    CNatBindingTest(const CNatBindingTest&) = delete;
    CNatBindingTest& operator=(const CNatBindingTest&) = delete;

    // requestedMs: the interval the owner would like; below 5000 ms the test
    // measures from 15,000 ms.
    void Start(int requestedMs);
    void Stop();
    // The waits before the probes are divided by the scale (at least 1);
    // the intervals reported are not.
    void SetClockScale(int scale) { m_clockScale = scale < 1 ? 1 : scale; }
    bool IsRunning() const { return m_running; }
    // An intermediate interval has been reported.
    bool HasInterval() const { return m_plan.Intermediate(); }

    // The server's address became known: a test that waited for it begins.
    void OnServerAddress();
    // A reply to one of the test's requests: true when it was one.
    bool OnReply(uint32_t requestId, uint32_t port);
    void OnTimer(uintptr_t kind);

    // Requests sent and answers taken, and the plan (tests).
    uint32_t GetSent() const { return m_sent; }
    uint32_t GetAnswers() const { return m_answers; }
    const CHeartbeatPlan& GetPlan() const { return m_plan; }

private:
    void SendProbe(int intervalMs);
    void OpenSockets();
    void CloseSockets();
    void KillTimers();
    void Apply(const CHeartbeatPlan::TOutcome& outcome);
    void ProbeAfter(int32_t intervalMs);

    INatBindingHost& m_host;
    CHeartbeatPlan m_plan;
    bool m_running = false;
    bool m_waitingForAddress = false;
    SOCKET m_socket[2] = {};
    int m_localPort[2] = {};
    uint32_t m_publicPort[2] = {}; // 0: not learnt
    uint32_t m_learnId[2] = {};
    uint32_t m_probeId = 0;
    int m_setupAttempts = 0;
    int m_clockScale = 1;
    uint32_t m_sent = 0;
    uint32_t m_answers = 0;
};
