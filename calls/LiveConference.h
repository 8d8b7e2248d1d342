#pragma once
// CLiveConference: the kernel's one conference of calls on the real voice
// engine. It runs CConference with a CVoiceEngine in conference mode as the
// mixer: a member call's received frames go into the engine as its party's
// input, and what the engine encodes for a party leaves on that party's slot
// with the call's own frame counter. The engine is made on the first join
// after the conference was empty, with the first member's devices and
// device configuration, and stopped when the last member leaves.
//
// Registered with the kernel as its conference while it lives. Every entry
// takes the kernel's calls lock. Windows only.
#include <cstdint>
#include <functional>
#include <memory>

#include "calls/Conference.h"
#include "calls/LiveCall.h"
#include "kernel/Kernel.h"

class CVoiceEngine;

class CLiveConference final : public IConferenceHost, public CKernel::IConference
{
public:
    // trace: the conference's trace lines; may be empty.
    explicit CLiveConference(CKernel& kernel, std::function<void(const CString&)> trace = {});
    ~CLiveConference();
    CLiveConference(const CLiveConference&) = delete;
    CLiveConference& operator=(const CLiveConference&) = delete;

    // The call in the slot joins when it is held or connected; true in
    // every case, as the main window's question expects.
    bool AddCallBySlot(int slot);
    size_t GetCallCount() { return m_conference.GetCallCount(); }
    bool IsRunning();
    // The mixing engine while the conference runs, else null.
    CVoiceEngine* Engine() { return m_engine.get(); }

    // The frame of a member's party, handed on by the member call.
    void RemoteData(int32_t partyId, const uint8_t* data, uint32_t length, uint16_t sequence)
    {
        m_conference.RemoteData(partyId, data, length, sequence);
    }
    // A member leaves: with hold (back on its own engine) or at its end.
    void Leave(CLiveCall& call, bool hold);

    // --- CKernel::IConference
    bool AddCall(ICallDetails& call) override;
    void RemoveCall(ICallDetails& call) override;

    // --- IConferenceHost
    void Lock() override;
    void Unlock() override;
    void Trace(const CString& line) override;
    bool InitConference(CCallMachine& first) override;
    bool ConferenceAdd(CCallMachine& call, int32_t& partyId) override;
    void ConferenceActivate(int32_t partyId) override;
    void ConferenceRemove(int32_t partyId) override;
    void ConferenceWriteFrame(int32_t partyId, const uint8_t* data, uint32_t length,
                              uint16_t sequence) override;
    void StopConference() override;
    void SetLocalHold(CCallMachine& call, bool hold, bool marker) override;
    void StopOwnEngine(CCallMachine& call) override;
    void StartVoicePath(CCallMachine& call) override;
    void SendMediaFrame(CCallMachine& call, uint32_t counter, const uint8_t* data, uint32_t length) override;

private:
    static void OnPartyFrame(void* partyOwner, int partyId, const uint8_t* buffer, int length);
    static int OnEngineEvent(void* owner, int type, int value);
    CLiveCall* Live(CCallMachine& call);

    CKernel& m_kernel;
    std::function<void(const CString&)> m_trace;
    CCallsEngineLock m_engineLock;
    std::unique_ptr<CVoiceEngine> m_engine;
    CConference m_conference{*this};
};
