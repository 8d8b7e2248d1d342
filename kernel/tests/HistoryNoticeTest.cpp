// The history store of a started kernel tells the main window, once, that it
// keeps the user's history file unread (a text notification, code 23).
#include "framework/DurableFile.h"
#include "framework/PendingSaves.h"
#include "kernel/QueuedMessage.h"
#include "kernel/tests/KernelFixture.h"
#include "kernel/tests/TempFolder.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using kernel_test::KernelFixture;
using kernel_test::NotifyWindow;

class HistoryNotice : public KernelFixture
{
};

TEST_F(HistoryNotice, AKeptHistoryFileIsToldOnceToTheMainWindow)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    const CString path = data.Path() + kPathSeparator + "History_alice.dat";
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("FILEVERSION=9\r\n----------\r\nTYPE=HOLOGRAM\r\n----------\r\n", file);
    std::fclose(file);

    CHistoryStore& history = kernel->GetHistoryStore();
    history.SetUserName("alice");
    window->Take();
    history.LoadAll();
    history.AddQueuedMessage(new CQueuedMessage);
    history.AddQueuedMessage(new CQueuedMessage);
    ASSERT_TRUE(window->WaitFor([](const std::vector<NotifyWindow::Record>& r) { return !r.empty(); }));
    EXPECT_FALSE(
        window->WaitFor([](const std::vector<NotifyWindow::Record>& r) { return r.size() > 1; }, 500));
    const std::vector<NotifyWindow::Record> records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, WPARAM(KernelEvent::ServerNotice));
    EXPECT_NE(records[0].text.find("History_alice.dat"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find("History_alice.dat.new"), std::string::npos) << records[0].text;
    history.Clear(false);
    SetUserDataDirectoryProvider(nullptr);
}

// Entries that cannot be written (a full disk) are kept; the window hears of
// it once, whatever more fails meanwhile.
TEST_F(HistoryNotice, AnEntryThatCannotBeWrittenIsToldOnce)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    CHistoryStore& history = kernel->GetHistoryStore();
    history.SetUserName("alice");
    history.LoadAll();
    window->Take();
    SetDurableFileFault([](const char*) { return true; });
    history.AddQueuedMessage(new CQueuedMessage);
    history.AddQueuedMessage(new CQueuedMessage);
    SetDurableFileFault(nullptr);
    ASSERT_TRUE(window->WaitFor([](const std::vector<NotifyWindow::Record>& r) { return !r.empty(); }));
    EXPECT_FALSE(
        window->WaitFor([](const std::vector<NotifyWindow::Record>& r) { return r.size() > 1; }, 500));
    const std::vector<NotifyWindow::Record> records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, WPARAM(KernelEvent::ServerNotice));
    EXPECT_NE(records[0].text.find("History_alice.dat could not be saved"), std::string::npos)
        << records[0].text;
    EXPECT_EQ(RetryPendingSaves(), 0u);
    EXPECT_FALSE(history.HasUnsaved());
    history.Clear(false);
    SetUserDataDirectoryProvider(nullptr);
}

// The window shows the notice in a message box that stays open until the
// user answers: it must not hold the kernel meanwhile. So the notice comes
// later, through the window's queue, even when the load runs on the window's
// own thread with the kernel lock held.
TEST_F(HistoryNotice, TheNoticeLeavesTheKernelFreeWhileTheUserReadsIt)
{
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    const CString path = data.Path() + kPathSeparator + "History_alice.dat";
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("FILEVERSION=9\r\n----------\r\n", file);
    std::fclose(file);

    std::atomic<int> kernelFree{-1};
    window->SetHandlerHook([&] {
        // Another thread (the timers' heartbeat, the receive path) takes the
        // kernel while the window handles the notice.
        std::thread other([&] {
            CSyncObject* lock = kernel->GetLockPointer();
            const bool taken = lock->Lock(2000) != FALSE;
            if (taken)
                lock->Unlock();
            kernelFree = taken ? 1 : 0;
        });
        other.join();
    });
    CHistoryStore& history = kernel->GetHistoryStore();
    history.SetUserName("alice");
    window->Take();
    history.LoadAll();
    EXPECT_TRUE(window->Records().empty()) << "told while the store still held the kernel";
    ASSERT_TRUE(window->WaitFor([](const std::vector<NotifyWindow::Record>& r) { return r.size() == 1; }));
    EXPECT_EQ(kernelFree.load(), 1);
    window->SetHandlerHook(nullptr);
    history.Clear(false);
    SetUserDataDirectoryProvider(nullptr);
}

} // namespace
