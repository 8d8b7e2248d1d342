#pragma once
// The texts of an active call's card that come from rules rather than from
// the kernel: where a status text is split over lines 2 and 3 and where its
// end-cause link goes, and which names make the title. Portable.
#include "framework/String.h"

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

// The title of a call's card from the other party's number and name and the
// contact name found for its peer; the first rule that applies wins.
CString CallCardTitle(const CString& number, const CString& name, const CString& contactName);

// A click-to-call session's detail text split before "B-side".
void SplitClick2CallDetail(const CString& detail, CString& first, CString& second);
