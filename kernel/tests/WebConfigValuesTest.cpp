/*
 * Checks how TWebConfigValues turns a reply of KEY=value lines into typed settings, with no
 * network involved. Replies go through ApplyReply, mostly by way of the Apply helper, which begins
 * with default values, so a default left in the result shows that a line was not taken. Covered
 * are the matching of keys, the clamping of numbers, the spellings of flags, line breaks in texts,
 * the characters allowed in server addresses and the limits on a reply's size.
 */
#include "kernel/WebConfigValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes the length along with the data, so a zero byte inside the reply reaches the parser and
// does not end the text.
TWebConfigValues Apply(const std::string& reply)
{
    TWebConfigValues values;
    values.ApplyReply(reply.data(), reply.size());
    return values;
}

TEST(WebConfigValues, Defaults)
{
    const TWebConfigValues v;
    EXPECT_EQ(v.webConfigInterval, 43200000);
    EXPECT_EQ(v.showOnlineContactsInterval, 600000);
    EXPECT_EQ(v.heartbeatInterval, -1);
    EXPECT_TRUE(v.allowCustomCallerId);
    EXPECT_FALSE(v.showOnlineContacts);
    EXPECT_FALSE(v.tellAFriendTextPresent);
    // Two default objects count as equal, which is the baseline for the Differs checks further
    // down.
    EXPECT_FALSE(v.Differs(TWebConfigValues()));
}

TEST(WebConfigValues, LinesAsTheServiceWritesThem)
{
    struct Row
    {
        const char* line;
        const char* key;
        int32_t number;
    };
    // Keys match in any letter case. Leading blanks and a plus sign are accepted and reading stops
    // at the first character that is no digit, so " 42x" gives 42 and "abc" gives 0; neither line
    // is refused. Clamping follows: an interval of 0 becomes 60000, and twenty nines end at
    // 604800000 and do not wrap around.
    const Row numbers[] = {
        {"webconfiginterval=60000", "WEBCONFIGINTERVAL", 60000},
        {"LOWBALANCEMESSAGECENTS=abc", "LOWBALANCEMESSAGECENTS", 0},
        {"LOWBALANCEMESSAGECENTS= 42x", "LOWBALANCEMESSAGECENTS", 42},
        {"LOWBALANCEMESSAGECENTS=+7", "LOWBALANCEMESSAGECENTS", 7},
        {"SHOWONLINECONTACTSINTERVAL=900000", "SHOWONLINECONTACTSINTERVAL", 900000},
        {"HEARTBEATINTERVAL=30000", "HEARTBEATINTERVAL", 30000},
        // Held to their ranges.
        {"WEBCONFIGINTERVAL=0", "WEBCONFIGINTERVAL", 60000},
        {"WEBCONFIGINTERVAL=1", "WEBCONFIGINTERVAL", 60000},
        {"WEBCONFIGINTERVAL=99999999999999999999", "WEBCONFIGINTERVAL", 604800000},
        {"SHOWONLINECONTACTSINTERVAL=5", "SHOWONLINECONTACTSINTERVAL", 60000},
        {"HEARTBEATINTERVAL=-99", "HEARTBEATINTERVAL", -1},
        {"LOWBALANCEMESSAGECENTS=-5", "LOWBALANCEMESSAGECENTS", 0},
        {"MSNIMPORTTIMEOUT=-2147483649", "MSNIMPORTTIMEOUT", 0},
    };
    for (const Row& row : numbers) {
        // A start value that no row expects, so a GetInteger that returns true without writing is
        // caught.
        int32_t value = -12345;
        EXPECT_TRUE(Apply(row.line).GetInteger(row.key, value));
        EXPECT_EQ(value, row.number) << row.line;
    }

    struct Flag
    {
        const char* line;
        bool value;
    };
    // The key matches in any letter case but the value has to match exactly: "true" in small
    // letters and " YES" with a blank both give false. Such a value still sets the flag; the line
    // is not ignored.
    const Flag flags[] = {{"SHOWCREDITS=TRUE", true}, {"SHOWCREDITS=YES", true},   {"SHOWCREDITS=1", true},
                          {"SHOWCREDITS=ON", true},   {"SHOWCREDITS=true", false}, {"SHOWCREDITS=no", false},
                          {"showcredits=ON", true},   {"SHOWCREDITS= YES", false}, {"SHOWCREDITS=", false}};
    for (const Flag& row : flags) {
        // Beginning with the opposite of the expected value makes the check fail if GetFlag leaves
        // it untouched.
        bool value = !row.value;
        EXPECT_TRUE(Apply(row.line).GetFlag("SHOWCREDITS", value));
        EXPECT_EQ(value, row.value) << row.line;
    }

    // A key that begins like another is told apart by its "=".
    const TWebConfigValues both = Apply("SHOWONLINECONTACTSINTERVAL=70000\r\n");
    EXPECT_FALSE(both.showOnlineContacts);
    EXPECT_EQ(both.showOnlineContactsInterval, 70000);
    // Asking for a number as a flag fails just as an unknown key does, and the output keeps its
    // old value in both cases.
    bool unknown = true;
    EXPECT_FALSE(both.GetFlag("SHOWONLINECONTACTSINTERVAL", unknown));
    EXPECT_FALSE(both.GetFlag("NOSUCHKEY", unknown));
    EXPECT_TRUE(unknown);
}

TEST(WebConfigValues, Texts)
{
    // A real line end would finish the setting, so breaks inside the text travel as br tags, in
    // either letter case, and become CR LF here.
    const TWebConfigValues v =
        Apply("TELLAFRIENDTEXT=one<br>two<BR/>three\nNEWSLETTEREMAIL=News@Example.org\n");
    EXPECT_TRUE(v.tellAFriendTextPresent);
    EXPECT_STREQ(v.tellAFriendText, "one\r\ntwo\r\nthree");
    EXPECT_STREQ(v.newsletterEmail, "News@Example.org");
    // An empty text counts as absent, although its key was in the reply.
    EXPECT_FALSE(Apply("TELLAFRIENDTEXT=").tellAFriendTextPresent);
    EXPECT_TRUE(v.Differs(TWebConfigValues()));
}

// The service's name server and HTTP DNS page go into a server list and an
// address as they stand: only host, port and path characters are taken.
TEST(WebConfigValues, NameServerAndHttpDnsPage)
{
    struct Row
    {
        const char* line;
        // A pointer to a data member lets one loop check both settings.
        CString TWebConfigValues::*member;
        const char* value; // null: not taken
    } rows[] = {
        {"DNSSERVER=127.1.2.80", &TWebConfigValues::dnsServer, "127.1.2.80"},
        {"dnsserver=ns2.example.net", &TWebConfigValues::dnsServer, "ns2.example.net"},
        {"HTTPDNSPAGE=127.0.0.1:8080/dnsserver.aspx", &TWebConfigValues::httpDnsPage,
         "127.0.0.1:8080/dnsserver.aspx"},
        {"HTTPDNSPAGE=http://www.example.net/dns_server.aspx", &TWebConfigValues::httpDnsPage,
         "http://www.example.net/dns_server.aspx"},
        {"DNSSERVER=", &TWebConfigValues::dnsServer, ""},
        {"HTTPDNSPAGE=evil.example/page?x=1", &TWebConfigValues::httpDnsPage, nullptr},
        {"HTTPDNSPAGE=a.example/two words", &TWebConfigValues::httpDnsPage, nullptr},
        {"DNSSERVER=1.2.3.4\x01", &TWebConfigValues::dnsServer, nullptr},
        {"DNSSERVER=ns.example.net#", &TWebConfigValues::dnsServer, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        TWebConfigValues values;
        // A value that no row sends tells a refused line, which leaves "kept", from an accepted
        // empty one, which leaves "".
        values.dnsServer = values.httpDnsPage = "kept";
        const std::string line = row.line;
        values.ApplyReply(line.data(), line.size());
        EXPECT_STREQ(row.value ? row.value : "kept", values.*row.member);
    }
    // The longest name taken has 255 characters. One more and the line is refused whole, not cut,
    // so the empty default stays.
    EXPECT_STREQ(Apply("DNSSERVER=" + std::string(256, 'n')).dnsServer, "");
    EXPECT_STREQ(Apply("DNSSERVER=" + std::string(255, 'n')).dnsServer, std::string(255, 'n').c_str());
    // another server is a change the kernel is told of
    EXPECT_TRUE(Apply("HTTPDNSPAGE=127.0.0.1:8080/dnsserver.aspx").Differs(TWebConfigValues()));
}

TEST(WebConfigValues, BoundsOnTheReply)
{
    // A line beyond the bound is not taken.
    std::string longLine = "NEWSLETTEREMAIL=" + std::string(TWebConfigValues::kMaxLineLength, 'x');
    // The line is 16 characters over the limit, the length of the key and its equals sign. It is
    // dropped whole, and reading goes on with the line after it.
    EXPECT_STREQ(Apply(longLine + "\nSHOWCREDITS=NO\n").newsletterEmail, "");
    EXPECT_FALSE(Apply(longLine + "\nSHOWCREDITS=NO\n").showCredits);

    // Lines after the first kMaxLines are not read.
    std::string many;
    // Lines without a known key count towards kMaxLines too, so the setting behind them is one
    // line too late and showCredits stays true.
    for (int i = 0; i < TWebConfigValues::kMaxLines; ++i)
        many += "junk line\n";
    EXPECT_TRUE(Apply(many + "SHOWCREDITS=NO\n").showCredits);

    // Bytes of any kind, a missing last line end, CR LF and a zero byte.
    const char raw[] = "\x01\xff=\r\n\0SHOWCREDITS=NO\r\nBONUSENABLED=ON";
    // Subtracting 1 leaves out only the terminator of the literal; giving the length keeps the
    // zero byte in the middle and what follows it.
    const std::string odd(raw, sizeof(raw) - 1);
    const TWebConfigValues v = Apply(odd);
    EXPECT_TRUE(v.showCredits) << "the zero byte begins the line";
    EXPECT_TRUE(v.bonusEnabled);
}

} // namespace
