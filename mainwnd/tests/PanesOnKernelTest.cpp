// The window's panes on the program's own kernel against the service double
// through what the service does to them: the log-ons of a session (the first
// and each reconnect) with offline messages, and a storm of presence changes.
// The kernel is started once per process, so each suite holds one test.
#include "mainwnd/tests/KernelWindowFixture.h"

#include "kernel/HistoryStore.h"
#include "kernel/tests/TempFolder.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ContactListCtrl.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

using testing_support::JsonNumber;

class MainKernelLogons : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        SetUserDataDirectoryProvider(m_data.Provider());
        KernelWindowFixture::SetUp();
    }
    void TearDown() override
    {
        KernelWindowFixture::TearDown();
        SetUserDataDirectoryProvider(nullptr);
    }
    long long Offline(const char* what)
    {
        return JsonNumber(m_server.Command(R"({"cmd": "offline_state", "user": "alice"})"), what);
    }
    // The service drops the link; the kernel logs on again by itself.
    bool Reconnect(long long logons)
    {
        m_server.Command(R"({"cmd": "disconnect"})");
        return testing_gui::PumpUntil([&] { return Offline("logons") >= logons && m_window->IsOnline(); },
                                      90000);
    }
    size_t OnDisk()
    {
        std::ifstream file(std::string(m_data.Path()) + "\\History_alice.dat", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t count = 0;
        for (size_t at = text.find("TYPE=QUEUEDMESSAGE"); at != std::string::npos;
             at = text.find("TYPE=QUEUEDMESSAGE", at + 1))
            ++count;
        return count;
    }
    int Rows() { return m_window->HistoryPane()->List().GetItemCount(); }
    int Stored()
    {
        return CKernel::GetInstance().GetHistoryStore().CountEntries(CHistoryStore::kQueuedMessage);
    }

    TempFolder m_data;
};

// Offline messages come at a reconnect's log-on; the history the window
// reloads at every log-on keeps each once: in the store, in the pane, on disk.
TEST_F(MainKernelLogons, TheHistoryKeepsItsCountAtEveryLogOn)
{
    const long long first = Offline("logons");
    m_server.Command(R"({"cmd": "offline", "user": "alice", "count": 3, "text": "while away %d"})");
    ASSERT_TRUE(Reconnect(first + 1));
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return Offline("acknowledged") == 3 && OnDisk() == 3; }, kWaitMs))
        << Offline("acknowledged") << " acknowledged, " << OnDisk() << " on disk";

    ASSERT_TRUE(Reconnect(first + 2));
    m_server.Command(R"({"cmd": "offline", "user": "alice", "count": 1, "text": "one more"})");
    ASSERT_TRUE(Reconnect(first + 3));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return Offline("acknowledged") == 4 && OnDisk() == 4 && Stored() == 4 && Rows() == 4; },
        kWaitMs))
        << Offline("acknowledged") << " acknowledged, " << OnDisk() << " on disk, " << Stored() << " stored, "
        << Rows() << " rows";
    EXPECT_EQ(Offline("repeated_acks"), 0);
}

class MainKernelPresenceStorm : public mainwnd_test::KernelWindowFixture
{
};

// A contact's presence changes fifty times a second: the contact list shows
// the changes as they come, redrawn at least every 200 ms, and ends on the
// last one.
TEST_F(MainKernelPresenceStorm, TheListKeepsUpWithFiftyChangesASecond)
{
    CChildDlgContacts* pane = m_window->ContactsPane();
    ASSERT_NE(nullptr, pane);
    const auto shown = [&] {
        CContactListModel::TItem* item = nullptr;
        return pane->List().FindItem("bob", 1, &item) && item->data ? item->data->status : -1;
    };
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return shown() == 7; }, kWaitMs)) << "bob listed offline";

    constexpr int kStatuses[] = {3, 4, 5, 6};
    int changes = 0, last = shown(), pushed = 0;
    const DWORD start = GetTickCount();
    DWORD nextPush = start;
    while (GetTickCount() - start < 3000) {
        if (GetTickCount() >= nextPush) {
            const int status = kStatuses[pushed++ % 4];
            m_server.Command(R"({"cmd": "push", "to": "alice", "type": 110, "user": "bob", "status": )" +
                             std::to_string(status) + "}");
            nextPush += 20;
        }
        testing_gui::PumpPending();
        if (shown() != last) {
            last = shown();
            ++changes;
        }
    }
    // Three seconds at one redraw every 200 ms: fifteen, each showing a
    // status the one before did not; half of them on a loaded machine.
    EXPECT_GE(changes, 7) << pushed << " changes pushed";
    const int final = kStatuses[(pushed - 1) % 4];
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return shown() == final; }, kWaitMs));
}

} // namespace
