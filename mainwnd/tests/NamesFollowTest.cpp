// Names follow the contacts: a number called before and called now shows as
// a bare number until the user adds it as a phone contact ("Add to
// Contacts..." on its history row); then the row and the call's card show the
// contact's name, and when the contact is renamed they show the new one.
#include "mainwnd/tests/CallsKernelFixture.h"

#include "contacts/PhoneNumbers.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/AddContactPages.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "kernel/ContactList.h"
#include "mainwnd/MessagesArea.h"
#include "panes/ActiveCallListCtrl.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/HistoryMenu.h"

#include <string>
#include <vector>

namespace {

using calls_kernel_test::KernelWindow;

constexpr const char* kNumber = "+441632960777";

class NamesFollowContacts : public KernelWindow
{
protected:
    // the contact list finds a number in any form, as the program's start installs it
    void SetUp() override
    {
        SetContactNumberComparer([](const CString& first, const CString& second, int country) {
            return NormalizePhoneNumbers(first, second, country, true, false);
        });
        KernelWindow::SetUp();
    }
    void TearDown() override
    {
        KernelWindow::TearDown();
        SetContactNumberComparer(nullptr);
    }
    // The title of the history row of the newest call to the number.
    std::string RowTitle(const char* number)
    {
        CHistoryListCtrl& rows = m_window->HistoryPane()->List();
        CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
        for (int i = 0; i < rows.GetItemCount(); ++i) {
            CHistoryListCtrl::TItem* row = rows.GetItem(i);
            const auto* call =
                dynamic_cast<const CHistoryCall*>(store.GetCall(int32_t(rows.GetItemData(row))));
            if (call != nullptr && call->m_strNumber == number)
                return std::string(row->title);
        }
        return "";
    }
    std::string CardTitle(int32_t slot)
    {
        CActiveCallListCtrl* list = m_window->ActiveCallsPane()->GetList();
        const CActiveCallListCtrl::TCall* card = list ? list->FindCall(slot) : nullptr;
        return card ? std::string(card->title) : "";
    }
    // Both show the text within the wait.
    bool BothShow(int32_t slot, const std::string& title)
    {
        return testing_gui::PumpUntil([&] { return RowTitle(kNumber) == title && CardTitle(slot) == title; },
                                      kWaitMs);
    }
};

} // namespace

TEST_F(NamesFollowContacts, AContactAddedOrRenamedNamesTheHistoryRowAndTheCallCard)
{
    std::vector<std::string> notices;
    m_window->Messages().SetReplyNotice([&](const CString& text) { notices.push_back(text.GetString()); });

    // called before, and called now
    const int32_t before = Connected(kNumber);
    CKernel::GetInstance().EndSession(before, "test", 1, 8000);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return RowTitle(kNumber) == kNumber; }, kWaitMs));
    const int32_t now = Connected(kNumber);
    ASSERT_TRUE(BothShow(now, kNumber)) << RowTitle(kNumber) << " / " << CardTitle(now);

    // "Add to Contacts..." on the row: the dialog comes with the number, the user names it
    CChildDlgHistory* history = m_window->HistoryPane();
    CHistoryListCtrl& rows = history->List();
    for (int i = 0; i < rows.GetItemCount(); ++i)
        if (std::string(rows.GetItem(i)->title) == kNumber) {
            rows.SelectItem(rows.GetItem(i), true, true);
            break;
        }
    history->SendMessage(WM_COMMAND, kHistoryCmdAddToContacts, 0);
    CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
    ASSERT_TRUE(add && add->m_hWnd && add->IsWindowVisible());
    HWND page = add->m_pstn.m_hWnd;
    char shown[64] = {};
    ::GetDlgItemTextA(page, CAddContactPagePSTN::kNumberIds[0], shown, sizeof shown);
    EXPECT_EQ(kNumber, std::string(shown));
    ::SetDlgItemTextA(page, IDC_PSTN_FIRST_NAME, "Kim");
    ::SetDlgItemTextA(page, IDC_PSTN_LAST_NAME, "Hall");
    HWND addButton = ::GetDlgItem(page, IDC_PSTN_ADD);
    ASSERT_TRUE(::IsWindowEnabled(addButton));
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PSTN_ADD, BN_CLICKED), LPARAM(addButton));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !notices.empty(); }, kWaitMs));
    EXPECT_NE(std::string::npos, notices.front().find("was successfully added")) << notices.front();
    add->CloseIfOpen();
    EXPECT_TRUE(BothShow(now, std::string("Kim Hall (") + kNumber + ")"))
        << RowTitle(kNumber) << " / " << CardTitle(now);

    // renamed (the modify dialog's request): both follow
    CContactRecord renamed;
    ASSERT_TRUE(CKernel::GetInstance().GetContactList().Find("Kim Hall", 2, &renamed));
    renamed.m_firstName = "Kimberly";
    renamed.m_userName = "Kimberly Hall";
    CKernel::GetInstance().SendContactRequest10("Kim Hall", renamed);
    EXPECT_TRUE(WaitForEvents("MODIFIED old=Kim Hall new=Kimberly Hall"));
    EXPECT_TRUE(BothShow(now, std::string("Kimberly Hall (") + kNumber + ")"))
        << RowTitle(kNumber) << " / " << CardTitle(now);

    CKernel::GetInstance().EndSession(now, "test", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, 30000));
}
