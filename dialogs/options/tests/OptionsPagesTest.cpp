/*
 * Drives the options sheet with clicks, typed text and window messages, then checks the controls,
 * the value members of the pages and what the host double recorded. Most tests follow one path:
 * set page members or host fields, open the sheet on a page, act, and read the result back. Values
 * must be in place before the sheet is opened, because the controls are filled from them; OK or
 * the apply message carries control contents back into the members. The fixtures share the opening
 * and confirming helpers and hold a host of their own, which GoogleTest builds anew for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/AudioDeviceList.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/tests/OptionsDoubles.h"
#include "testing/gui/GuiHarness.h"

using namespace options_test;

namespace {

bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

std::string ItemText(HWND dialog, int id)
{
    return testing_gui::WindowText(::GetDlgItem(dialog, id));
}

// Joins the entries in list order with bars, so one comparison checks contents, order and the
// absence of extra entries. A box with the entries A and B gives "A|B", an empty one gives "".
std::string ComboItems(HWND dialog, int id)
{
    HWND combo = ::GetDlgItem(dialog, id);
    std::string all;
    const int count = int(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXT is not told the size of the buffer, so entries must fit into 256 bytes with
        // their terminator.
        char text[256] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        all += std::string(all.empty() ? "" : "|") + text;
    }
    return all;
}

class SheetFixture : public ::testing::Test
{
protected:
    // Drops MFC's temporary CWnd wrappers, which would otherwise wait for idle processing, so that
    // none is left for the next test's windows.
    void TearDown() override { CWnd::DeleteTempMaps(); }
    // Returns void because the ASSERT macros need it. A failed Create leaves only this helper, and
    // the calling test goes on after it.
    void Open(COptionsSheetV2& sheet, int page)
    {
        // Has to be set before Create, which brings the sheet up on this page.
        sheet.m_pageToOpen = page;
        ASSERT_TRUE(sheet.Create(IDD_OPTIONS));
        sheet.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        sheet.ShowWindow(SW_SHOW);
    }
    // The sheet's OK as the user gives it: every page reads and applies.
    void Confirm(COptionsSheetV2& sheet) { sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
    // Belongs to the fixture and so outlives the sheets, which are locals of the test bodies and
    // refer to it.
    FakeHost m_host;
};

} // namespace

// --- general, privacy, notifications

class GeneralPagesTest : public SheetFixture
{
};

// Follows the minutes both ways: the member 7 appears as "7" on opening, and the apply message
// brings "0" and an empty field back as 0. No smallest value is enforced on the way.
TEST_F(GeneralPagesTest, TheProfileLinkRunsTheProfileCommandAndTheMinutesComeBackAsTyped)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    sheet.m_general.m_awayMinutes = 7;
    Open(sheet, COptionsSheetV2::kGeneral);
    HWND page = sheet.m_general.m_hWnd;
    EXPECT_EQ("7", ItemText(page, IDC_GENERAL_AWAY));
    EXPECT_EQ("Edit my Brivora profile", ItemText(page, IDC_GENERAL_PROFILE_LINK));
    EXPECT_TRUE(Enabled(page, IDC_GENERAL_PROFILE_LINK));
    testing_gui::ClickCentre(::GetDlgItem(page, IDC_GENERAL_PROFILE_LINK));
    // The click is worked off by the message loop, so the test pumps until the command arrives.
    // The exact count afterwards also catches a command that ran twice.
    testing_gui::PumpUntil([&] { return m_host.profileCommands > 0; }, 3000);
    EXPECT_EQ(1, m_host.profileCommands);
    ::SetDlgItemTextA(page, IDC_GENERAL_AWAY, "0");
    ::SetDlgItemTextA(page, IDC_GENERAL_NOT_AVAILABLE, "");
    // Sent straight to the one page instead of through OK. SendMessage returns after the page has
    // handled it, so the members can be checked on the next line.
    sheet.m_general.SendMessage(COptionsPage::kApply, 0, 0);
    EXPECT_EQ(0, sheet.m_general.m_awayMinutes) << "no range: stored as typed";
    EXPECT_EQ(0, sheet.m_general.m_notAvailableMinutes);
    sheet.DestroyWindow();
}

// Works on real files in a temporary folder. The first sheet sees only a directory whose name
// looks like a history file, the second sees two history files and one unrelated file. Refusing
// the question must leave the files alone; agreeing must delete both history files and nothing
// else, and then disable the button.
TEST_F(GeneralPagesTest, ClearHistoryDeletesOnlyTheChatHistoryFilesOnceConfirmed)
{
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / "options_history";
    // Clears what an interrupted earlier run may have left, since an old history file would enable
    // the button too early.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "ChatHistory_folder.xml");
    // The stream is a temporary that closes at the end of the statement, so no open handle of the
    // test stands in the way of the later deletion.
    auto touch = [&](const char* name) { std::ofstream(folder / name) << "x"; };
    m_host.dataFolder = folder.string();

    {
        COptionsSheetV2 sheet(nullptr, m_host);
        Open(sheet, COptionsSheetV2::kPrivacy);
        EXPECT_FALSE(Enabled(sheet.m_privacy.m_hWnd, IDC_PRIVACY_CLEAR_HISTORY))
            << "only a folder of that name";
        // This sheet is closed before the files are made; a second one is opened afterwards to
        // look at the folder again.
        sheet.DestroyWindow();
    }
    touch("ChatHistory_bob.xml");
    touch("ChatHistory_carol.xml");
    touch("Contacts.xml");
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet, COptionsSheetV2::kPrivacy);
    HWND page = sheet.m_privacy.m_hWnd;
    ASSERT_TRUE(Enabled(page, IDC_PRIVACY_CLEAR_HISTORY));

    // The host answers a box the moment it is shown, so the answer has to be chosen before the
    // click.
    m_host.answer = IDCANCEL;
    testing_gui::ClickCentre(::GetDlgItem(page, IDC_PRIVACY_CLEAR_HISTORY));
    testing_gui::PumpUntil([&] { return !m_host.boxes.empty(); }, 3000);
    ASSERT_EQ(1u, m_host.boxes.size());
    EXPECT_EQ("Are you sure you want to delete the chat history of all past conversations?",
              m_host.boxes[0].text);
    EXPECT_EQ(UINT(MB_OKCANCEL), m_host.boxes[0].type);
    EXPECT_TRUE(std::filesystem::exists(folder / "ChatHistory_bob.xml"));
    EXPECT_TRUE(Enabled(page, IDC_PRIVACY_CLEAR_HISTORY));

    m_host.answer = IDOK;
    testing_gui::ClickCentre(::GetDlgItem(page, IDC_PRIVACY_CLEAR_HISTORY));
    // The box from the refused attempt is still in the list, so the second question is the one
    // that brings the size above 1.
    testing_gui::PumpUntil([&] { return m_host.boxes.size() > 1; }, 3000);
    EXPECT_FALSE(std::filesystem::exists(folder / "ChatHistory_bob.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ChatHistory_carol.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Contacts.xml"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "ChatHistory_folder.xml"));
    EXPECT_FALSE(Enabled(page, IDC_PRIVACY_CLEAR_HISTORY));
    sheet.DestroyWindow();
    std::filesystem::remove_all(folder);
}

// --- connection

class ConnectionPageTest : public SheetFixture
{
};

// StatusText needs only a host, so the rows run without opening a sheet. Transport 0 reads as UDP,
// 1 as TCP and 7 as UNKNOWN. An empty public address leaves its sentence out. Of the NAT types
// tried, 1 and 9 add a closing paragraph after a blank line, while 2, 3 and 5 add nothing.
TEST_F(ConnectionPageTest, TheStatusDescribesTheConnectionAsATable)
{
    struct Row
    {
        const char* title;
        bool loggedOn;
        int transport;
        bool proxy;
        const char* publicAddress;
        int nat;
        std::string text;
    } rows[] = {
        {"logged off", false, 0, false, "", 0, "You are currently not connected to the Brivora service."},
        {"udp, open", true, 0, false, "198.51.100.7", 1,
         "You are directly connected to the Brivora service using UDP.\r\nYour public IP address is "
         "198.51.100.7.\r\n\r\nYour computer is connected directly to the Internet."},
        {"udp, symmetric", true, 0, false, "", 9,
         "You are directly connected to the Brivora service using UDP.\r\n\r\nYou are connected to the "
         "Internet "
         "through a symmetric NAT (type 9)."},
        {"udp, type 5", true, 0, false, "", 5,
         "You are directly connected to the Brivora service using UDP."},
        {"tcp proxy", true, 1, true, "203.0.113.2", 2,
         "You are connected to the Brivora service via proxy 192.0.2.1 using TCP.\r\nYour public IP address "
         "is "
         "203.0.113.2."},
        {"unknown", true, 7, false, "", 3,
         "You are directly connected to the Brivora service using UNKNOWN."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m_host.loggedOn = row.loggedOn;
        // The proxy address is filled in for every row, but the text may name it only where the
        // proxy flag is set.
        m_host.server = {row.transport, row.publicAddress, row.proxy, "192.0.2.1", row.nat};
        EXPECT_EQ(row.text, std::string(COptionsPageConnection::StatusText(m_host)));
    }
}

// Checks both ends of the range and the first value beyond it. The field starts disabled because
// m_usePort is 0, so the box has to be clicked before anything can be typed.
TEST_F(ConnectionPageTest, APortAbove65535IsRefusedAndTheOpeningPortComesBack)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    sheet.m_connection.m_usePort = 0;
    sheet.m_connection.m_port = 5060;
    Open(sheet, COptionsSheetV2::kConnection);
    HWND page = sheet.m_connection.m_hWnd;
    EXPECT_FALSE(Enabled(page, IDC_CONNECTION_PORT));
    testing_gui::ClickCentre(::GetDlgItem(page, IDC_CONNECTION_USE_PORT));
    testing_gui::PumpUntil([&] { return Enabled(page, IDC_CONNECTION_PORT); }, 3000);
    ASSERT_TRUE(Enabled(page, IDC_CONNECTION_PORT));
    for (const char* accepted : {"65535", "0"}) {
        ::SetDlgItemTextA(page, IDC_CONNECTION_PORT, accepted);
        // Setting the text notifies the page within the call, so a refusal would already be
        // recorded here without pumping.
        EXPECT_TRUE(m_host.boxes.empty()) << accepted;
    }
    ::SetDlgItemTextA(page, IDC_CONNECTION_PORT, "");
    ::SetFocus(::GetDlgItem(page, IDC_CONNECTION_PORT));
    // Typed key by key into the emptied field: 6, 65, 655 and 6553 are in range, and only the last
    // digit makes 65536. The single box expected below shows that neither the empty field nor
    // these shorter values are refused.
    testing_gui::TypeText("65536");
    testing_gui::PumpUntil([&] { return !m_host.boxes.empty(); }, 3000);
    ASSERT_EQ(1u, m_host.boxes.size());
    EXPECT_EQ("Use port value between 0 and 65535", m_host.boxes[0].text);
    EXPECT_EQ("Invalid port value", m_host.boxes[0].caption);
    EXPECT_EQ(UINT(MB_ICONINFORMATION), m_host.boxes[0].type);
    EXPECT_EQ("5060", ItemText(page, IDC_CONNECTION_PORT)) << "the opening port, not the last valid one";
    sheet.DestroyWindow();
}

// Three sheets in a row use the same host. A listener left behind by one would show in the empty
// check at the end of its run and in the count of the next.
TEST_F(ConnectionPageTest, TheStatusFollowsTheKernelAndClosedPagesLeaveNoListener)
{
    for (int run = 0; run < 3; ++run) {
        // The previous run ended logged on, so the state is put back before the new sheet reads
        // it.
        m_host.loggedOn = false;
        COptionsSheetV2 sheet(nullptr, m_host);
        Open(sheet, COptionsSheetV2::kConnection);
        HWND page = sheet.m_connection.m_hWnd;
        ASSERT_EQ(2u, m_host.listeners.size()) << "connection and call settings";
        EXPECT_EQ(UINT(WM_APP + 1), m_host.listeners[0].second);
        EXPECT_EQ("You are currently not connected to the Brivora service.",
                  ItemText(page, IDC_CONNECTION_STATUS));
        m_host.loggedOn = true;
        // The new address must be in the host before the notification, because the page asks the
        // host when it is told of a change.
        m_host.server = {1, "", false, "", 0};
        // For windows of the calling thread SendNotifyMessage runs the window procedure before it
        // returns, so the status can be read right after the loop. The handlers must not add or
        // remove listeners meanwhile, as that would invalidate the iteration.
        for (const auto& [window, message] : m_host.listeners)
            ::SendNotifyMessageA(window, message, 3, 0);
        EXPECT_EQ("You are directly connected to the Brivora service using TCP.",
                  ItemText(page, IDC_CONNECTION_STATUS));
        sheet.DestroyWindow();
        EXPECT_TRUE(m_host.listeners.empty());
    }
}

// The proxy members are set before opening, yet their controls stay hidden and empty.
TEST_F(ConnectionPageTest, TheProxyValuesPassThroughWithoutEnteringAControl)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    COptionsPageConnection& page = sheet.m_connection;
    page.m_proxyAuthentication = 1;
    page.m_proxyUsername = "proxyuser";
    page.m_proxyPassword = "s3cret";
    Open(sheet, COptionsSheetV2::kConnection);
    for (int id : {IDC_CONNECTION_PROXY_AUTH, IDC_CONNECTION_PROXY_USER, IDC_CONNECTION_PROXY_PASSWORD,
                   IDC_CONNECTION_PROXY_USER_LABEL, IDC_CONNECTION_PROXY_PASSWORD_LABEL})
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(page.m_hWnd, id))) << id;
    EXPECT_EQ("", ItemText(page.m_hWnd, IDC_CONNECTION_PROXY_PASSWORD));
    EXPECT_EQ("", ItemText(page.m_hWnd, IDC_CONNECTION_PROXY_USER));
    // OK makes the pages read their controls. If these members were exchanged with the empty
    // controls, their values would be lost here.
    Confirm(sheet);
    EXPECT_EQ(1, page.m_proxyAuthentication);
    EXPECT_EQ("proxyuser", std::string(page.m_proxyUsername));
    EXPECT_EQ("s3cret", std::string(page.m_proxyPassword));
}

// --- sound devices

namespace {

// Serves the device names from two lists. The inputs are not in alphabetical order, so a sorted
// combo box shows a different sequence from the enumeration.
class FakeDevices : public IAudioDeviceEnumerator
{
public:
    int Count(int kind) override { return int(kind == 1 ? inputs.size() : kind == 2 ? outputs.size() : 0); }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        // at throws for an id outside the list instead of reading past its end.
        name = kind == 1 ? inputs.at(id) : outputs.at(id);
        return true;
    }
    std::vector<std::string> inputs{"USB Microphone", "Built-in Mic", "Headset Mic"};
    std::vector<std::string> outputs{"Speakers", "Headset Earphone"};
};

} // namespace

class SoundDevicesPageTest : public SheetFixture
{
protected:
    void SetUp() override { SetAudioDeviceEnumerator(&m_devices); }
    void TearDown() override
    {
        // Take the pointer back while m_devices still exists, then run the base clean-up, which
        // this override would otherwise replace.
        SetAudioDeviceEnumerator(nullptr);
        SheetFixture::TearDown();
    }
    FakeDevices m_devices;
};

// A saved name that is not among the devices is added to its own combo box with the mark " (Not
// available)" and stays selected. "Old Webcam Mic" is therefore shown with the mark, and after OK
// the member holds the plain name again.
TEST_F(SoundDevicesPageTest, AMissingDeviceStaysChosenMarkedAndComesBackWithoutTheMark)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    COptionsPageSoundDevices& page = sheet.m_soundDevices;
    page.m_input = "Old Webcam Mic";
    page.m_inputSpeakerphone = "Headset Mic";
    page.m_output = "Speakers";
    // An empty name counts as missing too. Its entry is the bare mark, whose leading space sorts
    // it to the front, and it comes back as an empty name.
    page.m_ring = "";
    page.m_outputSpeakerphone = "Headset Earphone";
    Open(sheet, COptionsSheetV2::kSoundDevices);
    HWND h = page.m_hWnd;
    EXPECT_EQ("Built-in Mic|Headset Mic|Old Webcam Mic (Not available)|USB Microphone",
              ComboItems(h, IDC_SOUND_INPUT))
        << "sorted, the missing one in its own list only";
    EXPECT_EQ("Built-in Mic|Headset Mic|USB Microphone", ComboItems(h, IDC_SOUND_INPUT_SP));
    EXPECT_EQ(" (Not available)|Headset Earphone|Speakers", ComboItems(h, IDC_SOUND_RING));
    EXPECT_EQ("Headset Earphone|Speakers", ComboItems(h, IDC_SOUND_OUTPUT_SP));
    EXPECT_EQ("Old Webcam Mic (Not available)", ItemText(h, IDC_SOUND_INPUT));
    EXPECT_EQ(" (Not available)", ItemText(h, IDC_SOUND_RING));
    EXPECT_EQ("Headset Earphone", ItemText(h, IDC_SOUND_OUTPUT_SP));

    ::SendDlgItemMessageA(h, IDC_SOUND_OUTPUT, CB_SELECTSTRING, WPARAM(-1), LPARAM("Headset Earphone"));
    // CB_SELECTSTRING sends no selection notice to the page, so the new output reaches m_output
    // only when OK reads the control.
    Confirm(sheet);
    EXPECT_EQ("Old Webcam Mic", std::string(page.m_input));
    EXPECT_EQ("", std::string(page.m_ring));
    EXPECT_EQ("Headset Earphone", std::string(page.m_output));
    EXPECT_EQ("Headset Mic", std::string(page.m_inputSpeakerphone));
}

// --- call settings

class CallSettingsPageTest : public SheetFixture
{
protected:
    void SetUp() override
    {
        m_host.own.m_forwarding = 0;
        m_host.own.m_forwardNumbers[0] = "+31201234567";
        m_host.own.m_areaCode = "20";
        // The section contains the user name that FakeHost reports, so the page finds this number
        // only while CurrentUserName gives "alice".
        m_host.profile["Click2Call\\alice/Cli"] = "+31101112222";
    }
};

// Starts logged off, when the forwarding controls are locked but the own number can be edited.
// After a logon the page is expected to unlock them and load the record again, which replaces the
// unsaved text. Then the mode alone decides whether the target can be edited.
TEST_F(CallSettingsPageTest, ForwardingIsEditableOnlyWhileLoggedOnAndALogOnReloadsThePage)
{
    m_host.loggedOn = false;
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet, COptionsSheetV2::kCallSettings);
    HWND h = sheet.m_callSettings.m_hWnd;
    EXPECT_FALSE(Enabled(h, IDC_CALLS_FORWARD_MODE));
    EXPECT_FALSE(Enabled(h, IDC_CALLS_FORWARD_TO));
    EXPECT_TRUE(Enabled(h, IDC_CALLS_OWN_NUMBER));
    EXPECT_EQ("+31101112222", ItemText(h, IDC_CALLS_OWN_NUMBER));
    EXPECT_EQ("20", ItemText(h, IDC_CALLS_AREA_CODE));

    ::SetDlgItemTextA(h, IDC_CALLS_FORWARD_TO, "unsaved");
    // Login state and record change first, since the message sent next makes the page read both
    // from the host.
    m_host.loggedOn = true;
    m_host.own.m_forwarding = 2;
    ::SendMessageA(h, COptionsPage::kConnectionState, 3, 0);
    EXPECT_TRUE(Enabled(h, IDC_CALLS_FORWARD_MODE));
    EXPECT_TRUE(Enabled(h, IDC_CALLS_FORWARD_TO));
    EXPECT_EQ("+31201234567", ItemText(h, IDC_CALLS_FORWARD_TO)) << "reloaded";
    // The combo index equals m_forwarding, so the 2 set above selects entry 2.
    EXPECT_EQ(2, int(::SendDlgItemMessageA(h, IDC_CALLS_FORWARD_MODE, CB_GETCURSEL, 0, 0)));

    ::SendDlgItemMessageA(h, IDC_CALLS_FORWARD_MODE, CB_SETCURSEL, 0, 0);
    ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_CALLS_FORWARD_MODE, CBN_SELCHANGE),
                   LPARAM(::GetDlgItem(h, IDC_CALLS_FORWARD_MODE)));
    // CB_SETCURSEL does not notify the parent, so the test sends CBN_SELCHANGE itself. Without it
    // the page would not learn of the new mode, and the target field would stay as it was.
    EXPECT_FALSE(Enabled(h, IDC_CALLS_FORWARD_TO)) << "Never";
    ::SendDlgItemMessageA(h, IDC_CALLS_FORWARD_MODE, CB_SETCURSEL, 1, 0);
    ::SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_CALLS_FORWARD_MODE, CBN_SELCHANGE),
                   LPARAM(::GetDlgItem(h, IDC_CALLS_FORWARD_MODE)));
    EXPECT_TRUE(Enabled(h, IDC_CALLS_FORWARD_TO)) << "Always";
    sheet.DestroyWindow();
    EXPECT_TRUE(m_host.listeners.empty());
}

TEST_F(CallSettingsPageTest, ALetterTypedIntoTheAreaCodeIsTakenOutWithTheMessage)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet, COptionsSheetV2::kCallSettings);
    HWND h = sheet.m_callSettings.m_hWnd;
    HWND edit = ::GetDlgItem(h, IDC_CALLS_AREA_CODE);
    ::SetFocus(edit);
    ::SendMessageA(edit, EM_SETSEL, 1, 1);
    // The caret stands between the 2 and the 0. The letter must vanish and leave "20", and the
    // digit typed later at the same place must give "250".
    testing_gui::TypeText("a");
    // This message appears in a top-level window of class InfoWnd and not through the host's
    // ShowMessage, so the test looks for the window itself.
    testing_gui::PumpUntil([&] { return ::IsWindowVisible(::FindWindowA("InfoWnd", nullptr)) != FALSE; },
                           3000);
    EXPECT_EQ("20", ItemText(h, IDC_CALLS_AREA_CODE));
    // The message must not take the focus away, or further typing would miss the field.
    EXPECT_EQ(edit, ::GetFocus());
    ::SendMessageA(edit, EM_SETSEL, 1, 1);
    testing_gui::TypeText("5");
    testing_gui::PumpUntil([&] { return ItemText(h, IDC_CALLS_AREA_CODE) == "250"; }, 3000);
    EXPECT_EQ("250", ItemText(h, IDC_CALLS_AREA_CODE)) << "digits stay where typed";
    sheet.DestroyWindow();
}

// Runs Cancel first and OK second against the same host, so the second sheet also starts from a
// profile that Cancel left untouched.
TEST_F(CallSettingsPageTest, OkWritesTheOwnNumberAndTheForwardingWithItsFlagCancelWritesNothing)
{
    m_host.loggedOn = true;
    {
        COptionsSheetV2 sheet(nullptr, m_host);
        Open(sheet, COptionsSheetV2::kCallSettings);
        ::SetDlgItemTextA(sheet.m_callSettings.m_hWnd, IDC_CALLS_OWN_NUMBER, "+3155");
        sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        sheet.DestroyWindow();
        EXPECT_EQ("+31101112222", m_host.profile["Click2Call\\alice/Cli"]);
        EXPECT_TRUE(m_host.banners.empty());
    }
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet, COptionsSheetV2::kCallSettings);
    HWND h = sheet.m_callSettings.m_hWnd;
    ::SetDlgItemTextA(h, IDC_CALLS_OWN_NUMBER, "+3166");
    ::SendDlgItemMessageA(h, IDC_CALLS_FORWARD_MODE, CB_SETCURSEL, 3, 0);
    ::SetDlgItemTextA(h, IDC_CALLS_FORWARD_TO, "bob");
    Confirm(sheet);
    // The new number goes straight into the host's profile, whereas the forwarding ends up in the
    // page's edited record.
    EXPECT_EQ("+3166", m_host.profile["Click2Call\\alice/Cli"]);
    // Cancel left the list empty, so this one entry comes from OK.
    ASSERT_EQ(1u, m_host.banners.size());
    const CContactRecord& edited = sheet.m_callSettings.m_editedRecord;
    EXPECT_EQ(3, edited.m_forwarding);
    EXPECT_EQ("bob", std::string(edited.m_forwardNumbers[0]));
    // The edits live in a record of their own. The host's record still has mode 0 and the old
    // number, and m_recordAtApply must match it rather than the edited one.
    EXPECT_TRUE(sheet.m_callSettings.m_recordAtApply.Equals(m_host.own));
    sheet.DestroyWindow();
}

// --- advanced

class AdvancedPageTest : public SheetFixture
{
};

// The count starts enabled although the test sets no value, so the box is ticked by default and a
// single click clears it. Its label has to be disabled along with it.
TEST_F(AdvancedPageTest, TheCountFollowsTheMostUsedBox)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet, COptionsSheetV2::kAdvanced);
    HWND h = sheet.m_advanced.m_hWnd;
    EXPECT_EQ("Start Brivora when I start Windows", ItemText(h, IDC_ADVANCED_STARTUP));
    EXPECT_EQ("Associate Brivora with callto:links", ItemText(h, IDC_ADVANCED_ASSOCIATE));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(h, IDC_ADVANCED_MOST_USED_COUNT)));
    EXPECT_TRUE(Enabled(h, IDC_ADVANCED_MOST_USED_COUNT));
    testing_gui::ClickCentre(::GetDlgItem(h, IDC_ADVANCED_MOST_USED));
    testing_gui::PumpUntil([&] { return !Enabled(h, IDC_ADVANCED_MOST_USED_COUNT); }, 3000);
    EXPECT_FALSE(Enabled(h, IDC_ADVANCED_MOST_USED_COUNT));
    EXPECT_FALSE(Enabled(h, IDC_ADVANCED_MOST_USED_LABEL));
    sheet.DestroyWindow();
}
