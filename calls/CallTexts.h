#pragma once
// The user-visible texts of a call: its state, end reason, duration and time,
// from the string table through the active language file. Each is a pure
// function of the call's fields (and of the clock where the text depends on
// it), so the main window, the panes, the call groups and the
// click-to-call sessions share them. Portable.
#include <cstdint>

#include "framework/String.h"

struct TCallFields;

// The translated text of a string-table id; the English text when no
// language file has it.
CString CallText(unsigned id);
// The translated text used as a printf format for the typed arguments.
template <typename... Args> CString FormatCallText(unsigned id, const Args&... args)
{
    CString text;
    text.Format(CallText(id), args...);
    return text;
}

// "Call ended (reason)", "Connecting..." and the rest; empty for Null. The
// service's web site goes into the text of a call ended for want of credit.
CString GetCallStateText(const TCallFields& call, int32_t state, const CString& websiteUrl);
CString GetCallEndReasonText(const TCallFields& call, const CString& websiteUrl);
// "%02u:%02u:%02u" of the stored duration, or for a connected or held call
// of the time since the first connect; false when there is none.
bool GetCallDurationText(const TCallFields& call, int32_t state, uint32_t nowTick, CString& text);
// The start time as "Today, 05-03-2008 09:07:02", "Yesterday, ...", a
// weekday name, or the time alone; now is the current time.
CString GetCallTimeText(int64_t startTime, bool timeOnly, int64_t now);
