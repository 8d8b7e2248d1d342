#pragma once
// A media record in the form the signalling element MediaInfoV2 carries it,
// and back. Portable.
#include "p2p/MediaRecord.h"
#include "signalling/IeRecords.h"

IEMediaInfo ToMediaInfo(const TMediaRecord& record);
TMediaRecord FromMediaInfo(const IEMediaInfo& info);
