/*
 * Checks what ApplyOptions does with the values before and after the dialog, mostly against fakes.
 * FakeOwner logs each action as a line of text and keeps the values handed over with each "store"
 * line, while FakeSystem records registrations instead of making them. The tests compare order,
 * neighbouring lines and stored values, so the logs are cleared between rounds within a test.
 * Three tests go further: one writes the real registry and reads it back with reg, one registers
 * real hot keys, and one operates the complete dialog.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/tests/OptionsDoubles.h"
#include "testing/gui/GuiHarness.h"

using namespace options_test;

namespace {

// Runs a command line of this Wine session and answers its exit code and output.
int RunCommand(const std::string& commandLine, std::string* output = nullptr)
{
    // The child must inherit the pipe's write end for its output. The read end is taken out of
    // inheritance just below, as it belongs to this process alone.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0))
        return -1;
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write;
    start.hStdError = write;
    PROCESS_INFORMATION process{};
    // CreateProcess takes a writable command line, so it gets a copy of its own.
    std::string line = commandLine;
    const BOOL made = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                       nullptr, nullptr, &start, &process);
    ::CloseHandle(write);
    std::string text;
    char buffer[512];
    DWORD got = 0;
    // Reading comes before waiting: a child that filled the pipe would block and never exit. The
    // loop ends once the child's write end closes, which works only because this process has
    // closed its own copy above.
    while (made && ::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    ::CloseHandle(read);
    if (!made)
        return -1;
    ::WaitForSingleObject(process.hProcess, 30000);
    // A process still running after the 30-second wait yields STILL_ACTIVE (259), which callers
    // see as a failure since they compare with 0.
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    if (output)
        *output = text;
    return int(code);
}

std::string ExePath()
{
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Finds the values handed over with a given part, or null if that part was not stored. The number
// of earlier "store" lines is the index into owner.stored: in "store general", "store privacy",
// "no history", "store notifications", the last has two before it and gives stored[2]. Log and
// stored must therefore be cleared together. The pointer lasts only until stored changes.
const TOptionsValues* StoredPart(const FakeOwner& owner, const char* part)
{
    for (size_t i = 0; i < owner.log.size(); ++i)
        if (owner.log[i] == std::string("store ") + part) {
            const long n = std::count_if(owner.log.begin(), owner.log.begin() + long(i),
                                         [](const std::string& l) { return l.rfind("store ", 0) == 0; });
            return &owner.stored.at(size_t(n));
        }
    return nullptr;
}

constexpr char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

class OptionsApplyTest : public ::testing::Test
{
protected:
    // Makes a neutral starting point: the edited record, the one at apply time and the owner's own
    // are equal and marked as taken, so no profile counts as changed. A test then alters just the
    // values it is about.
    void SetUp() override
    {
        m_owner.own.m_forwardActive[0] = true;
        m_before.otherAssociate = 0;
        m_before.editedRecord = m_owner.own;
        m_before.recordAtApply = m_owner.own;
        m_before.recordTaken = true;
    }
    void TearDown() override { CWnd::DeleteTempMaps(); }
    FakeOwner m_owner;
    FakeSystem m_system;
    TOptionsValues m_before;
};

TEST_F(OptionsApplyTest, AnUnchangedDialogAppliesEveryPartInPageOrderAndSendsNoProfile)
{
    // The same object serves as before and after, so this log is what happens on every OK without
    // a change: parts are stored, and hot keys and devices are set again, yet nothing reaches the
    // system places.
    ApplyOptions(m_before, m_before, m_owner, m_system);
    const std::vector<std::string> expected = {
        "store general",       "store privacy",       "no history",     "store notifications",
        "leave top-most",      "store sound devices", "store hotkeys",  "register hot keys",
        "store connection",    "connection kind 0",   "store advanced", "most used 1 10",
        "store call settings", "api devices |",       "devices |",      "caption",
        "save user settings",  "save settings"};
    EXPECT_EQ(expected, m_owner.log);
    EXPECT_TRUE(m_system.calls.empty());
}

TEST_F(OptionsApplyTest, APortChangeLogsOffAndOnAgainRightAfterTheConnectionKind)
{
    // A new log-on is expected only if the port in effect changes. From 0/3830 to 0/4000 the
    // setting is off both times, so the number is stored and nothing else happens. From 1/4000 to
    // 0/4000 the number stays, but the own port is given up, which is passed on as -1.
    struct Row
    {
        int usedBefore, portBefore, useNow, portNow;
        const char* udpPort; // null: no log-on again
        int storedUse, storedPort;
    } rows[] = {
        {0, 3830, 0, 3830, nullptr, 0, 3830},         {0, 3830, 0, 4000, nullptr, 0, 3830},
        {0, 3830, 1, 3830, "udp port 3830", 1, 3830}, {1, 4000, 0, 4000, "udp port -1", 0, 4000},
        {1, 4000, 1, 5060, "udp port 5060", 1, 5060}, {1, 4000, 1, 4000, nullptr, 1, 4000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.usedBefore << "/" << row.portBefore << " -> " << row.useNow
                                        << "/" << row.portNow);
        m_owner.log.clear();
        m_owner.stored.clear();
        TOptionsValues before = m_before, after = m_before;
        before.usePortSetting = row.usedBefore;
        before.useOwnerPort = row.portBefore;
        after.usePortSetting = row.useNow;
        after.useOwnerPort = row.portNow;
        // Gives the "connection kind 1" line that the search below uses as its landmark.
        after.speed = 1;
        ApplyOptions(before, after, m_owner, m_system);
        auto kind = std::find(m_owner.log.begin(), m_owner.log.end(), "connection kind 1");
        ASSERT_NE(m_owner.log.end(), kind);
        const long logoffs = std::count_if(m_owner.log.begin(), m_owner.log.end(),
                                           [](const std::string& l) { return l.rfind("log off", 0) == 0; });
        if (row.udpPort) {
            // Makes sure the three lines after the landmark exist before they are indexed.
            ASSERT_LE(kind + 4, m_owner.log.end());
            EXPECT_EQ(row.udpPort, kind[1]);
            EXPECT_EQ("log off 2 Port settings changed in the options screen", kind[2]);
            EXPECT_EQ("log on", kind[3]);
            EXPECT_EQ(1, logoffs);
        } else {
            EXPECT_EQ(0, logoffs);
        }
        const TOptionsValues* connection = StoredPart(m_owner, "connection");
        ASSERT_NE(nullptr, connection);
        EXPECT_EQ(row.storedUse, connection->usePortSetting);
        EXPECT_EQ(row.storedPort, connection->useOwnerPort);
    }
}

TEST_F(OptionsApplyTest, TheCalltoSettingFollowsTheRegistrationAndOnlyChangedFlagsAct)
{
    // The wish is compared with the actual registration, not with the value before: the fourth row
    // wishes 0, the value before is 0 too, and yet "unregister" is expected because the system is
    // registered. What is stored is the state reached, so a failed "register" stores 0 and a
    // failed "unregister" stores 1.
    struct Row
    {
        int wished;
        bool registered, succeed;
        std::vector<std::string> calls;
        int stored;
    } rows[] = {
        {1, false, true, {"register"}, 1},  {1, false, false, {"register"}, 0},  {1, true, true, {}, 1},
        {0, true, true, {"unregister"}, 0}, {0, true, false, {"unregister"}, 1}, {0, false, true, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.wished << row.registered << row.succeed);
        m_owner.log.clear();
        m_owner.stored.clear();
        m_system.calls.clear();
        m_system.registered = row.registered;
        m_system.succeed = row.succeed;
        TOptionsValues after = m_before;
        after.otherAssociate = row.wished;
        ApplyOptions(m_before, after, m_owner, m_system);
        EXPECT_EQ(row.calls, m_system.calls);
        ASSERT_NE(nullptr, StoredPart(m_owner, "advanced"));
        EXPECT_EQ(row.stored, StoredPart(m_owner, "advanced")->otherAssociate);
    }
    m_system.calls.clear();
    // Only the log is emptied, so StoredPart would pick wrong values from here on; this half reads
    // the log alone.
    m_owner.log.clear();
    TOptionsValues after = m_before;
    after.startupOnWindows = 0;
    after.autoPhonebook = 0;
    after.showMostUsedList = 0;
    after.maxMostUsedItems = 4;
    ApplyOptions(m_before, after, m_owner, m_system);
    // The last row left the association unregistered and none is wished, so the autostart change
    // is the sole system call.
    EXPECT_EQ(std::vector<std::string>{"autostart off"}, m_system.calls);
    const auto advanced = std::find(m_owner.log.begin(), m_owner.log.end(), "store advanced");
    ASSERT_LE(advanced + 3, m_owner.log.end());
    EXPECT_EQ("phonebook off", advanced[1]);
    EXPECT_EQ("most used 0 4", advanced[2]);
}

TEST_F(OptionsApplyTest, TheSpeakerphonePairAndAnEditedRecordGoOut)
{
    // With the speakerphone on, its own pair must go out; "Mic" and "Speakers" are set only to
    // show that they are not chosen.
    m_owner.speakerphone = true;
    TOptionsValues after = m_before;
    after.input = "Mic";
    after.output = "Speakers";
    after.inputSpeakerphone = "Headset Mic";
    after.outputSpeakerphone = "Headset";
    // Staying on top is wished, so the "leave top-most" line of the unchanged case must be
    // missing.
    after.onTopWhenConnected = 1;
    after.keepChatHistory = 1;
    after.editedRecord.m_forwardNumbers[0] = "+3120555";
    after.editedRecord.m_forwardActive[0] = false; // the page's hidden box: sent on anyway
    ApplyOptions(m_before, after, m_owner, m_system);
    EXPECT_EQ(m_owner.log.end(), std::find(m_owner.log.begin(), m_owner.log.end(), "leave top-most"));
    EXPECT_NE(m_owner.log.end(), std::find(m_owner.log.begin(), m_owner.log.end(), "keep history"));
    EXPECT_NE(m_owner.log.end(),
              std::find(m_owner.log.begin(), m_owner.log.end(), "api devices Headset Mic|Headset sp"));
    const auto devices = std::find(m_owner.log.begin(), m_owner.log.end(), "devices Headset Mic|Headset");
    ASSERT_NE(m_owner.log.end(), devices);
    EXPECT_EQ("caption", devices[1]);
    EXPECT_EQ("update profile", devices[2]);
    ASSERT_EQ(1u, m_owner.sent.size());
    EXPECT_EQ("+3120555", std::string(m_owner.sent[0].m_forwardNumbers[0]));
    // The edited record had this flag off, yet the record sent has it on, as in the owner's own
    // record.
    EXPECT_TRUE(m_owner.sent[0].m_forwardActive[0]);
}

TEST_F(OptionsApplyTest, ValuesThatNeverPassedTheCallSettingsPageSendNoProfile)
{
    // The owner's record now differs from the empty one in the values. Comparing the two alone
    // would find a change and send a blank profile, so values no page has taken must be left out.
    m_owner.own.m_firstName = "Alice";
    TOptionsValues untouched; // no page applied: an empty record in it
    ApplyOptions(untouched, untouched, m_owner, m_system);
    EXPECT_TRUE(m_owner.sent.empty());
}

TEST_F(OptionsApplyTest, CalltoAndAutostartAreWrittenToTheRegistryAsReadBack)
{
    IOptionsSystem& system = SystemOptionsPlaces();
    // Removes what an earlier run may have left. The exit codes are ignored, since reg reports an
    // error when there is nothing to delete.
    RunCommand("reg delete HKCR\\callto /f");
    RunCommand(std::string("reg delete ") + kRunKey + " /v BrivoraOptionsTests /f");

    TOptionsValues before = m_before, after = m_before;
    before.startupOnWindows = 0;
    after.startupOnWindows = 1;
    after.otherAssociate = 1;
    ApplyOptions(before, after, m_owner, system);
    std::string text;
    // Reg answers 0 for a key or value it finds and another code otherwise, so the exit code alone
    // tells whether the entry exists.
    EXPECT_EQ(0, RunCommand("reg query HKCR\\callto\\Shell\\open\\command", &text));
    EXPECT_NE(std::string::npos, text.find(ExePath())) << text;
    EXPECT_NE(std::string::npos, text.find("-callto:")) << text;
    EXPECT_EQ(0, RunCommand(std::string("reg query ") + kRunKey + " /v BrivoraOptionsTests", &text));
    EXPECT_NE(std::string::npos, text.find(ExePath())) << text;
    EXPECT_EQ(1, StoredPart(m_owner, "advanced")->otherAssociate);

    // an unchanged start-up box touches nothing, even a value removed meanwhile
    RunCommand(std::string("reg delete ") + kRunKey + " /v BrivoraOptionsTests /f");
    m_owner.log.clear();
    m_owner.stored.clear();
    // Both sides are now 1, so no write is due, although the value has just been deleted behind
    // the program's back.
    before.startupOnWindows = 1;
    after.otherAssociate = 0;
    ApplyOptions(before, after, m_owner, system);
    EXPECT_NE(0, RunCommand(std::string("reg query ") + kRunKey + " /v BrivoraOptionsTests"));
    EXPECT_NE(0, RunCommand("reg query HKCR\\callto\\Shell\\open\\command")) << "the association went back";
    EXPECT_EQ(0, StoredPart(m_owner, "advanced")->otherAssociate);

    // From 0 to 1 writes the value again, and the reverse change below removes it, which also
    // leaves the registry without the test's entry.
    before.startupOnWindows = 0;
    ApplyOptions(before, after, m_owner, system);
    EXPECT_EQ(0, RunCommand(std::string("reg query ") + kRunKey + " /v BrivoraOptionsTests"));
    before.startupOnWindows = 1;
    after.startupOnWindows = 0;
    ApplyOptions(before, after, m_owner, system);
    EXPECT_NE(0, RunCommand(std::string("reg query ") + kRunKey + " /v BrivoraOptionsTests"));
}

TEST_F(OptionsApplyTest, DefaultHotKeysRegisterOnlyTheClipboardDialKeyAndItFires)
{
    // Two windows that are never shown: the first owns the hot keys under test, the second probes
    // them. RegisterHotKey refuses a combination that is already held, so a refusal to the second
    // window proves that the first has it.
    HWND window = ::CreateWindowExA(0, "STATIC", "hot keys", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    HWND other =
        ::CreateWindowExA(0, "STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const TOptionsValues defaults;
    RegisterOptionHotKeys(window, true, defaults.hotKeys);
    EXPECT_FALSE(::RegisterHotKey(other, 50, 0, VK_F12)) << "F12 is held";
    EXPECT_TRUE(::RegisterHotKey(other, 51, MOD_CONTROL | MOD_SHIFT, 'D')) << "dial is off by default";
    ::UnregisterHotKey(other, 51);

    int fired = -1;
    testing_gui::PressKey(VK_F12);
    testing_gui::PumpUntil(
        [&] {
            MSG msg;
            // Takes only hot key messages for this window. Their wParam is the id given at
            // registration, here 0 for the first entry; -1 means none has come yet.
            if (::PeekMessageA(&msg, window, WM_HOTKEY, WM_HOTKEY, PM_REMOVE))
                fired = int(msg.wParam);
            return fired != -1;
        },
        3000);
    EXPECT_EQ(0, fired);

    RegisterOptionHotKeys(window, false, defaults.hotKeys);
    EXPECT_TRUE(::RegisterHotKey(other, 52, 0, VK_F12)) << "the switch off frees every key";
    ::UnregisterHotKey(other, 52);
    // The first entry has no key and the second is switched on: the missing key must not stop the
    // second from being registered.
    TOptionsValues noKey;
    noKey.hotKeys[0].virtualKey = 0;
    noKey.hotKeys[1].enabled = 1;
    RegisterOptionHotKeys(window, true, noKey.hotKeys);
    EXPECT_FALSE(::RegisterHotKey(other, 53, MOD_CONTROL | MOD_SHIFT, 'D'));
    // Frees the combinations while their window still exists.
    RegisterOptionHotKeys(window, false, noKey.hotKeys);
    ::DestroyWindow(other);
    ::DestroyWindow(window);
}

TEST_F(OptionsApplyTest, TheDialogAppliesOnlyAfterOkAndOpensWithTheRealCalltoState)
{
    FakeHost host;
    // The stored wish and the real state are made to disagree, so the checkbox shows which of them
    // the dialog opens with.
    m_system.registered = false;
    TOptionsValues values = m_before;
    values.otherAssociate = 1; // stored on, but another program holds "callto"
    values.awayMinutes = 5;
    bool boxUnchecked = false;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            HWND general = ::FindWindowExA(h, nullptr, "#32770", nullptr);
            ::SetDlgItemTextA(general, IDC_GENERAL_AWAY, "9");
            testing_gui::ClickCentre(::GetDlgItem(h, IDCANCEL));
        });
        // The field was edited to 9 before Cancel, so both the empty log and the old value 5 below
        // show that the edit was dropped.
        EXPECT_EQ(IDCANCEL, RunOptionsDialog(nullptr, host, m_owner, m_system, values));
    }
    EXPECT_TRUE(m_owner.log.empty()) << "Cancel applies nothing";
    EXPECT_EQ(5, values.awayMinutes);
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            // the advanced page is a child dialog of the sheet: find its box
            HWND page = ::FindWindowExA(h, nullptr, "#32770", nullptr);
            HWND box = nullptr;
            // Walks the sheet's child dialogs one after another until one of them holds the
            // control; the search gives null after the last.
            while (page && !(box = ::GetDlgItem(page, IDC_ADVANCED_ASSOCIATE)))
                page = ::FindWindowExA(h, page, "#32770", nullptr);
            ASSERT_NE(nullptr, box);
            // The state is noted before the box is ticked and checked only after the dialog has
            // closed.
            boxUnchecked = ::SendMessageA(box, BM_GETCHECK, 0, 0) == BST_UNCHECKED;
            ::SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
            HWND general = ::FindWindowExA(h, nullptr, "#32770", nullptr);
            ::SetDlgItemTextA(general, IDC_GENERAL_AWAY, "9");
            HWND calls = ::FindWindowExA(h, nullptr, "#32770", nullptr);
            while (calls && !::GetDlgItem(calls, IDC_CALLS_AREA_CODE))
                calls = ::FindWindowExA(h, calls, "#32770", nullptr);
            ASSERT_NE(nullptr, calls);
            ::SetDlgItemTextA(calls, IDC_CALLS_AREA_CODE, "020");
            testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
        });
        EXPECT_EQ(IDOK, RunOptionsDialog(nullptr, host, m_owner, m_system, values));
    }
    EXPECT_TRUE(boxUnchecked);
    // The ticked box asks for an association the system does not have, so exactly one registration
    // follows.
    EXPECT_EQ(std::vector<std::string>{"register"}, m_system.calls);
    EXPECT_EQ(9, values.awayMinutes);
    ASSERT_FALSE(m_owner.log.empty());
    EXPECT_EQ("store general", m_owner.log[0]);
    // "store general" is the first line of the log, so its values are the first ones stored.
    EXPECT_EQ(9, m_owner.stored[0].awayMinutes);
    // the pages are gone once the dialog closed; what the call settings page took still counts
    ASSERT_EQ(1u, m_owner.sent.size());
    EXPECT_EQ("020", std::string(m_owner.sent[0].m_areaCode));
}
