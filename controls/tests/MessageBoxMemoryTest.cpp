// The remembering message box on real windows, driven from a second thread
// while the box runs modally on the test's thread: the remembered answer in
// the profile, Escape, the countdown on a clock of the test's own, the help
// seam, custom and report buttons, the disabled period; one capture.
#include "controls/MessageBoxMemory.h"
#include "controls/tests/FakeUiTimers.h"
#include "foundation/ProductInfo.h"
#include "framework/WinApp.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// The profile section the box keeps its answers in, one entry for each box name.
constexpr char kSection[] = "MessageBoxMemory";

// Answers only for the product name, which the expected captions below begin with; other values
// come back empty. The name is wrapped in a std::string to compare its characters and not its
// address.
CString TestVersionValue(const char* name)
{
    return std::string(name) == "ProductName" ? CString("Brivora") : CString();
}

// Waits (from the driving thread) for the visible box with this caption.
HWND WaitForBox(const char* caption, unsigned timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // visible from its creation on: ready once its initialisation has run
        // (every control exists then) and its loop answers
        const HWND box = ::FindWindowA("#32770", caption);
        // #32770 is the window class of Windows dialogs. The box runs on another thread, so it can
        // be found before it is fully set up; user data other than 0 is taken as the sign that its
        // initialisation is over.
        if (box != nullptr && ::IsWindowVisible(box) && ::GetWindowLongPtrA(box, GWLP_USERDATA) != 0) {
            // WM_NULL does nothing, but the call returns only once the box's thread has handled
            // it, or after 2 seconds.
            DWORD_PTR answer = 0;
            ::SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &answer);
            return box;
        }
        ::Sleep(10);
    }
    // No box within the time. Callers check for null, and one test counts on it.
    return nullptr;
}

// The buffer starts out zeroed, so an id without a control gives an empty string.
std::string ItemText(HWND box, int id)
{
    char text[200] = {};
    ::GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

// Sends the box the command of a button press without going through the button, so it also works
// for an id that has no control, such as IDCANCEL in a box with custom buttons. The call waits
// until the box's thread has handled it.
void Press(HWND box, int id)
{
    ::SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, id)));
}

// Runs the driver on its own thread while the box runs here; the box's result.
class CDriver
{
public:
    // The thread starts right here, before the box exists, which is why the drivers begin with
    // WaitForBox.
    explicit CDriver(std::function<void()> drive)
        : m_thread([this, drive] {
              drive();
              m_done = true;
          })
    {
    }
    // Waits for the driver to finish. The tests put the object in a block of its own, so the
    // variables the driver writes are final when the block ends.
    ~CDriver()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Must stay before m_thread: members are initialised in the order of their declaration, and
    // the new thread writes this flag.
    std::atomic<bool> m_done{false};

private:
    std::thread m_thread;
};

class MessageBoxMemoryTest : public ::testing::Test
{
protected:
    // The provider stays in place for the whole suite, because the captions that WaitForBox looks
    // for contain the product name.
    static void SetUpTestSuite() { SetProductInfoProviders({&TestVersionValue, nullptr}); }
    static void TearDownTestSuite() { SetProductInfoProviders({}); }
    void SetUp() override
    {
        // A registry key of the tests' own keeps them out of the settings of the real program.
        app.SetRegistryKey("BrivoraTests");
        // A null entry name deletes the whole section, so an answer left by an earlier test or run
        // cannot suppress a box that a test waits for.
        app.WriteProfileString(kSection, nullptr, nullptr);
    }
    void TearDown() override { app.WriteProfileString(kSection, nullptr, nullptr); }
    // -1 stands for "nothing stored"; no button id or stored answer has this value.
    int Kept(const char* name) { return static_cast<int>(app.GetProfileInt(kSection, name, -1)); }

    CWinApp app{"ControlsTests"};
};

TEST_F(MessageBoxMemoryTest, AnAnswerWithTheTickIsRememberedAndSkipsTheNextBox)
{
    const UINT type = MB_YESNO | MB_ICONQUESTION | kMbDontAskAgain | kMbNoSound;
    std::string captionSeen, checkText, capture;
    int result = 0;
    {
        // The box below blocks this thread until it is answered, so clicks and checks have to come
        // from the driver.
        CDriver driver([&] {
            const HWND box = WaitForBox("Brivora - Question");
            ASSERT_NE(nullptr, box);
            checkText = ItemText(box, kIdCheckBox);
            EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(box, kIdCheckBox));
            EXPECT_NE(nullptr, ::GetDlgItem(box, kIdIconStatic));
            // The box may still be painting its controls when it is found.
            ::RedrawWindow(box, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            // the icon alone painted again and again looks as painted once
            for (int i = 0; i < 3; ++i)
                ::RedrawWindow(::GetDlgItem(box, kIdIconStatic), nullptr, nullptr,
                               RDW_INVALIDATE | RDW_UPDATENOW);
            // Taken before the tick is set: the reference shows the box as it first appears.
            capture = testing_gui::CaptureWindow(box, "message_box_memory");
            ::SendDlgItemMessageA(box, kIdCheckBox, BM_SETCHECK, BST_CHECKED, 0);
            ::SendMessageA(::GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
        });
        result = ShowMessageBoxMemory(nullptr, "ClearHistory",
                                      "Clear the whole history of calls and messages?", "Question", type);
    }
    // The result is the button's id with the flag added, and the same number goes into the
    // profile. That flag is what makes the next call skip the box.
    EXPECT_EQ(static_cast<int>(IDYES | kMbDontAskAgain), result);
    EXPECT_EQ("Don't ask me again", checkText);
    EXPECT_EQ(static_cast<int>(IDYES | kMbDontAskAgain), Kept("ClearHistory")) << "kept in the profile";

    // asked again: answered at once, no box
    const auto start = std::chrono::steady_clock::now();
    // The question's text differs this time: the answer is found by the name alone. No driver is
    // running, so it can only come from the profile.
    EXPECT_EQ(static_cast<int>(IDYES | kMbDontAskAgain),
              ShowMessageBoxMemory(nullptr, "ClearHistory", "Clear?", "Question", type));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(nullptr, ::FindWindowA("#32770", "Brivora - Question"));

    // The capture is compared only here, on the test's own thread, after the driver has ended.
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult compared =
        testing_gui::CompareWithReference(capture, "controls/tests/references/message_box_memory.png", 3.0);
    ASSERT_TRUE(compared.ran) << compared.message;
    EXPECT_EQ(0, compared.differentPixels) << compared.message;
}

TEST_F(MessageBoxMemoryTest, AnAnswerWithoutTheTickIsStoredButAsksAgain)
{
    const UINT type = MB_YESNO | kMbDontTellAgain | kMbNoSound;
    // The second round proves the point: an answer is already stored, but without the flag, so
    // WaitForBox must find a box again.
    for (int round = 0; round < 2; ++round) {
        int result = 0;
        std::string checkText;
        {
            CDriver driver([&] {
                const HWND box = WaitForBox("Brivora - Notice");
                ASSERT_NE(nullptr, box);
                checkText = ItemText(box, kIdCheckBox);
                ::SendMessageA(::GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
            });
            result = ShowMessageBoxMemory(nullptr, "Firewall", "The firewall blocks calls.", "Notice", type);
        }
        EXPECT_EQ(IDNO, result) << "round " << round;
        EXPECT_EQ("Don't tell me again", checkText);
        EXPECT_EQ(IDNO, Kept("Firewall")) << "stored without the remember bit";
    }
}

// An empty name is a name like any other: the start's firewall notice uses it.
TEST_F(MessageBoxMemoryTest, AnEmptyNameKeepsTheTickedAnswerToo)
{
    // No button set is named, which means MB_OK, a single button.
    const UINT type = MB_ICONERROR | kMbDontTellAgain | kMbNoSound;
    int result = 0;
    {
        CDriver driver([] {
            const HWND box = WaitForBox("Brivora - Firewall modification failed");
            ASSERT_NE(nullptr, box);
            ::SendDlgItemMessageA(box, kIdCheckBox, BM_SETCHECK, BST_CHECKED, 0);
            ::SendMessageA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        });
        result = ShowMessageBoxMemory(nullptr, "", "Please modify the settings manually",
                                      "Firewall modification failed", type);
    }
    EXPECT_EQ(static_cast<int>(IDOK | kMbDontTellAgain), result);
    EXPECT_EQ(static_cast<int>(IDOK | kMbDontTellAgain), Kept(""));

    // asked again: no box (one that came all the same is closed, not waited for)
    std::atomic<bool> shown{false};
    {
        CDriver driver([&shown] {
            // No box is expected, so the wait is cut to 1.5 seconds. The driver's destructor waits
            // for it to end, so the flag is final when it is checked, even though the call itself
            // returns early.
            if (const HWND box = WaitForBox("Brivora - Firewall modification failed", 1500)) {
                shown = true;
                ::SendMessageA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            }
        });
        result = ShowMessageBoxMemory(nullptr, "", "Please modify the settings manually",
                                      "Firewall modification failed", type);
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(static_cast<int>(IDOK | kMbDontTellAgain), result);
}

// The box comes up over the window it belongs to, or mid-screen while that
// window is hidden (a program in the tray), never in the screen's corner.
TEST_F(MessageBoxMemoryTest, TheBoxSitsOverItsOwnerOrMidScreenWhileTheOwnerIsHidden)
{
    HWND owner = ::CreateWindowExA(0, "STATIC", "Owner", WS_POPUP | WS_VISIBLE, 500, 300, 360, 420, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // The work area leaves out the taskbar, so its middle may differ from that of the whole
    // screen.
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The middle of the owner created above: 500 + 360 / 2 = 680 and 300 + 420 / 2 = 510.
    const POINT ownerMiddle{680, 510};
    const POINT screenMiddle{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "owner shown" : "owner hidden");
        ::ShowWindow(owner, shown ? SW_SHOWNA : SW_HIDE);
        RECT box{};
        {
            CDriver driver([&] {
                const HWND found = WaitForBox("Brivora - Exit");
                ASSERT_NE(nullptr, found);
                ::GetWindowRect(found, &box);
                Press(found, IDNO);
            });
            // A null name and no check box flag: this box has nothing to remember, and both passes
            // show it.
            ShowMessageBoxMemory(owner, nullptr, "Leave the program?", "Exit", MB_YESNO | kMbNoSound);
        }
        const POINT middle = shown ? ownerMiddle : screenMiddle;
        // One pixel of tolerance, since halving an odd width or height drops half a pixel.
        EXPECT_NEAR(middle.x, (box.left + box.right) / 2, 1);
        EXPECT_NEAR(middle.y, (box.top + box.bottom) / 2, 1);
    }
    ::DestroyWindow(owner);
}

TEST_F(MessageBoxMemoryTest, EscapeEndsOnlyBoxesThatHaveAnAnswerForIt)
{
    struct Case
    {
        UINT type;
        bool ends;
        int result;
    };
    // Yes/No has no cancel button and must ignore Escape; its IDNO comes from the driver's click.
    // The others end: with OK alone Escape counts as OK, and where there is a Cancel it counts as
    // Cancel.
    for (const Case c : {Case{MB_YESNO, false, IDNO}, Case{MB_OK, true, IDOK},
                         Case{MB_OKCANCEL, true, IDCANCEL}, Case{MB_YESNOCANCEL, true, IDCANCEL}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        bool endedByEscape = false;
        int result = 0;
        {
            CDriver driver([&] {
                const HWND box = WaitForBox("Brivora - Exit");
                ASSERT_NE(nullptr, box);
                // the real key, through the box's own message loop
                const HWND focus = ::GetDlgItem(box, c.type == MB_OK || c.type == MB_OKCANCEL ? IDOK : IDYES);
                ::PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                ::PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
                // The key was posted, not sent, so the box may take a moment to go. Half a second
                // without an end counts as Escape ignored.
                for (int i = 0; i < 50 && ::IsWindow(box); ++i)
                    ::Sleep(10);
                endedByEscape = !::IsWindow(box);
                // A box that is still open has to be answered, or the call on the test's thread
                // would never return.
                if (!endedByEscape)
                    ::SendMessageA(::GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
            });
            result = ShowMessageBoxMemory(nullptr, "Exit", "Leave the program?", "Exit",
                                          c.type | kMbDontAskAgain | kMbNoSound);
        }
        EXPECT_EQ(c.ends, endedByEscape);
        EXPECT_EQ(c.result, result);
        if (c.ends) {
            EXPECT_EQ(-1, Kept("Exit")) << "an Escape is never remembered";
        }
        // The Yes/No case stores its clicked answer under the same name; left there, it would fail
        // the check for -1 in the cases that follow.
        app.WriteProfileString(kSection, nullptr, nullptr);
    }
}

TEST_F(MessageBoxMemoryTest, TheCountdownPressesTheDefaultButtonAndAClickStopsIt)
{
    CFakeUiTimers clock;
    MessageBoxParams params;
    params.timeout = 5;
    std::vector<std::string> texts;
    int result = 0;
    {
        CDriver driver([&] {
            const HWND box = WaitForBox("Brivora - Update");
            ASSERT_NE(nullptr, box);
            // The countdown is timer 1 of the box, one tick a second.
            EXPECT_EQ(1000u, clock.Period(box, 1));
            // The first tick already writes "= 5" and does not yet lower the number, so five ticks
            // lead to "= 1" and the sixth, after the loop, presses the button.
            for (int tick = 0; tick < 5; ++tick) {
                clock.Advance(1000);
                texts.push_back(ItemText(box, IDNO));
            }
            EXPECT_EQ("&Yes", ItemText(box, IDYES)) << "only the default button counts";
            clock.Advance(1000);
        });
        result = ShowMessageBoxMemory(nullptr, "Update", "Install the new version now?", "Update",
                                      MB_YESNO | MB_DEFBUTTON2 | kMbNoSound, &params);
    }
    EXPECT_EQ((std::vector<std::string>{"&No = 5", "&No = 4", "&No = 3", "&No = 2", "&No = 1"}), texts);
    // The flag tells the caller that the time ran out and the user pressed nothing.
    EXPECT_EQ(static_cast<int>(IDNO | kMbTimedOut), result);

    // a click in the box stops the count and gives the button its text back;
    // a time-out above 999 s counts 10
    params.timeout = 5000;
    std::string first, afterClick;
    bool timerLeft = true;
    {
        CDriver driver([&] {
            const HWND box = WaitForBox("Brivora - Update");
            ASSERT_NE(nullptr, box);
            clock.Advance(1000);
            first = ItemText(box, IDYES);
            ::SendMessageA(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            afterClick = ItemText(box, IDYES);
            timerLeft = clock.IsSet(box, 1);
            // Twice as long as the whole count: a countdown that was still alive would have ended
            // the box by now.
            clock.Advance(20000);
            EXPECT_TRUE(::IsWindow(box)) << "nothing pressed after the click";
            Press(box, IDNO);
        });
        result = ShowMessageBoxMemory(nullptr, "Update", "Install the new version now?", "Update",
                                      MB_YESNO | kMbNoSound, &params);
    }
    EXPECT_EQ("&Yes = 10", first);
    EXPECT_EQ("&Yes", afterClick);
    EXPECT_FALSE(timerLeft);
    // The plain id without the timed-out flag, because the answer was a press.
    EXPECT_EQ(IDNO, result);
}

TEST_F(MessageBoxMemoryTest, ButtonsWaitOutTheDisabledPeriod)
{
    CFakeUiTimers clock;
    MessageBoxParams params;
    params.disabledPeriod = 3;
    bool disabledAtFirst = false, enabledAfter = false;
    int result = 0;
    {
        CDriver driver([&] {
            const HWND box = WaitForBox("Brivora - Warning");
            ASSERT_NE(nullptr, box);
            // Both buttons are checked, since the period holds for the whole set and not just for
            // the default button.
            disabledAtFirst = !::IsWindowEnabled(::GetDlgItem(box, IDOK)) &&
                              !::IsWindowEnabled(::GetDlgItem(box, IDCANCEL));
            // One millisecond before the 3 seconds are over the button must still be off; the next
            // one turns it on.
            clock.Advance(2999);
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(box, IDOK)));
            clock.Advance(1);
            enabledAfter = ::IsWindowEnabled(::GetDlgItem(box, IDOK)) != FALSE;
            ::SendMessageA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        });
        result = ShowMessageBoxMemory(nullptr, nullptr, "The sound recorder is running.", "Warning",
                                      MB_OKCANCEL | MB_ICONEXCLAMATION | kMbNoSound, &params);
    }
    EXPECT_TRUE(disabledAtFirst);
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(IDOK, result);
}

// The last call of the help function and the number of calls. It is global because the function
// installed is a plain pointer.
struct THelpCall
{
    std::string file;
    UINT command = 0;
    ULONG_PTR data = 0;
    int calls = 0;
} g_help;

// Installed in place of the real help call, so no help viewer opens during the test.
void RecordHelp(HWND, LPCSTR file, UINT command, ULONG_PTR data)
{
    g_help.file = file;
    g_help.command = command;
    g_help.data = data;
    ++g_help.calls;
}

struct TReport
{
    std::string message;
    void* data = nullptr;
    int calls = 0;
} g_report;

// Keeps the data pointer as it came, so the test can compare it with the address it handed in.
void RecordReport(LPCSTR message, void* data)
{
    g_report.message = message;
    g_report.data = data;
    ++g_report.calls;
}

TEST_F(MessageBoxMemoryTest, HelpReportAndCustomButtonsKeepTheBoxOrEndIt)
{
    SetMessageBoxHelpCaller(&RecordHelp);
    // Both records are global, so the counts are set back before the box is shown.
    g_help = {};
    g_report = {};
    int cookie = 0;
    MessageBoxParams params;
    params.helpContext = 42;
    // A line feed separates the captions; the buttons get consecutive ids from kIdCustom1 on, in
    // this order.
    strcpy(params.customButtons, "Call back\nSend text\nLater");
    strcpy(params.reportButton, "Report");
    params.reportCallback = &RecordReport;
    // Only the address matters: the callback must get back exactly this pointer.
    params.reportData = &cookie;
    std::vector<std::string> captions;
    bool stayed = false;
    int result = 0;
    {
        CDriver driver([&] {
            const HWND box = WaitForBox("Brivora - Missed call");
            ASSERT_NE(nullptr, box);
            // The unary plus makes plain integers of the ids, so that the elements of the list all
            // have one type.
            for (int id : {+kIdCustom1, kIdCustom1 + 1, kIdCustom1 + 2, +kIdHelpButton, +kIdReport})
                captions.push_back(ItemText(box, id));
            EXPECT_EQ(nullptr, ::GetDlgItem(box, kIdCustom1 + 3));
            EXPECT_EQ(nullptr, ::GetDlgItem(box, IDOK)) << "custom texts replace the set";
            // Help and report do their work and leave the box open, and IDCANCEL is ignored here;
            // only the custom button pressed last ends it.
            Press(box, kIdHelpButton);
            Press(box, kIdReport);
            Press(box, IDCANCEL); // no answer for Escape with custom buttons
            stayed = ::IsWindow(box) != FALSE;
            Press(box, kIdCustom1 + 1);
        });
        result = ShowMessageBoxMemory(nullptr, nullptr, "Missed call from Anna.", "Missed call",
                                      MB_OK | MB_HELP | kMbNoSound, &params);
    }
    // Taken out before the checks, because a failing ASSERT would leave the test with the recorder
    // still installed.
    SetMessageBoxHelpCaller(nullptr);
    EXPECT_EQ((std::vector<std::string>{"Call back", "Send text", "Later", "&Help", "Report"}), captions);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(kIdCustom1 + 1, result);
    ASSERT_EQ(1, g_help.calls);
    EXPECT_EQ(static_cast<UINT>(HELP_CONTEXT), g_help.command);
    EXPECT_EQ(42u, g_help.data);
    // Longer than the extension alone, so a file name stands in front of it. The last check makes
    // sure that .hlp replaced the program's .exe and was not added after it.
    EXPECT_GT(g_help.file.size(), 4u);
    EXPECT_EQ(".hlp", g_help.file.substr(g_help.file.size() - 4));
    EXPECT_EQ(std::string::npos, g_help.file.find(".exe")) << g_help.file;
    ASSERT_EQ(1, g_report.calls);
    EXPECT_EQ("Missed call from Anna.", g_report.message);
    EXPECT_EQ(&cookie, g_report.data);
}

TEST_F(MessageBoxMemoryTest, AMissingCaptionSaysErrorAndTheDefaultFollowsTheFlags)
{
    int defaultId = 0;
    int result = 0;
    {
        CDriver driver([&] {
            // The call passes an empty caption, and the box fills in "Error" after the product
            // name.
            const HWND box = WaitForBox("Brivora - Error");
            ASSERT_NE(nullptr, box);
            // The low word of the answer is the id of the default button; the high word only says
            // that there is one.
            defaultId = LOWORD(::SendMessageA(box, DM_GETDEFID, 0, 0));
            for (int id : {IDABORT, IDRETRY, IDIGNORE}) {
                // The low four bits of the style hold the button type. The dialog's default id and
                // the look of the buttons are set separately, so both are checked: exactly one
                // button may be drawn as the default.
                const LONG style = ::GetWindowLongA(::GetDlgItem(box, id), GWL_STYLE);
                EXPECT_EQ(id == IDIGNORE, (style & 0x0F) == BS_DEFPUSHBUTTON) << "button " << id;
            }
            // Retry is not the default, so a box that returned its default instead of the pressed
            // button would be noticed.
            Press(box, IDRETRY);
        });
        // MB_DEFBUTTON3 picks the third button of Abort, Retry, Ignore.
        result = ShowMessageBoxMemory(nullptr, nullptr, "The device failed.", "",
                                      MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | kMbNoSound);
    }
    EXPECT_EQ(IDRETRY, result);
    EXPECT_EQ(IDIGNORE, defaultId);
}

} // namespace
