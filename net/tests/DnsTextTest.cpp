// The texts of name resolution: addresses, reverse names, HTTP DNS requests
// and reply lines, and the port lists of the service's CNAMEs.
#include "net/DnsText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The strict parser wants four numbers from 0 to 255 and nothing else, while the prefix parser
// only asks that the text begins with them.
TEST(DnsText, DottedAddressesAndReverseNames)
{
    uint8_t b[4];
    // Stops the test on failure, because the next line reads bytes that only a successful parse
    // has filled.
    ASSERT_TRUE(DnsText::ParseDottedAddress("1.2.3.4", b));
    EXPECT_EQ("4.3.2.1.in-addr.arpa", DnsText::ReverseName(b));
    // Each text breaks the form in its own way: too few or too many numbers, 256 above a byte, a
    // trailing space, letters, an empty text, an empty number, and a number of four digits.
    for (const char* bad :
         {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.4 ", "a.b.c.d", "", "1..2.3", "0001.2.3.4"})
        EXPECT_FALSE(DnsText::ParseDottedAddress(bad, b)) << bad;
    EXPECT_TRUE(DnsText::ParseDottedPrefix("10.0.0.1:53", b));
    EXPECT_FALSE(DnsText::ParseDottedPrefix("ns.example.net", b));
}

TEST(DnsText, HttpDnsRequestEscapesTheName)
{
    EXPECT_EQ("http://www.example.net/dnsserver.aspx?dnsrequest=srv1.example.net",
              DnsText::HttpDnsUrl("www.example.net/dnsserver.aspx", "srv1.example.net"));
    EXPECT_EQ("HTTP://h/p?dnsrequest=a", DnsText::HttpDnsUrl("HTTP://h/p", "a"));
    // Space, &, =, #, /, % and the line break are percent-escaped, so a name can neither add a
    // parameter nor end the request line early.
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
    // Keys match in either case, and the value is everything behind the first equals sign, so
    // TEXT=x=y gives x=y. A line without an equals sign counts as an other line.
    const Case cases[] = {
        {"ADDRESS=1.2.3.4", DnsText::eAddress, "1.2.3.4"},
        {"address=1.2.3.4", DnsText::eAddress, "1.2.3.4"},
        {"NAME=a.b", DnsText::eName, "a.b"},
        {"CNAME=c.d", DnsText::eCName, "c.d"},
        {"TEXT=x=y", DnsText::eText, "x=y"},
        {"ErrorCode=5", DnsText::eErrorCode, "5"},
        {"ERRORMESSAGE=no", DnsText::eErrorMessage, "no"},
        {"ADDRESS 1.2.3.4", DnsText::eOtherLine, ""},
        {"", DnsText::eOtherLine, ""},
    };
    for (const Case& c : cases) {
        CString value;
        EXPECT_EQ(c.key, DnsText::ParseReplyLine(c.line, value)) << c.line;
        // For other lines the value is not compared, so callers should not rely on what it holds
        // then.
        if (c.key != DnsText::eOtherLine) {
            EXPECT_EQ(c.value, value) << c.line;
        }
    }
}

TEST(DnsText, PortLabels)
{
    // The label is what stands between the host and the domain. The three cases below give an
    // empty text: no label there, a different host, a different domain.
    EXPECT_EQ("po11113po443", DnsText::PortLabel("srv1.po11113po443.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("srv1.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("other.po1.example.net", "srv1", "example.net"));
    EXPECT_EQ("", DnsText::PortLabel("srv1.po1.elsewhere.org", "srv1", "example.net"));
    const CString po = "po5060po5061po443";
    EXPECT_EQ(3, DnsText::CountPorts(po));
    EXPECT_EQ(2, DnsText::CountPorts("p5060p5061"));
    EXPECT_EQ(0, DnsText::CountPorts("x5060"));
    int port = -1;
    // Entries are numbered from 0, so of the three here index 2 is 443 and index 3 lies past the
    // end.
    ASSERT_TRUE(DnsText::GetPortPo(po, 2, port));
    EXPECT_EQ(443, port);
    EXPECT_FALSE(DnsText::GetPortPo(po, 3, port));
    // Read in the p form, the first entry has the letter o where its digits should start.
    EXPECT_FALSE(DnsText::GetPortP(po, 0, port)) << "the other form";
    ASSERT_TRUE(DnsText::GetPortP("p5060p5061", 1, port));
    EXPECT_EQ(5061, port);
    // Refused are an entry without digits, port 0, 65536 as one above the highest port, digits
    // followed by letters, and letters in place of digits.
    for (const char* bad : {"po", "po0", "po65536", "po12ab", "pox"})
        EXPECT_FALSE(DnsText::GetPortPo(bad, 0, port)) << bad;
}

std::vector<std::string> Split(std::string_view body)
{
    std::vector<CString> lines;
    DnsText::SplitLines(body, lines);
    std::vector<std::string> out;
    // The length is passed along, so a line with a zero byte inside is copied whole rather than
    // cut there.
    for (const CString& line : lines)
        out.emplace_back(line.GetString(), static_cast<size_t>(line.GetLength()));
    return out;
}

TEST(DnsText, ReplyBodiesInLines)
{
    using V = std::vector<std::string>;
    // The final line break ends the last line and does not open an empty one after it.
    EXPECT_EQ((V{"ADDRESS=1.2.3.4", "NAME=a"}), Split("ADDRESS=1.2.3.4\r\nNAME=a\r\n"));
    EXPECT_EQ((V{"a", "", "b"}), Split("a\n\nb"));
    // The first return is followed by b and stays; the second stands right before a line feed and
    // goes, which leaves an empty line.
    EXPECT_EQ((V{"a\rb", ""}), Split("a\rb\n\r\n")) << "only a return before a line feed goes";
    EXPECT_EQ(V{}, Split(""));
    EXPECT_EQ((V{""}), Split("\n"));
    EXPECT_EQ((V{std::string("x\0y", 3)}), Split(std::string_view("x\0y", 3)));
}

TEST(DnsText, ResolverTakesDottedAddressesAndNames)
{
    // Malformed addresses and the other keys yield no record, and the remaining records keep the
    // order of the lines. Spaces around a value are trimmed before parsing, since the strict
    // parser would refuse them.
    const std::vector<CString> lines = {"ADDRESS=10.0.0.1",
                                        "NAME=srv.po443.example.net",
                                        "ADDRESS=not-an-address",
                                        "ADDRESS=1.2.3",
                                        "ADDRESS=1.2.3.256",
                                        "ADDRESS=",
                                        "ADDRESS=0x7f.0.0.1",
                                        "Address= 10.0.0.2 ",
                                        "ADDRESS=255.255.255.255",
                                        "CNAME=ignored.example.net",
                                        "TEXT=ignored",
                                        "ERRORCODE=0"};
    std::vector<DnsText::TReplyRecord> records;
    DnsText::ResolverRecords(lines, records);
    std::vector<std::string> got;
    // Records become texts so that one comparison covers kind, value and order; the word name
    // keeps a name record from passing for an address.
    for (const auto& r : records) {
        if (r.isAddress)
            got.push_back(std::to_string(r.address[0]) + "." + std::to_string(r.address[1]) + "." +
                          std::to_string(r.address[2]) + "." + std::to_string(r.address[3]));
        else
            got.push_back(std::string("name ") + r.name.GetString());
    }
    EXPECT_EQ(
        (std::vector<std::string>{"10.0.0.1", "name srv.po443.example.net", "10.0.0.2", "255.255.255.255"}),
        got);
}

// The one-pass port list against the entry-by-entry reading.
TEST(DnsText, PortListsInOnePass)
{
    for (const char* text : {"po11113po443", "p5060p5061", "po5060po0po65536po443po", "pox5060po1", "p1pp2p",
                             "popo5po6", "x5060", "", "po12ab", "po65535"}) {
        const CString label = text;
        for (bool poForm : {true, false}) {
            std::vector<int> expected;
            for (int j = 0; j < DnsText::CountPorts(label); ++j) {
                int port = 0;
                // Entries the single reading refuses, such as po0 or po65536, are skipped, and
                // ListPorts must skip the same ones without stopping at them.
                if (poForm ? DnsText::GetPortPo(label, j, port) : DnsText::GetPortP(label, j, port))
                    expected.push_back(port);
            }
            std::vector<int> ports;
            DnsText::ListPorts(label, poForm, ports);
            EXPECT_EQ(expected, ports) << text << (poForm ? " po" : " p");
        }
    }
    // A long label of the service's kind.
    std::string many;
    for (int i = 1; i <= 5000; ++i)
        many += "po" + std::to_string(i);
    std::vector<int> ports;
    DnsText::ListPorts(CString(many.c_str()), true, ports);
    // Must stop here on failure, because front and back of an empty vector are undefined.
    ASSERT_EQ(5000u, ports.size());
    EXPECT_EQ(1, ports.front());
    EXPECT_EQ(5000, ports.back());
}

} // namespace
