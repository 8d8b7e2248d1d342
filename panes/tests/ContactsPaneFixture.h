/*
 * Lets a test drive the contacts pane from stores it fills itself with Add and AddGroup. What the
 * pane asks of the kernel ends up as a line of text in log, to be looked up with Logged. Requests
 * that expect an answer only receive a transaction number; the answer itself is a TAnswer the test
 * allocates, which is decoded by the two Read methods and then freed by DeleteAnswer. For
 * pictures, OpenPaneFrame has to run before ExpectPaneMatches, which captures that frame.
 */
#pragma once
// Support of the contacts pane's tests: a kernel double (the kernel's own
// contact, group and most-used stores, with the requests recorded and the
// answers released), the pane in a frame of its own, and its capture.
#include "contacts/MostUsedContacts.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactsPaneHost.h"
#include "panes/ContactsPaneRules.h"
#include "panes/KernelContactsPane.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace contactspane_test {

// An answer as the kernel would hand it over: a heap object the pane releases.
struct TAnswer
{
    int type = 0;
    int result = 0;
    // Same value as ReadAddGroupAnswer reports for a null answer, so leaving it unset also means
    // no group.
    int groupId = -1;
    TRate rate;
};

class CKernelDouble : public IContactsPaneKernel
{
public:
    CKernelDouble()
    {
        mostUsed.SetUser(""); // in memory: nothing is saved
    }
    // Has to stay declared ahead of the two lists: members are built in order of declaration, both
    // lists take the lock in their initializers, and it is destroyed after them.
    CKernelLock lock;
    CContactList contacts{lock};
    CContactGroupList groups{lock};
    CMostUsedContacts mostUsed;
    std::vector<std::string> log;
    CString expanded = ";";
    // Raised before use, so the first request gets 41 and the next 42. Group and rate requests
    // share the counter, which tells their numbers apart.
    uint16_t nextTransaction = 40;
    // Addresses of answers already deleted: compare them, never cast them back. The heap may reuse
    // an address, so the size can be lower than the number of releases.
    std::set<LPARAM> released;

    // groups_ is a mask with bit n for group n: a contact in groups 2 and 3 is added with 4 + 8 =
    // 12.
    void Add(const char* key, int type, int status, std::uint64_t groups_ = 0, const char* first = "",
             const char* display = "")
    {
        auto* c = new CContactRecord;
        c->m_userName = key;
        c->m_contactType = type;
        c->m_status = status;
        c->m_groupNumber = groups_;
        c->m_firstName = first;
        c->m_displayName = display;
        for (auto& n : c->m_numbers)
            n.Empty();
        contacts.AddOrReplace(c);
    }
    CContactRecord* Stored(const char* key, int type) { return contacts.GetStored(key, type); }
    // Takes plain group numbers, not the masks Add takes: group 3 is 3 here and 8 there. A parent
    // of -1 becomes 4294967295 in the cast.
    void AddGroup(int id, int parent, const char* name)
    {
        auto* g = new CContactGroup;
        g->m_groupNumber = static_cast<std::uint32_t>(id);
        g->m_otherNumber = static_cast<std::uint32_t>(parent);
        g->m_name = name;
        groups.AddOrReplace(g);
    }
    // Compares whole entries at any position, so neither order nor repeats are checked; look at
    // log itself for those.
    bool Logged(const std::string& entry) const
    {
        for (const auto& e : log)
            if (e == entry)
                return true;
        return false;
    }

    CContactList& GetContactList() override { return contacts; }
    CContactGroupList& GetContactGroupList() override { return groups; }
    CMostUsedContacts& GetMostUsedContacts() override { return mostUsed; }
    bool IsLoggedOn() override { return true; }
    // Empty fields keep their bars: a contact anna with only the first name Anna gives "request10
    // anna anna|Anna|||".
    void SendContactRequest10(const char* old, const CContactRecord& c) override
    {
        log.push_back(std::string("request10 ") + old + " " + c.m_userName.GetString() + "|" +
                      c.m_firstName.GetString() + "|" + c.m_middleName.GetString() + "|" +
                      c.m_lastName.GetString() + "|" + c.m_company.GetString());
    }
    void MoveContactToGroup(const CContactRecord& c) override
    {
        log.push_back(std::string("move ") + c.m_userName.GetString() + " " +
                      std::to_string(c.m_groupNumber));
    }
    void SendMessage25(const CContactGroup& g) override
    {
        log.push_back("group25 " + std::to_string(g.m_groupNumber) + " " + std::to_string(g.m_otherNumber) +
                      " " + g.m_name.GetString());
    }
    void DeleteContactGroup(std::uint32_t n) override { log.push_back("deletegroup " + std::to_string(n)); }
    bool AddContactGroup(HWND, UINT message, uint16_t* t, const CContactGroup& g) override
    {
        *t = ++nextTransaction;
        // The message is logged as its distance from WM_APP: WM_APP + 5 for a group Club under
        // group 2 reads "addgroup 5 2 Club". Nothing is posted back, so the test must deliver the
        // answer.
        log.push_back("addgroup " + std::to_string(message - WM_APP) + " " + std::to_string(g.m_otherNumber) +
                      " " + g.m_name.GetString());
        return true;
    }
    void DeleteContact(const char* user, int32_t type) override
    {
        log.push_back(std::string("delete ") + user + " " + std::to_string(type));
    }
    bool SendProductInfoRequest(HWND, UINT message, uint16_t* t, int kind, int country, const CString& caller,
                                const CString& number, bool isContact, int timeoutMs) override
    {
        *t = ++nextTransaction;
        log.push_back("rate " + std::to_string(message - WM_APP) + " " + std::to_string(kind) + " " +
                      std::to_string(country) + " " + caller.GetString() + " " + number.GetString() + " " +
                      std::to_string(isContact) + " " + std::to_string(timeoutMs));
        return true;
    }
    bool CancelRequest(uint16_t t) override
    {
        log.push_back("cancel " + std::to_string(t));
        return true;
    }
    CString GetExpandedGroups() override { return expanded; }
    bool SetExpandedGroups(const CString& text) override
    {
        expanded = text;
        return true;
    }
    // A null answer yields type and result 0 and leaves *rate as the caller had it.
    void ReadRateAnswer(LPARAM a, int* type, int* result, TRate* rate) override
    {
        const auto* answer = reinterpret_cast<const TAnswer*>(a);
        *type = answer ? answer->type : 0;
        *result = answer ? answer->result : 0;
        if (answer)
            *rate = answer->rate;
    }
    void ReadAddGroupAnswer(LPARAM a, int* result, int* groupId) override
    {
        const auto* answer = reinterpret_cast<const TAnswer*>(a);
        *result = answer ? answer->result : 0;
        *groupId = answer ? answer->groupId : -1;
    }
    void DeleteAnswer(LPARAM a) override
    {
        // Null is neither recorded nor deleted. Any other value must come from new TAnswer and may
        // be passed only once.
        if (a) {
            released.insert(a);
            delete reinterpret_cast<TAnswer*>(a);
        }
    }
};

// The pane in a frame of its own, as the main window holds it.
inline void OpenPaneFrame(CWnd& frame, CChildDlgContacts& pane)
{
    // A fatal assertion leaves only this function, so the caller runs on unless it checks for the
    // failure. The popup has no border, which makes its client area the 260 by 400 the pane is
    // sized to below.
    ASSERT_TRUE(
        frame.CreateEx(0, AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), (HBRUSH)(COLOR_BTNFACE + 1)),
                       "Pane", WS_POPUP | WS_VISIBLE, 140, 90, 260, 400, nullptr, nullptr));
    ASSERT_TRUE(pane.CreatePane(&frame));
    pane.MoveWindow(0, 0, 260, 400);
    // The pointer then goes to 5,5, outside the frame that starts at 140,90, so that no row is
    // under it.
    pane.ShowWindow(SW_SHOW);
    ::SetCursorPos(5, 5);
}

// The frame with the item selected and opened, against its reference.
inline void ExpectPaneMatches(CWnd& frame, CChildDlgContacts& pane, CContactListModel::TItem* item,
                              const std::string& name)
{
    pane.List().SelectItem(item, true, false);
    pane.List().ExpandItem(item, false, true, false);
    ::RedrawWindow(frame.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Handles messages still queued after the forced repaint, so their effects are in the capture.
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(frame.m_hWnd, name);
    ASSERT_FALSE(capture.empty());
    const auto result =
        testing_gui::CompareWithReference(capture, "panes/tests/references/" + name + ".png", 3.0);
    // Fatal, because a pixel count means nothing when the comparison did not run.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace contactspane_test
