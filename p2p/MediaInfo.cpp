/*
 * Converts a media record to its signalling form and back, field by field, with the codec count
 * limited in both directions. The two functions mirror each other, so a field added to one needs
 * its counterpart in the other.
 */
#include "p2p/MediaInfo.h"

#include <algorithm>

IEMediaInfo ToMediaInfo(const TMediaRecord& r)
{
    IEMediaInfo info;
    info.natType = int32_t(r.NatType);
    info.localAddress = IEAddress{r.PrivateAddress, r.PrivatePort};
    info.publicAddress = IEAddress{r.PublicAddress, r.PublicPort};
    info.portKind = int32_t(r.PunchMethod);
    info.natKnown = int32_t(r.PredictionCount);
    info.portProphecy = uint32_t(r.PredictionStep);
    info.connection = int32_t(r.ChannelByte);
    // The limit matches the five codec entries filled below, one from Codec and four from
    // MoreCodecs. A count of 9 becomes 5, and 0 stays 0.
    info.codecCount = std::min<uint32_t>(r.MediaFlag, 5);
    info.codecs[0] = int32_t(r.Codec);
    for (int i = 0; i < 4; ++i)
        info.codecs[i + 1] = int32_t(r.MoreCodecs[i]);
    // A flag byte with any non-zero value becomes true, so a 2 comes back from FromMediaInfo as 1.
    info.option1 = r.Encrypted != 0;
    info.option2 = r.FormCompact != 0;
    info.option3 = r.FormCodec != 0;
    info.option4 = r.FormRtp != 0;
    info.option5 = r.FormRtp2 != 0;
    return info;
}

TMediaRecord FromMediaInfo(const IEMediaInfo& info)
{
    TMediaRecord r{};
    r.NatType = uint32_t(info.natType);
    r.PrivateAddress = info.localAddress.ip;
    r.PrivatePort = info.localAddress.port;
    r.PublicAddress = info.publicAddress.ip;
    r.PublicPort = info.publicAddress.port;
    r.PunchMethod = uint32_t(info.portKind);
    r.PredictionCount = uint32_t(info.natKnown);
    // The step is signed in the record but unsigned in the element: -2 travels as 0xFFFFFFFE and
    // is -2 again after this cast.
    r.PredictionStep = int32_t(info.portProphecy);
    r.ChannelByte = uint32_t(info.connection);
    r.MediaFlag = std::min<uint32_t>(info.codecCount, 5);
    r.Codec = uint32_t(info.codecs[0]);
    for (int i = 0; i < 4; ++i)
        r.MoreCodecs[i] = uint32_t(info.codecs[i + 1]);
    r.Encrypted = info.option1;
    r.FormCompact = info.option2;
    r.FormCodec = info.option3;
    r.FormRtp = info.option4;
    r.FormRtp2 = info.option5;
    return r;
}
