#include "calls/CodecChoice.h"

#include <algorithm>

#include "calls/CallStates.h"

namespace {

constexpr uint32_t kMaxKinds = 5;

// A kind the engine plays, as an inbound call may take it.
bool Playable(int32_t kind, uint32_t cpuMhz)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
        return true;
    case 7:
        return cpuMhz > kSlowProcessorMhz;
    default:
        return false;
    }
}

} // namespace

std::vector<int32_t> OfferedKinds(const TMediaRecord& record)
{
    const uint32_t count = std::min(record.MediaFlag, kMaxKinds);
    std::vector<int32_t> kinds;
    for (uint32_t i = 0; i < count; ++i)
        kinds.push_back(int32_t(i == 0 ? record.Codec : record.MoreCodecs[i - 1]));
    return kinds;
}

TMediaRecord BuildCodecOffer(int32_t callType, int32_t otherPartyType, int32_t connectionSpeed,
                             uint32_t cpuMhz)
{
    TMediaRecord offer{};
    offer.FormCompact = 1;
    offer.FormCodec = 1;
    offer.FormRtp = 1;
    offer.FormRtp2 = 0;
    std::vector<int32_t> list;
    if (IsPstnCallType(callType))
        list = connectionSpeed == 1 ? std::vector<int32_t>{2, 10, 1} : std::vector<int32_t>{1, 2, 10};
    else if (IsP2PCallType(callType) && otherPartyType == kPartySip)
        list = {1, 2};
    else if (IsP2PCallType(callType))
        list = cpuMhz <= kSlowProcessorMhz ? std::vector<int32_t>{6, 10, 2, 1}
                                           : std::vector<int32_t>{7, 6, 10, 2, 1};
    offer.MediaFlag = uint32_t(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == 0)
            offer.Codec = uint32_t(list[i]);
        else
            offer.MoreCodecs[i - 1] = uint32_t(list[i]);
    }
    return offer;
}

bool IsSipPartyKind(int32_t kind)
{
    return kind == 1 || kind == 2;
}

int32_t ChooseOfferedCodec(const TMediaRecord& peer, int32_t otherPartyType, uint32_t cpuMhz)
{
    const std::vector<int32_t> kinds = OfferedKinds(peer);
    for (int32_t kind : kinds) {
        if (Playable(kind, cpuMhz) && (otherPartyType != kPartySip || IsSipPartyKind(kind)))
            return kind;
    }
    // Nothing of the usual set: the caller's last kind, which the voice path
    // takes or refuses as it starts (every kind's frames are checked for
    // size there). A call in clear stays on what a SIP party speaks.
    if (otherPartyType == kPartySip || kinds.empty())
        return 0;
    return kinds.back();
}
