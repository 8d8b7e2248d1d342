/*
 * Paces a video stream by a TCP-like throughput formula, with one half run by the sending side and
 * one by the peer. The receiving half turns arrivals into a receive rate and a loss event rate and
 * hands them to its call-back with the last packet number. Given to FeedbackReceived, they yield a
 * round-trip sample and a new allowed rate for the sending half. Timers cover silence: without
 * feedback the sender re-examines its rate, and the receiver reports periodically. In each half,
 * packet calls and timer expiries share state under one lock, so the private helpers expect it to
 * be held.
 */
#include "voice/video/Tfrc.h"

#include "voice/EngineLog.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kRememberedPackets = 2000;
constexpr int kNdupack = 3;
constexpr double kWeights[8] = {1, 1, 1, 1, 0.8, 0.6, 0.4, 0.2};

enum : uintptr_t
{
    // Equal to kReportTimer without a clash, because each class has its own timer service.
    kNoFeedbackTimer = 0,
    kParameterTimer = 1,
    kReportTimer = 0,
};

} // namespace

// --- sender

CTFrc_Sender::CTFrc_Sender(IMsCounter* clock) : m_watch(clock), m_manualTimers(clock != nullptr) {}

CTFrc_Sender::~CTFrc_Sender()
{
    // The expiries use this object through a raw pointer, so the timers are stopped before its
    // members go.
    Stop();
}

void CTFrc_Sender::OnTimers(uintptr_t self)
{
    auto* sender = reinterpret_cast<CTFrc_Sender*>(self);
    uintptr_t id, p1, p2, p3;
    while (sender->m_timers.GetExpiredTimer(id, p1, p2, p3)) {
        if (id == kNoFeedbackTimer)
            sender->OnNoFeedbackTimer();
        else if (id == kParameterTimer)
            sender->OnParameterReport();
    }
}

void CTFrc_Sender::Start(CQuvBase* log)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_log = log;
        m_s = m_R = m_RSqmean = m_tRto = m_XRecv = m_p = 0;
        // One second in the past, so the first feedback may raise the rate at once for any round
        // trip up to 1 s.
        m_tldMs = -1000;
        m_X = 50000;
        m_feedback = false;
        m_idle = true;
        m_firstPacket = true;
        m_sendTimes.clear();
        m_sendOrder.clear();
        m_watch.Restart();
        m_armedMs = 2000;
    }
    if (!m_manualTimers) {
        m_timers.Start(&CTFrc_Sender::OnTimers, reinterpret_cast<uintptr_t>(this));
        m_timers.SetTimer(kNoFeedbackTimer, 0, 0, 0, 2000, false);
        m_timers.SetTimer(kParameterTimer, 0, 0, 0, 2000, true);
    }
}

void CTFrc_Sender::Stop()
{
    // Done before taking the lock, which the expiries also need.
    if (!m_manualTimers) {
        m_timers.KillAllTimers();
        m_timers.Stop();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_sendTimes.clear();
    m_sendOrder.clear();
    m_X = 0;
    m_R = 0;
}

void CTFrc_Sender::Arm(uint32_t milliseconds)
{
    // Recorded even when no timer runs, so a test can read the delay and call the expiry itself.
    m_armedMs = milliseconds;
    if (!m_manualTimers)
        m_timers.SetTimer(kNoFeedbackTimer, 0, 0, 0, milliseconds, false);
}

void CTFrc_Sender::PacketSent(uint16_t packetNr, uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sendTimes[packetNr] = m_watch.ElapsedMs();
    m_sendOrder.push_back(packetNr);
    // Bounds the memory and drops a number's old time long before the 16-bit numbers come round
    // again.
    while (m_sendOrder.size() > kRememberedPackets) {
        m_sendTimes.erase(m_sendOrder.front());
        m_sendOrder.pop_front();
    }
    m_idle = false;
    // Smoothed packet size: 1000 then 500 bytes gives 950. The first packet sets it outright, so
    // the average doesn't climb from 0.
    m_s = m_firstPacket ? float(size) : 0.9f * m_s + 0.1f * float(size);
    m_firstPacket = false;
}

void CTFrc_Sender::UpdateRate(int64_t nowMs)
{
    if (m_p > 0) {
        const double p = m_p;
        // With s = 1000 bytes, R = 0.1 s, tRto = 0.4 s and p = 0.01 this gives about 112000
        // bytes/s. The result may at most double X, and is held at one packet per m_tMbi or more,
        // here 2000 bytes/s.
        const double xCalc =
            m_s / (m_R * std::sqrt(2 * p / 3) + m_tRto * 3 * std::sqrt(3 * p / 8) * p * (1 + 32 * p * p));
        m_X = float(std::max(std::min(xCalc, 2.0 * m_X), double(m_s) / m_tMbi));
    } else if (double(nowMs - m_tldMs) + 0.5 >= 1000.0 * m_R) { // whole milliseconds against a float R
        m_X = std::max(std::min(2 * m_X, 2 * m_XRecv), m_R > 0 ? m_s / m_R : 0.0f);
        m_tldMs = nowMs;
    }
}

void CTFrc_Sender::FeedbackReceived(uint16_t packetNr, uint32_t delayMs, float receiveRate,
                                    float lossEventRate)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored before the lookup, so a report on a forgotten packet still updates these values,
    // though it leaves the round trip, X and the timer alone.
    m_XRecv = receiveRate;
    m_p = lossEventRate;
    m_feedback = true;
    const auto sent = m_sendTimes.find(packetNr);
    if (sent == m_sendTimes.end()) {
        EngineTrace(m_log, 0, "CTFrc_Sender::FeedbackReceived - Could not find packetnr %hu ??", packetNr);
        return;
    }
    const uint64_t nowMs = m_watch.ElapsedMs();
    // The peer's holding time is not network time: sent at 1000, answered at 1180 with a delay of
    // 30 gives 150 ms. The minimum of 1 keeps r above 0, which the division below needs and which
    // lets m_R == 0 mean "no sample yet".
    const int64_t sample = std::max<int64_t>(1, int64_t(nowMs) - int64_t(sent->second) - int64_t(delayMs));
    const double r = double(sample) / 1000.0;
    if (m_R == 0) {
        m_R = float(r);
        m_RSqmean = float(std::sqrt(r));
    } else {
        m_R = float(0.9 * m_R + 0.1 * r);
        m_RSqmean = float(0.9 * m_RSqmean + 0.1 * std::sqrt(r));
    }
    m_tRto = 4 * m_R;
    UpdateRate(int64_t(nowMs));
    // Slows down as queues build: after steady 100 ms samples, one of 400 ms makes the factor
    // about 0.55. A sample below the average raises X instead.
    m_X = float(m_X * m_RSqmean / std::sqrt(r));
    m_idle = true;
    // Waits four round trips or the time of two packets at the new rate, whichever is longer.
    Arm(uint32_t(1000.0 * std::max(4.0 * m_R, 2.0 * m_s / m_X)));
}

void CTFrc_Sender::OnNoFeedbackTimer()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Nothing sent since the last feedback or expiry, and a receive rate under 4 packets per
    // second: silence then says nothing about congestion, so the rate stays.
    const bool quiet = m_idle && m_s > 0 && m_XRecv / m_s < 4;
    if (!quiet) {
        if (m_feedback) {
            // Lowers XRecv rather than X, because UpdateRate caps a loss-free rate at 2 * XRecv. X
            // = 40000 with XRecv = 30000 makes XRecv 10000 and the cap 20000, half the old rate.
            if (m_X > 2 * m_XRecv)
                m_XRecv = std::max(m_XRecv / 2, m_s / (2 * m_tMbi));
            else
                m_XRecv = m_X / 4;
            UpdateRate(int64_t(m_watch.ElapsedMs()));
        } else
            m_X = std::max(m_X / 2, m_s / m_tMbi);
    }
    m_idle = true;
    // X is 0 after Stop, hence the test before dividing.
    Arm(uint32_t(1000.0 * std::max(m_X > 0 ? 2.0 * m_s / m_X : 0.0, 4.0 * m_R)));
}

void CTFrc_Sender::OnParameterReport()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_log)
        EngineTrace(
            m_log, 0,
            "VideoEngine:: Parameter report : X = %f bytes/sec  p = %f loss/sec, Rtt = %f ms,  RttSqr^2 = %f "
            "ms, Retransmit timeout = %f ms",
            double(m_X), double(m_p), double(m_R) * 1000, double(m_RSqmean) * m_RSqmean * 1000,
            double(m_tRto) * 1000);
}

float CTFrc_Sender::GetRate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_X;
}

uint16_t CTFrc_Sender::GetRttMs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_RSqmean and the rate use seconds internally; callers get whole milliseconds.
    return m_R == 0 ? 65 : uint16_t(m_R * 1000);
}

uint32_t CTFrc_Sender::NoFeedbackDelayMs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_armedMs;
}

// --- receiver

CTFrc_Receiver::CTFrc_Receiver(IMsCounter* clock) : m_watch(clock), m_manualTimers(clock != nullptr) {}

CTFrc_Receiver::~CTFrc_Receiver()
{
    Stop();
}

void CTFrc_Receiver::OnTimers(uintptr_t self)
{
    auto* receiver = reinterpret_cast<CTFrc_Receiver*>(self);
    uintptr_t id, p1, p2, p3;
    while (receiver->m_timers.GetExpiredTimer(id, p1, p2, p3))
        if (id == kReportTimer)
            receiver->OnReportTimer();
}

void CTFrc_Receiver::Init(CQuvBase* log, void* owner, ReportCallback report)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_log = log;
        m_owner = owner;
        m_report = report;
        m_arrivals.clear();
        m_started = false;
        m_intervalCount = 0;
        m_lossEvents = 0;
        m_df = 1;
        m_p = m_XRecv = 0;
        m_measured = false;
        m_bytes = m_packets = 0;
        m_watch.Restart();
    }
    // No timer is set yet; the first packet's report arms it.
    if (!m_manualTimers)
        m_timers.Start(&CTFrc_Receiver::OnTimers, reinterpret_cast<uintptr_t>(this));
}

void CTFrc_Receiver::Stop()
{
    if (!m_manualTimers) {
        m_timers.KillAllTimers();
        m_timers.Stop();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_XRecv = 0;
}

float CTFrc_Receiver::GetReceiveRate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_XRecv;
}

float CTFrc_Receiver::GetLossEventRate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_p;
}

int CTFrc_Receiver::GetLossEventCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lossEvents;
}

uint32_t CTFrc_Receiver::ReportDelayMs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_armedMs;
}

void CTFrc_Receiver::OnPacket(uint32_t rttMs, uint16_t packetNr, uint32_t length)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t now = m_watch.ElapsedMs();
    // packet numbers are 16 bits on the wire; the tables count past the wraps
    const int64_t n = m_started ? m_last + int16_t(uint16_t(packetNr - m_lastNr)) : packetNr;
    // The signed 16-bit step handles wraps and late packets: after 65534, number 2 is +4 and
    // becomes 65538, while 65530 is -4. This holds while successive arrivals are less than 32768
    // numbers apart.
    m_arrivals[n] = now;
    m_last = n;
    m_lastNr = packetNr;
    m_lastArrival = now;
    m_rttMs = rttMs;
    if (!m_started) {
        m_started = true;
        m_lowest = n;
        m_expected = n + 1;
        m_packets = 1;
        m_bytes = length;
        m_intervals[0] = Interval{double(now), 0, 1};
        m_intervalCount = 1;
        // Losses up to one round trip after the first packet do not count as an event.
        m_lossEventEnd = double(now) + rttMs;
        Report(lock, true);
        return;
    }
    ++m_packets;
    m_bytes += length + 42;
    m_intervals[0].length = double(now) - m_intervals[0].start;

    bool lost = false;
    // The usual case: the lowest remembered packet moves up by one, and its arrival time stays in
    // the map to date a later gap.
    if (n == m_expected) {
        m_arrivals.erase(m_lowest);
        ++m_lowest;
        ++m_expected;
    } else if (n < m_lowest) {
        m_arrivals.erase(n); // late: already counted lost or arrived
    } else if (n - m_lowest <= kNdupack) {
        // A small gap may be mere reordering, so nothing is declared lost yet. The loop only
        // passes over numbers that have arrived in sequence.
        while (m_arrivals.count(m_lowest) && m_arrivals.count(m_lowest + 1)) {
            m_arrivals.erase(m_lowest);
            ++m_lowest;
        }
        m_expected = m_lowest + 1;
    } else {
        // More than kNdupack ahead, so the gap after m_lowest is lost. With 10, 12 and 13 held,
        // the arrival of 14 declares 11 lost and moves m_lowest to 12.
        const auto old = m_arrivals.find(m_lowest);
        const double oldTime = old != m_arrivals.end() ? double(old->second) : double(now);
        if (old != m_arrivals.end())
            m_arrivals.erase(old);
        const auto next = m_arrivals.upper_bound(m_lowest);
        if (next != m_arrivals.end()) {
            const int64_t missing = next->first - m_lowest - 1;
            const double newTime = double(next->second);
            m_lowest = next->first;
            for (int64_t i = 0; i < missing; ++i) {
                // Lost packets get times spread between their neighbours' arrivals: two missing
                // between 100 and 160 ms are dated 100 and 130.
                CheckLoss(oldTime + (newTime - oldTime) * double(i) / double(missing), double(now));
                lost = true;
            }
        }
    }
    const float before = m_p;
    if (m_lossEvents > 0)
        ComputeLossEventRate();
    if (m_p > before || lost)
        Report(lock, false);
}

void CTFrc_Receiver::CheckLoss(double time, double now)
{
    // With a round trip of 80 ms, an event at 1000 absorbs losses up to 1080; one at 1100 starts a
    // new event.
    if (time <= m_lossEventEnd)
        return; // the same loss event
    // Makes the current discount permanent for the existing history before m_df returns to 1.
    for (int i = 0; i < m_intervalCount; ++i)
        m_intervals[i].discount *= m_df;
    if (m_intervalCount < 8)
        ++m_intervalCount;
    // Copies from the oldest end so no interval is overwritten before it has moved; with eight
    // held, the oldest drops out.
    for (int i = m_intervalCount - 1; i > 0; --i)
        m_intervals[i] = m_intervals[i - 1];
    m_intervals[1].length = time - m_intervals[1].start;
    m_intervals[0] = Interval{time, now - time, 1};
    m_df = 1;
    m_lossEventEnd = time + m_rttMs;
    ++m_lossEvents;
}

// Takes the longer of two weighted means, one without the oldest interval and one with all of
// them, and inverts it. An open interval of 2 s and a closed one of 1 s give means of 2 and 1.5,
// so p is 0.5 events per second.
void CTFrc_Receiver::ComputeLossEventRate()
{
    // newest first; lengths in seconds
    double sum1 = 0, weight1 = 0, sum2 = 0, weight2 = 0;
    for (int i = 0; i < m_intervalCount; ++i) {
        const double length = m_intervals[i].length / 1000.0;
        if (i < m_intervalCount - 1) {
            const double w = kWeights[i] * (i == 0 ? 1.0 : m_intervals[i].discount * m_df);
            sum1 += w * length;
            weight1 += w;
        }
        const double w = kWeights[i] * m_intervals[i].discount;
        sum2 += w * length;
        weight2 += w;
    }
    const double mean1 = weight1 > 0 ? sum1 / weight1 : 0, mean2 = weight2 > 0 ? sum2 / weight2 : 0;
    // a loss event every millisecond is as bad as it gets
    m_p = float(1.0 / std::max({mean1, mean2, 0.001}));
    const double open = m_intervals[0].length / 1000.0;
    // A long loss-free spell fades older history in the next mean1. With 9 s open and seven
    // undiscounted closed intervals of 1 s, mean2 is 14 / 6 and m_df about 0.52; it never drops
    // below 0.5.
    m_df = open > 2 * mean2 ? std::max(0.5, 2 * mean2 / open) : 1.0;
}

void CTFrc_Receiver::OnReportTimer()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_started)
        Report(lock, false);
}

void CTFrc_Receiver::Report(std::unique_lock<std::mutex>& lock, bool first)
{
    const uint64_t now = m_watch.ElapsedMs();
    if (first) {
        const uint16_t nr = m_lastNr;
        const float xRecv = m_XRecv, p = m_p;
        m_measuredAt = now;
        if (m_report) {
            // The values were copied first, and the lock is released so the call-back can call
            // this object without deadlock.
            lock.unlock();
            m_report(m_owner, nr, 0, xRecv, p);
            lock.lock();
        }
    } else {
        // Measured over more than a second to even out bursts: 30000 bytes in 1200 ms is 25000
        // bytes/s. Until then the bytes keep adding up and reports carry the previous rate.
        if (now - m_measuredAt > 1000) {
            const float sample = float(double(m_bytes) * 1000.0 / double(now - m_measuredAt));
            m_XRecv = m_measured ? 0.9f * m_XRecv + 0.1f * sample : sample;
            m_measured = true;
            m_bytes = 0;
            m_measuredAt = now;
        }
        // With no packet since the last report there is nothing new to acknowledge, but the timer
        // is still re-armed below.
        if (m_packets > 0) {
            const uint16_t nr = m_lastNr;
            const uint32_t delay = uint32_t(now - m_lastArrival);
            const float xRecv = m_XRecv, p = m_p;
            EngineTrace(
                m_log, 0,
                "** Report transmit request ***  LastPacketNr %hd Delay=%u(ms) XRecv=%f bytes/sec p=%f",
                int16_t(nr), delay, double(xRecv), double(p));
            // Cleared before unlocking, so packets arriving during the call-back count towards the
            // next report.
            m_packets = 0;
            if (m_report) {
                lock.unlock();
                m_report(m_owner, nr, delay, xRecv, p);
                lock.lock();
            }
        }
    }
    // a peer's round-trip time of 0 would have the timer spin
    m_armedMs = std::clamp<uint32_t>(m_rttMs, 10, 500);
    if (!m_manualTimers)
        m_timers.SetTimer(kReportTimer, 0, 0, 0, m_armedMs, false);
}
