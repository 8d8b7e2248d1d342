/*
 * Tests the client's style and logo requests against a local web server that serves two files. A
 * test rewrites those files, makes the request, and then checks the values returned, the number of
 * requests the server saw and what lies in the user's folder. The loaded style, user name and web
 * address outlive a single test, so the fixture sets or resets them before each one.
 */
#include "app/Branding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/ProblemReport.h"
#include "app/SystemHelpers.h"
#include "app/tests/WebSideDouble.h"
#include "app/tests/EmptyFolder.h"
#include "controls/GdiImage.h"
#include "foundation/ProductInfo.h"
#include "testing/HostPeer.h"

namespace {

std::string ReadBytes(const CString& path)
{
    // Binary mode keeps a picture's bytes unchanged. A file that cannot be opened gives an empty
    // string.
    std::ifstream in(path.GetString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the next request is made.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int CountRequests(CWebSideDouble& web, const std::string& page)
{
    int count = 0;
    // Matches the start of the path: a bare page name counts its requests for every user, one with
    // a query only those that begin with it.
    for (const TWebRequest& request : web.Requests())
        if (request.path.rfind(page, 0) == 0)
            ++count;
    return count;
}

// The web side serves the style and logo pages from files the test rewrites.
class Branding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder in two spellings: the web server gets the Linux path, the file calls here the
        // Windows path. The process id keeps test runs at the same time apart.
        m_linuxFolder = "/tmp/brivora_branding_" + std::to_string(GetCurrentProcessId());
        m_folder = testing_support::WindowsPath(m_linuxFolder);
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_style = m_folder + "\\style.txt";
        m_logo = m_folder + "\\logo.png";
        m_fixtureLogo = ReadBytes(
            testing_support::WindowsPath(testing_support::SourcePath("app/tests/fixtures/branding/logo.png"))
                .c_str());
        ASSERT_FALSE(m_fixtureLogo.empty());
        WriteBytes(m_logo, m_fixtureLogo);
        // style.txt does not exist yet; a test that needs a style writes it first.
        ASSERT_TRUE(m_web.Start({"--page", "/clientstyle.aspx=" + m_linuxFolder + "/style.txt", "--page",
                                 "/clientlogo.aspx=" + m_linuxFolder + "/logo.png"}))
            << m_web.Log();
        SetWebSideAddress(m_web.Address().c_str());
        // A style left loaded would be used again without a request and upset the counts.
        ResetClientStyle();
        ASSERT_TRUE(TrySetCurrentUserName("jan de vries", 1000));
        ASSERT_TRUE(CreateDataSubdirectory("jan de vries", m_userFolder));
        // A logo left from an earlier test must not be taken for this one's.
        MakeEmptyFolder(m_userFolder);
    }
    void TearDown() override
    {
        TrySetCurrentUserName("", 1000);
        ResetClientStyle();
        // A loaded company name replaces the product name shown, so the real one is put back for
        // later tests.
        OverrideProductName(GetProductName());
        DeleteFileA(m_style.c_str());
        DeleteFileA(m_logo.c_str());
        // Removes only an empty folder, so the two files have to go first.
        RemoveDirectoryA(m_folder.c_str());
    }

    std::string m_linuxFolder, m_folder, m_style, m_logo, m_fixtureLogo;
    CString m_userFolder;
    CWebSideDouble m_web;
};

} // namespace

TEST_F(Branding, StyleIsAskedOnceAndNamesTheProductShown)
{
    WriteBytes(m_style,
               "HEADER_BGCOLOR=#000000\r\nOVERALL_CAPTION_BGCOLOR=#12ab34\r\nCOMPANY_NAME=Acme Telecom\r\n");
    // Kept to show later that the company name changes the name shown but not this one.
    const CString identity = GetProductName();

    TrySetCurrentUserName("", 1000);
    EXPECT_FALSE(RequestClientStyle()); // nobody logged on: nothing asked
    EXPECT_EQ(CountRequests(m_web, "/clientstyle.aspx"), 0);

    TrySetCurrentUserName("jan de vries", 1000);
    ASSERT_TRUE(RequestClientStyle());
    const std::vector<TWebRequest> requests = m_web.Requests();
    // Exactly one request also confirms that the call without a user sent none.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/clientstyle.aspx?username=jan%20de%20vries");
    const TClientStyle style = GetClientStyle();
    // The black that was served comes back as RGB(0, 0, 10), while the caption colour below
    // arrives unchanged.
    EXPECT_EQ(style.headerBackground, RGB(0, 0, 10));
    EXPECT_EQ(style.captionBackground, RGB(0x12, 0xAB, 0x34));
    // The reply names no such colour, so this is the default.
    EXPECT_EQ(style.linkHover, RGB(0x66, 0x66, 0x66));
    EXPECT_STREQ(style.companyName, "Acme Telecom");
    EXPECT_STREQ(GetProductNameFromResource(), "Acme Telecom");
    EXPECT_STREQ(GetProductName(), identity); // mutexes and registry keys keep their names

    // Loaded: no second request until reset.
    ASSERT_TRUE(RequestClientStyle());
    EXPECT_EQ(CountRequests(m_web, "/clientstyle.aspx"), 1);
    ResetClientStyle();
    // The reset empties the style at once, before anything is asked again.
    EXPECT_STREQ(GetClientStyle().companyName, "");
    ASSERT_TRUE(RequestClientStyle());
    EXPECT_EQ(CountRequests(m_web, "/clientstyle.aspx"), 2);
}

TEST_F(Branding, StyleThatIsNotWholeIsNoStyle)
{
    WriteBytes(m_style, "HEADER_BGCOLOR=#123456\r\nCOMPANY_NAME=Acme Telecom\r\n");
    // Serves the same complete file as m_web, so the cut transfer is the only difference.
    CWebSideDouble cut;
    ASSERT_TRUE(cut.Start(
        {"--page", "/clientstyle.aspx=" + m_linuxFolder + "/style.txt", "--cut", "/clientstyle.aspx"}))
        << cut.Log();
    SetWebSideAddress(cut.Address().c_str());
    EXPECT_FALSE(RequestClientStyle());
    // Not even the values that may have arrived before the cut are kept.
    EXPECT_STREQ(GetClientStyle().companyName, "");

    DeleteFileA(m_style.c_str()); // 404
    SetWebSideAddress(m_web.Address().c_str());
    EXPECT_FALSE(RequestClientStyle());
}

TEST_F(Branding, LogoIsCheckedScaledAndKeptInTheUserFolder)
{
    WriteBytes(m_style, "COMPANY_NAME=Acme Telecom\r\n");
    ASSERT_TRUE(RequestClientStyle());

    // Taller than wanted: scaled to the height, aspect kept, stored as PNG.
    CString path;
    // The height is the limit on the way in and the real height on the way out. The picture is 200
    // by 100, so a limit of 50 gives 100 by 50.
    int width = 0, height = 50;
    ASSERT_TRUE(RequestClientLogo(path, width, height));
    EXPECT_STREQ(path, m_userFolder + "\\Acme Telecom.png");
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(CountRequests(m_web, "/clientlogo.aspx?username=jan%20de%20vries"), 1);
    const std::string stored = ReadBytes(path);
    ASSERT_GE(stored.size(), 8u);
    // The eight bytes that begin every PNG file.
    EXPECT_EQ(stored.substr(0, 8), "\x89PNG\r\n\x1a\n");
    CGdiImage image;
    ASSERT_TRUE(image.LoadFromFile(path, true));
    EXPECT_EQ(image.GetWidth(), 100u);
    EXPECT_EQ(image.GetHeight(), 50u);
    EXPECT_EQ(GetFileAttributesA(path + ".tmp"), INVALID_FILE_ATTRIBUTES);

    // Small enough: the bytes as they came.
    height = 200;
    ASSERT_TRUE(RequestClientLogo(path, width, height));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_EQ(ReadBytes(path), m_fixtureLogo);

    // Cut short, or not a picture: the stored logo stays as it was.
    WriteBytes(m_logo, "GIF89a but not really a picture at all");
    // Back to 50, because the last call changed it to the picture's height of 100.
    height = 50;
    EXPECT_FALSE(RequestClientLogo(path, width, height));
    WriteBytes(m_logo, std::string(2 * 1024 * 1024, 'x')); // beyond any logo
    EXPECT_FALSE(RequestClientLogo(path, width, height));
    // After both refusals the file is still the one stored by the last good request.
    EXPECT_EQ(ReadBytes(path), m_fixtureLogo);

    CWebSideDouble cut;
    // A good picture again, so that only the cut can make the request fail.
    WriteBytes(m_logo, m_fixtureLogo);
    ASSERT_TRUE(
        cut.Start({"--page", "/clientlogo.aspx=" + m_linuxFolder + "/logo.png", "--cut", "/clientlogo.aspx"}))
        << cut.Log();
    SetWebSideAddress(cut.Address().c_str());
    // Removed first, since a refused request leaves an existing logo in place and a partial file
    // could not be told from it.
    DeleteFileA(path);
    EXPECT_FALSE(RequestClientLogo(path, width, height));
    EXPECT_EQ(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES); // no half picture left behind
}

TEST_F(Branding, LogoHeldOpenIsUsedAsItIs)
{
    CString path;
    // 500 is above the picture's height of 100, so it is stored at its own size.
    int width = 0, height = 500;
    ASSERT_TRUE(RequestClientLogo(path, width, height)); // no company: "Logo.png"
    EXPECT_STREQ(path, m_userFolder + "\\Logo.png");

    // Readable by others, but not to be written over.
    HANDLE held = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    width = 0;
    // Scaling to this height would give 20 by 10; the 200 by 100 expected below is the size of the
    // file already there.
    height = 10;
    // The first request of this test is already counted, so only the difference matters.
    const int before = CountRequests(m_web, "/clientlogo.aspx");
    EXPECT_TRUE(RequestClientLogo(path, width, height));
    EXPECT_EQ(CountRequests(m_web, "/clientlogo.aspx"), before); // nothing fetched
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    // While the handle is open the file cannot be deleted, and the next test empties this folder.
    CloseHandle(held);
}

TEST_F(Branding, CompanyNameFromTheNetworkNeverLeavesTheUserFolder)
{
    // Parent steps with either slash, a drive, a device name, a control character and a subfolder.
    const char* names[] = {"..\\..\\Evil", "../Evil", "C:Evil", "CON", "a\tb", "Evil\\sub"};
    for (const char* name : names) {
        // Without the reset the first name would stay loaded and the others would not be
        // requested.
        ResetClientStyle();
        WriteBytes(m_style, std::string("COMPANY_NAME=") + name + "\r\n");
        // The style itself is accepted with such a name; only the logo's file name falls back to
        // "Logo.png".
        ASSERT_TRUE(RequestClientStyle()) << name;
        CString path;
        int width = 0, height = 500;
        ASSERT_TRUE(RequestClientLogo(path, width, height)) << name;
        EXPECT_STREQ(path, m_userFolder + "\\Logo.png") << name;
    }
    // "../Evil" joined to the user folder would have put its picture here, one level up.
    CString parent = m_userFolder.Left(m_userFolder.ReverseFind('\\'));
    EXPECT_EQ(GetFileAttributesA(parent + "\\Evil.png"), INVALID_FILE_ATTRIBUTES);
}
