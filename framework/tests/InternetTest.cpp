// HTTP through WinInet against a real python3 http.server on loopback
// (tests/peers/http_echo.py).
#include "framework/Internet.h"

#include "testing/HostPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::HostPeer;

// One server process and one folder serve the whole suite, so static members carry them from
// SetUpTestSuite to the tests.
class InternetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char name[64];
        // The process id keeps runs side by side out of each other's folder. The prefix and at
        // most ten digits fit well within 64 characters.
        wsprintfA(name, "/tmp/brivora-fw-http-%lu", GetCurrentProcessId());
        s_folder = name;
        CreateDirectoryA(testing_support::WindowsPath(s_folder).c_str(), nullptr);
        // Mixes CRLF and bare LF, an empty line and a last line without an end, so that one reply
        // covers each case ReadString meets.
        Put("config.txt", "WEBCONFIGINTERVAL=60000\r\nSHOWCREDITS=YES\nTELLAFRIENDTEXT=a<br>b\r\n\r\nlast");
        s_peer = new HostPeer;
        // The server picks its own port: ports chosen in advance can be taken by
        // peers of tests running beside this one.
        HostPeer::Options options;
        options.portFromStdout = true;
        // The result is only stored here; SetUp checks it before each test and prints the peer's
        // log.
        s_started = s_peer->Start(
            {"/usr/bin/python3", testing_support::SourcePath("framework/tests/peers/http_echo.py"), s_folder},
            options);
    }
    static void TearDownTestSuite()
    {
        // The server goes before the folder it was given, and the file before the folder, as
        // RemoveDirectory refuses one that is not empty.
        delete s_peer;
        s_peer = nullptr;
        DeleteFileA(testing_support::WindowsPath(s_folder + "/config.txt").c_str());
        RemoveDirectoryA(testing_support::WindowsPath(s_folder).c_str());
    }
    static void Put(const char* name, const std::string& bytes)
    {
        CFile f(testing_support::WindowsPath(s_folder + "/" + name).c_str(),
                CFile::modeCreate | CFile::modeWrite);
        f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    void SetUp() override { ASSERT_TRUE(s_started) << s_peer->Log(); }

    // Needs a started server, since the port is not known before then.
    static CString Url(const char* path)
    {
        CString url;
        url.Format("http://127.0.0.1:%d%s", s_peer->Port(), path);
        return url;
    }

    static std::string s_folder;
    static HostPeer* s_peer;
    static bool s_started;
};

std::string InternetTest::s_folder;
HostPeer* InternetTest::s_peer = nullptr;
bool InternetTest::s_started = false;

// Makes requests go to the server rather than the cache, and leaves no cached copy behind.
const DWORD kNoCache = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY;

TEST_F(InternetTest, GetReadsTheReplyLineByLine)
{
    CInternetSession session("config request");
    // OpenURL returns the base type, so the cast shows that an http address gave an HTTP file. The
    // caller owns it and deletes it.
    CStdioFile* opened = session.OpenURL(Url("/config.txt"), 1, kNoCache);
    auto* file = dynamic_cast<CHttpFile*>(opened);
    ASSERT_NE(nullptr, file);
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfoStatusCode(status));
    EXPECT_EQ(200u, status);
    EXPECT_GT(file->GetLength(), 0u);

    std::vector<std::string> lines;
    CString line;
    // The loop goes by the result, not the text: the empty fourth line must not end it.
    while (file->ReadString(line))
        lines.push_back(line.GetString());
    const std::vector<std::string> expected = {"WEBCONFIGINTERVAL=60000", "SHOWCREDITS=YES",
                                               "TELLAFRIENDTEXT=a<br>b", "", "last"};
    EXPECT_EQ(expected, lines);
    file->Close();
    delete file;
}

TEST_F(InternetTest, FailuresThrowInternetExceptions)
{
    CInternetSession session("config request");
    const int closedPort = testing_support::FreePort();
    CString url;
    url.Format("http://127.0.0.1:%d/config.txt", closedPort);
    CInternetException* thrown = nullptr;
    try {
        // If the call returns instead of throwing, the file is still freed, and the null check
        // below reports the missing exception.
        delete session.OpenURL(url, 1, kNoCache);
    } catch (CInternetException* e) {
        thrown = e;
    }
    ASSERT_NE(nullptr, thrown);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), thrown->m_dwError);
    char message[256];
    EXPECT_TRUE(thrown->GetErrorMessage(message, sizeof message));
    EXPECT_NE('\0', message[0]);
    // The exception is caught by pointer and stays alive until Delete, so its fields are read
    // before this.
    thrown->Delete();

    bool invalid = false;
    try {
        session.OpenURL("not a url");
    } catch (CInternetException* e) {
        invalid = e->m_dwError == ERROR_INTERNET_INVALID_URL;
        e->Delete();
    }
    EXPECT_TRUE(invalid);
}

// A missing port comes from the scheme (80 for http, 21 for ftp) and a missing path becomes "/".
// For a text that does not parse, only the result and the service are checked.
TEST(InternetUrl, ParseUrl)
{
    struct Case
    {
        const char* url;
        BOOL ok;
        DWORD service;
        const char *server, *object;
        INTERNET_PORT port;
    } cases[] = {
        {"http://www.example.com/config.aspx?PUN=a&PV=1", TRUE, AFX_INET_SERVICE_HTTP, "www.example.com",
         "/config.aspx?PUN=a&PV=1", 80},
        {"https://host:8443", TRUE, AFX_INET_SERVICE_HTTPS, "host", "/", 8443},
        {"ftp://files.example.com/dumps/", TRUE, AFX_INET_SERVICE_FTP, "files.example.com", "/dumps/", 21},
        {"nonsense", FALSE, AFX_INET_SERVICE_UNK, "", "", 0},
    };
    for (const auto& c : cases) {
        DWORD service = 0;
        CString server, object;
        INTERNET_PORT port = 0;
        EXPECT_EQ(c.ok, AfxParseURL(c.url, service, server, object, port)) << c.url;
        EXPECT_EQ(c.service, service) << c.url;
        if (c.ok) {
            EXPECT_STREQ(c.server, server) << c.url;
            EXPECT_STREQ(c.object, object) << c.url;
            EXPECT_EQ(c.port, port) << c.url;
        }
    }
}

} // namespace
