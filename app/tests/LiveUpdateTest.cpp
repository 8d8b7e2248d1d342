#include "app/LiveUpdate.h"

#include <gtest/gtest.h>

#include <wininet.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/VersionCheck.h"
#include "app/tests/TestSigning.h"
#include "app/tests/WebSideDouble.h"
#include "app/tests/EmptyFolder.h"
#include "framework/Handles.h"
#include "testing/HostPeer.h"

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
        MakeEmptyFolder(m_folder);
    }
    void TearDown() override
    {
        SetWebSideAddress("");
        SetSignatureVerifier(nullptr);
        if (!m_windowsServed.IsEmpty()) {
            DeleteFileA(m_windowsServed + "\\signed.bin");
            DeleteFileA(m_windowsServed + "\\unsigned.bin");
            RemoveDirectoryA(m_windowsServed);
        }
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
        EXPECT_EQ(Read(m_folder + name + ".new"), "<missing>");
    }

    // The test root trusted and its publisher named, so that the system's
    // check passes m_signed and refuses m_unsigned; both are kept in a folder
    // of the web side's own (m_served) as "signed.bin" and "unsigned.bin".
    void TrustTheTestPublisher()
    {
        const CString bin = GetExecutableDirectory();
        ASSERT_TRUE(TrustTestRoot(bin + "test_root.der"));
        m_publisher = std::make_unique<CTestPublisherSetting>();
        ASSERT_TRUE(m_publisher->Set(CTestPublisherSetting::TestPublisher(bin)));
        m_signed = Read(bin + "signed_peer.exe");
        m_unsigned = Read(bin + "app_ipc_peer.exe");
        ASSERT_GT(m_signed.size(), 1000u);
        ASSERT_GT(m_unsigned.size(), 1000u);
        m_served = "/tmp/brivora-served-" + std::to_string(GetCurrentProcessId());
        m_windowsServed = testing_support::WindowsPath(m_served).c_str();
        CreateDirectoryA(m_windowsServed, nullptr);
        Write(m_windowsServed + "\\signed.bin", m_signed);
        Write(m_windowsServed + "\\unsigned.bin", m_unsigned);
    }

    // Reads the reply against the test's folder, whose program files are all
    // at 1.0.0.0, and runs the download of what it names; the number of jobs.
    int UpdateBy(const CString& reply, CSink& sink)
    {
        const CUniqueInternetHandle session(
            InternetOpenA("version request", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        TInstallation installation = ProgramInstallation();
        installation.folder = m_folder;
        installation.productVersion = [](const CString&, CVersionNumber& version) {
            return version.Set("1.0.0.0");
        };
        CLiveUpdateWorker worker;
        bool available = false;
        CString error;
        EXPECT_TRUE(ReadVersionReply(reply, installation, available, &worker.GetJobs(), &AskWebSide,
                                     session.Get(), error))
            << error;
        worker.StartDownload(&sink);
        worker.Wait();
        return worker.GetJobs().GetCount();
    }

    static bool AskWebSide(void* session, const CString& folder, const CString& name, int32_t& size,
                           bool& isZip, bool& isSetup)
    {
        CString error;
        return GetUpdateFileInfo(static_cast<HINTERNET>(session), folder, name, size, isZip, isSetup, error);
    }

    CString m_folder;
    CWebSideDouble m_web;
    std::unique_ptr<CTestPublisherSetting> m_publisher;
    std::string m_signed, m_unsigned;
    std::string m_served;
    CString m_windowsServed;
};

bool Approve(const CString&)
{
    return true;
}

// A check that passed on the download but not on the file swapped in: what
// a file changed between the two would give.
bool ApproveDownloadsOnly(const CString& path)
{
    return path.GetLength() > 4 && path.Right(4) == ".new";
}

bool Present(const CString& path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Names in ASCII lower case, sorted, one blank between.
std::string Joined(std::vector<std::string> names)
{
    for (std::string& name : names)
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " ") + name;
    return all;
}

// The folder's file names, joined.
std::string Listing(const CString& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(folder + "*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return Joined(names);
}

} // namespace

TEST_F(LiveUpdate, PlainFileArchiveAndRemoval)
{
    Serve();
    Write(m_folder + "extra.txt", "old extra");
    Write(m_folder + "bundle.dat", "old bundle");
    Write(m_folder + "gone.txt", "to go");
    Write(m_folder + "extra.txt.old", "left by the last update");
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
    EXPECT_EQ(Read(m_folder + "extra.txt.old"), "old extra"); // the stale one was cleaned first
    EXPECT_EQ(Read(m_folder + "bundle.dat"), "bundled content\r\n");
    EXPECT_EQ(Read(m_folder + "bundle.dat.old"), "old bundle");
    EXPECT_EQ(Read(m_folder + "bundle.dat.zip"), "<missing>");
    EXPECT_EQ(Read(m_folder + "gone.txt"), "<missing>");
    EXPECT_EQ(Read(m_folder + "gone.txt.old"), "to go");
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
    EXPECT_EQ(Read(m_folder + "extra.txt.old"), "<missing>");

    // A stale ".old" that cannot go stops the update before any download.
    Write(m_folder + "extra.txt.old", "stale");
    locked = CreateFileA(m_folder + "extra.txt.old", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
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

// Replies that name one file twice, or a file together with what would be
// its download, backup or archive (in any letter case), against the web side
// serving the publisher's signed library as tool.dll and an unsigned program
// under every other name, checked by the system's signature check: the
// second name is no job, nothing unsigned takes a library's place and every
// file of the installation is there afterwards.
TEST_F(LiveUpdate, NamesThatShareAFileNeverInstallWhatIsUnsigned)
{
    TrustTheTestPublisher();
    // Names that differ from a file's only in letter case are pages of their
    // own: this side's folders take them for the same file.
    std::vector<std::string> web{"--page", "/files/tool.dll=" + m_served + "/signed.bin"};
    for (const char* name :
         {"tool.new", "tool.old", "tool.txt", "TOOL.DLL", "TOOL.DLL.NEW", "Tool.Dll.Old", "tool.dll.new"})
        web.insert(web.end(), {"--page", "/files/" + std::string(name) + "=" + m_served + "/unsigned.bin"});
    ASSERT_TRUE(m_web.Start(web)) << m_web.Log();
    SetWebSideAddress(m_web.Address().c_str());

    struct Row
    {
        const char* reply;
        int jobs;
        bool updated; // tool.dll is the publisher's afterwards
        bool finished;
        const char* after; // the folder's files
    } rows[] = {
        {"tool.dll=9.9.9.9\r\ntool.new=1\r\n", 2, true, true, "tool.dll tool.dll.old tool.new tool.txt"},
        {"tool.dll=9.9.9.9\r\ntool.old=1\r\n", 2, true, true, "tool.dll tool.dll.old tool.old tool.txt"},
        {"tool.dll=9.9.9.9\r\ntool.txt=9.9.9.9\r\n", 2, true, true,
         "tool.dll tool.dll.old tool.txt tool.txt.old"},
        {"tool.new=1\r\ntool.dll=9.9.9.9\r\n", 2, true, true, "tool.dll tool.dll.old tool.new tool.txt"},
        {"tool.dll=9.9.9.9\r\nTOOL.DLL.NEW=1\r\n", 1, true, true, "tool.dll tool.dll.old tool.txt"},
        {"tool.dll=9.9.9.9\r\nTool.Dll.Old=1\r\n", 1, true, true, "tool.dll tool.dll.old tool.txt"},
        {"tool.dll=9.9.9.9\r\nTOOL.DLL=9.9.9.9\r\n", 1, true, true, "tool.dll tool.dll.old tool.txt"},
        {"tool.dll=9.9.9.9\r\nDELETE=Tool.dll\r\n", 1, true, true, "tool.dll tool.dll.old tool.txt"},
        // the first name takes the file; what it brings is not signed
        {"TOOL.DLL=9.9.9.9\r\ntool.dll=9.9.9.9\r\n", 1, false, false, "tool.dll tool.txt"},
        {"tool.dll.new=1\r\ntool.dll=9.9.9.9\r\n", 1, false, true, "tool.dll tool.dll.new tool.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        MakeEmptyFolder(m_folder);
        Write(m_folder + "tool.dll", "the installed library");
        Write(m_folder + "tool.txt", "the installed text");
        CSink sink;
        EXPECT_EQ(UpdateBy(CString("DIRECTORY=files\r\n") + row.reply, sink), row.jobs);

        const std::string library = Read(m_folder + "tool.dll");
        EXPECT_TRUE(library != m_unsigned) << "an unsigned library is installed";
        EXPECT_TRUE(library == (row.updated ? m_signed : "the installed library"))
            << (library == m_signed ? "the signed library" : library.substr(0, 40));
        EXPECT_EQ(sink.finished, row.finished) << (sink.errors.empty() ? "" : sink.errors[0]);
        EXPECT_EQ(Listing(m_folder), row.after);
    }
}

// The check on the file swapped in decides: one that fails there undoes
// every rename of the update, the data file swapped before it included.
TEST_F(LiveUpdate, AFileThatFailsItsCheckWhereItLiesUndoesTheWholeSwap)
{
    Serve();
    Write(m_folder + "extra.txt", "old extra");
    Write(m_folder + "tool.dll", "old library");
    SetSignatureVerifier(&ApproveDownloadsOnly);
    CLiveUpdateWorker worker;
    Add(worker, "extra.txt");
    Add(worker, "tool.dll");
    CSink sink;
    worker.StartDownload(&sink);
    worker.Wait();
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], "The file tool.dll is not signed as ours; nothing was changed");
    EXPECT_FALSE(sink.finished);
    EXPECT_EQ(Read(m_folder + "extra.txt"), "old extra");
    EXPECT_EQ(Read(m_folder + "tool.dll"), "old library");
    EXPECT_FALSE(Present(m_folder + "extra.txt.old"));
    EXPECT_FALSE(Present(m_folder + "tool.dll.old"));

    // A job list takes no second job on a file of the first.
    CString error;
    EXPECT_LT(worker.GetJobs().AddJob("files", "Extra.TXT.new", m_folder + "Extra.TXT.new", "1", "2", 1,
                                      false, false, false, error),
              0);
    EXPECT_STREQ(error, "The update names Extra.TXT.new together with another of its files");
}

// In the ANSI code page the system maps the case of more letters than A-Z
// and Latin-1: in cp1252 s, oe, z and y with their marks name one file in
// either case. A reply that names such a pair, as the file, its download, its
// backup or its removal, makes one job: the first name's. The web side serves
// the publisher's library under the small letter and an unsigned program
// under the capital.
TEST_F(LiveUpdate, NamesOneFileInAnyCaseOfTheCodePage)
{
    ASSERT_EQ(GetACP(), 1252u);
    TrustTheTestPublisher();
    std::vector<std::string> web;
    for (const char* small : {"\x9A", "\x9C", "\x9E", "\xFF"})
        web.insert(web.end(),
                   {"--page", "/files/" + std::string(small) + ".dll=" + m_served + "/signed.bin"});
    for (const char* capital : {"\x8A", "\x8C", "\x8E", "\x9F"})
        for (const char* form : {".DLL", ".dll.new", ".dll.old"})
            web.insert(web.end(), {"--page", "/files/" + std::string(capital) + form + "=" + m_served +
                                                 "/unsigned.bin"});
    ASSERT_TRUE(m_web.Start(web)) << m_web.Log();
    SetWebSideAddress(m_web.Address().c_str());

    const struct
    {
        const char* library; // installed before
        const char* reply;
        bool updated; // the publisher's library is installed, the old one kept as ".old"
        bool finished;
        std::vector<std::string> after; // the folder's files when not updated
    } rows[] = {
        {"\x9A.dll", "\x9A.dll=9.9.9.9\r\n\x8A.DLL=9.9.9.9\r\n", true, true, {}},
        {"\x9C.dll", "\x9C.dll=9.9.9.9\r\n\x8C.dll.new=1\r\n", true, true, {}},
        {"\x9E.dll", "\x9E.dll=9.9.9.9\r\n\x8E.dll.old=1\r\n", true, true, {}},
        // the backup's own backup would be "\x9F.dll.old.old"
        {"\xFF.dll", "\xFF.dll=9.9.9.9\r\n\x9F.dll.old=1\r\n", true, true, {}},
        {"\xFF.dll", "\xFF.dll=9.9.9.9\r\nDELETE=\x9F.DLL\r\n", true, true, {}},
        // the capital takes the file; what it brings is not signed
        {"\x9A.dll", "\x8A.DLL=9.9.9.9\r\n\x9A.dll=9.9.9.9\r\n", false, false, {"\x9A.dll"}},
        {"\xFF.dll", "\x9F.dll.old=1\r\n\xFF.dll=9.9.9.9\r\n", false, true, {"\xFF.dll", "\x9F.dll.old"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        MakeEmptyFolder(m_folder);
        Write(m_folder + row.library, "the installed library");
        CSink sink;
        EXPECT_EQ(UpdateBy(CString("DIRECTORY=files\r\n") + row.reply, sink), 1);
        const std::string installed = Read(m_folder + row.library);
        EXPECT_TRUE(installed == (row.updated ? m_signed : "the installed library"))
            << (installed == m_unsigned ? "an unsigned library" : installed.substr(0, 40));
        EXPECT_EQ(sink.finished, row.finished) << (sink.errors.empty() ? "" : sink.errors[0]);
        const std::string library = row.library;
        EXPECT_EQ(Listing(m_folder),
                  Joined(row.updated ? std::vector<std::string>{library, library + ".old"} : row.after));
    }
}
