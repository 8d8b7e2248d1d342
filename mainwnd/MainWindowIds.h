/*
 * Generates the main window's timer and message numbers from two lists, so that a number, its
 * constant and its table row cannot drift apart. Each list is a macro that applies another macro
 * to every entry: one pass makes the constants, a second makes a table of id and name.
 * Compile-time checks then walk the tables and stop the build when a number appears twice. To add
 * a timer or message, add one entry to its list; the constant, the row and the check follow from
 * it. The helper macros are undefined after use, while the two list macros stay available to
 * including files.
 */
#pragma once
// Every timer and every window message of the main window, each number
// written once. The lists make the constants (kTimerTrayClick,
// kTrayMessage, ...) and the tables the window's routing and its tests walk.
#include <windows.h>

#include "kernel/KernelEvents.h"

// The window's timers: name, id.
#define BRIVORA_MAIN_TIMERS(X)                                                                               \
    X(TrayClick, 3)                                                                                          \
    X(ConnectingBlink, 4)                                                                                    \
    X(LoggingOffBlink, 5)                                                                                    \
    X(AutoAway, 6)                                                                                           \
    X(CallButtons, 7)                                                                                        \
    X(BalloonAgain, 10)                                                                                      \
    X(KeepAwake, 12)                                                                                         \
    X(UsageReport, 13)                                                                                       \
    X(MsnWait, 15)                                                                                           \
    X(SkypeStop, 16)                                                                                         \
    X(SkypeWait, 17)                                                                                         \
    X(OutlookWait, 18)                                                                                       \
    X(ViewActive, 19)                                                                                        \
    X(ViewHistory, 20)                                                                                       \
    X(ViewContacts, 21)                                                                                      \
    X(ViewDialPad, 22)                                                                                       \
    X(ViewStart, 23)                                                                                         \
    X(ViewDirectCall, 24)                                                                                    \
    X(Focus, 25)                                                                                             \
    X(ClearDialText, 26)                                                                                     \
    X(WebConfigRefresh, 28)                                                                                  \
    X(TrayRetry, 29)                                                                                         \
    X(TrayStatusRetry, 30)                                                                                   \
    X(CallBlink, 31)                                                                                         \
    X(CallWaiting, 32)                                                                                       \
    X(DirectCallTarget, 34)                                                                                  \
    X(DirectCallCaller, 35)                                                                                  \
    X(SizeButton, 36)                                                                                        \
    X(CallQuality, 38)                                                                                       \
    X(MostUsedRefresh, 39)                                                                                   \
    X(OnlineContacts, 40)                                                                                    \
    X(ViewSms, 41)                                                                                           \
    X(WanTest, 42)                                                                                           \
    X(Credits, 44)                                                                                           \
    X(AccountPage, 48)                                                                                       \
    X(MissedOffline, 49)                                                                                     \
    X(HandOver, 50)                                                                                          \
    X(Voicemail, 52)                                                                                         \
    X(PendingSaves, 53)                                                                                      \
    X(ExitLogoff, 100)                                                                                       \
    X(ExitUnload, 102)                                                                                       \
    X(OutlookUnload, 103)                                                                                    \
    X(KeepAlive, 1000)                                                                                       \
    X(ContactsRefresh, 2101)                                                                                 \
    X(HistoryReload, 2102)                                                                                   \
    X(TonesIdle, 2103)

// The window's own messages: name, offset from WM_APP. The kernel's two
// (its events and the web configuration's change) are the kernel's numbers.
#define BRIVORA_MAIN_MESSAGES(X)                                                                             \
    X(Tray, 0)                                                                                               \
    X(BalloonClick, 1)                                                                                       \
    X(UpdateFound, 2)                                                                                        \
    X(KernelEvent, kernel_window::kEventMessage - WM_APP)                                                    \
    X(CallEvent, 6)                                                                                          \
    X(Session, 7)                                                                                            \
    X(TaskbarButton, 8)                                                                                      \
    X(ApiCallRequest, 9)                                                                                     \
    X(MsnImport, 10)                                                                                         \
    X(SkypeImport, 11)                                                                                       \
    X(WebConfigChanged, kernel_window::kWebConfigChangedMessage - WM_APP)                                    \
    X(OutlookImport, 13)                                                                                     \
    X(DialKey, 14)                                                                                           \
    X(ContactRequestReply, 15)                                                                               \
    X(BackupResult, 17)                                                                                      \
    X(ClickToCall, 18)                                                                                       \
    X(ContactChanged, 19)                                                                                    \
    X(VerificationReply, 21)                                                                                 \
    X(LogonNotice, 22)                                                                                       \
    X(OutlookContacts, 23)                                                                                   \
    X(VersionCheck, 24)                                                                                      \
    X(ChargeReply, 25)                                                                                       \
    X(PictureDone, 26)                                                                                       \
    X(VerificationRequest, 28)                                                                               \
    X(AccountPageReply, 29)                                                                                  \
    X(WanTestDone, 37)                                                                                       \
    X(StartLogon, 40)                                                                                        \
    X(StartLiveUpdate, 41)                                                                                   \
    X(ApiAction, 71)                                                                                         \
    X(ApiRun, 72)                                                                                            \
    X(VolumeChanged, 73)                                                                                     \
    X(VolumeBind, 74)

namespace main_ids {

// The name is pasted onto the prefix, so the entry TrayClick, 3 becomes kTimerTrayClick = 3. Being
// inline constexpr, the constant can sit in a header included by many sources and still be one
// definition, and it can be used as a case label.
#define BRIVORA_MAIN_TIMER_CONSTANT(name, id) inline constexpr UINT_PTR kTimer##name = id;
// Must come before the table below, whose rows refer to these constants by name. A changed id in
// the list reaches both places with the next build, so code should use the constant and not the
// bare number.
BRIVORA_MAIN_TIMERS(BRIVORA_MAIN_TIMER_CONSTANT)
#undef BRIVORA_MAIN_TIMER_CONSTANT

#define BRIVORA_MAIN_MESSAGE_CONSTANT(name, offset)                                                          \
    inline constexpr UINT k##name##Message = WM_APP + (offset);
BRIVORA_MAIN_MESSAGES(BRIVORA_MAIN_MESSAGE_CONSTANT)
#undef BRIVORA_MAIN_MESSAGE_CONSTANT

struct TNamedId
{
    // Timer ids are UINT_PTR, and message numbers, being UINT, widen into it without loss, so one
    // row type serves both tables. For a message this is the full number including WM_APP, not the
    // offset written in the list.
    UINT_PTR id;
    // The bare entry name made into a string literal, for example "TrayClick" and not
    // "kTimerTrayClick". It lives as long as the program and must not be freed.
    const char* name;
};

// One entry becomes one row: TrayClick gives {kTimerTrayClick, "TrayClick"}. The comma at the end
// separates the rows, and the one left after the last row is allowed in an initializer.
#define BRIVORA_MAIN_TIMER_ROW(name, id) {kTimer##name, #name},
// The size comes from the number of entries, so a range loop picks up a new timer by itself. The
// position in the table is not the id: kTimers[0] holds id 3. Look an id up by comparing the id
// field.
inline constexpr TNamedId kTimers[] = {BRIVORA_MAIN_TIMERS(BRIVORA_MAIN_TIMER_ROW)};
#undef BRIVORA_MAIN_TIMER_ROW

// Takes the offset only because the list passes it; the value comes from the finished constant.
// UpdateFound with offset 2 gives {kUpdateFoundMessage, "UpdateFound"}, whose id is 0x8002, since
// WM_APP is 0x8000.
#define BRIVORA_MAIN_MESSAGE_ROW(name, offset) {k##name##Message, #name},
// The kernel's two messages stand here among the window's own. Their entries subtract WM_APP and
// the constant adds it again, so they end up with exactly the numbers the kernel's header gives
// them.
inline constexpr TNamedId kMessages[] = {BRIVORA_MAIN_MESSAGES(BRIVORA_MAIN_MESSAGE_ROW)};
#undef BRIVORA_MAIN_MESSAGE_ROW

// No number twice in either list.
template <size_t N> constexpr bool AllDistinct(const TNamedId (&ids)[N])
{
    // Compares each row with the rows after it, so every pair is looked at once. For ids 3, 4, 3
    // the first row meets the third at i = 0, j = 2 and the answer is false. The cost grows with
    // the square of the table, but the asserts below pay it while compiling, not at run time.
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (ids[i].id == ids[j].id)
                return false;
    // Also the answer for a table of one row, where the inner loop has nothing to compare.
    return true;
}
// Setting a timer with an id already in use on the same window replaces the running one, and
// killing it would stop it for both users. The check covers this list only; a timer set with a
// bare number elsewhere is not seen, so new ids belong in the list.
static_assert(AllDistinct(kTimers), "a timer id is listed twice");
// Two messages with one number would reach the same handler, and an lParam that carries a pointer
// would then be cast to the wrong type. The kernel's two are covered as well: if one of them were
// moved onto offset 6, it would meet CallEvent and the build would stop. Timers and messages are
// checked apart because they do not compete: 10 is both the timer BalloonAgain and the offset of
// MsnImport, and one arrives as an id in WM_TIMER, the other as a message number.
static_assert(AllDistinct(kMessages), "a message number is listed twice");

} // namespace main_ids
