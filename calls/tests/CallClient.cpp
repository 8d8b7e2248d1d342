/*
 * Runs one telephone client for the end-to-end tests. Start fills the microphone's tone, creates a
 * message window on its own thread and only then starts the kernel, whose events are posted to
 * that window. The test's thread places and queries calls under the kernel's calls lock, while
 * Proc hands the posted notes to handlers that act on the kernel and gather results under m_lock.
 * Where both locks are held, the calls lock is taken first and m_lock inside it. Started calls
 * belong to their kernel slots, so the methods look them up afresh by call id.
 */
#include "calls/tests/CallClient.h"

#include "audio/DtmfDetector.h"
#include "calls/CallNoticePayload.h"
#include "calls/HistoryObjects.h"
#include "framework/Sync.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/PacedMicrophone.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <iterator>

namespace {

constexpr int kToneRate = 8000;
constexpr double kPi = 3.14159265358979323846;

// Holds the kernel's calls lock for one piece of work.
class CCallsLock
{
public:
    // Waits without limit, so a thread must not come here holding m_lock while another holds the
    // calls lock and wants m_lock.
    explicit CCallsLock(CKernel& kernel) : m_lock(*kernel.GetLockPointer()) { m_lock.Lock(INFINITE); }
    ~CCallsLock() { m_lock.Unlock(); }

private:
    CSyncObject& m_lock;
};

// Power at hz (Goertzel) over the samples, against their whole power.
double Share(const int16_t* samples, size_t count, double hz, int rate)
{
    if (count == 0)
        return 0.0;
    // The rate must be that of the samples: 1000 Hz at 8000 samples a second gives 2 * cos(pi /
    // 4), about 1.414.
    const double coefficient = 2.0 * std::cos(2.0 * kPi * hz / rate);
    double s1 = 0.0, s2 = 0.0, total = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        total += x * x;
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Silence, like an empty window, has no energy to share; returning 0 here avoids dividing by
    // zero.
    if (total <= 0.0)
        return 0.0;
    // For a matching sine of amplitude 8000 over 8000 samples, total is 2.56e11 and power
    // 1.024e15; dividing by 2.56e11 * 4000 gives a share of 1.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of the bin puts count/2 of its energy there.
    return power / (total * double(count) / 2.0);
}

// A microphone double that plays the samples and mixes inserted sounds in.
class CMixingMicrophone final : public testing_support::CPacedMicrophone
{
public:
    explicit CMixingMicrophone(const std::vector<int16_t>* samples) : m_samples(samples) {}
    // Stops here and not in the base destructor, because by then Fill's override and the members
    // it reads would be gone.
    ~CMixingMicrophone() override { Stop(); }

    // Copies the samples, so the caller's buffer may go at once. A new sound replaces one still
    // playing and starts from its beginning; the last three arguments have no effect.
    int InsertSound(const int16_t* samples, int count, int, int, int) override
    {
        std::lock_guard<std::mutex> hold(m_soundLock);
        m_sound.assign(samples, samples + count);
        m_soundAt = 0;
        return count;
    }
    int StopSound() override
    {
        // Emptying the buffer is enough to silence it, since Fill compares m_soundAt with the
        // size; InsertSound resets the position.
        std::lock_guard<std::mutex> hold(m_soundLock);
        m_sound.clear();
        return 1;
    }

private:
    bool Opened(int rate) override
    {
        // A rate of zero or less falls back to 8 kHz, which also keeps Fill from dividing by zero.
        m_rate = rate > 0 ? rate : kToneRate;
        return true;
    }
    // every start plays the samples from their beginning
    void Starting() override { m_at = 0; }
    void Fill(std::vector<int16_t>& frame) override
    {
        // Held for the whole frame, so a sound cannot be replaced or cleared between two of its
        // samples.
        std::lock_guard<std::mutex> hold(m_soundLock);
        const bool mute = SpeakerMuted();
        for (int16_t& s : frame) {
            // The samples are at 8 kHz; a wider device repeats them.
            const size_t from = m_at * kToneRate / size_t(m_rate);
            // At 16 kHz positions 10 and 11 both read sample 5. Past the last sample the
            // microphone delivers silence; it does not loop. Muting silences these samples but not
            // an inserted sound.
            int value = mute || from >= m_samples->size() ? 0 : (*m_samples)[from];
            // Advances while muted too, so the tone resumes where it would have been by then.
            ++m_at;
            if (m_soundAt < m_sound.size())
                value += m_sound[m_soundAt++];
            // Without the clamp a sum such as 30000 + 10000 would wrap to -25536 in 16 bits; it
            // becomes 32767 instead.
            s = int16_t(std::clamp(value, -32768, 32767));
        }
    }

    // Borrowed from the device factory, which must outlive the microphone.
    const std::vector<int16_t>* m_samples;
    int m_rate = kToneRate;
    // Counts samples at the device's rate, not at the 8 kHz of the input.
    size_t m_at = 0;
    std::mutex m_soundLock;
    std::vector<int16_t> m_sound;
    size_t m_soundAt = 0;
};

} // namespace

std::unique_ptr<IVoiceMicrophone> CCallDevices::CreateMicrophone()
{
    return std::make_unique<CMixingMicrophone>(&doubles.input);
}

bool CCallDevices::MakeDtmfTone(char digit, int rate, std::vector<int16_t>& samples)
{
    CDspArray<int16_t> tone;
    int count = 0;
    // A digit the generator refuses leaves the caller's samples unchanged.
    if (!GenerateDtmfTone(digit, rate, tone, count))
        return false;
    samples.assign(tone.data(), tone.data() + count);
    return true;
}

// The steps depend on each other: the observer posts to the window, so the window comes first, and
// the observer is set before the kernel starts so that no early event is missed. The SMS host and
// the conference need the running kernel and come last.
bool CCallClient::Start(const CEngineKernel::TOptions& options, double toneHz)
{
    // A minute of the tone; the microphones play it from its start.
    devices.input.resize(size_t(kToneRate) * 60);
    // The peak of 8000 leaves room for a mixed-in sound of up to 24767 before Fill clips.
    for (size_t i = 0; i < devices.input.size(); ++i)
        devices.input[i] = int16_t(8000.0 * std::sin(2.0 * kPi * toneHz * double(i) / kToneRate));

    std::mutex ready;
    std::condition_variable made;
    bool done = false;
    // Windows delivers posted messages to the thread that created the window, so creation and
    // message loop share this thread.
    m_phone = std::thread([&] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &CCallClient::Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "BrivoraCallClientPhone";
        // For a second client in the same process this call fails because the class exists;
        // CreateWindowA then uses the registered class, which has the same Proc.
        RegisterClassA(&windowClass);
        HWND window = CreateWindowA("BrivoraCallClientPhone", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        // Messages sent during creation arrive before this is set, which is why Proc checks for a
        // null client.
        SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(this));
        {
            std::lock_guard<std::mutex> hold(ready);
            m_window = window;
            done = true;
        }
        made.notify_all();
        MSG message;
        // GetMessageA returns 0 for WM_QUIT and -1 on an error; the comparison with 0 ends the
        // loop for both.
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        DestroyWindow(window);
    });
    {
        std::unique_lock<std::mutex> hold(ready);
        // The predicate covers a notification sent before the wait begins, as well as spurious
        // wake-ups.
        made.wait(hold, [&] { return done; });
    }
    if (m_window == nullptr)
        return false;

    // The kernel's call set-ups go to the phone, away from the window's thread.
    client.window->SetMessageObserver([this](UINT message, WPARAM code, const CVoipSignalingMessageV2& m) {
        // The observer gets the message by reference only, so each post carries a heap copy that
        // OnIncoming or OnSmsWord deletes. Other kernel events are dropped.
        if (message != kernel_test::NotifyWindow::kKernelMessage)
            return;
        if (code == WPARAM(KernelEvent::CallSetup))
            PostMessageA(m_window, kIncoming, 0, LPARAM(new CVoipSignalingMessageV2(m)));
        else if (code == WPARAM(KernelEvent::SmsStatus) || code == WPARAM(KernelEvent::QueuedMessage))
            PostMessageA(m_window, kSmsWord, code, LPARAM(new CVoipSignalingMessageV2(m)));
    });
    int32_t stage = 0, code = 0;
    if (!client.Start(options, stage, code))
        return false;
    smsHost = std::make_unique<CKernelSmsHost>(*client.kernel, [this](const CString& line) {
        // Trace lines can come from the test's thread or the window's, so each is added under
        // m_lock.
        std::lock_guard<std::mutex> hold(m_lock);
        m_traces.emplace_back(line.GetString());
    });
    conference = std::make_unique<CLiveConference>(*client.kernel, [this](const CString& line) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_traces.emplace_back(line.GetString());
    });
    return true;
}

// Winds down in dependency order: the calls, the conference that uses the kernel, the kernel, and
// last the window's thread, which is still there to be posted to until then. The destructor calls
// this too; after a first run the thread is no longer joinable.
void CCallClient::Stop()
{
    if (client.kernel) {
        // Calls still in their slots go with the kernel's lock held.
        CCallsLock hold(*client.kernel);
        for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
            int32_t group = -1;
            // Calls and click-to-call sessions share the slot numbers, so both are asked for. The
            // group that the kernel writes back is not needed.
            if (client.kernel->GetCall(slot) != nullptr || client.kernel->GetClick2Call(slot) != nullptr)
                client.kernel->EndSessionInSlot(slot, group);
        }
    }
    conference.reset();
    client.Stop();
    if (m_phone.joinable()) {
        // Posted to the window, the message lands in the queue of the phone's thread and makes its
        // GetMessageA return 0; join would wait forever without it.
        PostMessageA(m_window, WM_QUIT, 0, 0);
        m_phone.join();
    }
}

bool CCallClient::LogOn(const std::string& user, unsigned timeoutMs)
{
    CString password("secret");
    client.kernel->Logon(user.c_str(), password);
    // The steady clock keeps the limit right if the system time changes. Running out ends only
    // this wait; nothing here cancels the logon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (client.kernel->GetState() != CKernel::eStateLoggedOn) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

CLiveCall::TSetup CCallClient::Setup()
{
    CLiveCall::TSetup setup;
    setup.devices = &devices;
    setup.cpuMhz = cpuMhz;
    setup.balance = balance;
    // Sound 0 is dropped, so Sounds lists only the sounds that started.
    setup.soundObserver = [this](int32_t slot, int32_t sound) {
        if (sound == 0)
            return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_sounds.emplace_back(slot, sound);
    };
    setup.trace = [this](const CString& line) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_traces.emplace_back(line.GetString());
    };
    return setup;
}

// Gives null for an empty slot and for a call that is not a CLiveCall. The caller must hold the
// calls lock for as long as it uses the pointer, since the window's thread can end the slot.
CLiveCall* CCallClient::Live(int callId)
{
    return dynamic_cast<CLiveCall*>(client.kernel->GetCall(callId));
}

int CCallClient::Call(const std::string& user, int32_t otherPartyType)
{
    CCallsLock hold(*client.kernel);
    // Type 4 goes with an outbound P2P start; CallNumber passes 2, and OnIncoming 1 or 3.
    auto call =
        std::make_unique<CLiveCall>(*client.kernel, *client.engine, m_window, kCallMessage, 4, Setup());
    TOutboundCall options;
    options.otherPartyType = otherPartyType;
    options.useP2PProxy = otherPartyType == kPartySip;
    // A call that fails to start is still owned here and is deleted on return, with the calls lock
    // still held.
    if (!call->StartOutboundP2P(user.c_str(), options))
        return -1;
    // The slot holds it from now on; the kernel deletes it with the slot.
    return call.release()->GetCallId();
}

int CCallClient::CallNumber(const std::string& number, bool joinConference)
{
    CCallsLock hold(*client.kernel);
    // Setup returns a fresh copy, so joining the conference affects this call alone.
    CLiveCall::TSetup setup = Setup();
    if (joinConference)
        setup.joinConference = conference.get();
    auto call = std::make_unique<CLiveCall>(*client.kernel, *client.engine, m_window, kCallMessage, 2, setup);
    if (!call->StartOutboundPstn(number.c_str()))
        return -1;
    return call.release()->GetCallId();
}

CSms* CCallClient::SendSms(const std::string& number, const std::string& text, bool scheduled,
                           const std::string& cardName)
{
    CCallsLock hold(*client.kernel);
    auto sms = std::make_unique<CSms>(smsHost.get());
    sms->SetOtherPartyNumber(number.c_str());
    sms->SetText(text.c_str());
    if (!cardName.empty()) {
        // Only the name and a fixed number are filled in; the card's other texts stay empty.
        // Without a card name the SMS goes out plain.
        CString card[CSms::kVcardTexts];
        card[0] = cardName.c_str();
        card[1] = "+3587654321";
        sms->SetVcard(card);
    }
    if (scheduled) {
        TDateTime later;
        // Scheduled means one hour (3600 s) from now.
        later.SetFromTime(int64_t(std::time(nullptr)) + 3600);
        sms->SetTimeToSend(later);
    }
    // An SMS that was not sent is deleted here and never reaches the history store.
    if (!sms->Send())
        return nullptr;
    // The store takes ownership and the caller gets a borrowed pointer. The calls lock is held
    // from before Send until the SMS is stored, so OnSmsWord cannot look for it too early.
    CSms* kept = sms.release();
    client.kernel->GetHistoryStore().AddSms(kept);
    return kept;
}

SmsState CCallClient::StateOf(CSms* sms)
{
    // Locked because OnSmsWord delivers answers and reports on the window's thread under the same
    // lock.
    CCallsLock hold(*client.kernel);
    return sms->GetState();
}

int32_t CCallClient::EndCauseOf(CSms* sms)
{
    CCallsLock hold(*client.kernel);
    return sms->GetEndCause();
}

void CCallClient::CancelSms(CSms* sms)
{
    sms->Cancel();
}

int CCallClient::Click2Call(const std::string& aSide, const std::string& bSide, int32_t* endCause)
{
    CCallsLock hold(*client.kernel);
    auto session =
        std::make_unique<CLiveClick2Call>(*client.kernel, *client.engine, m_window, kClick2CallMessage);
    // This takes m_lock, which is not recursive, so Start must run before this method takes m_lock
    // itself.
    session->trace = [this](const CString& line) {
        std::lock_guard<std::mutex> notes(m_lock);
        m_traces.emplace_back(line.GetString());
    };
    const bool started = session->Start(aSide.c_str(), bSide.c_str(), 0, false, false);
    // Written for both outcomes, and read while the session is still owned here, before a failed
    // one is deleted.
    if (endCause != nullptr)
        *endCause = session->GetEndCause();
    if (!started)
        return -1;
    const int id = session.release()->GetCallId();
    std::lock_guard<std::mutex> notes(m_lock);
    m_lastClick2Call = id;
    return id;
}

CCallClient::TClick2CallView CCallClient::Click2CallView(int callId)
{
    TClick2CallView view;
    CCallsLock hold(*client.kernel);
    auto* session = dynamic_cast<CLiveClick2Call*>(client.kernel->GetClick2Call(callId));
    // An empty slot gives the default view, whose state of -1 tells it from a real session.
    if (session == nullptr)
        return view;
    const CClick2CallSession& s = session->Session();
    view.state = int32_t(s.GetState());
    view.endCause = s.m_endCause;
    view.endLocation = s.m_endLocation;
    // The texts are copied into the view, so they stay valid after the lock is released and the
    // session has gone.
    view.status = session->GetStatusText().GetString();
    CString charge;
    view.hasCharge = s.GetChargeText(charge);
    view.charge = charge.GetString();
    return view;
}

void CCallClient::EndClick2Call(int callId, int32_t cause)
{
    CCallsLock hold(*client.kernel);
    if (IClick2Call* session = client.kernel->GetClick2Call(callId))
        session->EndWithReason("", cause);
}

std::vector<std::pair<int, std::string>> CCallClient::Click2CallNotes(int callId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [id, code, text] : m_click2CallNotes)
        if (id == callId)
            out.emplace_back(code, text);
    return out;
}

void CCallClient::OnClick2CallNote(WPARAM code, LPARAM value)
{
    // Codes 4, 13, 14 and 15 carry a text, the others the call id.
    const bool withText = code == 4 || code == 13 || code == 14 || code == 15;
    std::string text;
    // For the codes with a text the value is a pointer, not an id; callId is then replaced below.
    int callId = int(value);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (withText) {
            // The note hands over the CString, and this owner deletes it. The pointer leaves no
            // room for a call id, so the text is filed under the session started last.
            std::unique_ptr<CString> owned(reinterpret_cast<CString*>(value));
            text = owned->GetString();
            callId = m_lastClick2Call;
        }
        m_click2CallNotes.emplace_back(callId, int(code), text);
    }
    // Clean-up done: the main window lets the session go with its slot.
    if (code == 7) {
        // The block above has released m_lock by now. Taking the calls lock inside it would
        // reverse the order used elsewhere and could deadlock.
        CCallsLock hold(*client.kernel);
        int32_t group = -1;
        client.kernel->EndSessionInSlot(callId, group);
    }
}

std::string CCallClient::ChargeText(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    CString text;
    // The && binds before the ?:, so "-" stands both for an empty slot and for a call that shows
    // no charge.
    return call != nullptr && call->GetChargeText(text) ? text.GetString() : "-";
}

std::string CCallClient::AlternativeChargeText(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    CString text;
    return call != nullptr && call->GetAlternativeChargeText(text) ? text.GetString() : "-";
}

bool CCallClient::CreditWarningArmed(int callId)
{
    CCallsLock hold(*client.kernel);
    // The timer is looked up by this number, the call id and the timer kind, so all three must
    // match those it was set with.
    constexpr uintptr_t kCallTimers = 11;
    return client.kernel->GetTimerService().IsTimerSet(kCallTimers, uintptr_t(callId), kTimerCreditWarning,
                                                       0);
}

std::vector<int> CCallClient::Calls()
{
    CCallsLock hold(*client.kernel);
    std::vector<int> slots;
    // Click-to-call sessions are left out, although Stop counts their slots as used.
    for (int slot = 0; slot < IP2PItf::kSlots; ++slot)
        if (client.kernel->GetCall(slot) != nullptr)
            slots.push_back(slot);
    return slots;
}

int32_t CCallClient::EndCause(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr ? call->Machine().m_nEndCause : -1;
}

uint32_t CCallClient::GroupOf(int callId)
{
    CCallsLock hold(*client.kernel);
    uint32_t id = 0;
    // A lookup that fails gives 0 whatever was written to id.
    return client.kernel->GetCallGroupId(callId, id) ? id : 0;
}

bool CCallClient::HasGroup(uint32_t groupId)
{
    CCallsLock hold(*client.kernel);
    return client.kernel->GetCallGroup(groupId) != nullptr;
}

bool CCallClient::SessionRinging(int slotOrGroup)
{
    CCallsLock hold(*client.kernel);
    int32_t direction = 0;
    return client.kernel->IsSessionRinging(slotOrGroup, direction);
}

void CCallClient::Confer(int callId)
{
    // Does nothing before Start has made the conference or after Stop has dropped it.
    if (conference)
        conference->AddCallBySlot(callId);
}

void CCallClient::Leave(int callId, bool hold)
{
    CCallsLock locked(*client.kernel);
    // The mixer comes from the call itself, so a call that has none is left alone.
    if (CLiveCall* call = Live(callId); call != nullptr && call->Mixer() != nullptr)
        call->Mixer()->Leave(*call, hold);
}

bool CCallClient::Enciphered(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr && call->IsMediaEnciphered();
}

bool CCallClient::PlayDtmf(int callId, char digit)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr && call->PlayDtmfTone(digit);
}

int CCallClient::Ringing()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // OnCallNote stores this id when a call rings; answering the call does not reset it.
    return m_ringing;
}

bool CCallClient::Answer(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    if (call == nullptr)
        return false;
    call->Answer();
    // Reads the state straight after answering, so true means the call was connected by the time
    // Answer returned.
    return call->GetState() == int(CallState::Connected);
}

void CCallClient::ChangeDevices(int callId, const std::string& input, const std::string& output)
{
    CCallsLock hold(*client.kernel);
    if (CLiveCall* call = Live(callId))
        call->ChangeAudioDevices(input.c_str(), output.c_str());
}

void CCallClient::Hold(int callId, bool hold)
{
    CCallsLock locked(*client.kernel);
    if (CLiveCall* call = Live(callId))
        call->Hold(hold, false);
}

void CCallClient::HangUp(int callId)
{
    CCallsLock hold(*client.kernel);
    if (CLiveCall* call = Live(callId))
        call->EndWithReason("", 1, 1000);
}

int CCallClient::State(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr ? call->GetState() : -1;
}

int32_t CCallClient::Codec(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr ? call->Machine().m_nCodec : -1;
}

uint32_t CCallClient::FramesPlayed(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    // An empty slot gives 0, the same as a call that has played nothing yet; State tells them
    // apart.
    return call != nullptr ? call->FramesPlayed() : 0;
}

uint32_t CCallClient::FramesSent(int callId)
{
    CCallsLock hold(*client.kernel);
    CLiveCall* call = Live(callId);
    return call != nullptr ? call->FramesSent() : 0;
}

std::vector<CCallClient::TEnded> CCallClient::Ended()
{
    // Returns a copy, because the window's thread may append as soon as the lock is released.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ended;
}

std::vector<int> CCallClient::Notes(int callId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<int> codes;
    // Notes that came with a call record instead of a slot are filed under -1, so Notes(-1) lists
    // those.
    for (const auto& [id, code] : m_notes)
        if (id == callId)
            codes.push_back(code);
    return codes;
}

std::vector<std::pair<int, int>> CCallClient::Sounds()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sounds;
}

std::vector<std::string> CCallClient::Traces()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_traces;
}

int CCallClient::Recordings()
{
    std::scoped_lock hold(devices.doubles.m);
    return int(devices.doubles.recordings.size());
}

std::vector<int16_t> CCallClient::Speaker(int recording)
{
    std::scoped_lock hold(devices.doubles.m);
    auto& recordings = devices.doubles.recordings;
    // An index beyond the recordings made so far gives no samples, which ToneShare turns into 0.
    if (recordings.empty() || recording >= int(recordings.size()))
        return {};
    auto at = recording < 0 ? std::prev(recordings.end()) : std::next(recordings.begin(), recording);
    return at->Samples();
}

double CCallClient::ToneShare(double hz, unsigned ms, int rate, int recording)
{
    // The rate must match the recording: 16 kHz samples analysed as 8 kHz would show 880 Hz when
    // asked for 440 Hz.
    const std::vector<int16_t> samples = Speaker(recording);
    // Less than the whole window is not yet a judgement.
    const size_t count = size_t(rate) * ms / 1000;
    if (samples.size() < count)
        return 0.0;
    // Only the tail counts, so earlier sounds do not weigh in: 500 ms at 8000 samples a second is
    // the last 4000 samples.
    return Share(samples.data() + samples.size() - count, count, hz, rate);
}

LRESULT CALLBACK CCallClient::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Runs on the phone's thread. The client's own messages are answered with 0 and all others go
    // to the default procedure.
    auto* self = reinterpret_cast<CCallClient*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && message == kCallMessage) {
        self->OnCallNote(wParam, lParam);
        return 0;
    }
    if (self != nullptr && message == kClick2CallMessage) {
        self->OnClick2CallNote(wParam, lParam);
        return 0;
    }
    if (self != nullptr && message == kSmsWord) {
        self->OnSmsWord(wParam, reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
        return 0;
    }
    if (self != nullptr && message == kIncoming) {
        self->OnIncoming(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Call with the calls lock held but without m_lock, which is taken here and is not recursive.
void CCallClient::Keep(const TCallFields& call)
{
    // The history keeps it as the main window's would.
    client.kernel->GetHistoryStore().AddCall(new CHistoryCall(call));
    TEnded ended;
    ended.callType = call.m_nCallType;
    ended.endCause = call.m_nEndCause;
    ended.endLocation = call.m_nEndLocation;
    ended.connected = call.m_bEverConnected;
    ended.durationSeconds = call.m_nDurationSeconds;
    ended.name = call.m_strName.GetString();
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended.push_back(ended);
}

void CCallClient::OnCallNote(WPARAM code, LPARAM value)
{
    // Reads code and value as either a complete call record or a slot number; the two cases part
    // below.
    const CCallNoticePayload notice(code, value);
    if (const TCallFields* record = notice.Record()) {
        CCallsLock hold(*client.kernel);
        // Keep comes before the lock on the notes, because it takes m_lock itself.
        Keep(*record);
        std::lock_guard<std::mutex> notes(m_lock);
        m_notes.emplace_back(-1, int(code));
        return;
    }
    const int callId = notice.Slot();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The note is visible before the work below is done: a test that sees ToHistory in Notes
        // may still find Ended unchanged for a moment.
        m_notes.emplace_back(callId, int(code));
        if (notice.Code() == CallNotice::LocalRinging)
            m_ringing = callId;
    }
    CCallsLock hold(*client.kernel);
    if (notice.Code() == CallNotice::ToHistory) {
        // If the slot has been emptied meanwhile, nothing is kept for this note.
        if (CLiveCall* call = Live(callId))
            Keep(call->Machine());
    } else if (notice.Code() == CallNotice::Released) {
        int32_t group = -1;
        // The kernel deletes the call along with its slot, so pointers from Live are no longer
        // valid after this.
        client.kernel->EndSessionInSlot(callId, group);
    }
}

void CCallClient::OnSmsWord(WPARAM code, CVoipSignalingMessageV2* message)
{
    std::unique_ptr<CVoipSignalingMessageV2> owned(message);
    CCallsLock hold(*client.kernel);
    CHistoryStore& store = client.kernel->GetHistoryStore();
    // The observer posts only two codes here, so anything but SmsStatus is a delivery report. A
    // null result is traced as "left", otherwise "taken".
    const CSms* sms = code == WPARAM(KernelEvent::SmsStatus) ? DeliverSmsAnswer(store, *message)
                                                             : DeliverSmsReport(store, *message);
    std::lock_guard<std::mutex> notes(m_lock);
    m_traces.push_back(std::string(code == WPARAM(KernelEvent::SmsStatus) ? "SMS answer" : "SMS report") +
                       (sms != nullptr ? " taken" : " left"));
}

void CCallClient::OnIncoming(CVoipSignalingMessageV2* request)
{
    std::unique_ptr<CVoipSignalingMessageV2> owned(request);
    // the kernel passes up only the set-ups that came on the service's link
    const TSessionRequest read = ReadSessionRequest(*request, true);
    // A phone as source makes it type 1; a request with another source, or with none, becomes type
    // 3 and starts as a P2P call.
    const int32_t type = read.hasSource && read.sourceType == kPartyPhone ? 1 : 3;
    CCallsLock hold(*client.kernel);
    auto call =
        std::make_unique<CLiveCall>(*client.kernel, *client.engine, m_window, kCallMessage, type, Setup());
    const bool started =
        type == 3 ? call->StartInboundP2P(read, 0, false, 0) : call->StartInboundPstn(read, 0);
    // Taken only after the start, whose trace lines need m_lock too. Locals go in reverse order,
    // so a refused call is deleted after m_lock is released but with the calls lock still held.
    std::lock_guard<std::mutex> notes(m_lock);
    m_traces.push_back("inbound call set-up: " + std::string(started ? "started" : "refused") + ", cause " +
                       std::to_string(call->Machine().m_nEndCause));
    // A started call now belongs to its slot; releasing it keeps the unique_ptr from deleting it.
    if (started)
        call.release();
}
