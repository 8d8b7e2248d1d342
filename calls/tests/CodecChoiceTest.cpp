#include "calls/CodecChoice.h"

#include "calls/CallStates.h"

#include <gtest/gtest.h>

#include <string>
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

// An inbound call takes the caller's first kind that the engine plays, its
// own offer or not; kind 7 only on a processor above 700 MHz, of a SIP party
// only kinds 1 and 2. Nothing that fits: the last kind offered (a SIP party: 0, refused).
TEST(CodecChoice, AnInboundCallTakesTheFirstKindTheEnginePlays)
{
    struct
    {
        Kinds peer;
        uint32_t flag;
        int32_t party;
        uint32_t mhz;
        int32_t chosen;
    } const cases[] = {
        {{7, 6}, 2, kPartyUser, 2000, 7},
        {{7, 6}, 2, kPartyUser, 700, 6},
        // kinds no call of this program offers, each alone
        {{4}, 1, kPartyUser, 2000, 4},
        {{3}, 1, kPartyUser, 2000, 3},
        {{5}, 1, kPartyPhone, 2000, 5},
        {{9}, 1, kPartyUser, 2000, 9},
        // none of the usual set: the last offered, which the voice path
        // plays (G.729 to a gateway) or refuses as it starts
        {{8, 12}, 2, kPartyUser, 2000, 12},
        {{16}, 1, kPartyPhone, 2000, 16},
        {{16, 11, 13}, 3, kPartyUser, 2000, 13},
        {{16, 11, 10}, 3, kPartyUser, 2000, 10},
        {{7}, 1, kPartyUser, 600, 7},
        {{}, 0, kPartyUser, 2000, 0},
        // a SIP party: G.711 A-law or G.726-32 only
        {{4, 6, 2, 1}, 4, kPartySip, 2000, 2},
        {{4, 7}, 2, kPartySip, 2000, 0},
        // a count beyond what the record holds reads five kinds, no more
        {{12, 12, 12, 12, 16}, 0xFFFFFFFF, kPartyUser, 2000, 16},
        {{12, 12, 12, 12, 1}, 200, kPartyUser, 2000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.peer) + " party " + std::to_string(c.party));
        EXPECT_EQ(ChooseOfferedCodec(Offer(c.peer, c.flag), c.party, c.mhz), c.chosen);
    }
}

} // namespace
