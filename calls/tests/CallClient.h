#pragma once
// One client of the end-to-end call tests: a kernel on a real P2PItf
// (CEngineKernel) logged on to the connection-server double, whose calls are
// live calls on voice engines over the device doubles: a microphone that
// plays a tone of the client's own, a speaker that records. A window on a
// thread of its own plays the main window: it starts an inbound call for
// every call set-up the kernel passes up, keeps the ended calls in the
// history store and has the kernel end the slot when a call is released.
// Shared by the in-process client and the second client's program.
#include "calls/AccountBalance.h"
#include "calls/LiveCall.h"
#include "calls/LiveClick2Call.h"
#include "calls/LiveConference.h"
#include "calls/LiveSms.h"
#include "p2p/tests/EngineKernel.h"
#include "voice/tests/VoiceDoubles.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The device doubles with two things a call to a number needs of a real
// microphone: sounds put into the sent audio (the DTMF tones of the audio
// layer's generator, the hold tone) are mixed into the frames it delivers.
class CCallDevices final : public IVoiceDeviceFactory
{
public:
    bool DeviceName(int kind, int id, std::string& name) override
    {
        return doubles.DeviceName(kind, id, name);
    }
    std::unique_ptr<IVoiceMicrophone> CreateMicrophone() override;
    std::unique_ptr<IVoiceSpeaker> CreateSpeaker() override { return doubles.CreateSpeaker(); }
    bool MakeDtmfTone(char digit, int rate, std::vector<int16_t>& samples) override;
    void RegisterEngine(int id, CQuvBase* log) override { doubles.RegisterEngine(id, log); }
    void UnregisterEngine(int id) override { doubles.UnregisterEngine(id); }

    voice_doubles::CDoubleFactory doubles;
    // What every microphone plays, from its start.
    std::vector<int16_t>& input = doubles.input;
};

class CCallClient
{
public:
    struct TEnded
    {
        int32_t callType = 0;
        int32_t endCause = 0;
        int32_t endLocation = 0;
        bool connected = false;
        uint32_t durationSeconds = 0;
        std::string name;
    };

    CCallClient() = default;
    CCallClient(const CCallClient&) = delete;
    CCallClient& operator=(const CCallClient&) = delete;
    ~CCallClient() { Stop(); }

    // toneHz: what this client's microphones play (8 kHz samples).
    bool Start(const CEngineKernel::TOptions& options, double toneHz);
    void Stop();
    bool LogOn(const std::string& user, unsigned timeoutMs = 20000);

    // An outbound call to a user (otherPartyType 3: a SIP party, through the
    // service's P2P proxy, as the program calls a contact online over SIP);
    // its call id, -1 when it did not start.
    int Call(const std::string& user, int32_t otherPartyType = 0);
    // joinConference: the call joins the client's conference once connected.
    int CallNumber(const std::string& number, bool joinConference = false);
    bool PlayDtmf(int callId, char digit);
    // The newest call that rings here, -1 when none.
    int Ringing();
    bool Answer(int callId);
    void Hold(int callId, bool hold);
    void HangUp(int callId);
    // The call's machine state; -1 when the slot holds no call.
    int State(int callId);
    int32_t Codec(int callId);
    uint32_t FramesPlayed(int callId);
    uint32_t FramesSent(int callId);
    // The calls whose end was reported, as the history store keeps them.
    std::vector<TEnded> Ended();
    // The owner's notifications of one call, in order.
    std::vector<int> Notes(int callId);
    // The sounds started (slot, sound), in order.
    std::vector<std::pair<int, int>> Sounds();
    // What share of the newest speaker's last `ms` of sound lies at hz (0..1);
    // rate: the speaker's (a conference plays at 16 kHz).
    // recording: which speaker's (in the order they were made; -1 the newest).
    double ToneShare(double hz, unsigned ms = 1000, int rate = 8000, int recording = -1);
    // How many samples the newest speaker has played.
    size_t Played() { return Speaker(-1).size(); }
    int Recordings();
    std::vector<std::string> Traces();
    int UsedSlots() { return client.engine->GetUsedSlotCount(); }
    // An SMS sent as the main window sends one and handed to the history
    // store, which owns it; null when it was not sent. The service's answer
    // and delivery report reach it as the main window passes them on.
    CSms* SendSms(const std::string& number, const std::string& text, bool scheduled = false,
                  const std::string& cardName = "");
    SmsState StateOf(CSms* sms);
    int32_t EndCauseOf(CSms* sms);
    void CancelSms(CSms* sms);
    // A click-to-call session as the main window starts one; its call id, -1
    // when it did not start (then endCause tells why).
    int Click2Call(const std::string& aSide, const std::string& bSide, int32_t* endCause = nullptr);
    struct TClick2CallView
    {
        int32_t state = -1; // -1: the slot holds no session
        int32_t endCause = 0;
        int32_t endLocation = 0;
        std::string status;
        std::string charge;
        bool hasCharge = false;
    };
    TClick2CallView Click2CallView(int callId);
    void EndClick2Call(int callId, int32_t cause);
    // The session's notifications in order, with the texts that came with them.
    std::vector<std::pair<int, std::string>> Click2CallNotes(int callId);
    // The call's charge text and the other provider's ("-" where none is
    // shown); whether its credit warning is armed.
    std::string ChargeText(int callId);
    std::string AlternativeChargeText(int callId);
    bool CreditWarningArmed(int callId);
    // The account balance the calls placed from now on are given.
    int64_t balance = kBalanceUnknown;
    // The processor speed the calls from now on weigh their codecs by: a slow
    // one (the default) offers and takes narrowband kinds only, so the tones
    // are played and analysed at 8 kHz.
    uint32_t cpuMhz = 600;
    // The slots that hold calls.
    std::vector<int> Calls();
    int32_t EndCause(int callId);
    // The group of the call's slot (0: none); whether the kernel keeps a group
    // of that id; whether the kernel's ringing query on a slot value (a call
    // id or a group id) says ringing.
    uint32_t GroupOf(int callId);
    bool HasGroup(uint32_t groupId);
    bool SessionRinging(int slotOrGroup);
    // The devices change as the main window tells a call (by their names).
    void ChangeDevices(int callId, const std::string& input, const std::string& output);
    // The call joins the client's conference; leaves it, with or without a hold.
    void Confer(int callId);
    void Leave(int callId, bool hold);
    // Whether the call's media are enciphered.
    bool Enciphered(int callId);
    size_t ConferenceCount() { return conference ? conference->GetCallCount() : 0; }
    bool ConferenceRunning() { return conference && conference->IsRunning(); }

    CEngineKernel client;
    CCallDevices devices;
    std::unique_ptr<CKernelSmsHost> smsHost;
    // The kernel's conference, while the kernel runs.
    std::unique_ptr<CLiveConference> conference;

private:
    static constexpr UINT kCallMessage = WM_APP + 6;
    static constexpr UINT kIncoming = WM_APP + 60;
    static constexpr UINT kSmsWord = WM_APP + 61;
    static constexpr UINT kClick2CallMessage = WM_APP + 18;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCallNote(WPARAM code, LPARAM value);
    void OnIncoming(CVoipSignalingMessageV2* request);
    void OnSmsWord(WPARAM code, CVoipSignalingMessageV2* message);
    void OnClick2CallNote(WPARAM code, LPARAM value);
    CLiveCall::TSetup Setup();
    CLiveCall* Live(int callId);
    void Keep(const TCallFields& call);
    // What one speaker played (in the order they were made; -1 the newest).
    std::vector<int16_t> Speaker(int recording);

    std::thread m_phone;
    HWND m_window = nullptr;
    std::mutex m_lock; // what the phone's window gathers
    std::vector<std::pair<int, int>> m_notes;
    // Click-to-call notes: (call id, code, text); the last session's id for
    // the notes that carry a text.
    std::vector<std::tuple<int, int, std::string>> m_click2CallNotes;
    int m_lastClick2Call = -1;
    std::vector<std::pair<int, int>> m_sounds;
    std::vector<TEnded> m_ended;
    std::vector<std::string> m_traces;
    int m_ringing = -1;
};
