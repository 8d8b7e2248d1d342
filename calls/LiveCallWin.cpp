#include "calls/LiveCall.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/SoundPlayer.h"
#include "audio/WaveFile.h"
#include "calls/CodecChoice.h"
#include "calls/LiveCallGroup.h"
#include "calls/LiveConference.h"
#include "foundation/CryptSession.h"
#include "framework/PendingSaves.h"
#include "framework/Sync.h"
#include "kernel/Kernel.h"
#include "p2p/P2PItf.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "voice/VoiceDevices.h"
#include "voice/AudioSession.h"
#include "voice/VoiceEngine.h"

// mmsystem's name for its own player, not the call's.
#undef PlaySound

namespace {

constexpr int kHeadRoom = 12;
constexpr long kLargestConfiguration = 30720;
constexpr char kConfigurationFile[] = "\\VoiceEngine.xml";
constexpr int kDeviceSearch = 32;
// What the engine's event call-back reports.
constexpr int kEnginePlayComplete = 1;
constexpr int kEngineDtmf = 3;
constexpr int kEnginePlayCanceled = 4;

// The device of the kind with that name (the first one listed when the name
// is empty or unknown), -1 when no device of the kind is left; the name
// becomes the device list's own.
int32_t FindDevice(IVoiceDeviceFactory* devices, int kind, CString& name)
{
    if (devices == nullptr)
        return -1;
    int32_t first = -1;
    std::string found, firstName;
    for (int id = 0; id < kDeviceSearch; ++id) {
        if (!devices->DeviceName(kind, id, found))
            continue;
        if (!name.IsEmpty() && found == name.GetString())
            return id;
        if (first < 0) {
            first = id;
            firstName = found;
        }
    }
    if (first >= 0)
        name = firstName.c_str();
    return first;
}

// As FindDevice, but a call always opens some device: without any, the
// engine's own start fails on device 0.
int32_t ResolveDevice(IVoiceDeviceFactory* devices, int kind, CString& name)
{
    const int32_t id = FindDevice(devices, kind, name);
    return id < 0 ? 0 : id;
}

uint32_t ProcessorMhz()
{
    DWORD mhz = 0;
    DWORD size = sizeof mhz;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz",
                     RRF_RT_REG_DWORD, nullptr, &mhz, &size) != ERROR_SUCCESS)
        return 0;
    return mhz;
}

// 16-bit mono samples of a PCM sound (the left channel of a stereo one).
std::vector<int16_t> MonoSamples(const CWaveSound& sound)
{
    std::vector<int16_t> out;
    const uint8_t* data = sound.GetData();
    const int channels = sound.IsStereo() ? 2 : 1;
    const int bits = sound.GetBitsPerSample();
    if (data == nullptr || (bits != 8 && bits != 16))
        return out;
    const size_t frameBytes = size_t(channels * bits / 8);
    const size_t frames = sound.GetSize() / frameBytes;
    out.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* at = data + i * frameBytes;
        out[i] = bits == 16 ? int16_t(uint16_t(at[0] | (at[1] << 8))) : int16_t((int(at[0]) - 128) << 8);
    }
    return out;
}

} // namespace

bool CCallsEngineLock::LockUnlessStopped(const std::atomic<bool>& stop)
{
    // The calls lock cannot be waited on together with a stop request: a
    // short poll lets the thread go once the lock's holder stops it.
    while (!stop) {
        if (m_lock.Lock(0))
            return true;
        Sleep(1);
    }
    return false;
}

void CCallsEngineLock::Unlock()
{
    m_lock.Unlock();
}

CLiveCall::CLiveCall(CKernel& kernel, P2PItf& p2p, HWND owner, UINT ownerMessage, int32_t callType,
                     const TSetup& setup)
    : CCall(kernel, owner, ownerMessage, callType), m_p2p(p2p), m_setup(setup),
      m_engineLock(*kernel.GetLockPointer())
{
    Machine().m_nBalance = setup.balance;
    if (m_setup.devices == nullptr)
        m_setup.devices = GetVoiceDeviceFactory();
    if (m_setup.cpuMhz == 0)
        m_setup.cpuMhz = ProcessorMhz();
}

CLiveCall::~CLiveCall()
{
    // A member deleted without its end (the kernel's shut-down) leaves the
    // mixer first: the engine must not call back into a deleted call.
    if (m_mixer != nullptr)
        m_mixer->Leave(*this, false);
    // The engine's threads end here; they may be waiting for the calls lock
    // that the deleting thread holds.
    if (m_engine)
        m_engine->Stop();
    m_engine.reset();
    for (auto& player : m_players)
        player.reset();
}

// --- the slot -----------------------------------------------------------------------

bool CLiveCall::AllocateCallSlot(const TMediaRecord& offer)
{
    int slot = -1;
    TMediaRecord local = offer;
    if (!m_p2p.AllocateCallSlot(this, slot, local))
        return false;
    m_localMedia = local;
    Machine().m_callId = slot;
    m_callId = slot;
    return true;
}

bool CLiveCall::AllocateSlotAt(int32_t position)
{
    int slot = -1;
    TMediaRecord local = BuildOffer();
    if (!m_p2p.AllocateSlotAt(this, position, slot, local))
        return false;
    m_localMedia = local;
    Machine().m_callId = slot;
    m_callId = slot;
    return true;
}

bool CLiveCall::SetPeerMedia(const TMediaRecord& peer, bool encrypted)
{
    return m_p2p.SetPeerMedia(Machine().m_callId, peer, encrypted ? Cipher() : nullptr);
}

void CLiveCall::UpdatePeerMedia(const TMediaRecord& peer)
{
    m_p2p.UpdatePeerMedia(Machine().m_callId, peer, Machine().m_bEncryptedMedia ? Cipher() : nullptr);
}

void CLiveCall::ResetCipherStreams()
{
    if (Cipher() != nullptr)
        Cipher()->ResetStreams();
}

void CLiveCall::StopSlotTimer()
{
    m_p2p.StopSlotTimer(Machine().m_callId);
}

bool CLiveCall::GetPeerAddress(uint32_t& address, uint16_t& port)
{
    sockaddr_in peer{};
    if (!m_p2p.GetPeerAddress(Machine().m_callId, peer))
        return false;
    address = ntohl(peer.sin_addr.s_addr);
    port = ntohs(peer.sin_port);
    return true;
}

void CLiveCall::SendSetup(const TMediaRecord& offer)
{
    // The offer names the codecs; how to reach this end is the slot's.
    TMediaRecord record = m_localMedia;
    record.MediaFlag = offer.MediaFlag;
    record.Codec = offer.Codec;
    std::memcpy(record.MoreCodecs, offer.MoreCodecs, sizeof record.MoreCodecs);
    CCall::SendSetup(record);
}

uint32_t CLiveCall::StartOutboundP2PSession(const TMediaRecord& offer)
{
    int slot = -1;
    TMediaRecord local = offer;
    // The 5000 ms port request of a symmetric NAT and no probe time-out.
    const int result = m_p2p.StartOutboundP2PSession(this, slot, local, 5000, -1);
    if (result == 0 || result == 2) {
        m_localMedia = local;
        Machine().m_callId = slot;
        m_callId = slot;
    }
    return uint32_t(result);
}

uint32_t CLiveCall::StartInboundP2PSession(const TMediaRecord& request, TMediaRecord& local)
{
    const CCallMachine& m = Machine();
    const uint32_t peer[2] = {uint32_t(m.m_nClientIdentifier), uint32_t(m.m_nClientIdentifier >> 32)};
    const uint32_t proxy = m.m_nProxyValue;
    const int32_t mode = m.m_nOtherPartyType != 0 ? m.m_nOtherPartyType : 1;
    int slot = -1;
    const int result = m_p2p.StartInboundP2PSession(this, request, peer, m.m_nSignalledCallId, slot, local,
                                                    mode, m.m_bUseP2PProxy ? &proxy : nullptr, 5000, -1);
    if (result == 0 || result == 2) {
        m_localMedia = local;
        Machine().m_callId = slot;
        m_callId = slot;
    }
    return uint32_t(result);
}

void CLiveCall::EndSlot()
{
    if (Machine().m_callId >= 0)
        m_kernel.EndP2PSessionSlot(Machine().m_callId);
}

bool CLiveCall::SetSlotCipher(bool withCipher)
{
    if (withCipher && Cipher() == nullptr)
        return false; // no unkeyed stand-in for the cipher the peer expects
    return m_p2p.SetSlotCipher(Machine().m_callId, withCipher ? Cipher() : nullptr);
}

bool CLiveCall::SetSlotCodec(int32_t codec)
{
    return m_p2p.SetSlotCodec(Machine().m_callId, codec);
}

void CLiveCall::ConnectP2PSession(const TMediaRecord& peer, bool withCipher, int32_t addressMode)
{
    const uint32_t proxy = Machine().m_nProxyValue;
    if (!m_p2p.ConnectP2PSession(Machine().m_callId, peer, withCipher ? Cipher() : nullptr, addressMode,
                                 Machine().m_bUseP2PProxy ? &proxy : nullptr))
        Trace("CALL: the peer's media record was refused");
}

bool CLiveCall::SwitchToServiceLink()
{
    TMediaRecord local{};
    local.Encrypted = 1;
    if (!m_p2p.SwitchToServiceLink(Machine().m_callId, local))
        return false;
    m_localMedia = local;
    return true;
}

void CLiveCall::StartSlotKeepAlive()
{
    m_p2p.StartSlotTimer(Machine().m_callId);
}

int32_t CLiveCall::RekeyForServiceLink()
{
    if (!CreateCipher())
        return 1;
    return ImportServerLinkKey() ? 0 : 2;
}

bool CLiveCall::ImportServerLinkKey()
{
    uint8_t key[100];
    const uint32_t length = m_kernel.GetServerSessionKey(key, sizeof key);
    const bool imported = length != 0 && Cipher() != nullptr && Cipher()->ImportSessionKey(key, length);
    SecureZeroMemory(key, sizeof key);
    return imported;
}

// --- NAT reports that carry the slot's record -------------------------------------------

void CLiveCall::OnNatMessage(int kind, const void* record)
{
    if (kind != kP2PSlotPortFound || record == nullptr) {
        CCall::OnNatMessage(kind, record);
        return;
    }
    // The public port was found: the slot's record goes out with the set-up.
    m_localMedia = *static_cast<const TMediaRecord*>(record);
    TCallMessage found;
    found.hasMedia = true;
    found.media = m_localMedia;
    Raise(CallEvent::PublicAddressOk, &found);
}

// --- the voice path ------------------------------------------------------------------

TMediaRecord CLiveCall::BuildOffer()
{
    const CCallMachine& m = Machine();
    return BuildCodecOffer(m.m_nCallType, m.m_nOtherPartyType, m_setup.connectionSpeed, m_setup.cpuMhz);
}

int32_t CLiveCall::ChooseCodec(const TMediaRecord& offer)
{
    return ChooseOfferedCodec(offer, Machine().m_nOtherPartyType, m_setup.cpuMhz);
}

bool CLiveCall::InitVoiceEngine()
{
    if (m_engine)
        m_engine->Stop();
    m_engine = std::make_unique<CVoiceEngine>(m_setup.devices);
    m_outputId = ResolveDevice(m_setup.devices, 2, m_setup.outputDevice);
    m_inputId = ResolveDevice(m_setup.devices, 1, m_setup.inputDevice);
    const CString configuration = SupplyConfiguration();
    if (!m_engine->Init(nullptr, &m_engineLock, kProgramAudioSession, configuration.GetString(), kHeadRoom, 0,
                        m_inputId, m_outputId, this, &OnEngineEvent, &OnEncodedFrame,
                        m_setup.registerEngine)) {
        m_engine.reset();
        return false;
    }
    m_engine->SetRunning(true);
    return true;
}

bool CLiveCall::StartVoicePath()
{
    if ((!m_engine || !m_engine->IsInitialized()) && !InitVoiceEngine())
        return false;
    if (m_engine->IsStarted())
        return false;
    if (!m_engine->Start(Machine().m_nCodec, this))
        return false;
    // The engine's processing, which writes the recordings, exists only
    // while it runs: the switch reaches it here rather than at its set-up.
    if (EchoCancellerRecording())
        SwitchEngineRecordings(true);
    return true;
}

void CLiveCall::SwitchEngineRecordings(bool on)
{
    // The engine's recordings 1 to 4, in its order.
    static const char* const names[] = {"VE_MicSpeaker.wav", "VE_ECdtd.wav", "VE_ECstates.wav",
                                        "VE_ECperform.wav"};
    if (!m_engine)
        return;
    for (int i = 0; i < 4; ++i)
        m_engine->SetRecordingOption(i + 1, on, names[i]);
}

void CLiveCall::StopVoicePath()
{
    if (!m_engine || !m_engine->IsInitialized())
        return;
    SaveConfiguration();
    m_engine->Stop();
}

void CLiveCall::OnEncodedFrame(void* user, const uint8_t* buffer, int length)
{
    auto* call = static_cast<CLiveCall*>(user);
    CSyncObject* lock = call->m_kernel.GetLockPointer();
    lock->Lock(INFINITE);
    TCallFrame frame;
    frame.data = buffer;
    frame.length = uint32_t(length);
    call->Raise(CallEvent::LocalData, nullptr, &frame);
    lock->Unlock();
}

int CLiveCall::OnEngineEvent(void* owner, int type, int value)
{
    auto* call = static_cast<CLiveCall*>(owner);
    CSyncObject* lock = call->m_kernel.GetLockPointer();
    lock->Lock(INFINITE);
    switch (type) {
    case kEnginePlayComplete:
        call->Raise(CallEvent::PlayComplete);
        break;
    case kEnginePlayCanceled:
        call->Raise(CallEvent::PlayCanceled);
        break;
    case kEngineDtmf: {
        CString line;
        line.Format("DTMF: %c", char(value));
        call->Trace(line);
        TCallFrame key;
        key.key = value;
        call->Raise(CallEvent::Dtmf, nullptr, &key);
        break;
    }
    default:
        break;
    }
    lock->Unlock();
    return 0;
}

void CLiveCall::SendMedia(const TCallFrame& frame)
{
    CCallMachine& m = Machine();
    // The engine's buffer is its own: the slot writes its packet header into
    // the head room of a copy.
    m_sendBuffer.assign(frame.data, frame.data + frame.length);
    if (!m_sendBuffer.empty() && !m_p2p.SendMediaFrame(m.m_callId, m.m_nMediaSequence, m_sendBuffer.data(),
                                                       int(m_sendBuffer.size()))) {
        CString line;
        line.Format("Call::P2PSendMessage failed with error %s", m_p2p.GetLastErrorText().GetString());
        Trace(line);
    } else {
        ++m_framesSent;
    }
    ++m.m_nMediaSequence;
}

void CLiveCall::PlayMedia(const TCallFrame& frame)
{
    if (frame.data == nullptr)
        return;
    if (m_mixer != nullptr && Machine().m_nConferenceStream != -1) {
        m_mixer->RemoteData(Machine().m_nConferenceStream, frame.data, frame.length, frame.sequence);
        ++m_framesPlayed;
        return;
    }
    if (!m_engine)
        return;
    m_engine->WriteFrame(frame.data, int(frame.length), frame.sequence);
    ++m_framesPlayed;
}

void CLiveCall::SetSpeakerMute(bool mute)
{
    if (m_engine)
        m_engine->SetSpeakerMute(mute);
}

void CLiveCall::SetMicrophoneMute(bool mute)
{
    if (!m_engine)
        return;
    if (mute)
        m_engine->SetMicrophoneMute();
    else
        m_engine->ClearMicrophoneMute();
}

void CLiveCall::SetSpeakerRunning(bool running)
{
    if (m_engine)
        m_engine->SetRunning(running);
}

void CLiveCall::SetCodec(int32_t codec)
{
    if (m_engine && m_engine->SetCodec(codec))
        Machine().m_nCodec = codec;
}

void CLiveCall::InsertSound(CallSound sound)
{
    const CWaveSound* wave = Sound(sound);
    if (!m_engine || wave == nullptr)
        return;
    m_inserted = MonoSamples(*wave);
    if (m_inserted.empty())
        return;
    // The ring tone goes in with the value 1, the hold and resume tones with 0.
    m_engine->InsertSound(m_inserted.data(), int(m_inserted.size()), wave->GetSampleRate(),
                          sound == kSoundRingTone ? 1 : 0, 0);
    if (m_setup.soundObserver)
        m_setup.soundObserver(-1, int32_t(sound));
}

void CLiveCall::StopInsertedSound()
{
    if (m_engine)
        m_engine->StopSound();
    if (m_setup.soundObserver)
        m_setup.soundObserver(-1, 0);
}

void CLiveCall::ReportStatistics()
{
    m_kernel.SendCallStatistics(*this);
}

bool CLiveCall::GetEngineValues(int32_t values[3])
{
    values[0] = values[1] = values[2] = 0;
    if (!m_engine)
        return false;
    TVoiceStatistics statistics{};
    m_engine->GetStatistics(statistics);
    values[0] = int32_t(statistics.packetsReceived);
    values[1] = int32_t(statistics.packetsLost);
    values[2] = int32_t(m_framesSent);
    return true;
}

// In a conference the mixing engine carries the call's voice.
CVoiceEngine* CLiveCall::VoiceEngineInUse() const
{
    return m_mixer != nullptr && m_mixer->Engine() != nullptr ? m_mixer->Engine() : m_engine.get();
}

bool CLiveCall::GetAudioLevels(float& first, float& second, float& third, float& fourth)
{
    CVoiceEngine* engine = VoiceEngineInUse();
    if (engine == nullptr)
        return false;
    engine->GetLevels(first, second, third, fourth);
    return true;
}

bool CLiveCall::GetStatistics(TEngineStatistics& statistics)
{
    CVoiceEngine* engine = VoiceEngineInUse();
    if (engine == nullptr)
        return false;
    engine->GetStatistics(statistics);
    return true;
}

bool CLiveCall::QueryVad(float* buffer, int32_t capacity, int32_t& count)
{
    count = 0;
    CVoiceEngine* engine = VoiceEngineInUse();
    if (engine == nullptr)
        return false;
    engine->QueryVad(buffer, capacity, count);
    return true;
}

bool CLiveCall::PlayDtmfTone(char digit)
{
    // In a conference the key tone goes into the mixed microphone: every
    // party hears it.
    CVoiceEngine* engine = VoiceEngineInUse();
    return engine != nullptr && engine->InsertDtmfTone(digit, 0);
}

// --- forwarding to users -----------------------------------------------------------------

void CLiveCall::CreateCallGroup()
{
    m_newGroup = std::make_unique<CLiveCallGroup>(m_kernel, Machine().m_strName);
}

void CLiveCall::JoinCallGroup()
{
    if (!m_newGroup)
        return;
    m_newGroup->Group().AddCall(Machine().m_callId);
    m_group = m_newGroup.get();
}

void CLiveCall::StartForwardLegs(const TCallMessage& answer)
{
    if (!m_newGroup)
        return;
    std::vector<CString> users;
    if (answer.forwardSameUser)
        users.push_back(Machine().m_strName);
    for (const CString& user : answer.forwardUsers)
        if (!user.IsEmpty())
            users.push_back(user);
    // Each leg sets up as this call did: its source, proxy, party and whether
    // the destination is a contact. The party is the one this program chose,
    // whatever the service's answer named.
    const CCallMachine& m = Machine();
    TOutboundCall options;
    options.sourceTag = m.m_nSourceTag;
    options.useP2PProxy = m.m_bUseP2PProxy;
    options.otherPartyType = m.m_bSipByChoice ? kPartySip : kPartyUser;
    options.destinationIsContact = m.m_bDestinationIsContact;
    options.language = m.m_nLanguage;
    for (const CString& user : users) {
        // A leg is this call again, to another user: same owner, devices and
        // settings; it joins the conference this call was to join.
        auto leg =
            std::make_unique<CLiveCall>(m_kernel, m_p2p, Owner(), OwnerMessage(), kCallTypeP2POut, m_setup);
        leg->Machine().m_bOverruleForwarding = true;
        // a charged leg warns of the credit's end as the call itself would
        leg->Machine().m_nBalance = m.m_nBalance;
        leg->m_group = m_newGroup.get();
        if (!leg->StartOutboundP2P(user, options))
            continue; // its end is recorded; the slot never held it
        m_newGroup->Group().AddCall(leg->GetCallId());
        leg.release(); // the slot holds it
    }
}

void CLiveCall::FinishCallGroup()
{
    if (!m_newGroup)
        return;
    std::unique_ptr<CLiveCallGroup> group = std::move(m_newGroup);
    if (group->IsEmpty()) {
        if (m_group == group.get())
            m_group = nullptr;
        return;
    }
    group->Group().AssignId();
    // The kernel keeps it from now on; it deletes it with its last member.
    m_kernel.AddCallGroup(group.release());
}

bool CLiveCall::OtherLegRinging()
{
    return m_group != nullptr && m_group->Group().IsRinging(*m_group);
}

void CLiveCall::EndOtherLegs()
{
    if (m_group != nullptr)
        m_group->Group().EndOthers(*m_group, Machine().m_callId);
}

bool CLiveCall::OtherLegActive()
{
    return m_group != nullptr && m_group->OtherMemberActive(Machine().m_callId);
}

// --- the devices -------------------------------------------------------------------------

void CLiveCall::ChangeAudioDevices(const char* input, const char* output)
{
    CSingleLock lock(m_kernel.GetLockPointer(), TRUE);
    CString inputName = input != nullptr ? input : "", outputName = output != nullptr ? output : "";
    const int32_t inputId = FindDevice(m_setup.devices, 1, inputName);
    const int32_t outputId = FindDevice(m_setup.devices, 2, outputName);
    CVoiceEngine* mixer = m_mixer != nullptr ? m_mixer->Engine() : nullptr;
    const bool own = m_engine && m_engine->IsInitialized();
    if (!own && mixer == nullptr) {
        // Not talking yet: the engine opens on the new pair when the call
        // connects, and the call's own sounds play on it from now on.
        if (inputId >= 0 && outputId >= 0) {
            m_setup.inputDevice = inputName;
            m_setup.outputDevice = outputName;
            m_inputId = inputId;
            m_outputId = outputId;
        }
        return;
    }
    if (inputId < 0 || outputId < 0) {
        if (inputId < 0)
            Trace("InputDevice   --> not present");
        if (outputId < 0)
            Trace("OutputDevice  --> not present");
        EndWithReason("All audio devices where removed", 21, 8000);
        return;
    }
    if (inputName == m_setup.inputDevice && outputName == m_setup.outputDevice) {
        // the same devices, perhaps renumbered by another one coming or going
        m_inputId = inputId;
        m_outputId = outputId;
        return;
    }
    const bool changed = !own || m_engine->ChangeDevice(inputId, outputId);
    const char* failed = changed ? "" : " (FAILED)";
    CString line;
    line.Format("InputDevice   --> old=%s(%d) new=%s(%d)%s", m_setup.inputDevice.GetString(), int(m_inputId),
                inputName.GetString(), int(inputId), failed);
    Trace(line);
    line.Format("OutputDevice  --> old=%s(%d) new=%s(%d)%s", m_setup.outputDevice.GetString(),
                int(m_outputId), outputName.GetString(), int(outputId), failed);
    Trace(line);
    if (changed) {
        m_setup.inputDevice = inputName;
        m_setup.outputDevice = outputName;
        m_inputId = inputId;
        m_outputId = outputId;
    }
    // the conference mixes every member on the same pair
    if (mixer != nullptr)
        mixer->ChangeDevice(inputId, outputId);
}

// --- the conference --------------------------------------------------------------------

void CLiveCall::JoinConference()
{
    CLiveConference* conference = m_setup.joinConference;
    m_setup.joinConference = nullptr;
    if (conference != nullptr)
        conference->AddCall(*this);
}

void CLiveCall::LeaveConference()
{
    if (m_mixer == nullptr)
        return;
    m_holdingItself = true;
    m_mixer->Leave(*this, true);
    m_holdingItself = false;
}

void CLiveCall::LeaveConferenceNoHold()
{
    if (m_mixer != nullptr)
        m_mixer->Leave(*this, false);
}

void CLiveCall::StopOwnEngine()
{
    if (m_engine && m_engine->IsInitialized()) {
        SaveConfiguration();
        m_engine->Stop();
    }
}

void CLiveCall::SendConferenceFrame(uint32_t counter, const uint8_t* data, uint32_t length)
{
    m_sendBuffer.assign(data, data + length);
    if (m_sendBuffer.empty())
        return;
    if (m_p2p.SendMediaFrame(Machine().m_callId, counter, m_sendBuffer.data(), int(m_sendBuffer.size())))
        ++m_framesSent;
}

// --- the device-configuration file ---------------------------------------------------

CString CLiveCall::SupplyConfiguration()
{
    CString text;
    if (m_setup.dataFolder.IsEmpty())
        return text;
    const CString path = m_setup.dataFolder + kConfigurationFile;
    // A configuration the disk did not take yet is newer than the file.
    std::string kept;
    if (GetKeptFile(path.GetString(), kept) && kept.size() < size_t(kLargestConfiguration))
        return CString(kept.c_str());
    FILE* file = std::fopen(path.GetString(), "rb");
    if (file == nullptr) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && errno != ENOENT) {
            CString detail;
            detail.Format("Unable to open file\r\n%s", std::strerror(errno));
            ReportProblem("SupplyConfiguration error", detail);
        }
        return text;
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (length >= kLargestConfiguration) {
        std::fclose(file);
        CString detail;
        detail.Format("file is too large = %d", int(length));
        ReportProblem("SupplyConfiguration error", detail);
        return text;
    }
    char line[kLargestConfiguration + 1];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        text += line;
        text += "\r\n";
    }
    std::fclose(file);
    return text;
}

void CLiveCall::SaveConfiguration()
{
    if (!m_engine || m_setup.dataFolder.IsEmpty())
        return;
    const std::string text = m_engine->GetConfiguration();
    if (text.empty())
        return;
    // Written whole or not at all; what the disk does not take now is kept
    // and written as soon as it does.
    const CString path = m_setup.dataFolder + kConfigurationFile;
    WriteFileOrKeep(path.GetString(), text);
}

// --- sounds ---------------------------------------------------------------------------

const CWaveSound* CLiveCall::Sound(CallSound sound)
{
    for (auto& [id, wave] : m_sounds)
        if (id == int32_t(sound))
            return wave.get();
    auto wave = std::make_unique<CWaveSound>();
    if (!wave->LoadFromResource(unsigned(sound)) || wave->GetData() == nullptr)
        wave.reset();
    m_sounds.emplace_back(int32_t(sound), std::move(wave));
    return m_sounds.back().second.get();
}

void CLiveCall::PlaySound(int32_t slot, CallSound sound)
{
    if (slot < 0 || slot >= 10)
        return;
    if (m_setup.soundObserver)
        m_setup.soundObserver(slot, int32_t(sound));
    const CWaveSound* wave = Sound(sound);
    if (wave == nullptr)
        return;
    if (!m_players[slot])
        m_players[slot] = std::make_unique<CSoundPlayer>();
    // No sound device is no reason to trouble the call.
    if (m_players[slot]->Open(m_outputId, m_setup.outputDevice.GetString(), wave->IsStereo(),
                              wave->GetSampleRate(), wave->GetBitsPerSample(), nullptr, nullptr))
        m_players[slot]->Play(wave->GetData(), wave->GetSize(), 1, nullptr);
}

void CLiveCall::StopSound(int32_t slot)
{
    if (slot < 0 || slot >= 10)
        return;
    if (m_setup.soundObserver)
        m_setup.soundObserver(slot, 0);
    if (m_players[slot])
        m_players[slot]->Stop();
}

// --- the rest ---------------------------------------------------------------------------

void CLiveCall::CountUsage(int32_t counter)
{
    if (m_setup.countUsage)
        m_setup.countUsage(counter);
}

void CLiveCall::Trace(const CString& line)
{
    CCall::Trace(line);
    if (m_setup.trace)
        m_setup.trace(line);
}

void CLiveCall::ReportProblem(const CString& title, const CString& detail)
{
    Trace(title + ": " + detail);
    if (m_setup.reportProblem)
        m_setup.reportProblem(title, detail);
}

bool CLiveCall::IsKernelConnectedCall()
{
    return m_kernel.FindConnectedCall() == Machine().m_callId;
}
