/*
 * Checks CFile and CStdioFile on real files: what text and binary mode do with line ends, how line
 * reads, counted reads, writes and seeks share one position, and which cause a failure reports.
 * The fixture gives each test a path of its own in the temporary folder. WriteRaw and ReadRaw use
 * plain CFile, so the tests can set exact bytes against what CStdioFile makes of them.
 */
#include "framework/StdioFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = CString(folder) + "fw_" + info->name() + ".txt";
        // A run that was broken off may have left the file behind, and the open-failure test needs
        // it to be missing.
        DeleteFileA(m_path);
    }
    void TearDown() override { DeleteFileA(m_path); }

    void WriteRaw(const std::string& bytes)
    {
        CFile f(m_path, CFile::modeCreate | CFile::modeWrite);
        f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    std::string ReadRaw()
    {
        CFile f(m_path, CFile::modeRead);
        std::string bytes(static_cast<std::size_t>(f.GetLength()), '\0');
        EXPECT_EQ(bytes.size(), f.Read(bytes.data(), static_cast<UINT>(bytes.size())));
        return bytes;
    }
    std::vector<std::string> ReadLines(UINT mode)
    {
        CStdioFile f(m_path, CFile::modeRead | mode);
        std::vector<std::string> lines;
        CString line;
        while (f.ReadString(line))
            lines.push_back(line.GetString());
        // The call that meets the end of the file returns false and also empties the string, so no
        // earlier line stays in it.
        EXPECT_TRUE(line.IsEmpty());
        return lines;
    }

    CString m_path;
};

TEST_F(FileTest, TextModeReadsLinesWithoutTheirEnds)
{
    using Lines = std::vector<std::string>;
    // Both modes drop the LF; text mode also drops one CR right before it. So a, CR, CR, LF reads
    // as a and one CR in text mode but keeps both in binary. A lone CR or a 0x1A byte is ordinary
    // data, and a final LF starts no further line.
    struct Case
    {
        std::string bytes;
        Lines text, binary;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, {"a\r", "b\r"}},
        {"a\nb", {"a", "b"}, {"a", "b"}},
        {"a\r\r\nb", {"a\r", "b"}, {"a\r\r", "b"}},
        {"a\rb\n", {"a\rb"}, {"a\rb"}},
        {"\r\n\r\n", {"", ""}, {"\r", "\r"}},
        {"x\x1Ay\r\n", {"x\x1Ay"}, {"x\x1Ay\r"}},
        {"", {}, {}},
        {"last\r", {"last\r"}, {"last\r"}},
    };
    for (const auto& c : cases) {
        WriteRaw(c.bytes);
        EXPECT_EQ(c.text, ReadLines(CFile::typeText)) << c.bytes;
        EXPECT_EQ(c.binary, ReadLines(CFile::typeBinary)) << c.bytes;
    }
    // a line longer than the read-ahead buffer, its CR LF split across two reads
    std::string longLine(4095, 'x');
    // The letters and the CR fill 4096 bytes, which makes the LF byte 4097.
    WriteRaw(longLine + "\r\nnext\r\n");
    // With no type flag given, the file reads as in text mode.
    EXPECT_EQ(Lines({longLine, "next"}), ReadLines(0));
}

TEST_F(FileTest, TextModeWritesCrLf)
{
    // Each LF gains a CR whatever stands before it, so text that already has CR LF ends up with
    // two CRs.
    struct Case
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"FILEVERSION=2\nTYPE=CALL\n", "FILEVERSION=2\r\nTYPE=CALL\r\n"},
        {"already\r\n", "already\r\r\n"},
        {"no end", "no end"},
        {"\n\n", "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        {
            // The inner scope closes the file, so that its content is on disk before ReadRaw opens
            // it.
            CStdioFile f(m_path, CFile::modeCreate | CFile::modeWrite | CFile::typeText);
            f.WriteString(c.text);
        }
        EXPECT_EQ(c.bytes, ReadRaw()) << c.text;
    }
    {
        CStdioFile f(m_path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        f.WriteString("a\nb\n");
    }
    EXPECT_EQ("a\nb\n", ReadRaw());
}

TEST_F(FileTest, ReadStringIntoBufferAndPositions)
{
    WriteRaw("first\r\nsecond line\r\nthird");
    CStdioFile f;
    ASSERT_TRUE(f.Open(m_path, CFile::modeReadWrite));
    char buffer[8];
    ASSERT_NE(nullptr, f.ReadString(buffer, sizeof buffer));
    EXPECT_STREQ("first\n", buffer);
    EXPECT_EQ(7u, f.GetPosition()); // bytes of the file, CR LF counted as two
    ASSERT_NE(nullptr, f.ReadString(buffer, sizeof buffer));
    EXPECT_STREQ("second ", buffer); // cut at size - 1
    char text[32] = {};
    // The count is in translated characters: five give the word and its LF, although the file
    // holds six bytes there.
    EXPECT_EQ(5u, f.Read(text, 5));
    EXPECT_STREQ("line\n", text);
    // a write after reading lands where the reader stands
    f.Write("THIRD", 5);
    f.SeekToBegin();
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_STREQ("first", line);
    // The lines before take 7 and 13 bytes, so the last word starts at 20. The five bytes written
    // there replaced it exactly, and five back from the end finds them.
    f.Seek(-5, CFile::end);
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_STREQ("THIRD", line);
    EXPECT_FALSE(f.ReadString(line));
    EXPECT_EQ(nullptr, f.ReadString(buffer, sizeof buffer));
}

TEST_F(FileTest, OpenFailuresAndFileOperations)
{
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(m_path, CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, error.m_lOsError);
    char message[256];
    EXPECT_TRUE(error.GetErrorMessage(message, sizeof message));
    EXPECT_NE(nullptr, strstr(message, "fw_")) << message;

    CFileException* thrown = nullptr;
    try {
        CStdioFile missing(m_path + "\\no\\such", CFile::modeRead);
    } catch (CFileException* e) {
        thrown = e;
    }
    ASSERT_NE(nullptr, thrown);
    EXPECT_EQ(CFileException::badPath, thrown->m_cause);
    // Exceptions are thrown as pointers here, so whoever catches one has to delete it, and it
    // stays usable after the catch block until then.
    thrown->Delete();

    WriteRaw("keep");
    {
        // modeNoTruncate keeps the four bytes that modeCreate alone would discard, and
        // shareDenyWrite makes the second open for writing fail while this one lasts.
        CFile keep(m_path,
                   CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::shareDenyWrite);
        EXPECT_EQ(4u, keep.GetLength());
        CFile other;
        CFileException shared;
        EXPECT_FALSE(other.Open(m_path, CFile::modeWrite, &shared));
        EXPECT_EQ(CFileException::sharingViolation, shared.m_cause);
        keep.SeekToEnd();
        keep.Write("!", 1);
        // The file holds keep! at this point; cutting it to three bytes leaves kee.
        keep.SetLength(3);
    }
    EXPECT_EQ("kee", ReadRaw());

    CString moved = m_path + ".moved";
    CFile::Rename(m_path, moved);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_path));
    CFile::Remove(moved);
    bool threw = false;
    try {
        CFile::Remove(moved);
    } catch (CFileException* e) {
        threw = e->m_cause == CFileException::fileNotFound;
        e->Delete();
    }
    EXPECT_TRUE(threw);
}

} // namespace
