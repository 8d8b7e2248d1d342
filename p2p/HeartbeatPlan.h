#pragma once
// The numbers of the NAT binding-lifetime test: how long to leave an idle
// UDP mapping before the next probe, and what a probe's result means. The
// interval doubles its growth while mappings survive, then closes in on the
// longest surviving interval by halving steps. The NAT detector does the
// sockets and timers and asks this plan what comes next. Portable.
#include <cstdint>

class CHeartbeatPlan
{
public:
    static constexpr int32_t kMinStepMs = 5000;
    static constexpr int32_t kFirstIntervalMs = 15000; // for requests below kMinStepMs
    static constexpr int32_t kRequestMarginMs = 10000; // added to a larger request
    static constexpr int32_t kCapMs = 305000;
    // The reported interval keeps this much below the longest that survived.
    static constexpr int32_t kSafetyMs = 5000;
    static constexpr int kMaxRetries = 3;

    enum class Action
    {
        SendSameProbe,  // a lost answer: the same probe once more
        RestartTest,    // the first interval failed: StartHeartbeatTest(kMinStepMs)
        NewMeasurement, // new sockets, learnt afresh, probe after Interval
        WaitNext,       // next probe after Interval on the same sockets
        Done,           // report Code with Value and stop
    };

    struct TOutcome
    {
        Action action = Action::WaitNext;
        int32_t Interval = 0;
        bool Intermediate = false; // report code 6 with Value first
        int Code = 0;
        int32_t Value = 0;
    };

    // The numbers of StartHeartbeatTest; a restart keeps the restart count.
    void Start(int32_t requestedMs, bool restart = false);
    // The result of one probe: survived, lost, or no answer in time.
    TOutcome Evaluate(bool survived, bool timeout);
    // A new second socket starts the count of lost answers again.
    void ResetProbeRetries() { m_probeRetries = 0; }

    int32_t Initial() const { return m_initial; }
    int32_t Current() const { return m_current; }
    int32_t LastGood() const { return m_lastGood; }
    int32_t Step() const { return m_step; }
    bool Growing() const { return m_growing; }
    bool Intermediate() const { return m_intermediate; }

private:
    TOutcome Finish() const;

    bool m_growing = true;
    bool m_intermediate = false;
    int32_t m_initial = 0;
    int32_t m_current = 0;
    int32_t m_lastGood = 0;
    int32_t m_step = 0;
    uint16_t m_probeRetries = 0;
    int m_restarts = 0;
};
