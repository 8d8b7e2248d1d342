// The outside-link check: what may be opened and what never is.
#include "foundation/ExternalLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: a link, the caller's intent, and the kind the classifier must return for
// that pair.
struct LinkCase
{
    const char* link;
    // Decides the result only for callto: the same number is listed twice, giving Callto with true
    // and Refused with false.
    bool callMeant;
    ExternalLinkKind expected;
};

TEST(ExternalLinkTest, OnlyWebMailAndMeantCallAddressesPass)
{
    const LinkCase cases[] = {
        {"http://www.example.com/", false, ExternalLinkKind::Http},
        {"HTTPS://shop.example.com/buy?x=1#top", false, ExternalLinkKind::Https},
        {"http://127.0.0.1:8080/banner", false, ExternalLinkKind::Http},
        {"mailto:support@example.com", false, ExternalLinkKind::Mailto},
        {"callto:+4930123456", true, ExternalLinkKind::Callto},
        // a call address where no call is meant
        {"callto:+4930123456", false, ExternalLinkKind::Refused},
        // files, programs, shares
        {"C:\\Windows\\system32\\calc.exe", false, ExternalLinkKind::Refused},
        {"c:/windows/notepad.exe", false, ExternalLinkKind::Refused},
        {"calc.exe", false, ExternalLinkKind::Refused},
        {"\\\\server\\share\\run.bat", false, ExternalLinkKind::Refused},
        {"file:///C:/Windows/notepad.exe", false, ExternalLinkKind::Refused},
        {"FILE://server/x", false, ExternalLinkKind::Refused},
        // other schemes
        {"javascript:alert(1)", false, ExternalLinkKind::Refused},
        {"ms-settings:", false, ExternalLinkKind::Refused},
        {"ftp://example.com/", false, ExternalLinkKind::Refused},
        {"shell:startup", false, ExternalLinkKind::Refused},
        // malformed web addresses
        {"http:calc.exe", false, ExternalLinkKind::Refused},
        {"http://", false, ExternalLinkKind::Refused},
        {"http:///etc", false, ExternalLinkKind::Refused},
        {"mailto:", false, ExternalLinkKind::Refused},
        // what could end the address early on a command line
        {"http://example.com/ -flag", false, ExternalLinkKind::Refused},
        {"http://example.com/\"x", false, ExternalLinkKind::Refused},
        {"http://example.com\\..\\x", false, ExternalLinkKind::Refused},
        {"http://example.com/\r\nx", false, ExternalLinkKind::Refused},
        {" http://example.com/", false, ExternalLinkKind::Refused},
        {"", false, ExternalLinkKind::Refused},
        {nullptr, false, ExternalLinkKind::Refused},
    };
    // The link is streamed into the failure message as text, so the null row needs a text of its
    // own.
    for (const LinkCase& c : cases)
        EXPECT_EQ(c.expected, ClassifyExternalLink(c.link, c.callMeant)) << (c.link ? c.link : "(null)");
}

#ifdef _WIN32
// Links handed to Record, in call order. The list lives as long as the program, so the test
// empties it first.
std::vector<std::string> g_opened;
// Takes the place of the real opener, so nothing is launched. It copies the link and reports
// success, which lets OpenExternalLink return true for an allowed link.
bool Record(const char* link, int)
{
    g_opened.emplace_back(link);
    return true;
}

TEST(ExternalLinkTest, TheOpenerSeesOnlyAllowedLinks)
{
    g_opened.clear();
    SetExternalLinkOpener(Record);
    CString reason;
    EXPECT_TRUE(OpenExternalLink("https://example.com/"));
    EXPECT_FALSE(OpenExternalLink("cmd.exe", false, -1, &reason));
    // Find gives -1 when the text is absent, so this asks that the reason name the refused link.
    EXPECT_NE(-1, reason.Find("cmd.exe"));
    // Without the second argument no call is meant, so the address is refused here and accepted on
    // the next line.
    EXPECT_FALSE(OpenExternalLink("callto:123"));
    EXPECT_TRUE(OpenExternalLink("callto:123", true));
    // The opener setting outlives the test, so Record must not stay installed.
    SetExternalLinkOpener(nullptr);
    // Four links were tried and two recorded: a refused link must never reach the opener.
    EXPECT_EQ((std::vector<std::string>{"https://example.com/", "callto:123"}), g_opened);
}
#endif

} // namespace
