#pragma once
// Which commands the call-history pane's context menu offers for the rows
// selected: a pure rule, so the trimming is tested as a table. Portable.
#include <cstdint>
#include <vector>

enum : unsigned
{
    kHistoryCmdView = 33112,
    kHistoryCmdCall = 32781,
    kHistoryCmdPlayback = 33125,
    kHistoryCmdDelete = 32782,
    kHistoryCmdClearHistory = 32948,
    kHistoryCmdAddToContacts = 32783,
    kHistoryCmdCancelScheduledSms = 33163,
};

struct THistorySelection
{
    int count = 0;
    // Of the first selected row: the store's kind (-1 none or unknown).
    int32_t kind = -1;
    bool hasRecording = false; // a call with an existing recording
    bool scheduledSms = false; // an SMS waiting for its time
};

struct THistoryMenu
{
    // The items in menu order, 0 for a separator; empty: no menu at all.
    std::vector<unsigned> items;
    unsigned defaultItem = 0; // 0: none
};

THistoryMenu MakeHistoryMenu(const THistorySelection& selection);
