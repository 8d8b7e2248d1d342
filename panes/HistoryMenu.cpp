/*
 * Turns a summary of the selected history rows into an ordered list of command ids and a default
 * command, without touching a window or the store.
 */
#include "panes/HistoryMenu.h"

#include "kernel/HistoryStore.h"

// A single call with a recording gives Call, Playback, separator, Delete, Clear, separator, Add to
// contacts, with Call as default.
THistoryMenu MakeHistoryMenu(const THistorySelection& s)
{
    THistoryMenu menu;
    if (s.count <= 0)
        return menu;
    const bool one = s.count == 1;
    // A range test: a new kind counts as known only if its value lies between these two.
    const bool known = s.kind >= CHistoryStore::kCall && s.kind <= CHistoryStore::kClick2Call;
    const bool call = s.kind == CHistoryStore::kCall;
    const bool message = s.kind == CHistoryStore::kQueuedMessage;
    const bool sms = s.kind == CHistoryStore::kSms;
    const bool click2Call = s.kind == CHistoryStore::kClick2Call;
    // one row of a kind this version does not know keeps the items it has
    const bool keepAll = one && !known;

    // With several rows, View is offered whatever their kind.
    if (!one || keepAll || sms || message)
        menu.items.push_back(kHistoryCmdView);
    if (one && (keepAll || call || click2Call))
        menu.items.push_back(kHistoryCmdCall);
    if (one && (keepAll || (call && s.hasRecording)))
        menu.items.push_back(kHistoryCmdPlayback);
    menu.items.push_back(0);
    menu.items.push_back(kHistoryCmdDelete);
    if (!(one && message))
        menu.items.push_back(kHistoryCmdClearHistory);
    menu.items.push_back(0);
    if (one && (keepAll || call || sms || click2Call))
        menu.items.push_back(kHistoryCmdAddToContacts);
    // offered where it can act: one SMS that waits for its time
    if (one && sms && s.scheduledSms)
        menu.items.push_back(kHistoryCmdCancelScheduledSms);

    // With several rows neither branch applies and defaultItem stays 0.
    if (one && (sms || message))
        menu.defaultItem = kHistoryCmdView;
    else if (one && (keepAll || call || click2Call))
        menu.defaultItem = kHistoryCmdCall;
    return menu;
}
