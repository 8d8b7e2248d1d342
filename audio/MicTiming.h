#pragma once
// The wave-API microphone's timing record per device ("<name>_<rate>"): the
// smoothed buffer period and its filter state, carried from one call to the
// next so a new call starts from what the last one learned.
#include <map>
#include <mutex>
#include <string>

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
