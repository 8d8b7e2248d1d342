// The display pictures on their own, over a fake kernel: what reaches the
// kernel when no hook takes it, which gate stops an offer of a contact's
// picture, and what a peer's request and a kept picture come to.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/SystemHelpers.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "framework/Wnd.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/PicturesArea.h"

namespace {

class FakePictureKernel final : public CPicturesArea::IKernel
{
public:
    std::vector<std::string> calls;
    std::vector<CContactRecord> contacts;
    CString ownPicture = "old";

    CString OwnPicture() override { return ownPicture; }
    void KeepOwnPicture(const char* name) override { calls.push_back(std::string("keep ") + name); }
    void AnnouncePictureSum(uint32_t sum) override { calls.push_back("announce " + std::to_string(sum)); }
    bool FindUserContact(const CString& userName, CContactRecord& contact) override
    {
        for (const CContactRecord& listed : contacts)
            if (listed.m_userName.CompareNoCase(userName) == 0) {
                contact = listed;
                return true;
            }
        return false;
    }
    int FindCall(const CString&) override { return -1; }
    void RefuseSession(int slot, int32_t reason) override
    {
        calls.push_back("refuse " + std::to_string(slot) + " " + std::to_string(reason));
    }
    bool TakePicture(const CString& userName, int& type) override
    {
        calls.push_back(std::string("take ") + userName.GetString());
        type = 1;
        return false;
    }
};

class PicturesArea : public ::testing::Test
{
protected:
    CWnd m_window; // no window: nothing here is shown but the editor
    FakePictureKernel m_kernel;
    std::vector<std::string> m_links;
    bool m_loggedOn = true;
    CPicturesArea m_area{m_window, m_kernel, Links()};

    CPicturesArea::TLinks Links()
    {
        CPicturesArea::TLinks links;
        links.loggedOn = [this] { return m_loggedOn; };
        links.userName = [] { return CString("alice"); };
        links.chatWindows = [] { return nullptr; };
        links.contactsPane = [] { return nullptr; };
        links.refreshProfileCard = [this](const CString& name) {
            m_links.push_back(std::string("card ") + name.GetString());
        };
        return links;
    }
};

// With no hook to take them, the chosen picture is kept by the kernel and
// its byte sum announced; a second start from inside the chooser is ignored.
TEST_F(PicturesArea, AChosenPictureIsKeptAndAnnouncedByTheKernel)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "brivora_area_pictures_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    {
        std::ofstream out(folder + "\\me.png", std::ios::binary);
        out << std::string(300, char(2));
    }
    std::vector<std::string> offered;
    m_area.Hooks().displayPictureFolder = [&] { return CString(folder.c_str()); };
    m_area.Hooks().chooseDisplayPicture = [&](CString& name) {
        offered.emplace_back(name.GetString());
        m_area.ChangeDisplayPicture();
        name = "me";
        return true;
    };
    m_area.ChangeDisplayPicture();
    EXPECT_EQ(std::vector<std::string>{"old"}, offered) << "the kept name is offered, once";
    EXPECT_EQ((std::vector<std::string>{"keep me", "announce 600"}), m_kernel.calls);

    // the dialog is free again once it ended
    m_kernel.calls.clear();
    m_area.ChangeDisplayPicture();
    EXPECT_EQ(2u, offered.size());
    EXPECT_EQ(2u, m_kernel.calls.size());
    DeleteFileA((folder + "\\me.png").c_str());
    RemoveDirectoryA(folder.c_str());
}

// The chooser opens on the user's own pictures folder, which it hides again
// however it was left.
TEST_F(PicturesArea, TheChooserKeepsTheOwnPicturesFolderOutOfSight)
{
    CString folder;
    ASSERT_TRUE(PrepareUserDataDirectory("alice", "My Display Pictures", folder));
    ::SetFileAttributesA(folder, ::GetFileAttributesA(folder) & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    DWORD whileChoosing = INVALID_FILE_ATTRIBUTES;
    m_area.Hooks().chooseDisplayPicture = [&](CString&) {
        whileChoosing = ::GetFileAttributesA(folder);
        return false;
    };
    m_area.ChangeDisplayPicture();
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, whileChoosing) << folder.GetString();
    EXPECT_TRUE(whileChoosing & FILE_ATTRIBUTE_HIDDEN) << folder.GetString();
    EXPECT_TRUE(m_kernel.calls.empty()) << "nothing chosen, nothing adopted";
}

// A contact's announced picture is asked for only while pictures are on, of a
// listed user online whose announced picture is not the one kept, and only
// when he is in view: each gate stops the offer before the next is asked.
TEST_F(PicturesArea, AnOfferPassesEveryGateBeforeItAsksWhetherTheContactIsInView)
{
    account_test::UnreachedPictureLinks links;
    CContactRecord anna;
    anna.m_userName = "anna";
    anna.m_contactType = 1;
    anna.m_status = 3;
    anna.m_hasServerPictureChecksum = true;
    anna.m_serverPictureChecksum = 7;
    anna.m_localPictureChecksum = 5;

    struct TRow
    {
        const char* what;
        bool withLinks;
        bool enabled;
        int status;
        bool announced;
        uint32_t kept;
        const char* name;
        bool asked;
    };
    const TRow rows[] = {
        {"every gate passed", true, true, 3, true, 5, "anna", true},
        {"no exchange", false, true, 3, true, 5, "anna", false},
        {"pictures off", true, false, 3, true, 5, "anna", false},
        {"offline", true, true, 2, true, 5, "anna", false},
        {"nothing announced", true, true, 3, false, 5, "anna", false},
        {"the same picture kept", true, true, 3, true, 7, "anna", false},
        {"not listed", true, true, 3, true, 5, "bert", false},
        {"no name", true, true, 3, true, 5, "", false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.what);
        CContactRecord listed = anna;
        listed.m_status = row.status;
        listed.m_hasServerPictureChecksum = row.announced;
        listed.m_localPictureChecksum = row.kept;
        m_kernel.contacts = {listed};
        m_area.Hooks().links = row.withLinks ? &links : nullptr;
        m_area.Hooks().picturesEnabled = [&] { return row.enabled; };
        std::vector<std::string> asked;
        m_area.Hooks().contactInView = [&](const CString& name) {
            asked.emplace_back(name.GetString());
            return false;
        };
        // the kernel's announcement and the panes' question take the same way
        m_area.OfferDisplayPicture(row.name);
        EXPECT_EQ(row.asked ? 1u : 0u, asked.size());
        const CKernelEventPayload event(KernelEvent::PictureChanged, LPARAM(new CString(row.name)));
        EXPECT_TRUE(m_area.OnKernelEvent(event));
        EXPECT_EQ(row.asked ? 2u : 0u, asked.size());
    }
    const CKernelEventPayload other(KernelEvent::ContactAdded, LPARAM(new CString("anna")));
    EXPECT_FALSE(m_area.OnKernelEvent(other)) << "another event is not the area's";
}

// A peer's request without the exchange is refused at the kernel; a kept
// picture reaches the list and the card, a failed one only frees its name.
TEST_F(PicturesArea, RequestsWithoutTheExchangeAreRefusedAndKeptPicturesAreTaken)
{
    EXPECT_FALSE(m_area.AnswerPictureRequest(4));
    EXPECT_EQ(std::vector<std::string>{"refuse 4 24"}, m_kernel.calls);

    std::vector<std::string> shown;
    m_area.Hooks().pictureShown = [&](const CString& name) { shown.emplace_back(name.GetString()); };
    struct TRow
    {
        WPARAM wParam;
        const char* name;
        bool taken;
    };
    const TRow rows[] = {{0, "bob", false}, {1, "", false}, {1, "bob", true}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.wParam));
        m_kernel.calls.clear();
        m_links.clear();
        shown.clear();
        LRESULT result = 1;
        EXPECT_TRUE(m_area.OnMessage(main_ids::kPictureDoneMessage, row.wParam, LPARAM(new CString(row.name)),
                                     result));
        EXPECT_EQ(0, result);
        EXPECT_EQ(row.taken ? std::vector<std::string>{"take bob"} : std::vector<std::string>{},
                  m_kernel.calls);
        EXPECT_EQ(row.taken ? std::vector<std::string>{"card bob"} : std::vector<std::string>{}, m_links);
        EXPECT_EQ(row.taken ? std::vector<std::string>{"bob"} : std::vector<std::string>{}, shown);
    }
    LRESULT result = 0;
    EXPECT_FALSE(m_area.OnMessage(main_ids::kPictureDoneMessage + 1, 1, 0, result));
}

} // namespace
