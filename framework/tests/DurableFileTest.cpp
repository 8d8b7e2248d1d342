#include "framework/DurableFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

class DurableFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static std::atomic<unsigned> run{0};
        m_folder = fs::temp_directory_path() /
                   ("brivora-durable-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
                    std::to_string(run++));
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        SetDurableFileFault(nullptr);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    std::string Path(const char* name) const { return (m_folder / name).string(); }
    std::string Read(const char* name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int Count() const
    {
        return int(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()));
    }

    fs::path m_folder;
};

TEST_F(DurableFile, ReadingTellsMissingFromUnreadable)
{
    std::string content = "left";
    EXPECT_EQ(ReadWholeFile(Path("none").c_str(), content), EFileRead::Missing);
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(ReadWholeFile(Path("none/below").c_str(), content), EFileRead::Missing);
    ASSERT_TRUE(WriteFileDurably(Path("file").c_str(), std::string("a\r\nb\0c", 6)));
    EXPECT_EQ(ReadWholeFile(Path("file").c_str(), content), EFileRead::Read);
    EXPECT_EQ(content, std::string("a\r\nb\0c", 6));
    // A name that exists but gives no content: a folder (it opens on POSIX
    // and fails at the first read; Windows refuses to open it).
    fs::create_directories(m_folder / "folder");
    EXPECT_EQ(ReadWholeFile(Path("folder").c_str(), content), EFileRead::Unreadable);
    EXPECT_TRUE(content.empty());
}

TEST_F(DurableFile, TheTargetChangesOnlyWithACompleteWrite)
{
    ASSERT_TRUE(WriteFileDurably(Path("t").c_str(), "first"));
    // Two writers of one target at once each have a file of their own; the
    // last to finish gives the content.
    CDurableFileWriter one, two;
    ASSERT_TRUE(one.Open(Path("t").c_str()));
    ASSERT_TRUE(two.Open(Path("t").c_str()));
    EXPECT_NE(one.TemporaryPath(), two.TemporaryPath());
    one.Write("from one");
    two.Write("from two");
    EXPECT_EQ(Read("t"), "first");
    EXPECT_TRUE(two.Commit());
    EXPECT_TRUE(one.Commit());
    EXPECT_EQ(Read("t"), "from one");

    // A write that fails (the disk is full) leaves the target and no
    // temporary file.
    SetDurableFileFault([](const char*) { return true; });
    EXPECT_FALSE(WriteFileDurably(Path("t").c_str(), "lost"));
    SetDurableFileFault(nullptr);
    EXPECT_EQ(Read("t"), "from one");
    {
        CDurableFileWriter abandoned;
        ASSERT_TRUE(abandoned.Open(Path("t").c_str()));
        abandoned.Write("never committed");
    }
    EXPECT_EQ(Read("t"), "from one");
    EXPECT_EQ(Count(), 1);
}

#ifdef _WIN32
// Another program that reads the target just then (a scanner, or a window
// showing the file) holds it for a moment: the write waits for it rather
// than failing.
TEST_F(DurableFile, ATargetReadAtThatMomentIsReplacedOnceTheReaderLetsGo)
{
    ASSERT_TRUE(WriteFileDurably(Path("t").c_str(), "first"));
    HANDLE reader =
        ::CreateFileA(Path("t").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    std::thread letGo([reader] {
        ::Sleep(40);
        ::CloseHandle(reader);
    });
    EXPECT_TRUE(WriteFileDurably(Path("t").c_str(), "second"));
    letGo.join();
    EXPECT_EQ(Read("t"), "second");
    EXPECT_EQ(Count(), 1);
}
#endif

// A writer killed in the middle of a write leaves its temporary file; the
// next run's first write of that target removes it, and nothing else: not
// another target's, not another program's file, not a fresh one of a writer
// that may still be running.
TEST_F(DurableFile, TemporaryFilesLeftByAKilledWriterAreRemoved)
{
    ASSERT_TRUE(WriteFileDurably(Path("History_a.dat").c_str(), "old"));
    const auto make = [&](const std::string& name, bool old) {
        std::ofstream(Path(name.c_str()), std::ios::binary) << "partial";
        if (old)
            fs::last_write_time(m_folder / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    };
    // Written by a process long gone (no process has that number).
    const std::string stale = "History_a.dat.2147483000-32.tmp";
    make(stale, true);
    const std::vector<std::string> kept = {
        "History_a.dat.2147483001-3.tmp.keep", // not of the writer's pattern
        "History_a.dat.bak",
        "History_a.dat.v1",
        "History_b.dat.2147483000-1.tmp", // another target's
        "History_a.datx.2147483000-1.tmp",
        "History_a.dat.12ab-1.tmp",
        "History_a.dat.2147483002-5.tmp.part",
    };
    for (const std::string& name : kept)
        make(name, true);
    // A moment ago: its writer may be a program that still runs.
    const std::string fresh = "History_a.dat.2147483003-1.tmp";
    make(fresh, false);

    ASSERT_TRUE(WriteFileDurably(Path("History_a.dat").c_str(), "new"));
    EXPECT_FALSE(fs::exists(m_folder / stale));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(m_folder / name)) << name;
    EXPECT_TRUE(fs::exists(m_folder / fresh));
    EXPECT_EQ(Read("History_a.dat"), "new");
}

TEST(LineValue, EscapesRoundTripAndOldTextReadsAsItWas)
{
    for (const char* text : {"", "plain", "a\r\nb", "\n", "\\", "\\n", "C:\\new\\r", "\r\r\n\\\\"}) {
        const CString escaped = EscapeLineValue(text);
        EXPECT_EQ(escaped.Find('\r'), -1) << text;
        EXPECT_EQ(escaped.Find('\n'), -1) << text;
        EXPECT_STREQ(UnescapeLineValue(escaped), text);
    }
    EXPECT_STREQ(UnescapeLineValue("a\\b\\"), "a\\b\\") << "a lone backslash reads as itself";
}

} // namespace
