#pragma once
// The wave-API microphone's timing record per device ("<name>_<rate>"): the
// smoothed buffer period and its filter state, carried from one call to the
// next so a new call starts from what the last one learned.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "audio/RateEstimator.h"

struct TMicTiming
{
    float StepSize = 0.0f; // 100 ns units; nominal 200000 (20 ms)
    float TimeLine1 = 0.0f;
    float TimeLine2 = 0.0f;
};

class IMicTimingStore
{
public:
    virtual ~IMicTimingStore() = default;
    virtual bool Lookup(const std::string& key, TMicTiming& record) = 0;
    // Overwrites a record of the same key.
    virtual void Store(const std::string& key, const TMicTiming& record) = 0;
};

// A store in memory, for a process without a device configuration file.
class CMicTimingMemory final : public IMicTimingStore
{
public:
    bool Lookup(const std::string& key, TMicTiming& record) override
    {
        std::scoped_lock lock(m_lock);
        const auto it = m_records.find(key);
        if (it == m_records.end())
            return false;
        record = it->second;
        return true;
    }
    void Store(const std::string& key, const TMicTiming& record) override
    {
        std::scoped_lock lock(m_lock);
        m_records[key] = record;
    }

private:
    std::mutex m_lock;
    std::map<std::string, TMicTiming> m_records;
};

// A stored record made usable: an implausible period becomes 20 ms, a filter
// state with a zero value the settled state for 20 ms.
TMicTiming SaneMicTiming(bool found, const TMicTiming& stored);

// The time stamps the microphone gives its frames. The driver's call-backs
// jitter, so a frame is stamped with the previous stamp plus the smoothed
// buffer period, not with its call-back time; the stamps go back to the
// call-back times when the two drift apart by more than 50 ms in all. An
// interval of more than six periods (a stall) is not learned as a period.
class CMicTimeStamps
{
public:
    void Start(const TMicTiming& timing);
    struct TStamp
    {
        uint64_t time;     // to deliver with the frame
        bool outlier;      // the interval was not learned
        uint64_t previous; // the call-back time before
        float interval;    // this interval, 100 ns
        float ratio;       // the interval in periods
    };
    TStamp Next(uint64_t callbackTime);
    // The record to keep: the period and the first filter's state.
    TMicTiming Record() const { return {m_period, m_first.Z1(), m_first.Z2()}; }
    float Period() const { return m_period; }

private:
    float m_period = 200000.0f;
    CPeriodFilter m_first;
    CPeriodFilter m_second;
    uint64_t m_expected = 0;
    uint64_t m_previous = 0;
    int64_t m_driftMs = 0;
};
