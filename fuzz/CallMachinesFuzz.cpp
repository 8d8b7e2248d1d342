// A call's machine under what a peer and the service may send it: the input
// starts one call (outbound or inbound, to a telephone or to a user; an
// inbound one from the session request in the first record), then runs
// records of received call messages (302 to 311, decoded and read as the live
// call reads them), the user's and the timers' events, media frames and
// changed answers of the host. The machine stays in one of its states, says
// the call ended at most once per start, sends a bounded number of messages
// per event, and a media record read from a message converts to its element
// and back unchanged.
#include "calls/CallMachine.h"
#include "calls/CallMessages.h"
#include "calls/tests/CallHostRecorder.h"
#include "p2p/MediaInfo.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The events other than a received message: the user's, the engines' and the timers'.
constexpr CallEvent kLocalEvents[] = {
    CallEvent::LocalEnd,
    CallEvent::LocalConnect,
    CallEvent::LocalHold,
    CallEvent::LocalResume,
    CallEvent::Cleanup,
    CallEvent::ResponseTimeout,
    CallEvent::RingTimeout,
    CallEvent::Duration,
    CallEvent::DataTimeout,
    CallEvent::ServerTimeout,
    CallEvent::StartSilenceTicker,
    CallEvent::PublicAddressOk,
    CallEvent::PublicAddressFail,
    CallEvent::PublicAddressTimeout,
    CallEvent::TestMessage,
    CallEvent::P2PConnectionTimeout,
    CallEvent::DialingTimeout,
    CallEvent::ActivateVoiceMail,
    CallEvent::PlayComplete,
    CallEvent::PlayCanceled,
    CallEvent::VoiceEngineStopped,
    CallEvent::LocalData,
    CallEvent::Dtmf,
};

void Answers(CallHostRecorder& host, uint8_t bits)
{
    host.slotOk = !(bits & 1);
    host.peerMediaOk = !(bits & 2);
    host.voiceOk = !(bits & 4);
    host.loggedOn = !(bits & 8);
    host.keyOk = !(bits & 16);
    host.cipherOk = !(bits & 32);
    host.inConference = bits & 64;
    host.startResult = (bits & 128) ? 2 : 0;
}

void CheckMedia(const CVoipSignalingMessageV2& message)
{
    if (!message.IsPresent(EIe::MediaInfoV2))
        return;
    const TMediaRecord record = FromMediaInfo(message.m_MediaInfoV2);
    const TMediaRecord back = FromMediaInfo(ToMediaInfo(record));
    Check(std::memcmp(&record, &back, sizeof record) == 0);
}

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos + 3 <= size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    // A 16-bit length, then as many bytes as there are.
    void Record(const uint8_t*& bytes, uint32_t& length)
    {
        const size_t wanted = size_t(Byte()) << 8 | Byte();
        const size_t take = wanted < size - pos ? wanted : size - pos;
        bytes = data + pos;
        length = uint32_t(take);
        pos += take;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Input in{data, size};
    const uint8_t start = in.Byte();
    CallHostRecorder host;
    CCallMachine machine(host);
    host.call = &machine;
    Answers(host, in.Byte());

    static constexpr int32_t kTypes[] = {kCallTypePstnOut, kCallTypeP2POut, kCallTypePstnIn, kCallTypeP2PIn};
    machine.m_nCallType = kTypes[start % 4];
    bool started = false;
    if (start % 4 < 2) {
        started =
            start % 4 == 0 ? machine.StartOutboundPstn("+31205550101") : machine.StartOutboundP2P("alice");
    } else {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        in.Record(bytes, length);
        CVoipSignalingMessageV2 request;
        if (!request.Decode(kSigModeReceived, bytes, length, true))
            return 0;
        CheckMedia(request);
        const TSessionRequest read = ReadSessionRequest(request, (start & 0x40) != 0);
        Check(read.cryptoKeyLength <= sizeof read.cryptoKey);
        const int32_t reject = (start >> 2) % 4 == 3 ? 24 : 0;
        started = start % 4 == 2 ? machine.StartInboundPstn(read, reject)
                                 : machine.StartInboundP2P(read, reject, start & 0x10, (start >> 5) & 1);
    }
    if (!started)
        return 0;

    while (in.More()) {
        const uint8_t op = in.Byte();
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        in.Record(bytes, length);
        const size_t sentBefore = host.sent.size();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: { // a received call message
            CVoipSignalingMessageV2 message;
            if (!message.Decode(kSigModeReceived, bytes, length, true))
                continue;
            CheckMedia(message);
            TCallMessage read;
            CallEvent event;
            if (!ReadCallEvent(message, machine, read, event))
                continue;
            read.viaServiceLink = (op & 0x40) != 0;
            Check(read.cryptoKeyLength <= sizeof read.cryptoKey);
            machine.HandleEvent(event, &read);
            break;
        }
        case 4:
        case 5: { // the user, an engine or a timer
            const CallEvent event = kLocalEvents[(op >> 3) % (sizeof kLocalEvents / sizeof kLocalEvents[0])];
            TCallFrame frame;
            frame.key = length > 0 ? bytes[0] : 0;
            machine.HandleEvent(event, nullptr, &frame);
            break;
        }
        case 6: { // a media frame from the peer
            TCallFrame frame;
            frame.data = bytes;
            frame.length = length;
            frame.sequence = uint16_t(op << 8 | (length & 0xFF));
            machine.HandleEvent(CallEvent::RemoteData, nullptr, &frame);
            break;
        }
        default: // the host answers otherwise from now on; time passes
            Answers(host, op);
            host.tick += uint32_t(length) * 1000;
            host.now += length;
            break;
        }
        const int32_t state = int32_t(machine.GetState());
        Check(state >= 0 && state < kCallStateCount);
        Check(host.sent.size() - sentBefore <= 4);
        // The owner hears of the end once; after the release the call is gone.
        Check(host.ended <= 1);
        if (machine.GetState() == CallState::Null)
            break;
    }
    return 0;
}
