#include "app/ClientStyle.h"

#include <gtest/gtest.h>

TEST(ClientStyle, OnlyHashAndSixHexDigitsAreAColour)
{
    const struct
    {
        const char* text;
        ClientColor colour;
    } cases[] = {
        {"#FF0000", ClientRgb(255, 0, 0)},
        {"#00ff80", ClientRgb(0, 255, 128)},
        {"#12Ab34", ClientRgb(0x12, 0xAB, 0x34)},
        {"#00000A", ClientRgb(0, 0, 10)},
        {"#123", kNoClientColor},
        {"#", kNoClientColor},
        {"", kNoClientColor},
        {"FF0000", kNoClientColor},
        {"#GG0000", kNoClientColor},
        {"#FF00001", kNoClientColor},
        {nullptr, kNoClientColor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHtmlColor(c.text), c.colour) << (c.text ? c.text : "null");
}

TEST(ClientStyle, ReplyLinesGiveTheStyleWithDefaults)
{
    const TClientStyle style = ReadClientStyleReply("<html>\r\n"
                                                    "HEADER_BGCOLOR=#000000\r\n"
                                                    "OVERALL_LINK_HOVER=\r\n"
                                                    "OVERALL_CAPTION_BGCOLOR=#12ab34\r\n"
                                                    "OVERALL_CAPTION_FONT_COLOR=red\r\n"
                                                    "COMPANY_NAME=Acme Telecom\r\n",
                                                    "Brivora");
    EXPECT_EQ(style.headerBackground, ClientRgb(0, 0, 10)); // black is not "not loaded"
    EXPECT_EQ(style.linkHover, ClientRgb(0x66, 0x66, 0x66));
    EXPECT_EQ(style.captionBackground, ClientRgb(0x12, 0xAB, 0x34));
    EXPECT_EQ(style.captionFont, ClientRgb(5, 5, 5)); // no colour at all: the default
    EXPECT_EQ(style.contentBackground, ClientRgb(255, 255, 255));
    EXPECT_STREQ(style.companyName, "Acme Telecom");

    // The first key found in a line wins; a reply without a name gives the product's.
    const TClientStyle second =
        ReadClientStyleReply("OVERALL_LINK_HOVER=#101010 HEADER_BGCOLOR=\n", "Brivora");
    EXPECT_EQ(second.headerBackground, ClientRgb(255, 255, 255)); // what is left is no colour
    EXPECT_EQ(second.linkHover, ClientRgb(0x66, 0x66, 0x66));
    EXPECT_STREQ(second.companyName, "Brivora");
}

// A colour value is the text up to the end of its line: one the network ends
// with zero bytes still names its colour, and black is never "not loaded".
TEST(ClientStyle, BlackFollowedByZeroBytesIsStillAColour)
{
    const char reply[] = "OVERALL_CAPTION_FONT_COLOR=#000000\0\0\0\nCONTENT_BGCOLOR=#FAFAFA\0\r\n";
    const TClientStyle style = ReadClientStyleReply(CString(reply, int(sizeof reply - 1)), "Brivora");
    EXPECT_EQ(style.captionFont, ClientRgb(0, 0, 10));
    EXPECT_EQ(style.contentBackground, ClientRgb(0xFA, 0xFA, 0xFA));
}

TEST(ClientStyle, LogoNamesStayInTheirFolder)
{
    const struct
    {
        const char* company;
        const char* file;
    } cases[] = {
        {"Acme Telecom", "Acme Telecom.png"},
        {"", "Logo.png"},
        {"..\\evil", "Logo.png"},
        {"a/b", "Logo.png"},
        {"CON", "Logo.png"},
        {"tab\tname", "Logo.png"},
        {"x:y", "Logo.png"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ClientLogoFileName(c.company), c.file) << c.company;
    EXPECT_STREQ(ClientLogoFileName(CString('a', 201)), "Logo.png");
}
