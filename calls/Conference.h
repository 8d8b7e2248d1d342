#pragma once
// CConference: the one local conference of the client. Member calls leave
// their own voice path and go through one conference voice engine, which
// mixes them: frames received for a member go in as that party's input, the
// frames it encodes for each party leave on that party's call with the
// call's own frame counter, so a call that joins, leaves and joins again
// keeps one unbroken count on the wire. The engine and the calls' own
// engines are the host's (IConferenceHost); the members are call machines.
//
// Every public operation takes the host's lock (the kernel's calls lock).
// Portable.
#include <cstdint>
#include <map>
#include <vector>

#include "framework/String.h"

class CCallMachine;

class IConferenceHost
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void Trace(const CString& line) = 0;
    // --- the conference engine
    // Set up with the first member's devices and configuration.
    virtual bool InitConference(CCallMachine& first) = 0;
    // False when the engine cannot take the party; else its party id.
    virtual bool ConferenceAdd(CCallMachine& call, int32_t& partyId) = 0;
    virtual void ConferenceActivate(int32_t partyId) = 0;
    virtual void ConferenceRemove(int32_t partyId) = 0;
    virtual void ConferenceWriteFrame(int32_t partyId, const uint8_t* data, uint32_t length,
                                      uint16_t sequence) = 0;
    virtual void StopConference() = 0;
    // --- the member calls
    virtual void SetLocalHold(CCallMachine& call, bool hold, bool marker) = 0;
    virtual void StopOwnEngine(CCallMachine& call) = 0;
    virtual void StartVoicePath(CCallMachine& call) = 0;
    virtual void SendMediaFrame(CCallMachine& call, uint32_t counter, const uint8_t* data,
                                uint32_t length) = 0;

protected:
    ~IConferenceHost() = default;
};

class CConference
{
public:
    explicit CConference(IConferenceHost& host) : m_host(host) {}

    size_t GetCallCount();
    // Only a call that is held, ringing or connected (states 5, 8 to 12)
    // joins; true in every case.
    bool AddCall(CCallMachine* call);
    // Out of the conference, back on its own voice path and held.
    void RemoveCall(CCallMachine* call);
    // Out of the conference at its end.
    void RemoveCallNoHold(CCallMachine* call);
    void RemoteData(int32_t partyId, const uint8_t* data, uint32_t length, uint16_t sequence);
    // The engine's frame for a party.
    void OnEncodedFrame(int32_t partyId, const uint8_t* data, uint32_t length);

    bool IsRunning() const { return m_state == kRunning; }

private:
    enum State : int32_t
    {
        kNull = 0,
        kRunning = 1,
    };
    enum Event : int32_t
    {
        kAddCall = 0,
        kRemoveCall = 1,
        kLocalData = 2,
        kRemoteData = 3,
    };
    struct TData
    {
        int32_t partyId = -1;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        uint16_t sequence = 0;
    };

    void HandleEvent(Event event, CCallMachine* call, const TData& data, bool hold);
    void SetState(State state);
    bool Join(CCallMachine& call);
    void Remove(CCallMachine& call, bool hold);

    IConferenceHost& m_host;
    State m_state = kNull;
    std::vector<CCallMachine*> m_calls;
    std::map<int32_t, CCallMachine*> m_parties;
};
