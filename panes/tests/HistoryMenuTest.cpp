// The context menu of the call-history pane: what each selection keeps.
#include "panes/HistoryMenu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HistoryMenuTest, TheMenuKeepsWhatTheSelectionCanUse)
{
    using S = THistorySelection;
    // In the items below, a 0 stands between groups of commands; as the default item it means that
    // there is none.
    constexpr unsigned V = kHistoryCmdView, C = kHistoryCmdCall, P = kHistoryCmdPlayback,
                       D = kHistoryCmdDelete, X = kHistoryCmdClearHistory, A = kHistoryCmdAddToContacts,
                       Z = kHistoryCmdCancelScheduledSms;
    // A selection is the number of rows, the kind of the row, then whether it has a recording and
    // whether it is a scheduled SMS. A queued message loses Clear History but keeps the 0 after
    // it. An unknown kind keeps View, Call and Playback together, even without a recording.
    const struct
    {
        const char* what;
        S selection;
        std::vector<unsigned> items;
        unsigned defaultItem;
    } cases[] = {
        {"nothing", S{0, -1}, {}, 0},
        {"two calls", S{2, 0}, {V, 0, D, X, 0}, 0},
        {"a call", S{1, 0}, {C, 0, D, X, 0, A}, C},
        {"a call with a recording", S{1, 0, true}, {C, P, 0, D, X, 0, A}, C},
        {"a queued message", S{1, 1}, {V, 0, D, 0}, V},
        {"an SMS", S{1, 2}, {V, 0, D, X, 0, A}, V},
        {"a scheduled SMS", S{1, 2, false, true}, {V, 0, D, X, 0, A, Z}, V},
        {"a click-to-call", S{1, 3}, {C, 0, D, X, 0, A}, C},
        {"an unknown kind", S{1, 9}, {V, C, P, 0, D, X, 0, A}, C},
    };
    for (const auto& c : cases) {
        const THistoryMenu menu = MakeHistoryMenu(c.selection);
        // Comparing whole vectors checks the order and the separators too, not just which commands
        // are present.
        EXPECT_EQ(c.items, menu.items) << c.what;
        EXPECT_EQ(c.defaultItem, menu.defaultItem) << c.what;
    }
}

} // namespace
