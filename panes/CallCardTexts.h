#pragma once
// The texts of an active call's card that come from rules rather than from
// the kernel: where a status text is split over lines 2 and 3 and where its
// end-cause link goes, and which names make the title. Portable.
#include "framework/String.h"

#include <cstdint>
#include <functional>

// The figures of a connected call that the dashboard shows.
struct TCallFigures
{
    uint32_t lostPackets = 0;
    double lossRate = 0;      // per cent
    uint32_t receiveRate = 0; // kbit/s
    uint32_t longDelay = 0;   // ms, long-term network delay
    uint32_t shortDelay = 0;  // ms, short-term network delay
    uint32_t silencePeriods = 0;
    uint32_t speakerBuffer = 0; // ms
    double deviceFrequency = 0; // Hz
};

// The charge answer of a direct call as the pane reads it (message type 134).
struct TChargeAnswer
{
    int type = 0;
    int result = 0;
    bool hasCharge = false;
    // fee and rate per minute, each the sum of two parts, in millionths
    uint64_t fee[2] = {0, 0};
    uint64_t rate[2] = {0, 0};
    int notice = 0; // why normal rates apply: 1 free days over, 2 fair use exceeded
};

struct TStatusLayout
{
    CString status1;
    CString status2;
    CString link;
    bool hasLink = false;
    // The end cause was 5: the link logs the user on with a token first.
    bool tokenLink = false;
};

// S is the kernel's status text, which may hold one "<a href=...>...</a>"
// link; endCause is -1 when the kernel gave none. Lines hold about 50
// characters: a longer text breaks at its first space from position 50 on.
TStatusLayout LayoutStatusText(const CString& status, int endCause);

// Lines 2 and 3 as the card paints them, width being the lines' room in
// pixels and measure a text's width: the two lines are one text, broken
// between words where the first line is full. A first line that holds no
// whole word keeps the layout's own break.
void FitStatusLines(CString& status1, CString& status2, int width,
                    const std::function<int(const CString&)>& measure);

// The title of a call's card from the other party's number and name and the
// contact name found for its peer; the first rule that applies wins.
CString CallCardTitle(const CString& number, const CString& name, const CString& contactName);

// A click-to-call session's detail text split before "B-side".
void SplitClick2CallDetail(const CString& detail, CString& first, CString& second);

// The tool tip of a direct call's Call button from a charge answer:
// "This call is FREE!", the rate per minute and the connection fee, and the
// notice of free days over or fair use exceeded; empty when the answer
// carries no charge. formatAmount writes millionths of the currency unit
// with the currency.
CString BuildChargeText(const TChargeAnswer& answer, const std::function<CString(uint64_t)>& formatAmount);

// Whether two numbers are the same once every leading "+" and then every
// leading "0" is gone from both.
bool SameOwnNumber(const CString& a, const CString& b);
