#include "app/LiveUpdate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/tests/WebSideDouble.h"

namespace {

class CSink : public ILiveUpdateSink
{
public:
    void OnProgress(const char* name, int32_t received, int32_t, int32_t total) override
    {
        std::lock_guard<std::mutex> hold(lock);
        progress.push_back(std::string(name) + " " + std::to_string(received) + "/" + std::to_string(total));
    }
    void OnRemoved(int index) override
    {
        std::lock_guard<std::mutex> hold(lock);
        removed.push_back(index);
    }
    void OnError(const CString& text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        errors.push_back(text.GetString());
    }
    void OnChecked(bool) override {}
    void OnFinished() override { finished = true; }

    std::mutex lock;
    std::vector<std::string> progress, errors;
    std::vector<int> removed;
    bool finished = false;
};

std::string Read(const CString& path)
{
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void Write(const CString& path, const std::string& text)
{
    std::ofstream(path.GetString(), std::ios::binary) << text;
}

class LiveUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        m_folder = CString(temp) + "brivora_update\\";
        CreateDirectoryA(m_folder, nullptr);
        DeleteFolderContents(m_folder.Left(m_folder.GetLength() - 1));
    }
    void TearDown() override
    {
        SetWebSideAddress("");
        SetSignatureVerifier(nullptr);
    }

    void Serve(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--files", testing_support::SourcePath("app/tests/fixtures/update")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_web.Start(args)) << m_web.Log();
        SetWebSideAddress(m_web.Address().c_str());
    }

    void Add(CLiveUpdateWorker& worker, const char* name, bool zip = false, bool remove = false)
    {
        CString error;
        ASSERT_GE(worker.GetJobs().AddJob(remove ? "" : "files", name, m_folder + name, "1", "2", 23, zip,
                                          false, remove, error),
                  0);
    }

    // An update of the file by what the server offers, which does not
    // verify: refused, and the old file stays.
    void ExpectRefused(const char* name, const char* oldContent)
    {
        Write(m_folder + name, oldContent);
        CLiveUpdateWorker worker;
        Add(worker, name);
        CSink sink;
        worker.StartDownload(&sink);
        worker.Wait();
        ASSERT_EQ(sink.errors.size(), 1u);
        EXPECT_EQ(sink.errors[0],
                  "The file " + std::string(name) + " is not signed as ours; nothing was changed");
        EXPECT_EQ(Read(m_folder + name), oldContent);
        EXPECT_EQ(Read(m_folder + "tool.new"), "<missing>");
    }

    CString m_folder;
    CWebSideDouble m_web;
};

bool Approve(const CString&)
{
    return true;
}

} // namespace

TEST_F(LiveUpdate, PlainFileArchiveAndRemoval)
{
    Serve();
    Write(m_folder + "extra.txt", "old extra");
    Write(m_folder + "bundle.dat", "old bundle");
    Write(m_folder + "gone.txt", "to go");
    Write(m_folder + "extra.old", "left by the last update");
    CLiveUpdateWorker worker;
    Add(worker, "extra.txt");
    Add(worker, "bundle.dat", true);
    Add(worker, "gone.txt", false, true);
    CSink sink;
    worker.StartDownload(&sink);
    worker.Wait();
    ASSERT_TRUE(sink.errors.empty()) << sink.errors[0];
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(Read(m_folder + "extra.txt"), "twenty-three bytes ....");
    EXPECT_EQ(Read(m_folder + "extra.old"), "old extra"); // the stale one was cleaned first
    EXPECT_EQ(Read(m_folder + "bundle.dat"), "bundled content\r\n");
    EXPECT_EQ(Read(m_folder + "bundle.old"), "old bundle");
    EXPECT_EQ(Read(m_folder + "bundle.dat.zip"), "<missing>");
    EXPECT_EQ(Read(m_folder + "gone.txt"), "<missing>");
    EXPECT_EQ(Read(m_folder + "gone.old"), "to go");
    EXPECT_EQ(sink.removed, std::vector<int>{2});
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.front().rfind("extra.txt ", 0), 0u);
    EXPECT_NE(std::find(sink.progress.begin(), sink.progress.end(), "extra.txt 23/23"), sink.progress.end());
}

TEST_F(LiveUpdate, ACutDownloadFailsAndKeepsTheOldFile)
{
    Serve({"--cut", "extra.txt"});
    Write(m_folder + "extra.txt", "old extra");
    CLiveUpdateWorker worker;
    Add(worker, "extra.txt");
    CSink sink;
    worker.StartDownload(&sink);
    worker.Wait();
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Unable to download file extra.txt");
    EXPECT_FALSE(sink.finished);
    EXPECT_EQ(Read(m_folder + "extra.txt"), "old extra");
}

TEST_F(LiveUpdate, LibrariesNeedAVerifiedSignature)
{
    Serve();
    // The system's check under Wine: an unsigned library is refused.
    ExpectRefused("tool.dll", "old library");
    // What verifies is installed.
    SetSignatureVerifier(&Approve);
    CLiveUpdateWorker worker;
    Add(worker, "tool.dll");
    CSink sink;
    worker.StartDownload(&sink);
    worker.Wait();
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(Read(m_folder + "tool.dll"), "MZ not really a library");
    EXPECT_TRUE(NeedsSignature("Brivora.EXE"));
    EXPECT_FALSE(NeedsSignature("German.lang"));
}

TEST_F(LiveUpdate, EveryFileWindowsMayRunNeedsASignature)
{
    // Programs, libraries, drivers, controls, installers, scripts, shortcuts
    // and what tells the loader where to look.
    const char* const extensions[] = {
        "exe", "DLL", "ocx", "sys", "drv", "cpl", "scr", "com", "pif", "msi",  "msp", "mst",
        "bat", "cmd", "vbs", "vbe", "js",  "jse", "wsf", "wsh", "ps1", "psm1", "hta", "lnk",
        "url", "scf", "reg", "inf", "msc", "jar", "chm", "ax",  "acm", "tlb",  "mui", "efi",
    };
    for (const char* extension : extensions)
        EXPECT_TRUE(NeedsSignature(CString("a.") + extension)) << extension;
    const char* const names[] = {
        "Brivora.exe.manifest", "Brivora.exe.local", "Brivora.exe.config",
        "desktop.ini",          "sub\\x.Cpl",        "a.appref-ms",
        "a.application",        "a.gadget",          "a.settingcontent-ms",
    };
    for (const char* name : names)
        EXPECT_TRUE(NeedsSignature(name)) << name;
    for (const char* name : {"German.lang", "readme.txt", "skin.zip", "ring.wav", "logo.png", "sub\\a.xml"})
        EXPECT_FALSE(NeedsSignature(name)) << name;
    // A name that is not what it seems is checked as one that runs.
    EXPECT_TRUE(NeedsSignature("tool.dll."));
    EXPECT_TRUE(NeedsSignature("tool.dll::$DATA"));

    // A screen saver from the server is refused unless it verifies.
    Serve();
    ExpectRefused("tool.scr", "old saver");
}

TEST_F(LiveUpdate, ALockedFileRollsEverySwapBack)
{
    Serve();
    Write(m_folder + "extra.txt", "old extra");
    Write(m_folder + "bundle.dat", "old bundle");
    HANDLE locked = CreateFileA(m_folder + "bundle.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    CLiveUpdateWorker worker;
    Add(worker, "extra.txt");
    Add(worker, "bundle.dat", true);
    CSink sink;
    worker.StartDownload(&sink);
    worker.Wait();
    CloseHandle(locked);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "Unable to rename the current file");
    EXPECT_FALSE(sink.finished);
    EXPECT_EQ(Read(m_folder + "extra.txt"), "old extra"); // swapped, then undone
    EXPECT_EQ(Read(m_folder + "bundle.dat"), "old bundle");
    EXPECT_EQ(Read(m_folder + "extra.old"), "<missing>");

    // A stale ".old" that cannot go stops the update before any download.
    Write(m_folder + "extra.old", "stale");
    locked = CreateFileA(m_folder + "extra.old", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    CLiveUpdateWorker second;
    Add(second, "extra.txt");
    CSink stopped;
    second.StartDownload(&stopped);
    second.Wait();
    CloseHandle(locked);
    ASSERT_EQ(stopped.errors.size(), 1u);
    EXPECT_EQ(stopped.errors[0].rfind("Unable to delete an old file [error:", 0), 0u);
    EXPECT_TRUE(stopped.progress.empty());
}
