#include "calls/SmsDeliveryReport.h"

#include "kernel/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(SmsDeliveryReport, StatusOfTheReport)
{
    struct
    {
        const char* title;
        const char* xml;
        bool found;
        int32_t status;
    } const cases[] = {
        {"delivered", "<smsdc-notify><notification><Status>8</Status></notification></smsdc-notify>", true,
         8},
        {"declaration and more nodes",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<smsdc-notify><id>x</id><notification><Time>1</Time>"
         "<Status>3</Status></notification></smsdc-notify>",
         true, 3},
        {"anywhere below the root",
         "<a><smsdc-notify><notification><Status>16</Status></notification></smsdc-notify></a>", true, 16},
        {"comment and character data",
         "<smsdc-notify><!-- <!DOCTYPE "
         "--><notification><Status><![CDATA[8]]></Status></notification></smsdc-notify>",
         true, 8},
        {"not a number", "<smsdc-notify><notification><Status>ok</Status></notification></smsdc-notify>",
         true, 0},
        {"malformed", "<smsdc-notify><notification><Status>8</Status></notification>", false, -1},
        {"no status", "<smsdc-notify><notification><State>8</State></notification></smsdc-notify>", false,
         -1},
        {"wrong case", "<smsdc-notify><notification><status>8</status></notification></smsdc-notify>", false,
         -1},
        {"empty", "", false, -1},
        {"internal entity",
         "<!DOCTYPE smsdc-notify [<!ENTITY s \"8\">]><smsdc-notify><notification><Status>&s;</Status>"
         "</notification></smsdc-notify>",
         false, -1},
        {"lower-case declaration",
         "<!doctype smsdc-notify><smsdc-notify><notification><Status>8</Status>"
         "</notification></smsdc-notify>",
         false, -1},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(ParseSmsDeliveryStatus(c.xml, status), c.found) << c.title;
        EXPECT_EQ(status, c.status) << c.title;
    }
    int32_t status = -1;
    EXPECT_FALSE(ParseSmsDeliveryStatus(nullptr, status));
}

// A report must never make the client read a file of its own machine.
TEST(SmsDeliveryReport, ExternalEntityIsNotRead)
{
    TempFolder folder;
    const std::string path = std::string(static_cast<const char*>(folder.Path())) + "\\status.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("8", file);
    std::fclose(file);
    std::string url = "file:///" + path;
    for (char& c : url) {
        if (c == '\\')
            c = '/';
    }
    const std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE smsdc-notify [<!ENTITY s SYSTEM \"" + url +
        "\">]><smsdc-notify><notification><Status>&s;</Status></notification></smsdc-notify>";
    int32_t status = -1;
    EXPECT_FALSE(ParseSmsDeliveryStatus(xml.c_str(), status));
    EXPECT_EQ(status, -1);
}

} // namespace
