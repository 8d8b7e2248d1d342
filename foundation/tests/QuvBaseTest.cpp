/*
 * Runs the logging and tracing of CQuvBase against real files and through callbacks. Logged lines
 * are queued in a channel and a writer takes them to disk. When the last object goes the channels
 * end, so most tests keep their object in an inner block and read the file after it. File names
 * belong to the channels and are set while an object lives, whereas the output switches are
 * process-wide and are reset by the fixture. The failure tests use a folder that does not exist or
 * a CFailingAllocation.
 */
#include "foundation/QuvBase.h"
#include "foundation/QuvTrace.h"
#include "foundation/tests/FailingAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "framework/Handles.h"

namespace {

// A fresh folder under the temporary folder, removed with its files.
class TempFolder
{
public:
    TempFolder()
    {
        // The process id keeps parallel runs apart, and the counter keeps the folders of one run
        // apart.
        static std::atomic<int> sequence{0};
        char base[MAX_PATH];
        GetTempPathA(sizeof(base), base);
        m_path = std::string(base) + "brivora-quv-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++sequence);
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        // Deletes plain files only, so a test must not create subfolders here. The search also
        // returns "." and "..", for which DeleteFile merely fails.
        WIN32_FIND_DATAA found;
        const CUniqueFindHandle find(FindFirstFileA((m_path + "\\*").c_str(), &found));
        if (find) {
            do
                DeleteFileA((m_path + "\\" + found.cFileName).c_str());
            while (FindNextFileA(find.Get(), &found));
        }
        RemoveDirectoryA(m_path.c_str());
    }
    std::string File(const char* name) const { return m_path + "\\" + name; }

private:
    std::string m_path;
};

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps CR LF visible to ReadLines. A file that does not exist reads as an empty
    // text, so WaitForLines can poll before the file is created.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of a file written in text mode: every line must end with CR LF.
std::vector<std::string> ReadLines(const std::string& path)
{
    // The text "a\r\n\r\n" gives the two lines "a" and "". A missing file gives no lines at all.
    const std::string text = ReadAll(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // EXPECT and not ASSERT, since ASSERT needs a function returning void; hence the separate
        // break.
        EXPECT_NE(end, std::string::npos) << "unterminated last line in " << path;
        if (end == std::string::npos)
            break;
        EXPECT_TRUE(end > start && text[end - 1] == '\r')
            << "line without CR LF: " << text.substr(start, end - start);
        // A line without CR is kept whole, so the caller's comparison shows its text besides the
        // failure above.
        lines.push_back(
            text.substr(start, end > start && text[end - 1] == '\r' ? end - 1 - start : end - start));
        start = end + 1;
    }
    return lines;
}

// Until the log writer has taken every queued line, with a deadline.
bool WaitForEmptyLogQueue()
{
    // The tick count wraps round to 0, so times are compared by their signed difference. With a
    // deadline of 5 just after the wrap and a count of 0xFFFFFFFF before it, the difference is -6
    // and waiting goes on.
    const DWORD deadline = GetTickCount() + 10000;
    // Counts only lines still queued. A line the writer has already taken may not be in the file
    // yet, for which WaitForLines is needed.
    while (GetQuvLogBacklog() != 0) {
        if (int32_t(GetTickCount() - deadline) >= 0)
            return false;
        Sleep(1);
    }
    return true;
}

// Until the file holds that many whole lines, with a deadline.
bool WaitForLines(const std::string& path, size_t count)
{
    const DWORD deadline = GetTickCount() + 10000;
    for (;;) {
        const std::string text = ReadAll(path);
        // Counting line ends leaves out a line that is only partly written.
        if (size_t(std::count(text.begin(), text.end(), '\n')) >= count)
            return true;
        if (int32_t(GetTickCount() - deadline) >= 0)
            return false;
        Sleep(1);
    }
}

// Console output off: lines go only to the files (the switches outlive the channels).
class QuvTest : public ::testing::Test
{
protected:
    // Tests leave some switches changed, for example the log milliseconds after the layout test,
    // so the known state is set before each test and not restored after it.
    void SetUp() override
    {
        SetQuvLogConsole(false);
        SetQuvTraceConsole(false);
        SetQuvLogMilliseconds(false);
        SetQuvTraceMilliseconds(false);
        SetQuvContinuationMode(0);
        SetQuvLogDate(true);
        SetQuvLogTime(true);
        SetQuvOutputCallbacks(nullptr, nullptr);
    }
    // Lives in the fixture, so it is removed after the test body's objects are gone and their
    // channels have ended.
    TempFolder m_folder;
};

// One call of an output callback, with the texts copied so that they can be checked after the
// call.
struct Captured
{
    CQuvBase* object;
    std::string module;
    int number1, number2, severity;
    // Tells a null text, as an empty line delivers it, from a text of length zero.
    bool hasText;
    std::string text;
};
// Both lists live as long as the program, so a test clears the ones it uses before it installs the
// callbacks.
std::vector<Captured> g_logged;
std::vector<Captured> g_traced;

void CaptureLog(CQuvBase* object, const char* module, int n1, int n2, int severity, const char* text)
{
    g_logged.push_back({object, module ? module : "", n1, n2, severity, text != nullptr, text ? text : ""});
}

void CaptureTrace(CQuvBase* object, const char* module, int n1, int n2, const char* text)
{
    // The trace callback has no severity; -99 fills the field with a value that is none of the
    // named severities.
    g_traced.push_back({object, module ? module : "", n1, n2, -99, text != nullptr, text ? text : ""});
}

} // namespace

TEST_F(QuvTest, LineLayoutAndLineEnds)
{
    const std::string log = m_folder.File("layout.log");
    const std::string trc = m_folder.File("layout.trc");
    const std::string longText(1500, 'x');
    const std::string hugeText(100000, 'y');
    {
        // The object comes first because the file names belong to the channels it brings up.
        // Leaving the block ends the channels, after which both files are complete.
        CQuvBase object;
        SetQuvLogFile(log.c_str());
        SetQuvTraceFile(trc.c_str());
        object.LogSeverity(QUV_SEVERITY_INFO, "hello %d %s", 5, "world");
        object.Log("plain");
        // A new object does not trace, so this line must be missing from the trace file.
        object.Trace("not traced");
        object.SetTrace(true);
        // 2 to the power 40 is 1099511627776, which a 32-bit read of the argument would cut off.
        object.Trace("traced %I64u", uint64_t(1) << 40);
        object.TraceNr(7, "numbered");
        object.Log("%s", longText.c_str());
        object.Log("%s", hugeText.c_str());
        // Applies to lines logged from here on; the lines before it must keep the short time, even
        // if they are still queued.
        SetQuvLogMilliseconds(true);
        object.LogSeverity(QUV_SEVERITY_DEAD, "with milliseconds");
        object.LogEmptyLine();
    }
    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 6u);
    const std::string date = R"(\d{4}-\d{2}-\d{2} )";
    const std::string time = R"(\d{2}:\d{2}:\d{2} )";
    // The severity name is padded to 11 characters, the length of UNSPECIFIED, so that the texts
    // line up.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(date + time + R"(\[INFO       \] hello 5 world)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(date + time + R"(\[UNSPECIFIED\] plain)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(date + time + R"(\[UNSPECIFIED\] x{1500})")));
    // The prefix is 34 characters: 11 for the date with its blank, 9 for the time with its blank,
    // and 14 for "[UNSPECIFIED] ".
    EXPECT_EQ(lines[3].size(), 34 + hugeText.size());
    EXPECT_EQ(lines[3].substr(34), hugeText);
    EXPECT_TRUE(std::regex_match(
        lines[4], std::regex(date + R"(\d{2}:\d{2}:\d{2}\.\d{3} \[DEAD       \] with milliseconds)")))
        << lines[4];
    // An empty line carries no date, time or severity, although all three are switched on.
    EXPECT_EQ(lines[5], "");

    const std::vector<std::string> traced = ReadLines(trc);
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_TRUE(std::regex_match(traced[0], std::regex(date + time + "traced 1099511627776"))) << traced[0];
    EXPECT_TRUE(std::regex_match(traced[1], std::regex(date + time + "numbered"))) << traced[1];
}

TEST_F(QuvTest, ContinuationModesAndFields)
{
    const std::string log = m_folder.File("modes.log");
    {
        CQuvBase object("Mod");
        SetQuvLogFile(log.c_str());
        SetQuvLogDate(false);
        SetQuvLogTime(false);
        object.Log("first\nsecond");
        SetQuvContinuationMode(1);
        object.Log("first\nsecond");
        SetQuvContinuationMode(2);
        object.Log("first\nsecond\n");
        object.SetLogSources(true, true);
        // The first text labels the first number, giving "[call:12]"; the null second text leaves
        // the second number bare, as "[34]".
        object.SetSourceTexts("call", nullptr);
        object.LogNr2(12, 34, "sources");
        object.SetSeverityOn(false);
        // LogNr passes one number, so the second appears as -1.
        object.LogNr(5, "no severity");
        // A number where the format belongs is reported, not used as a format.
        object.SetLogSources(false, false);
        object.SetSeverityOn(true);
        // The value 2 is no readable address. The call must notice this before reading the format,
        // and writes a CRITICAL line instead.
        object.Log(reinterpret_cast<const char*>(2), 7);
    }
    // Three letters and 14 blanks make 17: the name padded to 16, plus one separating blank.
    const std::string module = "Mod" + std::string(14, ' '); // "%-16s "
    const std::string prefix = module + "[UNSPECIFIED] ";
    // Mode 2 indents further lines by the width of the prefix, here 17 + 14 = 31 blanks.
    const std::string blanks(prefix.size(), ' ');
    const std::vector<std::string> expected = {
        prefix + "first",
        "second", // mode 0: the text as it is
        prefix + "first",
        prefix + "second", // mode 1
        prefix + "first",
        blanks + "second",
        blanks, // mode 2; a final break leaves the blanks
        prefix + "[call:12] [34] sources",
        module + "[call:5] [-1] no severity",
        module + "[CRITICAL   ] !!!!!! Probably wrong number of parameters entered in Log function !!!!!!",
    };
    EXPECT_EQ(ReadLines(log), expected);
}

TEST_F(QuvTest, TraceHelperWritesOnlyWhenTheObjectTraces)
{
    g_traced.clear();
    {
        CQuvBase object("Helper");
        SetQuvOutputCallbacks(CaptureLog, CaptureTrace);
        // A null object is accepted and counts as not tracing.
        QuvTraceFormat(nullptr, "no object %d", 1);
        QuvTraceFormat(&object, "off %d", 2);
        EXPECT_FALSE(QuvTraceOn(&object));
        object.SetTrace(true);
        EXPECT_TRUE(QuvTraceOn(&object));
        QuvTraceFormat(&object, "[SAR %I64u] on %s", uint64_t(12345678901234ull), "now");
        // QuvTraceText does not treat its text as a format, so the percent sign arrives unchanged.
        QuvTraceText(&object, "100% as it is");
        SetQuvOutputCallbacks(nullptr, nullptr);
    }
    // Of the four helper calls, the one without an object and the one made before SetTrace leave
    // nothing behind.
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_EQ(g_traced[0].text, "[SAR 12345678901234] on now");
    EXPECT_EQ(g_traced[0].module, "Helper");
    EXPECT_EQ(g_traced[1].text, "100% as it is");
}

TEST_F(QuvTest, CallBacksMirrorAndSwitchedOffTrace)
{
    g_logged.clear();
    g_traced.clear();
    {
        CQuvBase object("Cb");
        SetQuvOutputCallbacks(CaptureLog, CaptureTrace);
        object.Trace("off %d", 1);
        object.TraceNr(3, "off");
        EXPECT_TRUE(g_traced.empty()); // nothing formatted, nothing called
        object.SetTrace(true);
        object.TraceNr(3, "on %d", 2);
        // A small number in place of the format is reported as a trace line of its own, without
        // the numbers of a caller.
        object.Trace(reinterpret_cast<const char*>(4), 1);
        object.TraceEmptyLine();
        object.LogSeverity(QUV_SEVERITY_MAJOR, "log %s", "line");
        object.LogEmptyLine();

        // While mirroring is on, a log line goes to the trace callback only; the keep switch makes
        // it go to both. So "mirrored 9" is missing from g_logged, and "kept 10" is in both lists.
        SetQuvLogToTrace(true);
        object.Log("mirrored %d", 9);
        SetQuvKeepMirroredLogLines(true);
        object.Log("kept %d", 10);
        SetQuvLogToTrace(false);
        SetQuvKeepMirroredLogLines(false);
        SetQuvOutputCallbacks(nullptr, nullptr);
    }
    // In order: the numbered line, the report of the wrong format, the empty line, and the two
    // mirrored lines.
    ASSERT_EQ(g_traced.size(), 5u);
    EXPECT_EQ(g_traced[0].text, "on 2");
    EXPECT_EQ(g_traced[0].number1, 3);
    EXPECT_EQ(g_traced[0].number2, -1);
    EXPECT_EQ(g_traced[0].module, "Cb");
    EXPECT_EQ(g_traced[1].text,
              "!!!!!! Probably wrong number of parameters entered in Trace function !!!!!!");
    EXPECT_EQ(g_traced[1].number1, -1);
    // An empty line reaches the callback as a null text, so a callback must cope with null.
    EXPECT_FALSE(g_traced[2].hasText);
    EXPECT_EQ(g_traced[3].text, "mirrored 9");
    EXPECT_EQ(g_traced[4].text, "kept 10");

    ASSERT_EQ(g_logged.size(), 3u);
    EXPECT_EQ(g_logged[0].text, "log line");
    EXPECT_EQ(g_logged[0].severity, QUV_SEVERITY_MAJOR);
    EXPECT_EQ(g_logged[0].number1, -1);
    EXPECT_FALSE(g_logged[1].hasText);
    EXPECT_EQ(g_logged[2].text, "kept 10");
    EXPECT_EQ(g_logged[2].severity, QUV_SEVERITY_UNSPECIFIED);
}

TEST_F(QuvTest, LinesOfManyThreadsArriveWholeAndInOrder)
{
    const std::string log = m_folder.File("threads.log");
    // The pattern below reads the thread number as a single digit, so this must not exceed 10.
    constexpr int kThreads = 6;
    constexpr int kLines = 3000;
    {
        CQuvBase object;
        SetQuvLogFile(log.c_str());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&object, t] {
                for (int i = 0; i < kLines; ++i)
                    object.Log("thread %d line %d %s", t, i, std::string(i % 200, 'p').c_str());
            });
        // The threads use the object, so they must end before it does.
        for (auto& thread : threads)
            thread.join();
    }
    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // The line number expected next from each thread. Lines of different threads may mix freely;
    // only the order within one thread is checked.
    std::vector<int> next(kThreads, 0);
    const std::regex form(R"(.* \[UNSPECIFIED\] thread (\d) line (\d+) (p*))");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        const int t = std::stoi(m[1]);
        const int i = std::stoi(m[2]);
        ASSERT_EQ(i, next[t]) << line;
        ASSERT_EQ(m[3].length(), i % 200);
        ++next[t];
    }
}

TEST_F(QuvTest, FullChannelIsThrownAwayWhileTheFolderCannotBeWritten)
{
    // The path can be opened by no retry, which keeps the writer busy with its first line while
    // the queue fills.
    const std::string blocked = m_folder.File("missing\\blocked.log"); // the folder does not exist
    const std::string log = m_folder.File("recovered.log");
    {
        CQuvBase object;
        SetQuvLogFile(blocked.c_str());
        SetQuvLogDate(false);
        SetQuvLogTime(false);
        object.Log("first");
        ASSERT_TRUE(WaitForEmptyLogQueue()); // the writer holds "first" and retries its file
        // With "first" already taken by the writer, these lines alone make up the queue, so the
        // count in the notice is exact.
        for (int i = 0; i < 250000; ++i)
            object.Log("fill %d", i);
        object.Log("lost");         // finds 250000 queued lines and empties the channel
        SetQuvLogFile(log.c_str()); // the writer picks the new name up on its next attempt
        object.Log("after");
        // At shut-down a line whose file fails is dropped: the lines must be
        // written before the object goes.
        ASSERT_TRUE(WaitForLines(log, 3));
    }
    // The line that triggers the emptying is dropped too, yet the notice counts only the 250000
    // queued before it. "first" survives because the writer had already taken it.
    const std::vector<std::string> expected = {"[UNSPECIFIED] first", "250000 lines thrown away",
                                               "[UNSPECIFIED] after"};
    EXPECT_EQ(ReadLines(log), expected);
}

TEST_F(QuvTest, ChannelsWithoutMemoryWriteNoFileAndEndNothing)
{
    const std::string lost = m_folder.File("lost.log");
    const std::string kept = m_folder.File("kept.log");
    GetQuvLogConsole(); // the process-wide state exists before the shortage
    {
        // Declared outside the shortage's block, so the object outlives it. The line below is
        // logged with memory available again, and must still go nowhere because the channels have
        // no queues.
        std::unique_ptr<CQuvBase> object;
        {
            CFailingAllocation shortage(1, 2); // the object, then both channel queues fail
            object = std::make_unique<CQuvBase>("Short");
            EXPECT_EQ(shortage.Failed(), 2);
        }
        SetQuvLogFile(lost.c_str());
        object->Log("nowhere to go");
    }
    // This result means that the file does not exist: without a queue not even an empty file is
    // created.
    EXPECT_EQ(GetFileAttributesA(lost.c_str()), INVALID_FILE_ATTRIBUTES);
    {
        // The object without queues is gone, so this one is the first again and builds new
        // channels.
        CQuvBase object;
        SetQuvLogFile(kept.c_str());
        object.Log("written again");
    }
    EXPECT_EQ(ReadLines(kept).size(), 1u);
}

TEST_F(QuvTest, ShutDownDropsLinesThatCannotBeWritten)
{
    const std::string blocked = m_folder.File("missing\\blocked.log");
    {
        CQuvBase object;
        // Set before the first line, so that none of the 1000 can reach a default file.
        SetQuvLogFile(blocked.c_str());
        for (int i = 0; i < 1000; ++i)
            object.Log("never written %d", i);
    } // returns: the writer drops what it cannot write once the stop is set
    EXPECT_EQ(GetFileAttributesA(blocked.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(QuvTest, FileNamesAndTheirFolderVariable)
{
    CQuvBase object;
    char buffer[MAX_PATH];

    SetQuvLogFile("abc.log");
    // "abc.log" has 7 characters and needs 8 bytes with its zero.
    EXPECT_FALSE(GetQuvLogFileName(buffer, 7)); // no room for the terminating zero
    // A call that fails for lack of room must not write a shortened name into the buffer.
    std::strcpy(buffer, "untouched");
    EXPECT_FALSE(GetQuvLogFileName(buffer, 7));
    EXPECT_STREQ(buffer, "untouched");
    ASSERT_TRUE(GetQuvLogFileName(buffer, 8));
    EXPECT_STREQ(buffer, "abc.log");

    // The folder variable goes in front of a name only if the name has no folder or drive of its
    // own, so "sub\\own.log" and "D:own.log" stay as they are. A folder that already ends in a
    // backslash gets no second one, and a null name stands for the program's own name with ".log".
    struct Case
    {
        const char* variable;
        const char* name;
        const char* result;
    } cases[] = {
        {"C:\\logs", nullptr, "C:\\logs\\foundation_tests.log"},
        {"C:\\logs\\", nullptr, "C:\\logs\\foundation_tests.log"},
        {"C:\\logs", "own.log", "C:\\logs\\own.log"},
        {"C:\\logs", "sub\\own.log", "sub\\own.log"},
        {"C:\\logs", "D:own.log", "D:own.log"},
        {nullptr, nullptr, "foundation_tests.log"},
    };
    for (const Case& c : cases) {
        // A null value removes the variable, so the last row also cleans up for the tests that
        // follow.
        SetEnvironmentVariableA("quvlogpath", c.variable);
        SetQuvLogFile(c.name);
        ASSERT_TRUE(GetQuvLogFileName(buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, c.result) << (c.name ? c.name : "(default)");
    }
    // The trace file has a folder variable of its own, apart from the one for the log.
    SetEnvironmentVariableA("QUVTRACEPATH", "C:\\traces");
    SetQuvTraceFile(nullptr);
    ASSERT_TRUE(GetQuvTraceFileName(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "C:\\traces\\foundation_tests.trc");
    SetEnvironmentVariableA("QUVTRACEPATH", nullptr);
    SetQuvTraceFile("custom.trc");
}

TEST_F(QuvTest, LastObjectEndsTheChannelsAndTheNextRebuildsThem)
{
    char buffer[MAX_PATH];
    {
        CQuvBase first;
        SetQuvLogFile("custom.log");
    }
    // The buffer is large enough, so the call fails here only because there is no name left.
    EXPECT_FALSE(GetQuvLogFileName(buffer, sizeof(buffer))); // names freed with the channels
    {
        CQuvBase again;
        ASSERT_TRUE(GetQuvLogFileName(buffer, sizeof(buffer)));
        // The new channels start with the default name; "custom.log" is not carried over.
        EXPECT_STREQ(buffer, "foundation_tests.log");
        SetQuvLogFile(m_folder.File("again.log").c_str());
        again.Log("written");
    }
    EXPECT_EQ(ReadLines(m_folder.File("again.log")).size(), 1u);
}

TEST_F(QuvTest, TraceSwitchPropagatesThroughTheTree)
{
    CQuvBase parent;
    // On the heap, so that it can be deleted further down while its own child still lives.
    auto* child1 = new CQuvBase(nullptr, &parent);
    CQuvBase child2(nullptr, &parent);
    CQuvBase grandchild(nullptr, child1);

    // The second argument passes the switch down to the children, the third up to the parents.
    // Here all four objects are reached from the top.
    parent.SetTrace(true, true, false);
    EXPECT_TRUE(parent.IsTraceEnabled() && child1->IsTraceEnabled() && child2.IsTraceEnabled() &&
                grandchild.IsTraceEnabled());
    grandchild.SetTrace(false, false, true);
    EXPECT_FALSE(grandchild.IsTraceEnabled());
    EXPECT_FALSE(child1->IsTraceEnabled());
    EXPECT_FALSE(parent.IsTraceEnabled());
    EXPECT_TRUE(child2.IsTraceEnabled()); // a sibling is not on the parent chain

    // Switching while members of the tree come and go must not deadlock.
    std::atomic<bool> stop{false};
    // Walks up and down the tree without a pause while the loop below adds and removes a child of
    // the same parent.
    std::thread switcher([&] {
        while (!stop)
            grandchild.SetTrace(true, true, true);
    });
    for (int i = 0; i < 300; ++i) {
        CQuvBase passing(nullptr, &parent);
        // Switches upwards from the passing object, so both threads change the parent at the same
        // time.
        passing.SetTrace(true, false, true);
    }
    stop = true;
    // The thread must have ended before child1 is deleted, as it walks through that object.
    switcher.join();

    EXPECT_EQ(grandchild.GetParent(), child1);
    delete child1;
    // A parent that goes clears the link in its children, so grandchild is left without a parent
    // and not with a stale pointer.
    EXPECT_EQ(grandchild.GetParent(), nullptr);
    EXPECT_EQ(child2.GetParent(), &parent);
}

TEST(QuvSeverity, Names)
{
    // Covers the named values -1 to 4 and the first value beyond each end, 5 and -2, which must
    // give UNKNOWN and not read past a table.
    struct Case
    {
        int severity;
        const char* shortName;
        const char* longName;
    } cases[] = {{0, "INFO", "SEVERITY_INFO"},       {1, "MINOR", "SEVERITY_MINOR"},
                 {2, "MAJOR", "SEVERITY_MAJOR"},     {3, "CRITICAL", "SEVERITY_CRITICAL"},
                 {4, "DEAD", "SEVERITY_DEAD"},       {-1, "UNSPECIFIED", "SEVERITY_UNSPECIFIED"},
                 {5, "UNKNOWN", "SEVERITY_UNKNOWN"}, {-2, "UNKNOWN", "SEVERITY_UNKNOWN"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(GetSeverityName(c.severity), c.shortName);
        // The second argument chooses the form: left out it gives the short name, false gives the
        // one with the SEVERITY_ prefix.
        EXPECT_STREQ(GetSeverityName(c.severity, false), c.longName);
    }
}
