// The window's calls wiring: what a call start asks of the call maker (its
// call type, after the typed text was resolved and dialled), the refusals
// before any call exists, and the call events that list a call in the
// active-calls pane, raise the process priority and bring the view back (and
// the active-calls tab of a skin that hides it without calls).
#include <gtest/gtest.h>

#include "calls/CallStates.h"
#include "controls/HistoryCombo.h"
#include "framework/WinApp.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEvents.h"
#include "kernel/tests/TempFolder.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TalvaneDlg.h"
#include "p2p/P2PSessionHost.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactListCtrl.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/ZipReader.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class MainCallsWiring : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Calls" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<int> m_madeTypes;
    std::vector<std::string> m_errors;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
    }
    void TearDown() override
    {
        ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
    }
    // The captions of the buttons of this process's tray pop-ups.
    static std::string PopupButtons()
    {
        std::string captions;
        ::EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                // the pop-ups never take the focus
                if (process != ::GetCurrentProcessId() ||
                    !(::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
                    return TRUE;
                for (int i = 0; i < 3; ++i)
                    if (HWND button = ::GetDlgItem(window, int(CTaskbarWnd::kFirstButtonId) + i)) {
                        char text[16] = {};
                        ::GetWindowTextA(button, text, sizeof text);
                        *reinterpret_cast<std::string*>(context) += text;
                    }
                return TRUE;
            },
            LPARAM(&captions));
        return captions;
    }
    // The pop-up once it has slid in and faded up, against its reference:
    // its buttons show the skin's pictures, not their one-letter captions.
    static void ExpectPopupPicture(const char* name)
    {
        HWND popup = nullptr;
        ::EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process == ::GetCurrentProcessId() &&
                    (::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE) &&
                    ::GetDlgItem(window, int(CTaskbarWnd::kFirstButtonId)))
                    *reinterpret_cast<HWND*>(context) = window;
                return TRUE;
            },
            LPARAM(&popup));
        ASSERT_NE(popup, nullptr);
        RECT last{};
        const auto settled = [&] {
            BYTE alpha = 0;
            DWORD flags = 0;
            RECT now{};
            ::GetWindowRect(popup, &now);
            const bool still = ::EqualRect(&now, &last) != FALSE;
            last = now;
            return still && (!::GetLayeredWindowAttributes(popup, nullptr, &alpha, &flags) ||
                             !(flags & LWA_ALPHA) || alpha == 255);
        };
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] {
                testing_gui::PumpUntil([] { return false; }, 100);
                return settled();
            },
            15000));
        const std::string capture = testing_gui::CaptureWindow(popup, name);
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    // A contact for the kernel's list.
    static CContactRecord Contact(int type, const char* userName)
    {
        CContactRecord contact;
        contact.m_contactType = type;
        contact.m_userName = userName;
        return contact;
    }
    // The kernel's list, with a copy of the contact in it (the list owns it).
    static CContactList& Listed(const CContactRecord& contact)
    {
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        EXPECT_TRUE(contacts.AddOrReplace(new CContactRecord(contact)));
        return contacts;
    }
    void Prepare(CTalvaneDlg& window)
    {
        // no engine here: the maker records the type and makes nothing
        window.Calls().SetCallMaker([this](HWND, UINT, int32_t type) -> CCall* {
            m_madeTypes.push_back(type);
            return nullptr;
        });
        window.Calls().SetCallErrorReporter(
            [this](const CString& text) { m_errors.emplace_back(text.GetString()); });
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
        window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    }
};

TEST_F(MainCallsWiring, AStartResolvesWhatWasTypedBeforeItMakesTheCall)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    const struct
    {
        int mode;
        const char* typed;
        int callType; // -1: no call made
        const char* error;
    } cases[] = {
        {0, "carol", 4, "Unable to start the call."},              // a user name
        {0, "+31 (0)20-555 1234", 2, "Unable to start the call."}, // a telephone number
        {2, "call me", -1, nullptr},                               // nothing to dial: the empty-number text
    };
    for (const auto& c : cases) {
        m_madeTypes.clear();
        m_errors.clear();
        int32_t slot = 7;
        EXPECT_FALSE(window.Calls().StartCall(TCallRequest::To(ECallTarget(c.mode), c.typed, false), &slot))
            << c.typed;
        EXPECT_EQ(slot, -1) << c.typed;
        if (c.callType < 0)
            EXPECT_TRUE(m_madeTypes.empty()) << c.typed;
        else
            EXPECT_EQ(m_madeTypes, std::vector<int>{c.callType}) << c.typed;
        ASSERT_EQ(m_errors.size(), 1u) << c.typed;
        if (c.error) {
            EXPECT_EQ(m_errors[0], c.error) << c.typed;
        }
    }
    // the echo test, in any mode and case, is the echo call; its failure is told once, with its reason
    for (const auto& [mode, typed] : {std::pair{1, "ECHO123"}, {0, " echo123 "}, {2, "Echo123"}}) {
        m_madeTypes.clear();
        m_errors.clear();
        int32_t slot = 7;
        EXPECT_FALSE(window.Calls().StartCall(TCallRequest::To(ECallTarget(mode), typed, false), &slot))
            << typed;
        EXPECT_EQ(slot, -1) << typed;
        for (int type : m_madeTypes)
            EXPECT_EQ(type, 4) << typed << ": a call to a user or none";
        ASSERT_EQ(m_errors.size(), 1u) << typed;
        EXPECT_EQ(m_errors[0].rfind("Unable to start the call.\r\nError: ", 0), 0u) << m_errors[0];
    }
    window.DestroyWindow();
}

// A set-up from a user or a SIP party starts a call between computers; a set-up
// from any other kind of caller, or one that names no caller, a telephone call.
TEST_F(MainCallsWiring, OnlyAUserOrASipPartyCallsBetweenComputers)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    const struct
    {
        bool named;
        int32_t kind;
        int callType;
    } rows[] = {
        {true, kPartyUser, kCallTypeP2PIn},   {true, kPartySip, kCallTypeP2PIn},
        {true, kPartyPhone, kCallTypePstnIn}, {true, 0, kCallTypePstnIn},
        {true, 4, kCallTypePstnIn},           {false, kPartyUser, kCallTypePstnIn},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + (row.named ? "" : " not named"));
        m_madeTypes.clear();
        auto* setup = new CVoipSignalingMessageV2;
        setup->m_Header.messageType = 301;
        setup->m_SourceV3.partyType = row.kind;
        setup->m_SourceV3.number = "caller";
        if (row.named)
            setup->SetPresent(EIe::SourceV3);
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::CallSetup), LPARAM(setup));
        EXPECT_EQ(std::vector<int>{row.callType}, m_madeTypes);
    }
    window.DestroyWindow();
}

// A call that does not start is told in a box that waits for the user; the
// kernel's threads go on meanwhile, so the kernel is not held while it shows.
TEST_F(MainCallsWiring, AFailedStartWaitsForTheUserWithTheKernelFree)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    window.Calls().SetCallErrorReporter(nullptr);
    for (const auto& [mode, typed] : {std::pair{2, "+31205550101"}, {1, "carol"}}) {
        bool kernelFree = false;
        std::string text;
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            std::thread other([&] {
                CSyncObject* lock = CKernel::GetInstance().GetLockPointer();
                kernelFree = lock->Lock(2000) != FALSE;
                if (kernelFree)
                    lock->Unlock();
            });
            other.join();
            text = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_FALSE(window.Calls().StartCall(TCallRequest::To(ECallTarget(mode), typed, false))) << typed;
        ASSERT_TRUE(box.Fired()) << typed;
        EXPECT_EQ("Unable to start the call.", text) << typed;
        EXPECT_TRUE(kernelFree) << typed << ": the kernel waited for the box";
    }
    window.DestroyWindow();
}

// A speed-dial code typed in the dial box calls the contact it stands for,
// by the contact's own number; without the code the same text is a user name.
TEST_F(MainCallsWiring, ASpeedDialCodeCallsItsContact)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    CContactRecord dave = Contact(2, "dave");
    dave.m_firstName = "Dave";
    dave.m_numbers[0] = "+31205550000";
    dave.m_numberKinds[0] = 1;
    CContactList& contacts = Listed(dave);
    CMainPaneHosts* hosts = window.PaneHosts();
    ASSERT_NE(nullptr, hosts);
    hosts->SetSpeedDialSlot("5", "dave", 2);
    ASSERT_EQ("5", std::string(hosts->FindSpeedDialSlot("dave", 2)));

    for (const auto& [code, callType] : {std::pair{"5", 2}, {"6", 4}}) {
        m_madeTypes.clear();
        int32_t slot = 7;
        window.Calls().StartCall(TCallRequest::Typed(code), &slot);
        EXPECT_EQ(m_madeTypes, std::vector<int>{callType}) << code;
    }
    hosts->RemoveSpeedDialSlot("5");
    contacts.RemoveAll();
    window.DestroyWindow();
}

// The service's change of a contact's display name or group shows on the
// contact's item at once, with no refresh of the whole list to wait for.
TEST_F(MainCallsWiring, TheServicesChangeOfAContactShowsOnItsItem)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    CContactRecord anna = Contact(1, "anna");
    anna.m_displayName = "Anna";
    CContactList& contacts = Listed(anna);
    CChildDlgContacts* pane = window.ContactsPane();
    CContactListCtrl& list = pane->List();
    list.AddGroupItem(-1, 2, "Work", true);
    pane->RefreshList(nullptr, "anna", 1);
    CContactListModel::TItem* item = nullptr;
    ASSERT_TRUE(list.FindItem("anna", 1, &item));
    ASSERT_EQ("Anna", std::string(list.GetItemFirstName(item)));

    const auto changed = [&](KernelEvent code) {
        auto* message = new CVoipSignalingMessageV2;
        message->m_UsernameV1 = "anna";
        message->m_ContactTypeV1 = 1;
        message->SetPresent(EIe::UsernameV1);
        message->SetPresent(EIe::ContactTypeV1);
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(code), LPARAM(message));
    };
    contacts.GetStored("anna", 1)->m_displayName = "Annie";
    changed(KernelEvent::DisplayNameChanged);
    EXPECT_EQ("Annie", std::string(list.GetItemFirstName(item)));
    contacts.GetStored("anna", 1)->m_groupNumber = 1u << 2;
    changed(KernelEvent::ContactMoved);
    EXPECT_EQ(2, list.GetItemGroupId(list.GetParentItem(item)));
    contacts.RemoveAll();
    window.DestroyWindow();
}

// The own number the options' Calls page stores shows in the direct-call
// pane once the page is applied; logged off the pane is left as it is.
TEST_F(MainCallsWiring, TheStoredOwnNumberShowsInTheDirectCallPane)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    CMainPaneHosts* hosts = window.PaneHosts();
    CChildDlgDirectCall* pane = window.DirectCallPane();
    ASSERT_TRUE(pane && pane->m_hWnd);
    const CString section = "Click2Call\\" + hosts->Sessions().CurrentUserName();
    const CString before = pane->GetOwnNumber();
    hosts->WriteProfileString(section, "Cli", "+31201112222");
    window.Panes().RefreshDirectCallBanner(false);
    EXPECT_EQ(std::string(before), std::string(pane->GetOwnNumber()));
    window.Panes().RefreshDirectCallBanner(true);
    EXPECT_EQ("+31201112222", std::string(pane->GetOwnNumber()));
    window.DestroyWindow();
}

// The dial box keeps the numbers dialled and the users called: the user's
// list comes back at log-on and goes at log-off, a dialled number goes to
// its top (an older copy removed) and is kept for the next start.
TEST_F(MainCallsWiring, TheDialBoxKeepsTheNumbersDialled)
{
    std::unique_ptr<CWinApp> app;
    if (!AfxGetApp())
        app = std::make_unique<CWinApp>("mainwnd_tests");
    AfxGetApp()->SetRegistryKey("BrivoraMainTests");
    // without a user logged on the kernel's the section has no user part
    const char* section = "CallHistory";
    AfxGetApp()->WriteProfileInt(section, "Count", 2);
    AfxGetApp()->WriteProfileString(section, "Call_00", "+31205551234");
    AfxGetApp()->WriteProfileString(section, "Call_01", "+358401112222");
    CTalvaneDlg window(m_profile);
    Prepare(window);
    auto* combo = dynamic_cast<CHistoryCombo*>(window.GetSkinControl("infocombo"));
    ASSERT_NE(nullptr, combo);
    auto entries = [&] {
        std::vector<std::string> all;
        for (int i = 0; i < combo->GetCount(); ++i) {
            CString text;
            combo->GetLBText(i, text);
            all.emplace_back(text.GetString());
        }
        return all;
    };
    EXPECT_EQ((std::vector<std::string>{"+31205551234", "+358401112222"}), entries()) << "loaded at log-on";

    int32_t slot = -1;
    window.Calls().StartCall(TCallRequest::ToNumber("+358 (0)40-111 2222"), &slot);
    EXPECT_EQ((std::vector<std::string>{"+358401112222", "+31205551234"}), entries());
    EXPECT_EQ(2, int(AfxGetApp()->GetProfileInt(section, "Count", 0)));
    EXPECT_EQ("+358401112222", std::string(AfxGetApp()->GetProfileString(section, "Call_00", "")));
    // a user called goes to the top as well
    window.Calls().StartCall(TCallRequest::ToUser("bob"), &slot);
    EXPECT_EQ((std::vector<std::string>{"bob", "+358401112222", "+31205551234"}), entries());
    // logged off, the box shows nobody's numbers; they are kept for the next log-on
    window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LoggedOff), 0);
    EXPECT_TRUE(entries().empty());
    window.Calls().StartCall(TCallRequest::ToNumber("+3120999"), &slot);
    EXPECT_EQ(3, int(AfxGetApp()->GetProfileInt(section, "Count", 0)));
    window.DestroyWindow();
    if (HKEY key = AfxGetApp()->GetAppRegistryKey()) {
        RegDeleteTreeA(key, section);
        RegCloseKey(key);
    }
}

TEST_F(MainCallsWiring, CallEventsListTheCallRaiseThePriorityAndBringTheViewBack)
{
    CTalvaneDlg window(m_profile);
    Prepare(window);
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    CChildDlgActiveCalls* pane = window.ActiveCallsPane();
    ASSERT_NE(pane, nullptr);

    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 5);
    EXPECT_TRUE(pane->ContainsCall(5));
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());
    EXPECT_EQ(DWORD(HIGH_PRIORITY_CLASS), ::GetPriorityClass(::GetCurrentProcess()));

    // an incoming call rings until its ringing stops, with a pop-up near the tray to answer or end it
    window.Settings().callMe = 0;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 5);
    EXPECT_TRUE(PopupButtons().empty()) << "pop-ups of incoming calls switched off";
    window.Settings().callMe = 1;
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRinging), 5);
    EXPECT_EQ(PopupButtons(), "AH");
    ExpectPopupPicture("program_incoming_popup");
    EXPECT_TRUE(window.CallSounds().RingPlaying());
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LocalRingingOver), 5);
    EXPECT_FALSE(window.CallSounds().RingPlaying());

    // a second call keeps the view to return to
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 6);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 5);
    EXPECT_FALSE(pane->ContainsCall(5));
    EXPECT_EQ(DWORD(HIGH_PRIORITY_CLASS), ::GetPriorityClass(::GetCurrentProcess()));
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 6);
    EXPECT_EQ(0, pane->GetCallCount());
    EXPECT_EQ(IDC_MAIN_SHOW_CONTACTS, window.CurrentViewTab());
    EXPECT_EQ(DWORD(NORMAL_PRIORITY_CLASS), ::GetPriorityClass(::GetCurrentProcess()));

    // a pane the user chose during the call stays when the call's card goes
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 7);
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());
    window.SelectViewTab(IDC_MAIN_SHOW_SMS);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 7);
    EXPECT_EQ(0, pane->GetCallCount());
    EXPECT_EQ(IDC_MAIN_SHOW_SMS, window.CurrentViewTab());
    // and so does the calls pane itself once the user picked it again by hand
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 8);
    window.SendMessage(WM_COMMAND, IDC_MAIN_SHOW_DIALPAD);
    window.SendMessage(WM_COMMAND, IDC_MAIN_SHOW_ACTIVECALLS);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 8);
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());

    // an error text of a call is shown, and its heap copy is the window's
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::ErrorText),
                       LPARAM(new CString("No data received from other party (a)")));
    EXPECT_EQ(m_errors, std::vector<std::string>{"No data received from other party (a)"});
    window.DestroyWindow();
}

// The program's own skin as a folder, its active-calls tab out of sight while
// no call is listed; false when the skin cannot be read.
bool WriteAutoHidingSkin(const TempFolder& folder)
{
    CZipReader archive;
    if (!archive.OpenFile(
            testing_support::WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/builtin.zip").c_str()))
        return false;
    for (const CString& name : archive.ItemNames()) {
        std::vector<char> bytes;
        if (!archive.ReadItem(name, &bytes))
            return false;
        std::string content(bytes.begin(), bytes.end());
        if (name.CompareNoCase("skin.xml") == 0) {
            const std::string tab = "id=\"show.activecalls\"";
            const size_t at = content.find(tab);
            if (at == std::string::npos)
                return false;
            content.insert(at + tab.size(), " autohide=\"yes\"");
        }
        std::ofstream(std::string(folder.Path().GetString()) + "\\" + name.GetString(), std::ios::binary)
            << content;
    }
    return true;
}

// A skin may keep the active-calls tab out of sight while the pane lists no
// call: a call or a click-to-call session brings the tab with its view, and
// once the pane is empty the tab goes again and the view goes back. The
// program's own skin keeps its tab whatever the pane holds.
TEST_F(MainCallsWiring, ATabHiddenWithoutCallsComesWithTheFirstAndGoesWithTheLast)
{
    TempFolder skin;
    ASSERT_TRUE(WriteAutoHidingSkin(skin));
    CTalvaneDlg window(m_profile);
    Prepare(window);
    const auto tabShown = [&] {
        CWnd* tab = window.GetDlgItem(IDC_MAIN_SHOW_ACTIVECALLS);
        return tab && tab->IsWindowVisible() != FALSE;
    };
    const auto capture = [&](const char* name) {
        window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
        const std::string shot = testing_gui::CaptureWindow(window.m_hWnd, name);
        ASSERT_FALSE(shot.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            shot, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    };
    EXPECT_TRUE(tabShown()) << "the program's own skin";
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 4);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 4);
    EXPECT_TRUE(tabShown());

    window.SetSkinChoice(skin.Path(), 2, 0);
    ASSERT_TRUE(window.ApplySkin(true, true));
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    EXPECT_FALSE(tabShown());
    const struct
    {
        const char* what;
        UINT message;
        WPARAM listed, left;
    } sources[] = {
        {"a call", main_ids::kCallEventMessage, WPARAM(CallNotice::Added), WPARAM(CallNotice::LeftList)},
        {"a click-to-call session", main_ids::kClickToCallMessage, 0, 1},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.what);
        window.SendMessage(source.message, source.listed, 5);
        EXPECT_TRUE(tabShown());
        EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());
        if (source.message == main_ids::kCallEventMessage)
            capture("main_active_calls_tab_shown");
        window.SendMessage(source.message, source.left, 5);
        EXPECT_FALSE(tabShown());
        EXPECT_EQ(IDC_MAIN_SHOW_CONTACTS, window.CurrentViewTab());
    }
    capture("main_active_calls_tab_hidden");

    // the user on the calls' view when the last goes: the start view
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 6);
    window.SendMessage(WM_COMMAND, IDC_MAIN_SHOW_ACTIVECALLS);
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 6);
    EXPECT_FALSE(tabShown());
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    window.DestroyWindow();
}

TEST_F(MainCallsWiring, PeersSessionRequestsAreAnsweredAndClickToCallSessionsListed)
{
    CTalvaneDlg window(m_profile);
    std::vector<std::string> answers;
    window.Calls().SetSessionAnswerer([&](int slot, bool accept, int reason) {
        answers.push_back(std::to_string(slot) + (accept ? " accept" : " reject ") +
                          (accept ? "" : std::to_string(reason)));
    });
    Prepare(window);
    auto request = [&](int slot, int application) {
        auto* notice = new TP2PSessionNotice;
        notice->callId = slot;
        notice->sessionType = application;
        window.SendMessage(main_ids::kSessionMessage, 1, LPARAM(notice));
    };
    // chats from anyone, then only from contacts (the peer here is none)
    window.Settings().allowChats = 0;
    request(3, 3);
    window.Settings().allowChats = 1;
    request(4, 7);
    request(5, 2); // contacts: the received-contacts dialog is free to show them
    request(6, 11);
    EXPECT_EQ(answers, (std::vector<std::string>{"3 accept", "4 reject 24", "5 accept", "6 reject 24"}));

    // a click-to-call session is listed like a call, its confirmed own number kept
    CChildDlgActiveCalls* pane = window.ActiveCallsPane();
    ASSERT_NE(pane, nullptr);
    window.SendMessage(main_ids::kClickToCallMessage, 0, 9);
    EXPECT_TRUE(pane->ContainsCall(9));
    EXPECT_EQ(IDC_MAIN_SHOW_ACTIVECALLS, window.CurrentViewTab());
    window.SendMessage(main_ids::kClickToCallMessage, 4, LPARAM(new CString("+31205551234")));
    EXPECT_EQ(window.Panes().ClickToCallNumber(), "+31205551234");
    window.SendMessage(main_ids::kClickToCallMessage, 1, 9);
    EXPECT_EQ(0, pane->GetCallCount());
    EXPECT_EQ(IDC_MAIN_SHOW_START, window.CurrentViewTab());
    window.DestroyWindow();
}

} // namespace
