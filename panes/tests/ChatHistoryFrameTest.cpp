// The chat history viewer: a peer's history shown in the style sheet's order,
// the style sheet written when due, the tool bar's Refresh and Delete History
// clicked with the mouse (the question answered both ways), closing that only
// hides; and its capture.
#include "panes/ChatHistoryFrame.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "panes/ChatRes.h"
#include "testing/gui/GuiHarness.h"

namespace {

namespace fs = std::filesystem;

// Keeps the settings in memory but the data folder on disk, since the tests check the real history
// and style sheet files.
class FakeViewerHost final : public IChatHistoryHost
{
public:
    CString GetUserName() override { return "alice"; }
    CString GetProductName() override { return "Brivora"; }
    bool GetDataFolder(const CString& user, CString& folder) override
    {
        folder = (root / user.GetString()).string().c_str();
        fs::create_directories(root / user.GetString());
        return true;
    }
    int GetStyleSheetRevision() override { return revision; }
    void SetStyleSheetRevision(int value) override
    {
        // The comparison adds 0 or 1 and must come before the assignment. Going from 1 to 2 counts
        // one save; setting 2 again counts none.
        saves += value != revision;
        revision = value;
    }
    void SaveWindowPosition(HWND, const char* name) override
    {
        positions.push_back(std::string("save ") + name);
    }
    void RestoreWindowPosition(HWND, const char* name) override
    {
        positions.push_back(std::string("restore ") + name);
    }
    void DeleteWindowPositionValue(const char*) override {}

    fs::path root;
    int revision = 1;
    int saves = 0;
    std::vector<std::string> positions;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts with a hidden frame and a history for bob of three messages in two
// conversations, written to a folder of its own.
class ChatHistoryViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart; the removal clears what
        // an earlier run with the same id left behind.
        host.root = fs::temp_directory_path() / ("chat-viewer-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(host.root);
        history.SetKeepHistory(true);
        // tm_year counts from 1900 and tm_mon from 0, so month 11 is December.
        at.tm_year = 126;
        at.tm_mon = 11;
        at.tm_mday = 13;
        at.tm_hour = 20;
        at.tm_min = 15;
        // The clock reads the fixture's field at each call, so changing at.tm_min below moves the
        // time of later messages.
        history.SetClock([this] { return at; });
        int first = -1, second = -1;
        history.AddMessage(first, "alice", "bob", "Alice", "Bob", "Are we still on for tonight?");
        history.AddMessage(second, "alice", "bob", "Alice", "Bob", "A later window");
        at.tm_min = 16;
        // Passing first again adds the reply to the first conversation although it is written
        // last. Its markup characters check that the text survives the trip through the XML file.
        history.AddMessage(first, "alice", "bob", "Bob", "Alice", "Yes, <b>eight</b> & not a minute later");
        ASSERT_TRUE(frame.CreateFrame());
    }
    void TearDown() override
    {
        // The window goes before the folder that holds the file it shows.
        if (frame.m_hWnd != nullptr)
            frame.DestroyWindow();
        fs::remove_all(host.root);
    }

    fs::path File(const char* name) { return host.root / "alice" / name; }
    // The middle of a tool bar button.
    POINT Button(int command)
    {
        // TB_GETRECT takes the command id and answers in the tool bar's client coordinates, while
        // Click is given the frame as its window, hence the mapping below.
        RECT r{};
        ::SendMessageA(frame.GetToolBar(), TB_GETRECT, command, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::MapWindowPoints(frame.GetToolBar(), frame.m_hWnd, &p, 1);
        return p;
    }
    void ClickDeleteAnswering(int answer)
    {
        // The watch has to exist before the click, because the question box runs its own message
        // loop and the click may not be finished until it is answered. #32770 is the window class
        // of dialogs, and the posted WM_COMMAND acts as a press of the button with that id.
        testing_gui::WindowWatch watch("#32770", [answer](HWND box) {
            ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        });
        testing_gui::Click(frame.m_hWnd, Button(ID_CHAT_HISTORY_DELETE));
        testing_gui::PumpUntil([&] { return watch.Fired(); }, 5000);
        testing_gui::PumpPending();
        // A fatal failure here leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_TRUE(watch.Fired());
    }

    // Declared first so that it is built before the history and the frame that use it, and
    // destroyed after them.
    FakeViewerHost host;
    std::tm at{};
    CChatHistory history{
        [this](const CString& user, CString& folder) { return host.GetDataFolder(user, folder); }};
    CChatHistoryFrame frame{host};
};

TEST_F(ChatHistoryViewer, ShowsThePeersHistoryAndWritesTheStyleSheetWhenDue)
{
    EXPECT_FALSE(::IsWindowVisible(frame.m_hWnd));
    frame.ShowHistory("bob");
    EXPECT_TRUE(::IsWindowVisible(frame.m_hWnd));
    EXPECT_EQ(testing_gui::WindowText(frame.m_hWnd), "Message history for bob");
    EXPECT_EQ(std::string(frame.GetView().GetLocation().GetString()), File("ChatHistory_bob.xml").string());
    const auto& rows = frame.GetView().GetRows();
    ASSERT_EQ(rows.size(), 3u);
    // The reply comes second, before the message written earlier in the other conversation: rows
    // are grouped by conversation, not by time of writing.
    EXPECT_EQ(rows[1].text, "Yes, <b>eight</b> & not a minute later");
    EXPECT_EQ(rows[2].text, "A later window");
    EXPECT_EQ(host.positions, std::vector<std::string>{"restore MessageHistory"});

    // Written at the first showing, with the headings; the revision recorded once.
    const std::string sheet = ReadText(File("ChatHistory.xsl"));
    EXPECT_NE(sheet.find("<xsl:variable name=\"ColumnHeader_Message\">Message</xsl:variable>"),
              std::string::npos);
    // The host began at revision 1, so the sheet was due and the one change to 2 gives a single
    // save.
    EXPECT_EQ(host.revision, 2);
    EXPECT_EQ(host.saves, 1);
    // Up to date: left alone; forced (a new language): written again.
    std::ofstream(File("ChatHistory.xsl"), std::ios::binary) << "changed by hand";
    frame.ShowHistory("bob");
    // The marker text shows whether the file was touched: it survives a showing at the current
    // revision and is replaced by the forced write, which counts no further save.
    EXPECT_EQ(ReadText(File("ChatHistory.xsl")), "changed by hand");
    EXPECT_TRUE(frame.WriteStyleSheet(true));
    EXPECT_EQ(ReadText(File("ChatHistory.xsl")), sheet);
    EXPECT_EQ(host.saves, 1);

    // A peer without a history: an empty view.
    frame.ShowHistory("carol");
    // Rows from bob must not linger when the peer changes.
    EXPECT_TRUE(frame.GetView().GetRows().empty());
}

TEST_F(ChatHistoryViewer, ToolBarRefreshesAndDeletesAfterAsking)
{
    frame.ShowHistory("bob");
    ASSERT_TRUE(testing_gui::BringToFront(frame.m_hWnd));
    int id = -1;
    // The id -1 opens a third conversation. The viewer is already showing, so the fourth row is
    // awaited only after the Refresh click.
    history.AddMessage(id, "alice", "bob", "Alice", "Bob", "one more");
    testing_gui::Click(frame.m_hWnd, Button(ID_CHAT_HISTORY_REFRESH));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return frame.GetView().GetRows().size() == 4; }));

    // Answering No comes first, while there is still a file to keep; Yes then removes it for good.
    ClickDeleteAnswering(IDNO);
    EXPECT_TRUE(fs::exists(File("ChatHistory_bob.xml")));
    EXPECT_TRUE(::IsWindowVisible(frame.m_hWnd));

    ClickDeleteAnswering(IDYES);
    EXPECT_FALSE(fs::exists(File("ChatHistory_bob.xml")));
    // Deleting takes bob's history alone; the style sheet stays for the other peers. The window is
    // hidden and its position saved on the way.
    EXPECT_TRUE(fs::exists(File("ChatHistory.xsl")));
    EXPECT_FALSE(::IsWindowVisible(frame.m_hWnd));
    EXPECT_EQ(host.positions.back(), "save MessageHistory");

    // Closing hides; the frame lives on.
    frame.ShowHistory("bob");
    ::SendMessageA(frame.m_hWnd, WM_CLOSE, 0, 0);
    // The handle must stay valid, as the same frame is shown again for the next history.
    EXPECT_TRUE(::IsWindow(frame.m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(frame.m_hWnd));
}

// Size and messages are fixed so that the picture can be compared pixel by pixel.
TEST_F(ChatHistoryViewer, Capture)
{
    ::SetWindowPos(frame.m_hWnd, nullptr, 30, 30, CChatHistoryFrame::kWidth, 260, SWP_NOZORDER);
    frame.ShowHistory("bob");
    ASSERT_TRUE(testing_gui::BringToFront(frame.m_hWnd));
    // The condition is never true, so this pumps messages for the full 200 ms and lets painting
    // finish before the capture.
    testing_gui::PumpUntil([] { return false; }, 200);
    const std::string path = testing_gui::CaptureWindow(frame.m_hWnd, "chat_history_viewer");
    ASSERT_FALSE(path.empty());
    const auto result =
        testing_gui::CompareWithReference(path, "panes/tests/references/chat_history_viewer.png");
    // A comparison that did not run fails the test too, with the reason in the message.
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;
}

} // namespace
