// The element table and the parsing rules as skin.xml snippets read into a
// small table of records.
#include "skin/SkinViewParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The parser's view of a dialog, held in memory. A test enters ids and kinds with Add and runs
// Parse. The parser then asks for the view id, the depth and the known kinds, and hands back the
// values it read. The map compares ids exactly, so the lower-case ids entered by the tests match
// "Call" in the XML only if the parser lowers it first.
class Table : public ISkinElementTable
{
public:
    Table(const char* viewId, int depth) : m_viewId(viewId), m_depth(depth) {}
    void Add(const char* id, int kind) { records[id].kind = kind; }

    const CString& SkinViewId() const override { return m_viewId; }
    int SkinDepth() const override { return m_depth; }
    int FindSkinKind(const CString& id) const override
    {
        // A find instead of the index operator, which would insert a record for every id asked
        // about.
        auto it = records.find(std::string(id));
        return it == records.end() ? kSkinKindNone : it->second.kind;
    }
    void TakeViewValues(const SkinElementValues& values) override
    {
        view = values;
        ++viewTaken;
    }
    void CommitSkinElement(const SkinElementValues& values) override
    {
        // The whole record is replaced, not merged: attributes the new element leaves out fall
        // back to the defaults in values. The map keeps one record per id, while commits keeps
        // each call in order, duplicates included.
        records[std::string(values.id)] = values;
        commits.emplace_back(values.id);
    }
    void CreateSkinElement(int kind, const CString& id) override
    {
        // Only the kind is set here. Bitmap, hyperlink and the other values can reach the record
        // only through CommitSkinElement.
        records[std::string(id)].kind = kind;
        created.emplace_back(id);
    }

    std::map<std::string, SkinElementValues> records;
    std::vector<std::string> commits, created;
    SkinElementValues view;
    int viewTaken = 0;

private:
    CString m_viewId;
    int m_depth;
};

// Loads the text and runs one parser over it. A failed ASSERT returns from this helper only, so
// the calling test goes on with a table that was not filled.
void Parse(Table* table, const char* xml)
{
    CXmlDomDocument document;
    ASSERT_TRUE(document.LoadXml(xml)) << document.LastError().GetString();
    CSkinViewParser parser(table, SkinDefaultColors());
    parser.Parse(document);
}

// The id "call" stands at both levels with different values, 5 in the main view and 99 in the
// pane, so reading the wrong level shows up as a wrong number.
const char kTwoLevels[] = R"(<Skin version="2">
  <View id="MainView" left="10" top="20" width="435" height="550" caption="yes" bkmode="tile" bitmap="bg.png">
    <button id="call" left="5" bitmap="call.png"/>
    <View id="contacts" anchor="left,right" left="0" top="40" width="W" height="H-60">
      <list id="buddies" itemheight="20"/>
      <button id="call" left="99"/>
    </View>
  </View>
</Skin>)";

// One document is parsed twice, for the window at depth 0 and for the pane at depth 1. Each table
// must end with the elements of its own level.
TEST(SkinViewParserTest, EachDialogReadsItsOwnDepth)
{
    Table main("mainview", 0);
    main.Add("call", kSkinButton);
    main.Add("buddies", kSkinList);
    main.Add("contacts", kSkinView);
    Parse(&main, kTwoLevels);
    EXPECT_EQ(1, main.viewTaken);
    EXPECT_EQ(435, main.view.width);
    EXPECT_TRUE(main.view.caption);
    EXPECT_EQ(kBkTile, main.view.bkMode);
    EXPECT_EQ(CString("bg.png"), main.view.bitmap);
    EXPECT_EQ(5, main.records["call"].left) << "the pane's button of the same id is one level too deep";
    // -1 is the default the record had from Add, so nothing was committed to it.
    EXPECT_EQ(-1, main.records["buddies"].itemHeight) << "the pane's list is not the main window's";
    EXPECT_EQ(kAnchorLeft | kAnchorRight, main.records["contacts"].anchor)
        << "the pane's View is read at every depth";

    Table pane("contacts", 1);
    pane.Add("call", kSkinButton);
    pane.Add("buddies", kSkinList);
    Parse(&pane, kTwoLevels);
    EXPECT_EQ(1, pane.viewTaken);
    // A size expression is stored in two parts, the base letter and the offset: "W" gives
    // kBaseWidth, and "H-60" leaves -60 in height.
    EXPECT_EQ(kBaseWidth, pane.view.widthBase);
    EXPECT_EQ(-60, pane.view.height);
    EXPECT_EQ(99, pane.records["call"].left);
    EXPECT_EQ(20, pane.records["buddies"].itemHeight);
}

TEST(SkinViewParserTest, RecordsMatchByIdAndKind)
{
    // Each row puts one element into the main view of a table with a single record. A commit needs
    // both the id and the kind to agree.
    const struct
    {
        const char* title;
        const char* element;
        const char* recordId;
        int recordKind;
        bool committed;
    } cases[] = {
        {"a button", R"(<Button id="Call"/>)", "call", kSkinButton, true},
        {"another kind", R"(<Button id="call"/>)", "call", kSkinList, false},
        {"no record", R"(<Button id="dial"/>)", "call", kSkinButton, false},
        {"ActiveCallList is kind 7", R"(<List id="ActiveCallList"/>)", "activecalllist", kSkinActiveCallList,
         true},
        {"calllist1 is kind 8", R"(<List id="CallList1"/>)", "calllist1", kSkinCallHistoryList, true},
        {"bound as a plain list", R"(<List id="activecalllist"/>)", "activecalllist", kSkinList, false},
        {"a contact list by value", R"(<static id="people" role="ContactList"/>)", "people", kSkinContactList,
         true},
        {"an unknown tag", R"(<Gadget id="call"/>)", "call", kSkinButton, false},
        {"a misspelt tag", R"(<Buton id="call"/>)", "call", kSkinButton, false},
        {"unknown attributes are ignored", R"(<Button id="call" wobble="yes" fz="3"/>)", "call", kSkinButton,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new table per row, so that the commit count starts at zero.
        Table table("mainview", 0);
        table.Add(c.recordId, c.recordKind);
        const std::string xml = std::string("<Skin><View id=\"MainView\">") + c.element + "</View></Skin>";
        Parse(&table, xml.c_str());
        EXPECT_EQ(c.committed ? 1u : 0u, table.commits.size());
    }
}

// Images need no record beforehand: the table starts empty, so whatever it holds at the end was
// made by CreateSkinElement.
TEST(SkinViewParserTest, ImagesOfTheOwnViewGetRecords)
{
    Table table("mainview", 0);
    Parse(&table, R"(<Skin><View id="MainView">
        <Image id="Logo" bitmap="logo.png" hyperlink="https://example.com/"/>
        <Image id="#watermark" bitmap="w.png"/>
        <OfflineImage id="sleep" bitmap="z.png"/>
        <Browser id="banner"/>
        <Image bitmap="noid.png"/>
        <ctrl id="inner"><Image id="nested" bitmap="n.png"/></ctrl>
      </View>
      <View id="Other"><Image id="foreign" bitmap="f.png"/></View></Skin>)");
    // Ids arrive in document order and in lower case. Left out are the id starting with #, the
    // image without an id, the one nested in ctrl and the one in the other View.
    EXPECT_EQ((std::vector<std::string>{"logo", "sleep", "banner"}), table.created);
    ASSERT_EQ(kSkinImage, table.FindSkinKind("logo"));
    EXPECT_EQ(CString("https://example.com/"), table.records["logo"].hyperlink);
    EXPECT_EQ(CString("logo.png"), table.records["logo"].bitmap);
    EXPECT_EQ(kSkinKindNone, table.FindSkinKind("#watermark"));
    EXPECT_EQ(kSkinKindNone, table.FindSkinKind("nested")) << "its parent is not the dialog's View";
}

TEST(SkinViewParserTest, TheLastOfTwoElementsWithOneIdWins)
{
    Table table("mainview", 0);
    table.Add("call", kSkinButton);
    Parse(&table, R"(<Skin><View id="MainView"><Button id="call" left="1" top="7"/>
        <Button id="call" left="2"/></View></Skin>)");
    // Both elements are committed, in document order. The first sets left 1 and top 7, then the
    // second replaces the record with left 2 and no top.
    EXPECT_EQ(2u, table.commits.size());
    EXPECT_EQ(2, table.records["call"].left);
    EXPECT_EQ(-1, table.records["call"].top) << "the second element starts from defaults";
}

TEST(SkinViewParserTest, CommentsAndTextChangeNothing)
{
    Table table("mainview", 0);
    table.Add("call", kSkinButton);
    Parse(&table, R"(<Skin><View id="MainView">text<!-- <Button id="call" left="3"/> -->
        <Button id="call" left="4"><!-- inside --></Button>more</View></Skin>)");
    // Had the commented-out button been read, there would be two commits.
    EXPECT_EQ(1u, table.commits.size());
    EXPECT_EQ(4, table.records["call"].left);
}

} // namespace
