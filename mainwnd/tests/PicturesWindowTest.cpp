// A contact's picture kept by the exchange reaches the window (a heap name
// with wParam 1): the contact list takes its new checksum, so the same
// picture is not asked for again, and the places that show the contact are
// told; any other wParam only frees the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dialogs/account/AccountIds.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "kernel/ContactRecord.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "kernel/tests/TempFolder.h"
#include "mainwnd/MainWindowRes.h"
#include "testing/gui/GuiHarness.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/SystemWindowFixture.h"
#include "p2p/tests/LoopbackSessionHost.h"
#include "panes/ChildDlgContacts.h"

namespace {

class PicturesWindow : public system_tests::SystemWindow
{
protected:
    // a new record for the contact list, which takes it over
    static CContactRecord* OnlineUser(const char* name)
    {
        auto* user = new CContactRecord;
        user->m_userName = name;
        user->m_contactType = 1;
        user->m_status = 3;
        return user;
    }
    // Listed with a picture on the service newer than the one kept here.
    static void ListWithNewerPicture(const char* name)
    {
        CContactRecord* user = OnlineUser(name);
        user->m_hasServerPictureChecksum = true;
        user->m_serverPictureChecksum = 7;
        user->m_localPictureChecksum = 5;
        ASSERT_TRUE(CKernel::GetInstance().GetContactList().AddOrReplace(user));
    }
};

TEST_F(PicturesWindow, AKeptPictureIsTakenAndShown)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // listed once the window stands (its start empties the list)
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    CContactRecord* bob = OnlineUser("bob");
    ASSERT_TRUE(contacts.AddOrReplace(bob));
    // the picture arrives after the contact was listed
    std::FILE* file = std::fopen(GetDisplayPicturePath("bob"), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("\x89PNG", file);
    std::fclose(file);

    // bob's open profile card takes the picture with the list
    CContactRecord shownBob = *bob;
    window.Contacts().ShowProfileCard(&shownBob, false);
    ASSERT_TRUE(window.Contacts().ProfileCardVisible());

    window.Pictures().Hooks().pictureShown = [this](const CString& name) {
        Note(std::string("shown ") + name.GetString());
    };
    struct TRow
    {
        WPARAM wParam;
        const char* name;
        std::vector<std::string> calls;
        uint32_t checksumAfter;
    };
    const uint32_t sum = 0x89 + 'P' + 'N' + 'G';
    const TRow rows[] = {
        {0, "bob", {}, 0},
        {1, "carol", {"shown carol"}, 0}, // no such contact: nothing to take
        {1, "bob", {"shown bob"}, sum},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.wParam));
        m_calls.clear();
        window.SendMessage(main_ids::kPictureDoneMessage, row.wParam, LPARAM(new CString(row.name)));
        EXPECT_EQ(row.calls, m_calls);
        CContactRecord stored;
        ASSERT_TRUE(contacts.Find("bob", 1, &stored));
        EXPECT_EQ(stored.m_localPictureChecksum, row.checksumAfter);
        EXPECT_EQ(window.Contacts().ProfileCard()->GetContact().m_localPictureChecksum, row.checksumAfter);
    }
    window.DestroyWindow();
    contacts.RemoveAll();
    SetUserDataDirectoryProvider(nullptr);
}

// A contact added or changed, and a contact's new presence, each offer the
// picture he announces, as his new picture's own notice does.
TEST_F(PicturesWindow, AContactChangedOrComingOnlineIsOfferedHisPicture)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    ASSERT_NO_FATAL_FAILURE(ListWithNewerPicture("bob"));
    account_test::UnreachedPictureLinks links;
    window.Pictures().Hooks().links = &links;
    window.Pictures().Hooks().picturesEnabled = [] { return true; };
    std::vector<std::string> asked;
    window.Pictures().Hooks().contactInView = [&](const CString& name) {
        asked.emplace_back(name.GetString());
        return false;
    };
    window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::ContactAdded),
                       LPARAM(new CString("bob")));
    EXPECT_EQ(std::vector<std::string>{"bob"}, asked);
    auto* change = new CKernel::TStatusChange;
    change->userName = "bob";
    change->contactType = 1;
    change->oldStatus = 4; // back from away: no notice near the tray
    change->newStatus = 3;
    window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::StatusChanged), LPARAM(change));
    EXPECT_EQ((std::vector<std::string>{"bob", "bob"}), asked);
    window.DestroyWindow();
    contacts.RemoveAll();
}

// Sessions start on a host of their own, which keeps their slots.
class LoopbackPictureLinks final : public IDisplayPictureLinks
{
public:
    IP2PSessionHost& Sessions() override { return host; }
    bool AllowThroughServer() override { return true; }
    bool IsUserContact(const CString&) override { return true; }
    CString ContactPicturePath(const CString&) override { return CString(); }
    CString OwnPicturePath() override { return CString(); }

    CLoopbackHost host{"alice"};
};

// With the contacts pane hidden and no chat or call with him, a contact whose
// profile card is open is in view: his new picture is asked for. With the
// pane shown, any listed contact is.
TEST_F(PicturesWindow, AContactsOpenProfileCardOrTheShownListAsksForHisNewPicture)
{
    LoopbackPictureLinks links; // outlives the window's requests
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Pictures().Hooks().links = &links;
    window.Pictures().Hooks().picturesEnabled = [] { return true; };
    ASSERT_FALSE(window.ContactsPane() && window.ContactsPane()->IsWindowVisible());
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    ASSERT_NO_FATAL_FAILURE(ListWithNewerPicture("bob"));
    CContactRecord* dave = OnlineUser("dave");
    dave->m_hasServerPictureChecksum = true;
    dave->m_serverPictureChecksum = 3;
    ASSERT_TRUE(contacts.AddOrReplace(dave));
    CContactRecord carol;
    carol.m_userName = "carol";
    carol.m_contactType = 1;
    const auto announce = [&](const char* user = "bob") {
        window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::PictureChanged),
                           LPARAM(new CString(user)));
        return links.host.UsedSlots();
    };
    EXPECT_EQ(0, announce()) << "no card open";
    window.Contacts().ShowProfileCard(&carol, false);
    ASSERT_TRUE(window.Contacts().ProfileCardVisible());
    EXPECT_EQ(0, announce()) << "another's card";
    CContactRecord shownBob;
    shownBob.m_userName = "Bob"; // as the service spells him elsewhere
    shownBob.m_contactType = 1;
    window.Contacts().ShowProfileCard(&shownBob, false);
    EXPECT_EQ(1, announce());
    window.Contacts().EndProfileCard();
    EXPECT_EQ(1, announce("dave")) << "card closed, list hidden";
    // logged on, the list can be chosen
    window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LoggedOn),
                       LPARAM(new CVoipSignalingMessageV2));
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    ASSERT_TRUE(window.ContactsPane() && window.ContactsPane()->IsWindowVisible());
    EXPECT_EQ(2, announce("dave"));
    window.DestroyWindow();
    contacts.RemoveAll();
}

// A picture that arrives for a contact whose detail area is open in the
// contact list shows there at the next paint: the list forgets the picture
// (or the lack of one) it drew before.
TEST_F(PicturesWindow, ANewPictureShowsInTheContactsOpenDetailArea)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    CContactRecord* bob = OnlineUser("bob");
    ASSERT_TRUE(contacts.AddOrReplace(bob));
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    CChildDlgContacts* pane = window.ContactsPane();
    ASSERT_TRUE(pane && pane->IsWindowVisible());
    pane->RefreshList(nullptr, "bob", 1);
    CContactListCtrl& list = pane->List();
    CContactListModel::TItem* item = nullptr;
    ASSERT_TRUE(list.FindItem("bob", 1, &item));
    list.ExpandItem(item, false, true, true);
    list.UpdateWindow();
    // the middle of the 48-pixel picture the open detail area draws below the row's first line
    const auto pictureMiddle = [&] {
        list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        const CPoint at(item->Painted().header.left + 2 + 8 + 24,
                        item->Painted().header.top + 18 + 2 + 4 + 24);
        HDC dc = ::GetDC(list.m_hWnd);
        const COLORREF colour = ::GetPixel(dc, at.x, at.y);
        ::ReleaseDC(list.m_hWnd, dc);
        return colour;
    };
    const COLORREF red = RGB(255, 0, 0);
    ASSERT_NE(red, pictureMiddle()) << "no picture yet";

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 48;
    info.bmiHeader.biHeight = -48;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(nullptr, bitmap);
    std::fill_n(static_cast<std::uint32_t*>(bits), 48 * 48, 0xFFFF0000u);
    ASSERT_TRUE(testing_gui::SaveBitmapPng(bitmap, std::string(GetDisplayPicturePath("bob").GetString())));
    ::DeleteObject(bitmap);
    window.SendMessage(main_ids::kPictureDoneMessage, 1, LPARAM(new CString("bob")));
    EXPECT_EQ(red, pictureMiddle());
    window.DestroyWindow();
    contacts.RemoveAll();
    SetUserDataDirectoryProvider(nullptr);
}

// The profile command runs the editor on the own record: what OK gives is the
// new record (sent when logged on), Cancel changes nothing, and the editor
// marks itself as shown.
TEST_F(PicturesWindow, TheProfileCommandEditsTheOwnRecord)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    for (int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer);
        bool shown = false;
        {
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                if (::GetDlgItem(h, 1100) == nullptr)
                    return;
                shown = true;
                ::SetDlgItemTextA(h, 1100, answer == IDOK ? "Ada" : "Grace");
                ::SetDlgItemTextA(h, 1101, "ada@example.com");
                ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            });
            window.SendMessage(WM_COMMAND, IDM_FILE_PROFILE);
        }
        EXPECT_TRUE(shown);
        EXPECT_STREQ(window.OwnProfile().m_firstName, "Ada") << "Cancel keeps what OK gave";
        EXPECT_STREQ(window.OwnProfile().m_email, "ada@example.com");
    }
    EXPECT_EQ(1, m_profile.GetInt("Settings", "ProfileDialogShowAtLeastOnce", 0));

    // the choice of a caller ID is offered as the service's configuration says
    for (const bool allowed : {false, true}) {
        window.Account().EchoCallHooks().allowCustomCallerId = [allowed] { return allowed; };
        bool offered = !allowed;
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            if (::GetDlgItem(h, 1100) == nullptr)
                return;
            offered = ::IsWindowVisible(::GetDlgItem(h, IDC_PROFILE_CALLER_ID)) != FALSE;
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        window.SendMessage(WM_COMMAND, IDM_FILE_PROFILE);
        EXPECT_TRUE(watch.Fired());
        EXPECT_EQ(allowed, offered);
    }
    window.DestroyWindow();
}

} // namespace
