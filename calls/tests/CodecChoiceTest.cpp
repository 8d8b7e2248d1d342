#include "calls/CodecChoice.h"

#include "calls/CallStates.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kinds = std::vector<int32_t>;

TMediaRecord Offer(const Kinds& kinds, uint32_t flag)
{
    TMediaRecord record{};
    record.MediaFlag = flag;
    for (size_t i = 0; i < kinds.size() && i < 5; ++i) {
        if (i == 0)
            record.Codec = uint32_t(kinds[i]);
        else
            record.MoreCodecs[i - 1] = uint32_t(kinds[i]);
    }
    return record;
}

TEST(CodecChoice, OwnOffer)
{
    struct
    {
        int32_t type;
        int32_t party;
        int32_t speed;
        uint32_t mhz;
        Kinds kinds;
    } const cases[] = {
        {kCallTypePstnOut, kPartyPhone, 1, 2000, {2, 10, 1}},
        {kCallTypePstnIn, kPartyPhone, 0, 2000, {1, 2, 10}},
        {kCallTypePstnPlugin, kPartyPhone, 2, 500, {1, 2, 10}},
        {kCallTypeP2POut, kPartySip, 0, 2000, {1, 2}},
        {kCallTypeP2PIn, kPartyUser, 0, 700, {6, 10, 2, 1}},
        {kCallTypeP2POut, kPartyUser, 0, 701, {7, 6, 10, 2, 1}},
        {0, kPartyUser, 0, 2000, {}},
    };
    for (const auto& c : cases) {
        const TMediaRecord offer = BuildCodecOffer(c.type, c.party, c.speed, c.mhz);
        EXPECT_EQ(OfferedKinds(offer), c.kinds) << c.type << " " << c.mhz;
        EXPECT_EQ(offer.FormCompact + offer.FormCodec + offer.FormRtp, 3);
        EXPECT_EQ(offer.FormRtp2, 0);
    }
}

TEST(CodecChoice, TakesOnlyAKindOfTheOwnOffer)
{
    const TMediaRecord fast = BuildCodecOffer(kCallTypeP2PIn, kPartyUser, 0, 2000);
    const TMediaRecord slow = BuildCodecOffer(kCallTypeP2PIn, kPartyUser, 0, 600);
    struct
    {
        Kinds peer;
        uint32_t flag;
        const TMediaRecord& own;
        int32_t chosen;
    } const cases[] = {
        {{7, 6}, 2, fast, 7},
        {{7, 6}, 2, slow, 6},
        // Kinds this client does not offer are never taken, last or not.
        {{8, 12}, 2, fast, 0},
        {{8}, 1, fast, 0},
        {{16, 3, 2}, 3, fast, 2},
        {{}, 0, fast, 0},
        // A count beyond what the record holds reads five kinds, no more.
        {{9, 9, 9, 9, 9}, 0xFFFFFFFF, fast, 0},
        {{9, 9, 9, 9, 1}, 200, fast, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseCodec(Offer(c.peer, c.flag), c.own), c.chosen) << c.peer.size();
}

} // namespace
