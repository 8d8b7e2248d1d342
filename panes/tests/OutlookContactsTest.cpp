// The contact list's Outlook contacts from the built Dastrel.dll reading the
// MAPI provider double, registered in the test prefix as Outlook's library:
// the pane's list and the kernel's contact list fill with the double's
// contacts, follow its changes, and empty again when the library stops;
// then the library is unloaded and MAPI is left as it was found. Failures
// are shown once and switch the feature off.
#include "panes/OutlookContacts.h"

#include "contacts/ContactsServices.h"
#include "kernel/KernelLock.h"
#include "kernel/UserSettings.h"
#include "panes/ChildDlgContacts.h"
#include "panes/tests/ContactsPaneHostDouble.h"
#include "panes/tests/ContactsPaneFixture.h"
#include "testing/gui/GuiHarness.h"
#include "testing/mapi/TestMapi.h"

#include <gtest/gtest.h>

#include <mapix.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TItem = CContactListModel::TItem;

// Generous: the library's worker runs at idle priority on a shared machine.
constexpr unsigned kWaitMs = 30000;

// A property tag joins the value's type with the field's id. The table below keeps bare ids, so
// they have to go through PROP_TAG before use.
constexpr ULONG kBusiness = PROP_TAG(PT_UNICODE, 0x3A08);
constexpr ULONG kHome = PROP_TAG(PT_UNICODE, 0x3A09);
constexpr ULONG kMobile = PROP_TAG(PT_UNICODE, 0x3A1C);
// The twelve number fields in the library's reading order.
constexpr ULONG kAllNumberFields[12] = {0x3A08, 0x3A02, 0x3A09, 0x3A1A, 0x3A1B, 0x3A1C,
                                        0x3A1D, 0x3A1E, 0x3A1F, 0x3A21, 0x3A2E, 0x3A2F};

// Records what the feed asks of the main window. The tests wait on counts as the sign that a read
// has ended, and read errors as "caption: text", with "<program>" for a null caption. The three
// pointers must be set before the feed runs, as the kernel and settings getters dereference them
// unchecked.
class CHost : public IOutlookContactsHost
{
public:
    CChildDlgContacts* GetContactsPane() override { return pane; }
    CContactList& GetKernelContacts() override { return kernel->contacts; }
    CUserSettings& GetUserSettings() override { return *settings; }
    bool IsLoggedOn() override { return loggedOn; }
    void ShowContactCounts() override { ++counts; }
    void ShowError(const CString& text, const char* caption) override
    {
        errors.push_back(std::string(caption ? caption : "<program>") + ": " + text.GetString());
    }
    void SetUnloadRetry(bool on) override { retrying = on; }

    CChildDlgContacts* pane = nullptr;
    contactspane_test::CKernelDouble* kernel = nullptr;
    CUserSettings* settings = nullptr;
    bool loggedOn = true;
    int counts = 0;
    std::vector<std::string> errors;
    bool retrying = false;
};

// Stands in for the main window: the library's events come to it.
LRESULT CALLBACK EventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message carries a heap record in lParam. With no feed attached it has to be deleted
    // here, or it would leak; that happens when a test or TearDown has cleared the window's user
    // data while events are still arriving.
    if (message == COutlookContacts::kEventMessage) {
        auto* feed = reinterpret_cast<COutlookContacts*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (feed)
            feed->Handle(lParam);
        else
            delete reinterpret_cast<TDastrelEventRecord*>(lParam);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

class OutlookContactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The services and the MAPI double have to be in place before a test logs on, since the
        // library looks for MAPI once it is loaded. The reset then removes the contacts, holds and
        // failures of an earlier test.
        InstallContactsServices();
        ASSERT_TRUE(TestMapiRegister());
        TestMapiReset();
        contactspane_test::OpenPaneFrame(frame, pane);
        // A failed assertion inside OpenPaneFrame returns from that helper alone. Without this
        // check the setup would carry on with a pane that was not made.
        if (HasFatalFailure())
            return;

        WNDCLASSA wc{};
        wc.lpfnWndProc = EventWindowProc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        // The class stays registered after the first test, so registering it again fails
        // harmlessly and its result is not looked at. The window itself is what gets asserted.
        wc.lpszClassName = "OutlookEventsTestWindow";
        ::RegisterClassA(&wc);
        // A message-only window: it is never shown, but receives the library's events on the
        // test's thread whenever messages are pumped.
        events = ::CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_TRUE(events);
        ::SetWindowLongPtrA(events, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&feed));
        feed.SetWindow(events);

        // Loaded under a name of its own, and then switched on, because the tests expect the
        // feature to be enabled when they log on.
        settings.Load("outlooktest");
        settings.SetShowYourOutlookContacts(true);
        host.pane = &pane;
        host.kernel = &kernel;
        host.settings = &settings;
    }
    void TearDown() override
    {
        // Comes first because a worker still held inside a MAPI step could not end, and the wait
        // below would run to its full time.
        TestMapiReleaseHold();
        // whatever a failed test left running ends before the window goes
        if (loader.IsRunning()) {
            loader.Stop();
            // Pumps rather than sleeps, so that events still reach the feed while the worker winds
            // down. The feed is detached and the window destroyed after this, once the pending
            // events are handled too.
            testing_gui::PumpUntil([&] { return !loader.IsRunning(); }, kWaitMs);
        }
        testing_gui::PumpPending();
        loader.Unload(nullptr, true, 0);
        ::SetWindowLongPtrA(events, GWLP_USERDATA, 0);
        ::DestroyWindow(events);
        pane.DestroyWindow();
        frame.DestroyWindow();
        CWnd::DeleteTempMaps();
        // The settings are saved to disk, so both switches are put back to off for whoever loads
        // them next.
        settings.SetShowYourOutlookContacts(false);
        settings.SetShowMostUsedContactList(false);
        settings.Save();
    }

    // The id that comes back lets a test change the contact later; setting a property to null then
    // takes the field away.
    static unsigned AddContact(const wchar_t* name, std::vector<std::pair<ULONG, const wchar_t*>> numbers)
    {
        const unsigned id = TestMapiAddContact(name);
        for (const auto& [tag, value] : numbers)
            TestMapiSetProperty(id, tag, value);
        return id;
    }
    // Null when the list has no such contact, which the tests use both to wait for a contact and
    // to see that it has gone.
    TItem* Item(const char* name)
    {
        TItem* item = nullptr;
        pane.List().FindItem(name, 3, &item);
        return item;
    }
    // The numbers of an item as "number/kind" words, empty slots left out.
    std::string Numbers(const char* name)
    {
        // Gives "+31 20 2222/5 +31 6 1111/3" for two filled slots. An empty result means either no
        // numbers or no such item, so a test that needs to tell them apart has to check Item() as
        // well.
        std::string out;
        if (TItem* item = Item(name))
            for (int i = 0; i < CContactListModel::kNumberCount; ++i)
                if (item->data->numbers.Has(i))
                    out += std::string(out.empty() ? "" : " ") + std::string(item->data->numbers.Get(i)) +
                           "/" + std::to_string(item->data->numbers.Kind(i));
        return out;
    }
    std::string KernelNumbers(const char* name)
    {
        CContactRecord* stored = kernel.Stored(name, 3);
        if (!stored)
            return "<none>";
        std::string out;
        for (size_t i = 0; i < stored->m_numberList.size(); ++i)
            out += std::string(i ? " " : "") + stored->m_numberList[i].GetString() + "/" +
                   std::to_string(stored->m_numberKindList[i]);
        return out;
    }
    // Waits, pumping the events to the feed, until the reads reached n.
    bool WaitForCounts(int n)
    {
        // The count is never set back within a test, so a wait for a later read has to ask for the
        // earlier count plus one. The reads are reported through window messages, which is why
        // waiting without pumping would never end well.
        return testing_gui::PumpUntil([&] { return host.counts >= n; }, kWaitMs);
    }
    // Asks Windows for the module instead of asking the loader, so a library that is still mapped
    // into the process is noticed whatever the loader's state.
    static bool LibraryUnloaded() { return ::GetModuleHandleA("Dastrel.dll") == nullptr; }

    // Order matters from here down: the pane refers to paneHost and kernel, settings to lock, and
    // feed to loader and host. Members are destroyed in reverse, so what is referred to outlives
    // its user.
    CWnd frame;
    contactspane_test::CHostDouble paneHost;
    contactspane_test::CKernelDouble kernel;
    CChildDlgContacts pane{paneHost, kernel};
    CKernelLock lock;
    CUserSettings settings{lock};
    CHost host;
    CDastrelLoader loader;
    COutlookContacts feed{loader, host};
    HWND events = nullptr;
};

TEST_F(OutlookContactsTest, TheListFollowsTheOutlookFolderUntilTheLibraryStops)
{
    // The mobile number is given first on purpose. The business field comes earlier in the
    // library's reading order, so the list must show it first all the same.
    const unsigned anna =
        AddContact(L"Anna Outlook", {{kMobile, L"+31 6 1111"}, {kBusiness, L"+31 20 2222"}});
    // every number field the library reads: the list keeps ten, the kernel all
    const unsigned many = TestMapiAddContact(L"Many Numbers");
    // Gives the fields the values "100" to "111" in reading order, so a number tells which field
    // it came from. The pane's tenth slot must then hold "109", and "110" and "111" are found in
    // the kernel's twelve alone.
    for (int i = 0; i < 12; ++i)
        TestMapiSetProperty(many, PROP_TAG(PT_UNICODE, kAllNumberFields[i]),
                            std::to_wstring(100 + i).c_str());
    ASSERT_TRUE(LibraryUnloaded());

    feed.OnLoggedOn();
    ASSERT_TRUE(WaitForCounts(1)) << "the first read did not end";
    EXPECT_EQ(Numbers("Anna Outlook"), "+31 20 2222/5 +31 6 1111/3")
        << "business first, as the library reads";
    EXPECT_EQ(KernelNumbers("Anna Outlook"), "+31 20 2222/2 +31 6 1111/3");
    ASSERT_NE(Item("Many Numbers"), nullptr);
    EXPECT_EQ(pane.List().GetItemNumber(Item("Many Numbers"), 9), "109");
    EXPECT_EQ(kernel.Stored("Many Numbers", 3)->m_numberList.size(), 12u);
    EXPECT_EQ(pane.List().GetItemTitle(Item("Anna Outlook")), "Anna Outlook");

    // a contact added in Outlook appears; a changed one loses its office number
    const int reads = host.counts;
    AddContact(L"Cleo New", {{kHome, L"555"}});
    TestMapiSetProperty(anna, kBusiness, nullptr);
    // Sent after both edits, so that the read it sets off finds the new contact as well as the
    // emptied field.
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    ASSERT_TRUE(WaitForCounts(reads + 1));
    EXPECT_EQ(Numbers("Cleo New"), "555/2");
    ASSERT_NE(Item("Cleo New"), nullptr);
    std::string order;
    // Walks the group's children in their stored order. Cleo was added last and must still stand
    // between the other two, not at the end.
    for (const TItem* child : Item("Cleo New")->parent->children)
        order += std::string(child->data->title.GetString()) + ";";
    EXPECT_EQ(order, "Anna Outlook;Cleo New;Many Numbers;")
        << "after the first reading each change is sorted in";
    EXPECT_EQ(Numbers("Anna Outlook"), "+31 6 1111/3") << "the emptied slots are cleared";
    EXPECT_EQ(KernelNumbers("Anna Outlook"), "+31 6 1111/3") << "the kernel's entry follows the change";
    // The text after << is evaluated only if the check fails, and then there is a first error to
    // show.
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];

    // log-off: the library withdraws every contact, stops and is unloaded
    feed.OnLoggingOff();
    // The log-off only asks the library to stop. Its withdrawals and its stop report arrive as
    // messages, so the unload comes about while pumping.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return LibraryUnloaded(); }, kWaitMs)) << "still loaded";
    for (const char* name : {"Anna Outlook", "Many Numbers", "Cleo New"}) {
        EXPECT_EQ(Item(name), nullptr) << name;
        EXPECT_EQ(kernel.Stored(name, 3), nullptr) << name;
    }
    TestMapiCounters c{};
    TestMapiGetCounters(&c);
    // The double counts what the library takes and gives back: objects, buffers, notification
    // connections and initialize calls must all be balanced after the unload.
    EXPECT_EQ(c.liveObjects, 0);
    EXPECT_EQ(c.liveBuffers, 0);
    EXPECT_EQ(c.adviseConnections, 0);
    EXPECT_EQ(c.initializeBalance, 0);
    EXPECT_TRUE(settings.GetShowYourOutlookContacts()) << "a stop is no error: the feature stays on";

    // the next log-on loads it again and every contact comes back
    feed.OnLoggedOn();
    // Waits for the contact itself, because the count from the first run is already above zero and
    // would say nothing about this one.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Item("Cleo New") != nullptr; }, kWaitMs));
    feed.OnToggleOutlookContacts(); // switched off from the View menu
    EXPECT_FALSE(settings.GetShowYourOutlookContacts());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return LibraryUnloaded(); }, kWaitMs));
    EXPECT_EQ(Item("Cleo New"), nullptr);
}

TEST_F(OutlookContactsTest, ALogOffWhileTheWorkerReadsUnloadsTheLibraryOnTheRetries)
{
    AddContact(L"Anna Outlook", {{kMobile, L"+31 6 1111"}});
    feed.OnLoggedOn();
    // The first read has to be over before the hold is set, so that the hold catches the read
    // started by the notification.
    ASSERT_TRUE(WaitForCounts(1));
    // the worker is held inside a read when the log-off comes
    TestMapiHoldStep(TestMapiStepQueryRows);
    ASSERT_TRUE(TestMapiNotifyFolderModified(TestMapiFolderContacts));
    // Makes sure the worker really is inside the read. Without this the log-off could come before
    // it and find nothing to refuse.
    ASSERT_TRUE(TestMapiWaitHeld(kWaitMs));
    feed.OnLoggingOff();
    EXPECT_FALSE(LibraryUnloaded()) << "refused while the worker runs";
    EXPECT_TRUE(feed.UnloadOwed());
    EXPECT_TRUE(host.retrying);

    // its stop report lost (the window gone), only the retries are left
    ::SetWindowLongPtrA(events, GWLP_USERDATA, 0);
    // Released only after the feed was detached. In the other order the stop report could still
    // reach the feed and unload the library without a retry.
    TestMapiReleaseHold();
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            // Plays the main window's timer: it calls the retry for as long as the feed has it
            // switched on. The attempts are refused until the worker has ended, and the one that
            // succeeds switches the retries off.
            if (host.retrying)
                feed.OnUnloadRetry();
            return LibraryUnloaded();
        },
        kWaitMs))
        << "still loaded after the worker ended";
    EXPECT_FALSE(feed.UnloadOwed());
    EXPECT_FALSE(host.retrying) << "the retries end with the unload";
}

TEST_F(OutlookContactsTest, ARunEndedWithoutAStopIsUnloadedAtLogOff)
{
    // no MAPI library for any qualifier: the worker reports it and ends at once
    TestMapiSetQualifiers(0);
    feed.OnLoggedOn();
    // Waits for both, since the error can be shown a moment before the worker has ended, and the
    // log-off below must find it ended.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !host.errors.empty() && !loader.IsRunning(); }, kWaitMs));
    EXPECT_NE(host.errors[0].find("(106)"), std::string::npos) << host.errors[0];
    EXPECT_FALSE(LibraryUnloaded()) << "no stop report came to unload it";
    feed.OnLoggingOff();
    // Checked without pumping: with no worker running, the log-off can unload at once and has no
    // need of the retries.
    EXPECT_TRUE(LibraryUnloaded());
    EXPECT_FALSE(host.retrying);
}

TEST_F(OutlookContactsTest, FailuresAreShownOnceAndSwitchTheFeatureOff)
{
    // Outlook refuses the log-on: the library reports it and stops
    TestMapiFailStep(TestMapiStepLogon, 0, -1);
    feed.OnLoggedOn();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !host.errors.empty() && LibraryUnloaded(); }, kWaitMs));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "<program>: Unable to display your outlook contacts.\r\n\r\nError: "
                              "UnableToLogonToMapi (104)\r\n\r\nThis feature is now disabled. You can "
                              "re-enable it in the view menu.");
    EXPECT_FALSE(settings.GetShowYourOutlookContacts());
    // Reads the settings back from where they are stored, so the check covers the saved value and
    // not just the one in memory.
    settings.Load("outlooktest");
    EXPECT_FALSE(settings.GetShowYourOutlookContacts()) << "saved";

    // no library where the program looks for it
    host.errors.clear();
    // A second feed on the same loader, which is free again because the first run was unloaded.
    // Only the library's name differs.
    COutlookContacts missing{loader, host, "no_such_library.dll"};
    missing.SetWindow(events);
    // The failure above left the setting off, so this toggle turns it on and tries to load. The
    // load fails within the call, so the error is there without pumping, under a caption of its
    // own, and the setting is off again.
    missing.OnToggleOutlookContacts();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0],
              "Outlook contacts error: Unable to display your outlook contacts.\r\n\r\nError: "
              "ModuleNotLoadable (1)\r\n\r\nThis feature is now disabled. You can re-enable "
              "it in the view menu.");
    EXPECT_FALSE(settings.GetShowYourOutlookContacts());

    // the loader's version refusals name the reinstall
    EXPECT_NE(COutlookContacts::ErrorText(7).Find("The version of the Outlook interface is wrong"), -1);
    // Find gives -1 when the text is absent: error 7 must carry the version advice and error 11
    // must not.
    EXPECT_EQ(COutlookContacts::ErrorText(11).Find("The version"), -1);
}

TEST_F(OutlookContactsTest, ViewMenuItemsFollowTheLogOnAndTheSettings)
{
    settings.SetShowMostUsedContactList(false);
    host.loggedOn = false;
    for (auto state : {feed.GetOutlookMenuState(), feed.GetMostUsedMenuState()}) {
        EXPECT_FALSE(state.enabled);
        EXPECT_FALSE(state.checked) << "unchecked while logged off, whatever the setting";
    }
    host.loggedOn = true;
    // SetUp switched the Outlook setting on and the start of this test switched the other off, so
    // the two items must differ in their check marks though both are now enabled.
    EXPECT_TRUE(feed.GetOutlookMenuState().checked);
    EXPECT_FALSE(feed.GetMostUsedMenuState().checked);
    EXPECT_TRUE(feed.GetMostUsedMenuState().enabled);

    settings.SetExpandedGroups(";0;");
    feed.OnToggleMostUsedContacts();
    EXPECT_TRUE(settings.GetShowMostUsedContactList());
    // The same group is looked at again after the second toggle: switching off hides it and does
    // not remove it, so the pointer stays usable.
    TItem* group = pane.List().GetMostUsedGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->shown);
    EXPECT_TRUE(group->expanded);
    feed.OnToggleMostUsedContacts();
    EXPECT_FALSE(group->shown);
    EXPECT_FALSE(feed.GetMostUsedMenuState().checked);
}

TEST_F(OutlookContactsTest, PaneCapture)
{
    AddContact(L"Anna Outlook", {{kMobile, L"+31 6 1111"}, {kBusiness, L"+31 20 2222"}});
    AddContact(L"Bert Garage", {{kHome, L"+31 30 3333"}});
    // A contact without any number, so that the picture also covers a row that has none to show.
    AddContact(L"No Numbers", {});
    feed.OnLoggedOn();
    // The list must have been filled by the first read before the picture is taken, and Item()
    // would give null for a contact not yet there.
    ASSERT_TRUE(WaitForCounts(1));
    contactspane_test::ExpectPaneMatches(frame, pane, Item("Anna Outlook"), "contacts_pane_outlook");
}

} // namespace
