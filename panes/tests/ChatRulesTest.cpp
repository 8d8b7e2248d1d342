// The chat window's window-free decisions: lines grouped by sender and clock
// minute, and the typing notice's on, off and time-out.
#include "panes/ChatRules.h"

#include <gtest/gtest.h>

namespace {

using chat_rules::CTypingNotice;
using ENotice = CTypingNotice::ENotice;
using ETimer = CTypingNotice::ETimer;

std::tm At(int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ChatTranscript, LinesGroupBySenderAndMinute)
{
    struct TLine
    {
        const char* user;
        const char* display;
        int minute;
        int second;
        const char* text;
        const char* added;
    };
    // 10:00:00 is minute 600 of the day; the seconds since 1970 only need to agree with it.
    const TLine lines[] = {
        {"alice", "Alice", 0, 5, "hi", "Alice (10:00):\r\nhi"},
        {"alice", "Alice", 0, 59, "there", "\r\nthere"},
        {"bob", "", 0, 59, "yo", "\r\n\r\nbob (10:00):\r\nyo"},
        {"alice", "Alice", 0, 59, "back", "\r\n\r\nAlice (10:00):\r\nback"},
        {"alice", "Alice", 1, 0, "next minute", "\r\n\r\nAlice (10:01):\r\nnext minute"},
    };
    chat_rules::TLastLine last;
    bool empty = true;
    for (const TLine& l : lines) {
        const int64_t seconds = 1'700'000'400 + l.minute * 60 + l.second; // a whole minute at +0
        EXPECT_EQ(std::string(chat_rules::AppendedText(empty, l.user, l.display, l.text, seconds,
                                                       At(10, l.minute, l.second), last)
                                  .GetString()),
                  l.added)
            << l.text;
        empty = false;
    }
}

TEST(ChatTyping, NoticesAndTimer)
{
    struct TStep
    {
        const char* what;
        int input; // 1 text, 0 empty, -1 the time-out, -2 sent
        CTypingNotice::TAction action;
    };
    const TStep steps[] = {
        {"first character", 1, {ENotice::On, ETimer::Start}},
        {"more typing", 1, {ENotice::None, ETimer::Start}},
        {"five quiet seconds", -1, {ENotice::Off, ETimer::Kill}},
        {"a late tick", -1, {ENotice::None, ETimer::Kill}},
        {"typing again", 1, {ENotice::On, ETimer::Start}},
        {"input deleted", 0, {ENotice::Off, ETimer::Kill}},
        {"still empty", 0, {ENotice::None, ETimer::Leave}},
        {"typing once more", 1, {ENotice::On, ETimer::Start}},
        {"sent", -2, {ENotice::None, ETimer::Kill}},
        {"field emptied by the send", 0, {ENotice::None, ETimer::Leave}},
    };
    CTypingNotice typing;
    for (const TStep& s : steps) {
        const CTypingNotice::TAction action = s.input == -1   ? typing.OnTimeout()
                                              : s.input == -2 ? typing.OnSent()
                                                              : typing.OnInputChanged(s.input == 1);
        EXPECT_EQ(action, s.action) << s.what;
    }
}

// A new window steps off the places open ones take, down and right by a
// caption, and goes on from the work area's corner where it would leave it.
TEST(ChatPlacement, NewWindowsCascadeWithinTheWorkArea)
{
    using chat_rules::TPlace;
    const chat_rules::TArea work{0, 0, 1000, 700};
    const struct
    {
        const char* what;
        TPlace proposed;
        std::vector<TPlace> taken;
        TPlace placed;
    } cases[] = {
        {"nothing open", {200, 150}, {}, {200, 150}},
        {"one open there", {200, 150}, {{200, 150}}, {226, 176}},
        {"a few pixels off still counts", {200, 150}, {{205, 158}}, {226, 176}},
        {"two open in a row", {200, 150}, {{200, 150}, {226, 176}}, {252, 202}},
        {"a gap in the row is taken", {200, 150}, {{200, 150}, {252, 202}}, {226, 176}},
        {"elsewhere is no obstacle", {200, 150}, {{600, 400}}, {200, 150}},
        {"the next step leaves the area", {580, 380}, {{580, 380}}, {0, 0}},
        {"the corner taken too", {580, 380}, {{580, 380}, {0, 0}}, {26, 26}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.placed, chat_rules::CascadedPlace(c.proposed, 400, 300, c.taken, 26, work)) << c.what;
    // every place taken: where it was proposed, and the walk ends
    std::vector<TPlace> all;
    for (int i = 0; i < 40; ++i)
        all.push_back({(i % 20) * 26, (i % 20) * 26});
    EXPECT_EQ((TPlace{0, 0}), chat_rules::CascadedPlace({0, 0}, 400, 300, all, 26, work));
}

} // namespace
