// The chat history files: the document's form and conversation numbers, the
// file names, what keeps the file whole (hostile texts, a damaged or deleted
// file, a second writer, a failed write), and on the Linux side the outside
// judges: xmllint on every file written and xsltproc rendering it through
// the program's style sheet.
#include "panes/ChatHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/DurableFile.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps each CR and LF as stored, so the tests can compare line ends byte for byte. A
// file that cannot be opened comes back as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that is destroyed at the end of the statement, which flushes and
// closes it, so the bytes are in the file before the next line of a test runs. The folder must
// already exist, since a stream creates none.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The search resumes one character past each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

#ifndef _WIN32
// The command's exit status and its standard output.
int RunTool(const std::string& command, std::string* output = nullptr)
{
    // The command goes through the shell, which joins stderr to stdout, so a tool's complaints
    // land in the captured text. When no pipe can be opened the result is -1 and the caller's
    // output stays untouched.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::string text;
    // Reading to the end of the output before pclose matters: a tool with much to say would
    // otherwise block on a full pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // On Linux this is the wait status, in which an exit code of 1 reads as 256. Callers can
    // therefore compare it with 0 but not with a particular code.
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return status;
}

// xmllint's judgement. The processing instruction the viewer needs,
// "xml:stylesheet", draws a namespace warning, not a parser error.
bool WellFormed(const fs::path& file, std::string* complaint)
{
    // The left side runs first and fills the complaint that the right side searches, so the
    // pointer must not be null. The single quotes keep a path with spaces as one argument.
    return RunTool("xmllint --noout '" + file.string() + "'", complaint) == 0 &&
           complaint->find("parser error") == std::string::npos;
}
#endif

// Gives each test a folder of its own under the temporary folder, a history writer that resolves a
// user to a subfolder of it, and a clock that stands still. Tests add rows through the writer,
// then judge the file itself, either raw or through the reader.
class ChatHistoryFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture is built anew for each test, so the counter is static to carry on between
        // them and give each test in the process another folder name.
        static std::atomic<int> counter{0};
        m_root = fs::temp_directory_path() /
                 ("chat-history-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(counter++));
        fs::remove_all(m_root);
        // Made up front because some tests plant a file here before the writer has run.
        fs::create_directories(m_root / "alice");
        history.SetKeepHistory(true);
        // The lambda reads the field at call time, so a test that changes the time affects the
        // rows it adds afterwards.
        history.SetClock([this] { return now; });
        // Years count from 1900 and months from 0, so this is 13-12-2026 09:05:07. A day above 12
        // makes swapped day and month visible.
        now.tm_year = 126;
        now.tm_mon = 11;
        now.tm_mday = 13;
        now.tm_hour = 9;
        now.tm_min = 5;
        now.tm_sec = 7;
    }
    void TearDown() override
    {
        // The fault is set through a free function and outlives the fixture. Clearing it here also
        // covers a test that a failed ASSERT ended early, so the next test can write.
        SetDurableFileFault(nullptr);
        fs::remove_all(m_root);
    }

    fs::path FileOf(const char* peer)
    {
        return m_root / "alice" / chat_history::FileNameFor(peer).GetString();
    }
    // The number goes in and out: -1 asks for a new conversation and receives its number, and
    // passing the same variable again continues that conversation.
    bool Add(int& id, const char* peer, const char* from, const char* to, const char* text)
    {
        return history.AddMessage(id, "alice", peer, from, to, text);
    }
    std::vector<chat_history::TRow> Rows(const char* peer, std::string* user = nullptr)
    {
        std::vector<chat_history::TRow> rows;
        std::string name;
        // An ASSERT cannot be used in a function that returns a value, so a file that does not
        // read is reported with its contents and the test goes on.
        EXPECT_TRUE(chat_history::ReadRows(ReadFile(FileOf(peer)), name, rows)) << ReadFile(FileOf(peer));
        if (user != nullptr)
            *user = name;
        return rows;
    }

    // These fields are declared before the writer because its callbacks read them. Members are
    // destroyed in reverse order, so they are still alive while the writer's destructor runs,
    // which may write texts still held.
    fs::path m_root;
    std::tm now{};
    bool folderAvailable = true;
    CChatHistory history{[this](const CString& user, CString& folder) {
        if (!folderAvailable)
            return false;
        folder = (m_root / user.GetString()).string().c_str();
        return true;
    }};
};

TEST_F(ChatHistoryFiles, FirstTextMakesTheDocumentAndWindowsGetTheirOwnNumbers)
{
    int first = -1;
    ASSERT_TRUE(Add(first, "bob", "Alice A.", "Bob B.", "hello"));
    EXPECT_EQ(first, 1);
    const std::string text = ReadFile(FileOf("bob"));
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // check on the exact bytes, CR LF included.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                         "<?xml:stylesheet type='text/xsl' href='chathistory.xsl'?>\r\n"
                         "\r\n<Log Username=\"bob\" LastHistoryID=\"1\">\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<Message Date=\"13-12-2026\" Time=\"09:05:07\" HistoryID=\"1\">"),
              std::string::npos);
    EXPECT_NE(text.find("<Text Style=\"font-family:Microsoft Sans Serif; color:#000000;\">hello</Text>"),
              std::string::npos);

    // The answer in the same window shares the number; a second window gets the next.
    now.tm_min = 6;
    ASSERT_TRUE(Add(first, "bob", "Bob B.", "Alice A.", "hi"));
    EXPECT_EQ(first, 1);
    int second = -1;
    ASSERT_TRUE(Add(second, "bob", "Alice A.", "Bob B.", "again"));
    EXPECT_EQ(second, 2);
    // Conversation 1 gets a row after conversation 2 has begun. The row is placed behind the
    // others of its own conversation, not at the end of the file, which gives the order of texts
    // below, and the last number stays 2.
    ASSERT_TRUE(Add(first, "bob", "Alice A.", "Bob B.", "late in the first"));

    std::string user;
    const auto rows = Rows("bob", &user);
    EXPECT_EQ(user, "bob");
    ASSERT_EQ(rows.size(), 4u);
    const char* const texts[] = {"hello", "hi", "late in the first", "again"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].text, texts[i]) << i;
    EXPECT_EQ(rows[1].from, "Bob B.");
    EXPECT_EQ(rows[1].to, "Alice A.");
    EXPECT_EQ(rows[1].time, "09:06:07");
    EXPECT_NE(ReadFile(FileOf("bob")).find("LastHistoryID=\"2\""), std::string::npos);
}

TEST_F(ChatHistoryFiles, NothingIsRecordedWithoutHistoryPeerOrFolder)
{
    struct TCase
    {
        const char* title;
        bool keep;
        const char* peer;
        bool folder;
    };
    // Each case takes away exactly one condition, so a refusal can be traced to it.
    const TCase cases[] = {
        {"history off", false, "bob", true},
        {"no peer", true, "", true},
        {"no folder", true, "bob", false},
    };
    for (const TCase& c : cases) {
        history.SetKeepHistory(c.keep);
        folderAvailable = c.folder;
        int id = -1;
        EXPECT_FALSE(Add(id, c.peer, "A", "B", "text")) << c.title;
        // A refused text must not use up a number: the window still holds -1 and can start a
        // conversation later.
        EXPECT_EQ(id, -1) << c.title;
    }
    EXPECT_TRUE(fs::is_empty(m_root / "alice"));
    CString path;
    EXPECT_FALSE(history.GetFilePath("", "bob", path));
}

TEST_F(ChatHistoryFiles, PeerNamesMakeFileNamesInsideTheFolder)
{
    struct TCase
    {
        const char* peer;
        const char* file;
    };
    // The star becomes an at sign, while slash, backslash and colon become percent codes: "/"
    // turns into %2F. Dots may stay, since without a separator they lead nowhere.
    const TCase cases[] = {
        {"john*doe", "ChatHistory_john@doe.xml"},
        {"../../evil", "ChatHistory_..%2F..%2Fevil.xml"},
        {"a\\b:c", "ChatHistory_a%5Cb%3Ac.xml"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(std::string(chat_history::FileNameFor(c.peer).GetString()), c.file) << c.peer;
        int id = -1;
        ASSERT_TRUE(Add(id, c.peer, "A", "B", "x")) << c.peer;
        ASSERT_TRUE(fs::exists(m_root / "alice" / c.file)) << c.peer;
        std::string user;
        Rows(c.peer, &user);
        EXPECT_EQ(user, c.peer); // the root keeps the name as given
    }
    // The user's folder is still the only entry in the root, so no peer name created anything
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(ChatHistoryFiles, PeerTextCannotChangeTheDocument)
{
    // The text tries to close its own elements and open a row numbered 9. It also holds "]]>", an
    // "&amp;" that must come back as those five characters and not as "&", control characters, and
    // two bytes above ASCII.
    const std::string hostile =
        "</Text></Message><Message HistoryID=\"9\"><Text>x</Text>]]>&amp; 'q' \"d\"\r\n"
        "line two\x01\x08\x1b end \xe9\x80";
    // Names are stored in attributes, where a quote would end the value. XML also turns raw line
    // breaks in an attribute into spaces, so the exact comparison below needs them written as
    // character references.
    const std::string name = "Eve\" LastHistoryID=\"99\r\n<b>";
    int id = -1;
    ASSERT_TRUE(Add(id, "eve", name.c_str(), "Alice", hostile.c_str()));
    ASSERT_TRUE(Add(id, "eve", "Alice", name.c_str(), "plain"));

    const auto rows = Rows("eve");
    ASSERT_EQ(rows.size(), 2u);
    // Only the characters XML cannot carry are gone.
    EXPECT_EQ(rows[0].text, "</Text></Message><Message HistoryID=\"9\"><Text>x</Text>]]>&amp; 'q' \"d\"\r\n"
                            "line two end \xe9\x80");
    EXPECT_EQ(rows[0].from, name);
    EXPECT_EQ(rows[1].to, name);
    EXPECT_EQ(rows[0].historyId, 1);
    // Counted in the raw bytes: had the hostile tag been written unescaped, there would be three.
    EXPECT_EQ(Count(ReadFile(FileOf("eve")), "<Message "), 2);
#ifndef _WIN32
    std::string complaint;
    EXPECT_TRUE(WellFormed(FileOf("eve"), &complaint)) << complaint;
#endif
}

TEST_F(ChatHistoryFiles, DeletedFileStartsAgainWithTheOpenConversationsNumber)
{
    int first = -1, second = -1;
    ASSERT_TRUE(Add(first, "bob", "A", "B", "one"));
    ASSERT_TRUE(Add(second, "bob", "A", "B", "two"));
    fs::remove(FileOf("bob"));
    ASSERT_TRUE(Add(second, "bob", "A", "B", "after the delete"));
    const std::string text = ReadFile(FileOf("bob"));
    // The new document starts its count at 0, and the open conversation keeps its number 2 without
    // raising that count.
    EXPECT_NE(text.find("LastHistoryID=\"0\""), std::string::npos) << text;
    const auto rows = Rows("bob");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].historyId, 2);
}

TEST_F(ChatHistoryFiles, DamagedFileIsPutAsideNotOverwritten)
{
    const std::string damaged = "<?xml version=\"1.0\"?>\r\n<Log Username=\"bob\" LastHistoryID=\"4\">\r\n"
                                "\t<Message HistoryID=\"4\"><Text>cut off by a cras";
    WriteFile(FileOf("bob"), damaged);
    int id = -1;
    ASSERT_TRUE(Add(id, "bob", "A", "B", "fresh"));
    // The damaged root claims 4 as its last number, but nothing is taken over from a file that
    // does not read, so numbering starts again at 1.
    EXPECT_EQ(id, 1);
    const fs::path aside = FileOf("bob").string() + ".damaged-1";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(ReadFile(aside), damaged);
    EXPECT_EQ(Rows("bob").size(), 1u);
}

TEST_F(ChatHistoryFiles, ExistingFilesAndOtherWritersAreKept)
{
    // Written by another layout, with an attribute and an element this writer does not know.
    WriteFile(FileOf("bob"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
              "<Log Username=\"bob\" LastHistoryID=\"7\"><Message Date=\"01-01-2020\" "
              "Time=\"10:00:00\" HistoryID=\"7\" Extra=\"kept\"><From><User DisplayName=\"B\"/>"
              "</From><To><User DisplayName=\"A\"/></To><Text Style=\"s\">caf\xe9 &amp; co</Text>"
              "<Note>n</Note></Message></Log>");
    int id = -1;
    ASSERT_TRUE(Add(id, "bob", "A", "B", "new"));
    // The file's last number is 7, so a new conversation continues from there, not from a count
    // the writer keeps itself.
    EXPECT_EQ(id, 8);

    // A second writer (another copy of the program) appends behind the first one's back.
    CChatHistory other([this](const CString& user, CString& folder) {
        folder = (m_root / user.GetString()).string().c_str();
        return true;
    });
    other.SetKeepHistory(true);
    int otherId = -1;
    ASSERT_TRUE(other.AddMessage(otherId, "alice", "bob", "A", "B", "from the other"));
    EXPECT_EQ(otherId, 9);
    // The first writer must take in the row the other one added as 9 and put its own behind the
    // row of conversation 8. The rows then carry the numbers 7, 8, 8, 9.
    ASSERT_TRUE(Add(id, "bob", "A", "B", "first again"));

    const std::string text = ReadFile(FileOf("bob"));
    EXPECT_NE(text.find("Extra=\"kept\""), std::string::npos) << text;
    EXPECT_NE(text.find("<Note>n</Note>"), std::string::npos) << text;
    const auto rows = Rows("bob");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].text, "caf\xe9 & co");
    EXPECT_EQ(rows[1].text, "new");
    EXPECT_EQ(rows[2].text, "first again");
    EXPECT_EQ(rows[3].text, "from the other");
}

// A full disk: the texts that could not be written are kept, the file stays
// whole, and they are written with the next text or, at the latest, as the
// program ends.
TEST_F(ChatHistoryFiles, TextsThatCannotBeWrittenAreKeptAndWrittenLater)
{
    int id = -1;
    ASSERT_TRUE(Add(id, "bob", "A", "B", "kept"));
    const std::string before = ReadFile(FileOf("bob"));
    // Answering true whatever the step makes each durable write fail. The results of the next two
    // calls are not checked, only that the file keeps its old bytes.
    SetDurableFileFault([](const char*) { return true; });
    Add(id, "bob", "A", "B", "held");
    Add(id, "bob", "B", "A", "held too");
    EXPECT_EQ(ReadFile(FileOf("bob")), before);
    SetDurableFileFault(nullptr);
    // With the fault gone, one further text brings the two held ones along, in the order they were
    // typed and ahead of itself.
    ASSERT_TRUE(Add(id, "bob", "A", "B", "next"));
    auto rows = Rows("bob");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].text, "held");
    EXPECT_EQ(rows[2].text, "held too");
    EXPECT_EQ(rows[3].historyId, rows[0].historyId) << "one conversation";

    {
        CChatHistory ending{[this](const CString& user, CString& folder) {
            folder = (m_root / user.GetString()).string().c_str();
            return true;
        }};
        ending.SetKeepHistory(true);
        int other = -1;
        SetDurableFileFault([](const char*) { return true; });
        ending.AddMessage(other, "alice", "carol", "A", "C", "before the end");
        // Cleared inside the block because the writer is destroyed at its closing brace, and that
        // is when the held text gets written. Until then there is no file for carol at all.
        SetDurableFileFault(nullptr);
        EXPECT_FALSE(fs::exists(FileOf("carol")));
    }
    rows = Rows("carol");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "before the end");
}

TEST(ChatHistoryStyleSheet, WrittenWhenMissingOlderOrForced)
{
    struct TCase
    {
        bool exists;
        int revision;
        bool force;
        bool due;
    };
    // Revision 2 counts as current here: 1 is replaced, 2 only when forced, and a newer 3 is left
    // alone.
    const TCase cases[] = {
        {false, 2, false, true}, {true, 1, false, true},  {true, 2, true, true},
        {true, 2, false, false}, {true, 3, false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(chat_history::StyleSheetDue(c.exists, c.revision, c.force), c.due)
            << c.exists << " " << c.revision << " " << c.force;
}

#ifndef _WIN32
// The program's style sheet, its headings translated, renders a written history.
TEST_F(ChatHistoryFiles, StyleSheetRendersTheHistory)
{
    const std::string sheet = ReadFile(fs::path(BRIVORA_SOURCE_DIR) / "panes" / "ChatHistory.xsl");
    ASSERT_FALSE(sheet.empty());
    // The last heading holds markup characters, so it must be escaped on its way into the sheet,
    // or the sheet itself would no longer parse.
    const std::string headings[5] = {"Datum", "Zeit", "Von", "An", "Nachricht <&>"};
    const fs::path sheetFile = m_root / "alice" / "ChatHistory.xsl";
    WriteFile(sheetFile, chat_history::LocaliseStyleSheet(sheet, headings));
    std::string complaint;
    ASSERT_TRUE(WellFormed(sheetFile, &complaint)) << complaint;

    int first = -1, second = -1;
    ASSERT_TRUE(Add(first, "bob", "Alice", "Bob", "opening"));
    ASSERT_TRUE(Add(second, "bob", "Alice", "Bob", "second conversation"));
    // Added last but to the first conversation, so it tests both the order of the rendered rows
    // and the escaping of markup in a text.
    ASSERT_TRUE(Add(first, "bob", "Alice", "Bob", "<script>alert(1)</script>"));
    ASSERT_TRUE(WellFormed(FileOf("bob"), &complaint)) << complaint;

    std::string html;
    // The sheet is named on the command line, so the rendering does not depend on the reference
    // inside the history file.
    ASSERT_EQ(RunTool("xsltproc '" + sheetFile.string() + "' '" + FileOf("bob").string() + "'", &html), 0)
        << html;
    for (const char* heading : {"Datum", "Zeit", "Von", "An", "Nachricht &lt;&amp;&gt;"})
        EXPECT_NE(html.find(std::string(">") + heading + "</th>"), std::string::npos) << heading << "\n"
                                                                                      << html;
    EXPECT_NE(html.find("Message Log for bob"), std::string::npos);
    // Sorted by conversation: the first window's number (1) before 2.
    const size_t script = html.find("&lt;script&gt;alert(1)&lt;/script&gt;");
    const size_t later = html.find("second conversation");
    ASSERT_NE(script, std::string::npos) << html;
    ASSERT_NE(later, std::string::npos);
    EXPECT_LT(script, later);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // Odd conversation numbers are striped.
    EXPECT_EQ(Count(html, "background-color: #e0edff"), 2) << html;
}
#endif

} // namespace
