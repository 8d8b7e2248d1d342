// The texts of name resolution: addresses, reverse names, HTTP DNS requests
// and reply lines, and the port lists of the service's CNAMEs.
#include "net/DnsText.h"

#include <gtest/gtest.h>

namespace {

TEST(DnsText, DottedAddressesAndReverseNames)
{
    uint8_t b[4];
    ASSERT_TRUE(DnsText::ParseDottedAddress("1.2.3.4", b));
    EXPECT_EQ("4.3.2.1.in-addr.arpa", DnsText::ReverseName(b));
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.4 ", "a.b.c.d", "", "1..2.3", "0001.2.3.4"})
        EXPECT_FALSE(DnsText::ParseDottedAddress(bad, b)) << bad;
    EXPECT_TRUE(DnsText::ParseDottedPrefix("10.0.0.1:53", b));
    EXPECT_FALSE(DnsText::ParseDottedPrefix("ns.example.net", b));
}

TEST(DnsText, HttpDnsRequestEscapesTheName)
{
    EXPECT_EQ("http://www.example.net/dnsserver.aspx?dnsrequest=srv1.example.net",
              DnsText::HttpDnsUrl("www.example.net/dnsserver.aspx", "srv1.example.net"));
    EXPECT_EQ("HTTP://h/p?dnsrequest=a", DnsText::HttpDnsUrl("HTTP://h/p", "a"));
    EXPECT_EQ("http://h/p?dnsrequest=a%20b%26x%3D1%23%2F%25%0D%0A",
              DnsText::HttpDnsUrl("h/p", "a b&x=1#/%\r\n"));
}

TEST(DnsText, ReplyLinesByKey)
{
    struct Case
    {
        const char* line;
        DnsText::EReplyKey key;
        const char* value;
    };
    const Case cases[] = {
        {"ADDRESS=1.2.3.4", DnsText::eAddress, "1.2.3.4"}, {"address=1.2.3.4", DnsText::eAddress, "1.2.3.4"},
        {"NAME=a.b", DnsText::eName, "a.b"},               {"CNAME=c.d", DnsText::eCName, "c.d"},
        {"TEXT=x=y", DnsText::eText, "x=y"},               {"ErrorCode=5", DnsText::eErrorCode, "5"},
        {"ERRORMESSAGE=no", DnsText::eErrorMessage, "no"}, {"ADDRESS 1.2.3.4", DnsText::eOtherLine, ""},
        {"", DnsText::eOtherLine, ""},
    };
    for (const Case& c : cases) {
        CString value;
        EXPECT_EQ(c.key, DnsText::ParseReplyLine(c.line, value)) << c.line;
        if (c.key != DnsText::eOtherLine) {
            EXPECT_EQ(c.value, value) << c.line;
        }
    }
}

TEST(DnsText, PortLabels)
{
    EXPECT_EQ("po11113po443", DnsText::PortLabel("srv1.po11113po443.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("srv1.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("other.po1.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("srv1.po1.elsewhere.org", "srv1", "example.net"));
    const CString po = "po5060po5061po443";
    EXPECT_EQ(3, DnsText::CountPorts(po));
    EXPECT_EQ(2, DnsText::CountPorts("p5060p5061"));
    EXPECT_EQ(0, DnsText::CountPorts("x5060"));
    int port = -1;
    ASSERT_TRUE(DnsText::GetPortPo(po, 2, port));
    EXPECT_EQ(443, port);
    EXPECT_FALSE(DnsText::GetPortPo(po, 3, port));
    EXPECT_FALSE(DnsText::GetPortP(po, 0, port)) << "the other form";
    ASSERT_TRUE(DnsText::GetPortP("p5060p5061", 1, port));
    EXPECT_EQ(5061, port);
    for (const char* bad : {"po", "po0", "po65536", "po12ab", "pox"})
        EXPECT_FALSE(DnsText::GetPortPo(bad, 0, port)) << bad;
}

} // namespace
