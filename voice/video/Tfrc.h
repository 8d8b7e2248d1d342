#pragma once
// TCP-friendly rate control of the video stream (RFC 3448) between a sender
// and the peer's receiver. Where this system departs from the RFC: loss
// intervals are measured in seconds, not packets (so p counts loss events per
// second); the sender starts at 50000 bytes/s and never goes below 2 packets
// per second; the receiver reports at once on the first packet, on a loss and
// when p grows, else every min(RTT, 500 ms); the no-feedback rule compares X
// itself (not X_calc) with twice the receive rate.
//
// Each object serialises its calls under its own lock. A clock handed in
// (tests) also means the timers are not run: the test calls the expiries.
// Portable.
#include "foundation/TimerService.h"
#include "voice/Stopwatch.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

class CQuvBase;

class CTFrc_Sender
{
public:
    explicit CTFrc_Sender(IMsCounter* clock = nullptr);
    ~CTFrc_Sender();
    CTFrc_Sender(const CTFrc_Sender&) = delete;
    CTFrc_Sender& operator=(const CTFrc_Sender&) = delete;

    void Start(CQuvBase* log);
    void Stop();
    void PacketSent(uint16_t packetNr, uint32_t size);
    void FeedbackReceived(uint16_t packetNr, uint32_t delayMs, float receiveRate, float lossEventRate);
    float GetRate();
    // 65 until the first round-trip sample.
    uint16_t GetRttMs();

    // The timers' expiries: 0 no feedback, 1 the parameter report.
    void OnNoFeedbackTimer();
    void OnParameterReport();
    // The delay the no-feedback timer was last armed with.
    uint32_t NoFeedbackDelayMs();

private:
    static void OnTimers(uintptr_t self);
    void Arm(uint32_t milliseconds);
    void UpdateRate(int64_t nowMs);

    std::mutex m_lock;
    CStopwatch m_watch;
    bool m_manualTimers;
    CTimerService m_timers;
    CQuvBase* m_log = nullptr;
    float m_s = 0, m_R = 0, m_RSqmean = 0, m_tRto = 0, m_X = 50000, m_XRecv = 0, m_p = 0;
    int64_t m_tldMs = -1000; // the last doubling, on the stopwatch; -1 s at start
    const float m_tMbi = 0.5f;
    bool m_feedback = false, m_idle = true, m_firstPacket = true;
    uint32_t m_armedMs = 0;
    std::map<uint16_t, uint64_t> m_sendTimes;
    std::deque<uint16_t> m_sendOrder;
};

class CTFrc_Receiver
{
public:
    // (owner, packet number, delay in ms, receive rate, loss event rate)
    using ReportCallback = void (*)(void* owner, uint16_t packetNr, uint32_t delayMs, float receiveRate,
                                    float lossEventRate);

    explicit CTFrc_Receiver(IMsCounter* clock = nullptr);
    ~CTFrc_Receiver();
    CTFrc_Receiver(const CTFrc_Receiver&) = delete;
    CTFrc_Receiver& operator=(const CTFrc_Receiver&) = delete;

    void Init(CQuvBase* log, void* owner, ReportCallback report);
    void OnPacket(uint32_t rttMs, uint16_t packetNr, uint32_t length);
    float GetReceiveRate();
    float GetLossEventRate();
    int GetLossEventCount();
    void Stop();

    // The report timer's expiry.
    void OnReportTimer();
    uint32_t ReportDelayMs();

private:
    struct Interval
    {
        double start = 0, length = 0; // ms
        double discount = 1;
    };
    static void OnTimers(uintptr_t self);
    // Runs the report; takes and gives back the lock around the call-back.
    void Report(std::unique_lock<std::mutex>& lock, bool first);
    void CheckLoss(double time, double now);
    void ComputeLossEventRate();

    std::mutex m_lock;
    CStopwatch m_watch;
    bool m_manualTimers;
    CTimerService m_timers;
    CQuvBase* m_log = nullptr;
    void* m_owner = nullptr;
    ReportCallback m_report = nullptr;

    std::map<int64_t, uint64_t> m_arrivals; // packet number without wraps -> ms
    bool m_started = false;
    int64_t m_lowest = 0, m_expected = 0, m_last = 0;
    uint16_t m_lastNr = 0;
    uint64_t m_lastArrival = 0;
    uint32_t m_rttMs = 0;

    Interval m_intervals[8]; // [0] the open one, newest first
    int m_intervalCount = 0;
    int m_lossEvents = 0;
    double m_df = 1;
    double m_lossEventEnd = 0;

    float m_p = 0, m_XRecv = 0;
    bool m_measured = false;
    uint64_t m_bytes = 0, m_packets = 0, m_measuredAt = 0;
    uint32_t m_armedMs = 0;
};
