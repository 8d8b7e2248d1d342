/*
 * Checks how the server's version reply is turned into download and delete jobs. Most tests hand a
 * reply text straight to the reader, with a temporary installation folder and, where needed,
 * simple functions in place of the language version and size lookups, so they need no web side.
 * The last test queries a local web double, then runs the one-shot and the background check, whose
 * threads report through window messages that this thread has to deliver.
 */
#include "app/VersionCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/LanguageFile.h"
#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/tests/WebSideDouble.h"
#include "app/tests/EmptyFolder.h"
#include "testing/HostPeer.h"

namespace {

CString MakeInstallation()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const CString folder = CString(temp) + "brivora_install\\";
    MakeEmptyFolder(folder);
    // This program's own file: version 4.01 build 500.
    CopyFileA(GetExecutablePath(true), folder + "Main.exe", FALSE);
    std::ofstream((folder + "old.txt").GetString()) << "old";
    std::ofstream((folder + "Dutch.lang").GetString()) << "lang";
    return folder;
}

// The version that LanguageVersion reports for whatever file it is asked about. Lowering it makes
// Dutch.lang out of date without touching the file.
int g_languageVersion = 12;
bool LanguageVersion(const CString&, int& version)
{
    version = g_languageVersion;
    return true;
}

// Computes the size from the lengths of both arguments, so a job's size shows which folder and
// name were asked for. Only nosize.dll fails, which stands for a file the server cannot size.
bool SizeFromTable(void*, const CString& folder, const CString& name, int32_t& size, bool& isZip,
                   bool& isSetup)
{
    size = name.GetLength() * 100 + folder.GetLength();
    isZip = name == "zipped.dll";
    isSetup = false;
    return name != "nosize.dll";
}

// What reached the test window: a notification sent from another thread goes
// to the window procedure, not into the queue.
CVersionCheckResult* g_result = nullptr;
int g_updatePosts = 0;
// Keeps what the two checks report where the test's waiting loops can see it. The one-shot check
// passes its record as a pointer in lParam, and the test that receives it has to delete it.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 24) {
        g_result = reinterpret_cast<CVersionCheckResult*>(lParam);
        return 0;
    }
    if (message == WM_APP + 2) {
        ++g_updatePosts;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Delivers this thread's messages for a moment.
void Pump()
{
    MSG msg;
    // PeekMessageA also delivers messages sent from other threads. Those go straight to the window
    // procedure and never show up in msg.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    // Waits up to 50 ms for new messages, so the loops that call this do not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
}

} // namespace

TEST(VersionCheck, RepliesBecomeJobs)
{
    TInstallation installation = ProgramInstallation();
    installation.folder = MakeInstallation();
    installation.languageVersion = &LanguageVersion;

    // Of these lines four become jobs: the newer Main.exe, the absent new.dll, zipped.dll and the
    // removal of old.txt. The others are already current, name a file that is not there to delete,
    // carry a value that is no version, point outside the folder, use a device name or have no
    // equals sign.
    const CString reply = "<html>=\r\n"
                          "Main.exe=4.01 build 501\r\n"
                          "new.dll=2.0.0.0\r\n"
                          "DIRECTORY=v2\r\n"
                          "zipped.dll=1.0.0.0\r\n"
                          "DELETE=old.txt\r\n"
                          "DELETE=gone.txt\r\n"
                          "Dutch.lang=12\r\n"
                          "evil.dll=1&x=2\r\n"
                          "link=http://elsewhere\r\n"
                          "..\\outside.exe=9.0.0.0\r\n"
                          "C:\\Windows\\x.dll=9.0.0.0\r\n"
                          "sub\\CON.txt=9.0.0.0\r\n"
                          "no equals sign\r\n";
    CDownloadJobList jobs(&IsSameFileName);
    bool available = false;
    CString error;
    ASSERT_TRUE(ReadVersionReply(reply, installation, available, &jobs, &SizeFromTable, nullptr, error))
        << error;
    EXPECT_TRUE(available);
    ASSERT_EQ(jobs.GetCount(), 4);
    CDownloadJob job;
    jobs.GetJob(0, job);
    EXPECT_STREQ(job.name, "Main.exe");
    EXPECT_STREQ(job.currentVersion, "4.01 build 500");
    EXPECT_STREQ(job.newVersion, "4.01 build 501");
    EXPECT_STREQ(job.folder, "");
    EXPECT_STREQ(job.newPath, installation.folder + "Main.exe.new");
    EXPECT_STREQ(job.oldPath, installation.folder + "Main.exe.old");
    jobs.GetJob(1, job);
    EXPECT_STREQ(job.name, "new.dll");
    EXPECT_STREQ(job.currentVersion, ""); // a missing file, whatever the value
    EXPECT_STREQ(job.newVersion, "2.0.0.0");
    jobs.GetJob(2, job);
    EXPECT_STREQ(job.folder, "v2"); // only for the lines after it
    EXPECT_TRUE(job.isZip);
    // "zipped.dll" has 10 characters and "v2" has 2, so SizeFromTable gives 1002. This shows that
    // the size was asked for in the folder from the DIRECTORY line.
    EXPECT_EQ(job.size, 10 * 100 + 2);
    jobs.GetJob(3, job);
    EXPECT_TRUE(job.isDelete);
    EXPECT_STREQ(job.localPath, installation.folder + "old.txt");
    // Four jobs have the indexes 0 to 3; asking for one past the end returns false.
    EXPECT_FALSE(jobs.GetJob(4, job));

    // A language file one version behind.
    g_languageVersion = 11;
    CDownloadJobList languages(&IsSameFileName);
    ASSERT_TRUE(ReadVersionReply("Dutch.lang=12\r\n", installation, available, &languages, &SizeFromTable,
                                 nullptr, error));
    ASSERT_EQ(languages.GetCount(), 1);
    EXPECT_STREQ(languages.GetCurrentVersion(0), "11");
    EXPECT_STREQ(languages.GetNewVersion(0), "12");

    // Without a list the reading stops at the first update.
    ASSERT_TRUE(ReadVersionReply("new.dll=1\r\nnosize.dll=1\r\n", installation, available, nullptr, nullptr,
                                 nullptr, error));
    // No size function was passed, so a plain yes or no is reached without asking for sizes.
    EXPECT_TRUE(available);
    // The same build and then an older version: neither is an update. The flag is still true from
    // the call before, so this also shows that each reading sets it anew.
    ASSERT_TRUE(ReadVersionReply("Main.exe=4.01 build 500\r\nMain.exe=0.9.0.0\r\n", installation, available,
                                 nullptr, nullptr, nullptr, error));
    EXPECT_FALSE(available);

    // A file whose size cannot be found fails the whole check.
    CDownloadJobList failing(&IsSameFileName);
    EXPECT_FALSE(ReadVersionReply("nosize.dll=1\r\n", installation, available, &failing, &SizeFromTable,
                                  nullptr, error));
    EXPECT_STREQ(error, "Unable to get the size of one of the files that should be updated");
}

// Every job has files of its own: a name that would be another job's file,
// its download, backup or archive, in Windows' way of comparing names, is no
// job; names that only begin alike are.
TEST(VersionCheck, ANameOnAnotherJobsFileIsNoJob)
{
    TInstallation installation;
    installation.folder = MakeInstallation();
    // With no file reported as present, each name would count as new. A name missing from the
    // result was therefore dropped for clashing with an earlier job.
    installation.exists = [](const CString&) { return false; };
    const struct
    {
        // In the first row a.dat already claims a.dat.old and a.dat.new, whatever the case of the
        // letters. The third row treats both slashes as equal, and the fourth needs \xE9 and \xC9
        // to compare as one letter in two cases. In the last row the names share a beginning but
        // no file, so all four stay.
        const char* reply;
        // The names of the jobs that remain, in the order of the reply, with a blank between them.
        const char* jobs;
    } rows[] = {
        {"a.dat=1\r\nA.DAT.old=1\r\na.dat.new=1\r\n", "a.dat"},
        {"a=1\r\na.new=1\r\na.zip=1\r\nA=2\r\n", "a"},
        {"sub\\a.dat=1\r\nsub/a.dat.zip=1\r\nSUB/A.dat=1\r\n", "sub\\a.dat"},
        {"\xE9t\xE9.dat=1\r\n\xC9T\xC9.DAT.NEW=1\r\n", "\xE9t\xE9.dat"},
        {"a.dat=1\r\nb.dat=1\r\na.dat.txt=1\r\na.da=1\r\n", "a.dat b.dat a.dat.txt a.da"},
    };
    for (const auto& row : rows) {
        CDownloadJobList jobs(&IsSameFileName);
        bool available = false;
        CString error;
        ASSERT_TRUE(
            ReadVersionReply(row.reply, installation, available, &jobs, &SizeFromTable, nullptr, error));
        CString names;
        for (int i = 0; i < jobs.GetCount(); ++i)
            names += (i > 0 ? " " : "") + jobs.GetName(i);
        EXPECT_STREQ(names, row.jobs) << row.reply;
    }
}

TEST(VersionCheck, NamesThatWindowsWouldChangeAreNoJobs)
{
    TInstallation installation;
    installation.folder = MakeInstallation();
    // Windows drops a trailing dot or blank, opens a device for a reserved
    // name, a stream after a colon and a long file for its 8.3 alias: each of
    // these names reaches another file than the one the checks looked at.
    const char* const names[] = {
        "tool.dll.",    "Brivora.exe ",  "version.dll. .", "sub.\\tool.dll", "sub \\tool.dll", "tool.dll\\",
        "CONIN$",       "conout$.txt",   "con .txt",       "Nul.lang",       "COM\xB9.dll",    "lpt0.txt",
        "BRIVOR~1.EXE", "tab\there.dll", "x.dll::$DATA",   "sub/../x.dll",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsConfinedFileName(name));
        CDownloadJobList jobs(&IsSameFileName);
        // Starts as true, so the false expected below has to come from the call.
        bool available = true;
        CString error;
        // A refused name is skipped and does not fail the reading, so the call still succeeds.
        EXPECT_TRUE(ReadVersionReply(CString(name) + "=9.0.0.0\r\n", installation, available, &jobs,
                                     &SizeFromTable, nullptr, error));
        EXPECT_EQ(jobs.GetCount(), 0);
        EXPECT_FALSE(available);
    }
    // Removals the same: "Main.exe." would remove Main.exe.
    for (const char* line : {"DELETE=Main.exe.\r\n", "DELETE=Main.exe \r\n", "DELETE=MAIN~1.EXE\r\n"}) {
        // Main.exe is in the folder and Windows resolves the first two names to it, so the rule
        // that an absent file needs no removal cannot explain the empty list. The name itself has
        // to be refused.
        CDownloadJobList jobs(&IsSameFileName);
        bool available = true;
        CString error;
        EXPECT_TRUE(ReadVersionReply(line, installation, available, &jobs, &SizeFromTable, nullptr, error));
        EXPECT_EQ(jobs.GetCount(), 0) << line;
    }
    // The limits of the rules: either slash may lead into a subfolder, dots inside a name are
    // fine, and a name that merely begins with CON is no device.
    for (const char* name : {"Main.exe", "sub\\German.lang", "skins/Blue.zip", "a.b.c.txt", "con-tacts.dat"})
        EXPECT_TRUE(IsConfinedFileName(name)) << name;
}

TEST(VersionCheck, LanguageFilesAreComparedByTheirLanguageVersion)
{
    // Keeps the program's own way of reading a language version, unlike the tests that plug in
    // LanguageVersion, so real language files have to be in the folder.
    TInstallation installation = ProgramInstallation();
    EXPECT_STREQ(installation.folder, GetExecutableDirectory());
    installation.folder = MakeInstallation();
    // The file from MakeInstallation is only a placeholder; a real one is saved in its place
    // below.
    DeleteFileA(installation.folder + "Dutch.lang");
    const struct
    {
        const char* name;
        int version;
    } files[] = {{"Dutch.lang", 11}, {"German.lang", 12}};
    for (const auto& file : files) {
        CLanguageFile language;
        language.m_languageName = file.name;
        language.m_languageVersion = file.version;
        language.SetTranslation("Call", "Bellen");
        ASSERT_TRUE(language.Save(installation.folder + file.name));
    }
    // A language file that cannot be read is left alone.
    CreateDirectoryA(installation.folder + "Spanish.lang", nullptr);

    CDownloadJobList jobs(&IsSameFileName);
    bool available = false;
    CString error;
    ASSERT_TRUE(ReadVersionReply("Dutch.lang=12\r\nGerman.lang=12\r\nSpanish.lang=30\r\nItalian.lang=3\r\n",
                                 installation, available, &jobs, &SizeFromTable, nullptr, error))
        << error;
    EXPECT_TRUE(available);
    // Dutch is behind with 11 against 12, and Italian is absent. German is equal at 12, and
    // Spanish cannot be read, so neither gives a job even though the reply offers Spanish 30.
    ASSERT_EQ(jobs.GetCount(), 2);
    EXPECT_STREQ(jobs.GetName(0), "Dutch.lang");
    EXPECT_STREQ(jobs.GetCurrentVersion(0), "11");
    EXPECT_STREQ(jobs.GetNewVersion(0), "12");
    EXPECT_STREQ(jobs.GetName(1), "Italian.lang"); // not there: new, whatever the value
    EXPECT_STREQ(jobs.GetCurrentVersion(1), "");
    EXPECT_STREQ(jobs.GetNewVersion(1), "3");

    // Asked without a list, the equal and the unreadable file again count as no update, and the
    // flag goes back from true to false.
    ASSERT_TRUE(ReadVersionReply("German.lang=12\r\nSpanish.lang=30\r\n", installation, available, nullptr,
                                 nullptr, nullptr, error));
    EXPECT_FALSE(available);
    ASSERT_TRUE(
        ReadVersionReply("German.lang=13\r\n", installation, available, nullptr, nullptr, nullptr, error));
    EXPECT_TRUE(available);
    RemoveDirectoryA(installation.folder + "Spanish.lang");
}

TEST(VersionCheck, AsksTheWebSideAndFindsTheFormOfEachFile)
{
    const std::string files = testing_support::SourcePath("app/tests/fixtures/update");
    CWebSideDouble web;
    // The double serves the fixture folder and answers the version request with reply.txt, so the
    // expected jobs below depend on those files.
    ASSERT_TRUE(web.Start({"--files", files, "--version-reply", files + "/reply.txt"})) << web.Log();
    SetWebSideAddress(web.Address().c_str());

    CDownloadJobList jobs(&IsSameFileName);
    bool available = false;
    CString error;
    // The 2 and the user name come back in the request checked below, as vcir=2 and with the
    // blanks written as %20.
    ASSERT_TRUE(QueryLatestVersion(available, 2, "jan de vries", &jobs, error)) << error;
    EXPECT_TRUE(available);
    ASSERT_EQ(jobs.GetCount(), 2);
    CDownloadJob job;
    jobs.GetJob(0, job);
    EXPECT_STREQ(job.name, "extra.txt");
    EXPECT_FALSE(job.isZip);
    EXPECT_EQ(job.size, 23);
    jobs.GetJob(1, job);
    EXPECT_STREQ(job.name, "bundle.dat");
    EXPECT_TRUE(job.isZip);

    // The version request has to come first, since requests[0] is taken for it.
    const std::vector<TWebRequest> requests = web.Requests();
    ASSERT_FALSE(requests.empty());
    const std::string& path = requests[0].path;
    // "ip" is the address of the computer's own name (not an adapter's); a
    // name too long to read gives "Unresolved"
    const CString address =
        GetComputerNameText().IsEmpty() ? CString("Unresolved") : GetComputerAddressText();
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the path begins with this text.
    EXPECT_EQ(path.rfind(
                  "/latestversion.aspx?requestversion=4&ip=" + std::string(address.GetString()) + "&mac=", 0),
              0u)
        << path;
    // Version 4.01 build 500 is sent as three separate numbers, with the minor part as 1 and not
    // 01.
    EXPECT_NE(path.find("&manual=yes&vcir=2&username=jan%20de%20vries&MAJORV=4&MINORV=1&BUILDV=500&OS="),
              std::string::npos)
        << path;
    EXPECT_NE(path.find("&UT="), std::string::npos);
    DWORD major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetBrowserVersion(major, minor, build));
    const std::string browser =
        "&BV=" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "&UT=";
    // A text that is not found gives npos, which is larger than any position and would pass this
    // comparison; the next check rules that out.
    EXPECT_GT(path.find(browser), path.find("&OS=")) << path;
    EXPECT_NE(path.find(browser), std::string::npos) << path;

    // The one-shot check posts its record to the window.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = "VersionCheckTestWindow";
    RegisterClassA(&wc);
    // A message-only window is never shown but still receives posts. It belongs to this thread, so
    // its messages arrive only while Pump runs here.
    HWND window = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HANDLE thread = StartVersionCheckThread(window, WM_APP + 24, 2, "");
    ASSERT_NE(thread, nullptr);
    // Ends as soon as the record arrives, or after about 20 seconds, when the null check below
    // fails the test.
    for (DWORD end = GetTickCount() + 20000; !g_result && GetTickCount() < end;)
        Pump();
    CVersionCheckResult* result = g_result;
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->ok);
    EXPECT_TRUE(result->updateAvailable);
    delete result;
    // The record can arrive before the thread has finished, so the test gives it up to 5 seconds
    // to end before closing the handle.
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);

    // The background check: its first request after the first wait, a post
    // when something can be updated, and a stop that ends the thread.
    CAutoUpdateCheck check;
    // Has to be set before Start, so that the first request comes after 200 ms instead of the
    // usual minute.
    check.m_firstWaitMs = 200;
    check.Start(window, WM_APP + 2);
    for (DWORD end = GetTickCount() + 20000; g_updatePosts == 0 && GetTickCount() < end;)
        Pump();
    EXPECT_EQ(g_updatePosts, 1);
    // Stopped before the window is destroyed, so no later post is aimed at a window that is gone.
    check.Stop();
    EXPECT_FALSE(check.IsRunning());
    CAutoUpdateCheck idle; // the first request a minute away: a stop is at once
    idle.Start(window, WM_APP + 2);
    const DWORD before = GetTickCount();
    idle.Stop();
    // A stop that sat out the first wait would take about a minute, so staying under 5 seconds
    // shows that it interrupts the wait.
    EXPECT_LT(GetTickCount() - before, 5000u);
    DestroyWindow(window);
    SetWebSideAddress("");
}
