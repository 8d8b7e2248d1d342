/*
 * Copies what the engine reports into vectors that a test thread can wait on. Each call-back
 * recovers the object from the owner pointer, appends a record under m_mutex and wakes the
 * waiters. The public lock is a different one: it is handed to the engine, while m_mutex guards
 * the records alone. The vectors are therefore read inside a WaitFor predicate or through Read
 * whenever the engine may still be reporting.
 */
#pragma once
// Test double of the kernel side of P2PItf: its calls lock (a re-entrant,
// waitable mutex, as the kernel's) and its five call-backs, recorded so that
// a test can wait for what it expects with a deadline.
#include "framework/Sync.h"
#include "p2p/P2PItf.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct TKernelEvent
{
    int code;
    int kind;
    uintptr_t c;
    int d;
    std::string text;
    int link;
    int reason;
};

struct TKernelData
{
    int kind;
    int slot;
    std::vector<uint8_t> data;
    int direct;
    int codec;
    int sequence;
    std::string Text(size_t from = 0) const
    {
        // Skips the first bytes, such as a header: with 5 bytes, from = 2 gives the last 3, and
        // from = 5 or more gives an empty string.
        return from < data.size() ? std::string(data.begin() + long(from), data.end()) : std::string();
    }
};

class CKernelDouble
{
public:
    bool Init(P2PItf& itf, const char* domain, int transportMode)
    {
        // The engine keeps this object as the call-backs' owner, so the double must outlive the
        // engine's last call-back.
        return itf.Init(&lock, domain, &OnTransportEvent, &OnDataReceived, &OnSlotNatMessage, &OnNatResult,
                        &OnHeartbeatTest, this, transportMode, nullptr, false);
    }

    template <class Predicate> bool WaitFor(Predicate predicate, unsigned timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        // Records made before the call count too, so a condition already met returns at once; at
        // the deadline the predicate's final value is returned. The predicate runs with m_mutex
        // held and must not call Read or Clear, which would lock it again.
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return predicate(); });
    }
    // Under the double's mutex, for reading what was recorded.
    template <class F> auto Read(F f)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The plain auto return type yields a copy even if f returns a reference, so the result
        // stays usable after the unlock.
        return f();
    }
    void Clear()
    {
        // Old records would satisfy a later WaitFor, so clearing belongs before the action whose
        // effects are awaited.
        std::lock_guard<std::mutex> hold(m_mutex);
        events.clear();
        data.clear();
        nat.clear();
        natMedia.clear();
        results.clear();
        heartbeats.clear();
    }

    CMutex lock;
    std::vector<TKernelEvent> events;
    std::vector<TKernelData> data;
    std::vector<std::pair<int, int>> nat; // (code, slot)
    // Runs parallel to nat: entry i of both comes from the same call-back.
    std::vector<TMediaRecord> natMedia;
    std::vector<std::pair<int, std::string>> results;
    std::vector<std::pair<int, int>> heartbeats; // (code, interval)

private:
    static CKernelDouble& Self(void* owner) { return *static_cast<CKernelDouble*>(owner); }
    void Changed() { m_changed.notify_all(); }

    static void OnTransportEvent(void* owner, const TP2PEvent& e)
    {
        CKernelDouble& k = Self(owner);
        std::lock_guard<std::mutex> hold(k.m_mutex);
        // The values fill TKernelEvent by position, so their order must follow its fields. A null
        // text is recorded as an empty one, because std::string cannot be built from null.
        k.events.push_back({e.Code, e.Kind, e.C, e.D, e.Text != nullptr ? e.Text : "", e.Link, e.Reason});
        k.Changed();
    }
    static void OnDataReceived(void* owner, int kind, int slot, const uint8_t* bytes, int length, int direct,
                               int codec, int sequence)
    {
        CKernelDouble& k = Self(owner);
        std::lock_guard<std::mutex> hold(k.m_mutex);
        // The bytes are copied, so the record does not depend on the engine's buffer after the
        // call.
        k.data.push_back({kind, slot, std::vector<uint8_t>(bytes, bytes + length), direct, codec, sequence});
        k.Changed();
    }
    static void OnSlotNatMessage(void* owner, int code, int slot, const TMediaRecord& media)
    {
        CKernelDouble& k = Self(owner);
        std::lock_guard<std::mutex> hold(k.m_mutex);
        // Both vectors grow under one hold of the mutex, so a reader never finds them with
        // different lengths.
        k.nat.push_back({code, slot});
        k.natMedia.push_back(media);
        k.Changed();
    }
    static void OnNatResult(void* owner, int state, const char* text, int length)
    {
        CKernelDouble& k = Self(owner);
        std::lock_guard<std::mutex> hold(k.m_mutex);
        // The explicit length means the text needs no terminating zero.
        k.results.push_back({state, std::string(text, size_t(length))});
        k.Changed();
    }
    static void OnHeartbeatTest(void* owner, int code, int interval)
    {
        CKernelDouble& k = Self(owner);
        std::lock_guard<std::mutex> hold(k.m_mutex);
        k.heartbeats.push_back({code, interval});
        k.Changed();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
};
