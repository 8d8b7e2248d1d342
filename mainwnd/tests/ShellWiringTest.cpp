// What the window's start runs through the shell: the firewall exception,
// the question for a recording driver, the skin's pop-up look, the history's
// message viewer. And the
// contact list's Outlook group in the running window: the built
// Dastrel.dll reads the MAPI provider double, registered in the test prefix
// as Outlook's library. The View menu's item starts it, the contacts appear
// under their own heading and follow the folder, both View items show their
// state, and the log-off stops and unloads the library.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "app/Registration.h"
#include "app/SystemHelpers.h"
#include "controls/Decorations.h"
#include "kernel/Registry.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainChat.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChatHistoryFrame.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactListCtrl.h"
#include "panes/ContactsPaneRules.h"
#include "panes/OutlookContacts.h"
#include "skin/PopupSkin.h"
#include "testing/RegistryScope.h"
#include "testing/mapi/TestMapi.h"

#include <mapix.h>

namespace {

constexpr ULONG kMobile = PROP_TAG(PT_UNICODE, 0x3A1C);
constexpr ULONG kHome = PROP_TAG(PT_UNICODE, 0x3A09);
constexpr int kViewPopup = 1;

class MainOutlookGroups : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestMapiRegister());
        TestMapiReset();
        const unsigned anna = TestMapiAddContact(L"Anna Outlook");
        TestMapiSetProperty(anna, kMobile, L"+31 6 1111");
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        if (CKernel::GetInstance().IsStarted()) {
            CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
            settings.SetShowYourOutlookContacts(false);
            settings.SetShowMostUsedContactList(true);
            settings.Save();
        }
        KernelWindowFixture::TearDown();
        TestMapiReleaseHold();
    }

    CContactListCtrl& List() { return m_window->ContactsPane()->List(); }
    CContactListModel::TItem* Item(const char* name)
    {
        CContactListModel::TItem* item = nullptr;
        List().FindItem(name, 3, &item);
        return item;
    }
    // The View menu's item as the window sets it before the menu opens.
    UINT ViewState(UINT id)
    {
        HMENU view = ::GetSubMenu(::GetMenu(m_window->m_hWnd), kViewPopup);
        m_window->SendMessage(WM_INITMENUPOPUP, WPARAM(view), kViewPopup);
        return ::GetMenuState(view, id, MF_BYCOMMAND);
    }
    void Compare(const std::string& capture, const char* reference)
    {
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + reference + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    static bool LibraryLoaded() { return ::GetModuleHandleA("Dastrel.dll") != nullptr; }
};

class CFirewallDouble : public IFirewall
{
public:
    bool Open() override { return true; }
    bool IsOn() override { return true; }
    bool AreExceptionsAllowed() override { return true; }
    bool AllowExceptions() override { return true; }
    bool IsAllowed(const char*) override { return false; }
    bool Allow(const char* path, const char*) override
    {
        allowed.push_back(path);
        return true;
    }
    std::vector<std::string> allowed;
};

using MainChatHistory = mainwnd_test::KernelWindowFixture;

int g_driverQuestions = 0;
bool NoRecordingDriver()
{
    ++g_driverQuestions;
    return false;
}

} // namespace

TEST(MainStartSteps, TheStartAllowsTheProgramAndMakesOneMessageViewer)
{
    const std::string key = "Software\\BrivoraMainTests\\StartSteps" + std::to_string(GetCurrentProcessId());
    CMainProfile profile(HKEY_CURRENT_USER, key.c_str());
    profile.WriteInt("Advanced", "OtherAssociate", 0);
    CFirewallDouble firewall;
    SetFirewallForRegistration(&firewall);
    {
        CTalvaneDlg window(profile);
        window.SetRecordingDriverDetector(&NoRecordingDriver);
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        EXPECT_EQ(1, g_driverQuestions);
        // the skin's pop-up look reaches the tray pop-ups' buttons
        for (auto button : {CPopupSkin::kAnswer, CPopupSkin::kHangup, CPopupSkin::kCall})
            EXPECT_NE(nullptr, CPopupSkin::Program().Button(button)) << button;
        ASSERT_EQ(1u, firewall.allowed.size());
        EXPECT_NE(std::string::npos, firewall.allowed[0].find(".exe")) << firewall.allowed[0];

        // the history pane's messages open in the window's one viewer
        CMessageViewer* viewer = window.PaneHosts()->GetMessageViewer();
        ASSERT_NE(nullptr, viewer);
        EXPECT_EQ(viewer, window.PaneHosts()->GetMessageViewer());
        EXPECT_EQ(window.m_hWnd, ::GetWindow(viewer->m_hWnd, GW_OWNER));
        viewer->Show("Message", "Hello");
        EXPECT_TRUE(viewer->IsWindowVisible());
        window.DestroyWindow();
    }
    SetFirewallForRegistration(nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(MainOutlookGroups, TheViewMenuShowsTheOutlookFolderUnderItsHeadingUntilLogOff)
{
    constexpr unsigned kLibraryWaitMs = 30000; // its worker runs at idle priority
    EXPECT_EQ(UINT(MF_UNCHECKED), ViewState(IDM_VIEW_OUTLOOK) & (MF_CHECKED | MF_GRAYED));
    EXPECT_FALSE(LibraryLoaded());

    m_window->SendMessage(WM_COMMAND, IDM_VIEW_OUTLOOK, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Item("Anna Outlook") != nullptr; }, kLibraryWaitMs))
        << "the Outlook contacts never reached the list";
    EXPECT_TRUE(LibraryLoaded());
    CContactListModel::TItem* heading = nullptr;
    ASSERT_TRUE(List().FindGroupItem(1000, &heading));
    EXPECT_STREQ("Your Outlook Contacts", heading->data->title.GetString());
    EXPECT_EQ(heading, Item("Anna Outlook")->parent) << "the contact sits under its heading";
    CContactRecord stored;
    EXPECT_TRUE(CKernel::GetInstance().GetContactList().Exists("Anna Outlook", 3, &stored));

    // a contact added in Outlook appears under the same heading
    const unsigned bert = TestMapiAddContact(L"Bert Outlook");
    TestMapiSetProperty(bert, kHome, L"+31 20 3333");
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Item("Bert Outlook") != nullptr; }, kLibraryWaitMs));
    EXPECT_EQ(heading, Item("Bert Outlook")->parent);

    // the most-used group is on by default: off and on again from its item
    EXPECT_TRUE(ViewState(IDM_VIEW_MOST_USED) & MF_CHECKED);
    m_window->SendMessage(WM_COMMAND, IDM_VIEW_MOST_USED, 0);
    EXPECT_FALSE(ViewState(IDM_VIEW_MOST_USED) & MF_CHECKED);
    m_window->SendMessage(WM_COMMAND, IDM_VIEW_MOST_USED, 0);
    EXPECT_TRUE(ViewState(IDM_VIEW_OUTLOOK) & MF_CHECKED);
    EXPECT_TRUE(ViewState(IDM_VIEW_MOST_USED) & MF_CHECKED);
    ASSERT_NE(nullptr, List().PeekMostUsedGroup());

    // what the user sees: the contacts tab with the Outlook group, the View menu
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
    testing_gui::ParkPointer();
    testing_gui::PumpUntil([] { return false; }, 1000);
    ::RedrawWindow(m_window->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Compare(testing_gui::CaptureWindow(m_window->m_hWnd, "main_outlook_group"), "main_outlook_group");
    {
        std::string menuCapture;
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            testing_gui::PumpUntil([] { return false; }, 200);
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            menuCapture = testing_gui::CaptureWindow(h, "main_menu_view_outlook");
            ::EndMenu();
        });
        RECT item{};
        ASSERT_TRUE(::GetMenuItemRect(m_window->m_hWnd, ::GetMenu(m_window->m_hWnd), kViewPopup, &item));
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ::ScreenToClient(m_window->m_hWnd, &centre);
        testing_gui::Click(m_window->m_hWnd, centre);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired(); }, 3000));
        testing_gui::PumpPending();
        Compare(menuCapture, "main_menu_view_outlook");
    }

    // Every refresh of the list keeps the Outlook contacts as the library
    // gave them: after a storm of presence changes (each refresh paced) and
    // after a removal (the list made again from the kernel's contacts).
    auto outlookKept = [&](const char* after) {
        SCOPED_TRACE(after);
        CContactListModel::TItem* anna = Item("Anna Outlook");
        CContactListModel::TItem* bert = Item("Bert Outlook");
        ASSERT_TRUE(anna && bert);
        EXPECT_EQ("+31 6 1111", std::string(List().GetItemNumber(anna, 0).GetString()));
        EXPECT_EQ("+31 20 3333", std::string(List().GetItemNumber(bert, 0).GetString()));
        CContactListModel::TItem* under = nullptr;
        ASSERT_TRUE(List().FindGroupItem(1000, &under)) << "the heading";
        EXPECT_EQ(under, anna->parent);
        EXPECT_EQ(under, bert->parent);
    };
    auto bobStatus = [&] {
        CContactListModel::TItem* bob = nullptr;
        return List().FindItem("bob", 1, &bob) ? bob->data->status : -1;
    };
    for (int i = 0; i < 50; ++i)
        m_server.Command(R"({"cmd": "push", "to": "alice", "type": 110, "user": "bob", "status": )" +
                         std::to_string(i % 2 ? 3 : 4) + "}");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return bobStatus() == 3; }, kWaitMs));
    testing_gui::PumpUntil([] { return false; }, 3 * CRefreshPacer::kPeriodMs); // the last refresh
    outlookKept("fifty presence changes");
    m_server.Command(
        R"({"cmd": "push", "to": "alice", "type": 106, "result": 1, "contact": {"user": "carol"}})");
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return !List().FindItem("carol", 1, nullptr) && List().FindItem("bob", 1, nullptr); },
        kWaitMs));
    outlookKept("a removal");

    // the log-off stops the library: its contacts and their heading go. It
    // comes while the worker is held in a read, so the first unload is
    // refused and the window tries again until the library is gone.
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    ASSERT_TRUE(TestMapiWaitHeld(kLibraryWaitMs));
    m_window->SendMessage(WM_COMMAND, ID_MAIN_LOGOFF, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->Imports().OutlookGroups().UnloadOwed(); },
                                       kLibraryWaitMs));
    TestMapiReleaseHold();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Item("Anna Outlook") == nullptr; }, kLibraryWaitMs))
        << "the Outlook contacts stayed after the log-off";
    EXPECT_TRUE(testing_gui::PumpUntil([] { return !LibraryLoaded(); }, kLibraryWaitMs))
        << "the library stayed loaded after the log-off";
    EXPECT_FALSE(m_window->Imports().OutlookGroups().UnloadOwed());
    EXPECT_FALSE(List().FindGroupItem(1000, &heading));
    EXPECT_EQ(UINT(MF_GRAYED), ViewState(IDM_VIEW_OUTLOOK) & (MF_CHECKED | MF_GRAYED))
        << "logged off the item is disabled and unchecked";
}

TEST_F(MainChatHistory, AContactsMessageHistoryOpensInTheWindowsOneViewer)
{
    CMainPaneHosts& hosts = *m_window->PaneHosts();
    CChatHistoryFrame* frame = hosts.GetChatHistoryFrame();
    ASSERT_NE(nullptr, frame) << "made with the window";
    EXPECT_FALSE(::IsWindowVisible(frame->m_hWnd));

    // a chat with bob, kept where the chat windows keep it
    CChatHistory history([](const CString& user, CString& folder) {
        return CreateDataSubdirectory(user, folder) && !folder.IsEmpty();
    });
    history.SetKeepHistory(true);
    int conversation = -1;
    history.AddMessage(conversation, "alice", "bob", "Alice", "Bob", "See you at eight");
    CString file;
    ASSERT_TRUE(history.GetFilePath("alice", "bob", file));

    // the contact menu's item is offered only where a history exists
    EXPECT_TRUE(hosts.HasChatHistory("bob"));
    EXPECT_FALSE(hosts.HasChatHistory("carol"));
    hosts.ShowChatHistory("bob");
    EXPECT_TRUE(::IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(file, frame->GetView().GetLocation());
    ASSERT_EQ(1u, frame->GetView().GetRows().size());
    EXPECT_EQ("See you at eight", frame->GetView().GetRows()[0].text);
    ::DeleteFileA(file);
}

// The viewer's place is kept whole under "MessageHistory"; the size values an
// older viewer left beside it go when it is made, and nothing else there.
TEST(MainChatHistoryPlace, TheOlderSizeValuesGoWhenTheViewerIsMade)
{
    testing_support::AppKeyScope scope("BrivoraChatPlace" + std::to_string(GetCurrentProcessId()),
                                       "mainwnd_tests");
    const DWORD width = 640, height = 480, x = 12;
    ASSERT_TRUE(
        RegWriteAppValueEx("WindowPositions", "MessageHistoryWidth", &width, nullptr, nullptr, nullptr));
    ASSERT_TRUE(
        RegWriteAppValueEx("WindowPositions", "MessageHistoryHeight", &height, nullptr, nullptr, nullptr));
    ASSERT_TRUE(RegWriteAppValueEx("WindowPositions", "MessageHistoryX", &x, nullptr, nullptr, nullptr));

    CMainChatHistory viewer(CKernel::GetInstance());
    ASSERT_TRUE(viewer.Create());
    DWORD value = 0;
    EXPECT_FALSE(RegReadAppDword("WindowPositions", "MessageHistoryWidth", value));
    EXPECT_FALSE(RegReadAppDword("WindowPositions", "MessageHistoryHeight", value));
    ASSERT_TRUE(RegReadAppDword("WindowPositions", "MessageHistoryX", value));
    EXPECT_EQ(x, value);
}
