/*
 * Tests reading and writing together, the search that continues after a given element, and the
 * refusal of texts that are malformed or break a limit. The first test feeds the writer's output
 * to the reader, so escaping and the handling of digit names are checked as a round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "xml/XmlDocument.h"

namespace {

TEST(XmlDocument, SeveralTopLevelElementsAndDigitNames)
{
    CXmlWriter w;
    w.Open("Version");
    w.Element("VersionHigh", "6");
    w.Close();
    w.Open("List");
    w.Element("2_x0020_Speakers", "a<b & c");
    w.Element("Plain", "x");
    w.Close();

    CXmlDocument doc;
    // The comment holds "<1", which must not be taken for a tag with a digit name, and it must not
    // turn up as the first element either.
    ASSERT_TRUE(doc.Load("<!-- <1 stays a comment -->\r\n" + w.Text())) << doc.LastError();
    EXPECT_EQ("Version", doc.FirstElement().Name());
    EXPECT_EQ("6", doc.FirstElement().FindChild("VersionHigh").Text());
    const CXmlElement list = doc.FindElement("List");
    ASSERT_TRUE(list);
    const CXmlElement digit = list.FirstChild();
    EXPECT_EQ("2_x0020_Speakers", digit.Name());
    EXPECT_EQ("a<b & c", digit.Text());
    EXPECT_EQ("Plain", digit.NextSibling().Name());
    // Line breaks and tabs between the tags do not count as siblings.
    EXPECT_FALSE(digit.NextSibling().NextSibling());
}

TEST(XmlDocument, SearchesContinueAfterTheGivenElement)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.Load("<a/><b>1</b><a/><b>2</b>"));
    const CXmlElement first = doc.FindElement("b");
    EXPECT_EQ("1", first.Text());
    EXPECT_EQ("2", doc.FindElement("b", first).Text());
    // The inner search yields the second b, and nothing named b follows it.
    EXPECT_FALSE(doc.FindElement("b", doc.FindElement("b", first)));
    EXPECT_FALSE(doc.FindElement("B")); // names are exact
}

TEST(XmlDocument, RefusesMalformedAndOversizedTexts)
{
    // At most 100 bytes, 8 nodes and 3 levels. The texts below go just past one limit at a time:
    // 107 bytes, 9 nodes, and d on a fourth level.
    const TXmlLimits small{100, 8, 3};
    const struct
    {
        const char* what;
        std::string text;
    } refused[] = {
        {"unclosed element", "<a><b></a>"},
        {"longer than the byte limit", "<a>" + std::string(100, 'x') + "</a>"},
        {"more nodes than allowed", "<a/><a/><a/><a/><a/><a/><a/><a/><a/>"},
        {"nested too deeply", "<a><b><c><d/></c></b></a>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        CXmlDocument doc;
        EXPECT_FALSE(doc.Load(c.text, small));
        EXPECT_FALSE(doc.LastError().empty());
        // A refused text must leave nothing of its tree behind, even where parsing succeeded and
        // only a limit was broken.
        EXPECT_FALSE(doc.FirstElement());
    }
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load("<a><b><c/></b></a>", small)); // three levels pass
}

} // namespace
