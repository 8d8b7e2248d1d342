// Frames a peer may send, as the voice engine's receive path meets them: any
// codec kind the call may have settled on (kinds without a codec, linear PCM
// at 22050 Hz and G.729 included), any size, any sequence number, now and
// then a codec change, and frames for the parties of a local conference. The
// engines run on device doubles and stay started across inputs (their threads
// cost more than a frame). ASan catches any write past a buffer.
//
// Input: first byte the kind of the call engine; then records of (flags,
// length high, length low, sequence low, bytes...). Flag bit 0: the frame
// goes to the conference engine (bit 1 picks the party); bit 2: SetCodec to
// the kind in the next byte first.
#include "voice/CodecKind.h"
#include "voice/VoipTransport.h"
#include "voice/tests/VoiceDoubles.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct TEngines
{
    voice_doubles::CDoubleFactory devices;
    CEngineLock lock;
    std::unique_ptr<CVoipTransport> calls[kCodecKindLast + 2];
    CVoipTransport conference{&devices};
    int parties[3] = {};
    int sinkValue = 0;

    static void Drop(void*, const uint8_t*, int) {}
    static void DropConference(void*, int, const uint8_t*, int) {}

    TEngines()
    {
        std::scoped_lock owner(lock);
        for (int kind = 0; kind <= kCodecKindLast + 1; ++kind) {
            calls[kind] = std::make_unique<CVoipTransport>(&devices);
            calls[kind]->Init(nullptr, &lock, nullptr, 12, 20, 0, 0, this, nullptr, &Drop, nullptr);
            calls[kind]->Start(kind, &sinkValue); // kinds without a codec stay stopped
        }
        conference.InitConference(nullptr, &lock, 12, 20, 0, 0, this, nullptr, &DropConference);
        const int kinds[3] = {kCodecG711ALaw, kCodecSpeexNarrow, kCodecLinear16k};
        for (int i = 0; i < 3; ++i)
            conference.ConferenceAdd(&sinkValue, kinds[i], parties[i]);
        for (int id : parties)
            conference.ConferenceActivate(id);
    }
};

TEngines& Engines()
{
    static TEngines* engines = new TEngines; // lives to the end of the process
    return *engines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    TEngines& e = Engines();
    CVoipTransport& call = *e.calls[data[0] % (kCodecKindLast + 2)];
    const int originalKind = call.ActiveKind();
    std::scoped_lock owner(e.lock);
    size_t at = 1;
    while (at + 4 <= size) {
        const uint8_t flags = data[at];
        size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
        const uint16_t sequence = data[at + 3];
        at += 4;
        if ((flags & 4) && at < size) {
            call.SetCodec(data[at] % (kCodecKindLast + 2));
            ++at;
        }
        if (length > size - at)
            length = size - at;
        // A copy of exactly the frame's length, so ASan sees any read past it.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(frame.get(), data + at, length);
        if (flags & 1)
            e.conference.ConferenceWriteFrame(e.parties[1 + ((flags >> 1) & 1)], frame.get(), int(length),
                                              sequence);
        else
            call.WriteFrame(frame.get(), int(length), sequence);
        at += length;
    }
    call.SetCodec(originalKind);
    return 0;
}
