// The history store of a started kernel tells the main window, once, that it
// keeps the user's history file unread (a text notification, code 23).
#include "kernel/QueuedMessage.h"
#include "kernel/tests/KernelFixture.h"
#include "kernel/tests/TempFolder.h"

#include <cstdio>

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
    const std::vector<NotifyWindow::Record> records = window->Take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].wParam, WPARAM(KernelEvent::ServerNotice));
    EXPECT_NE(records[0].text.find("History_alice.dat"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find("History_alice.dat.new"), std::string::npos) << records[0].text;
    history.Clear(false);
    SetUserDataDirectoryProvider(nullptr);
}

} // namespace
