// The skin manager: queries by path, id and attribute, and loads that fail
// without touching the active skin.
#include "skin/SkinManager.h"
#include "skin/tests/SkinFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The case of tags and ids differs from the queries below, n begins with a blank, and one image
// has no id; the first test checks each of these.
const char kSkin[] = R"(<?xml version="1.0"?>
<Skin version="3">
  <View id="MainView" bkColor="#102030">
    <Button id="call" flag="TRUE" other="on" big="300,0,0" n=" 42" />
    <Image id="logo" bitmap="a.png"/>
    <Image bitmap="noid.png"/>
    <Image id="stripe" bitmap="b.png"/>
    <View id="contacts"><list id="ContactList" bkcolor1="1,2,3"/></View>
  </View>
</Skin>
)";

TEST(SkinManagerTest, QueriesByPathIdAndAttribute)
{
    CSkinManager manager;
    ASSERT_TRUE(manager.LoadXml(kSkin));
    EXPECT_EQ(3, manager.GetVersion());
    bool flag = false;
    EXPECT_TRUE(manager.GetBool("skin/view/button", "Call", "flag", &flag));
    EXPECT_TRUE(flag);
    // The call succeeds because the attribute exists; the false is its value. ParseSkinBool takes
    // on for true, this query does not. The flag was true before, so it must have been written.
    EXPECT_TRUE(manager.GetBool("skin/view/button", "call", "other", &flag));
    EXPECT_FALSE(flag) << "the manager knows only true and yes";
    SkinColor color = 0;
    EXPECT_TRUE(manager.GetColor("skin/view/button", "call", "big", &color));
    EXPECT_EQ(44u, color & 0xFF);
    // Leading slashes are accepted, and path, id and attribute name match in any case.
    EXPECT_TRUE(manager.GetColor("//skin/View/View/list", "contactlist", "BKCOLOR1", &color));
    EXPECT_EQ(SkinRgb(1, 2, 3), color);
    int n = 0;
    EXPECT_TRUE(manager.GetInt("skin/view/button", "call", "n", &n));
    EXPECT_EQ(42, n);
    CString text;
    EXPECT_FALSE(manager.GetAttribute("skin/view/button", "call", "missing", &text));
    EXPECT_FALSE(manager.GetAttribute("skin/view/button", "nobody", "flag", &text));
    EXPECT_FALSE(manager.GetAttribute("skin/view/button", "ca'll", "flag", &text))
        << "a quote breaks the query";
    // A path that is no valid query gives the same false as an attribute that is not there.
    EXPECT_FALSE(manager.GetAttribute("skin/view[", "call", "flag", &text));
    std::vector<CString> ids;
    EXPECT_TRUE(manager.GetChildIds("skin/view", "MainView", "image", &ids));
    // The image without an id is left out, and the others keep the order of the document.
    EXPECT_EQ((std::vector<CString>{"logo", "stripe"}), ids);
}

TEST(SkinManagerTest, ABadDocumentLeavesTheActiveSkin)
{
    CSkinManager manager;
    ASSERT_TRUE(manager.LoadXml(kSkin));
    // The broken text carries version 9, so a version still at 3 afterwards shows that none of it
    // was taken.
    EXPECT_FALSE(manager.LoadXml("<skin version='9'><view id='x'></skin>"));
    EXPECT_NE(-1, manager.LastError().Find("does not parse")) << manager.LastError().GetString();
    EXPECT_EQ(3, manager.GetVersion());
    CString text;
    EXPECT_TRUE(manager.GetAttribute("skin/view", "mainview", "bkcolor", &text));
    EXPECT_EQ(CString("#102030"), text);

    // The forty levels are well formed, so their depth is the sole ground for the refusal.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    for (int i = 0; i < 40; ++i)
        deep += "</a>";
    EXPECT_FALSE(manager.LoadXml(deep.c_str()));
    EXPECT_NE(-1, manager.LastError().Find("nested deeper")) << manager.LastError().GetString();
    EXPECT_TRUE(manager.IsLoaded());

    // Reset is final for this object: the version falls back to 1, and even a document that loaded
    // before is refused.
    manager.Reset();
    EXPECT_FALSE(manager.IsLoaded());
    EXPECT_EQ(1, manager.GetVersion());
    EXPECT_FALSE(manager.LoadXml(kSkin)) << "nothing loads after the shut-down's reset";
}

TEST(SkinManagerTest, ArchiveSkinsAndTheirFiles)
{
    CSkinManager manager;
    CZipReader zip;
    ASSERT_TRUE(zip.OpenFile(SkinFixture("sub.zip").c_str()));
    std::vector<char> text;
    CString folder, error;
    ASSERT_TRUE(ReadSkinDocumentFromArchive(zip, &text, &folder, &error)) << error.GetString();
    EXPECT_EQ(CString("MySkin/"), folder);
    // The prefix is shared state behind free functions. Starting from another value proves that
    // the MySkin/ below was set by the load.
    SetSkinFolderPrefix("/");
    // Just the pointer goes in, without a length, so the text must carry its own end.
    ASSERT_TRUE(manager.LoadFromArchive(text.data(), zip, folder));
    EXPECT_EQ(CString("MySkin/"), GetSkinFolderPrefix());
    zip.Close();
    EXPECT_TRUE(manager.GetArchive().IsOpen()) << "the manager keeps its own reader";
    EXPECT_EQ(2, manager.GetVersion());
    std::vector<char> picture;
    EXPECT_TRUE(manager.ReadSkinFile("call.png", &picture)) << "looked up under the folder prefix";
    // The first four bytes of the PNG signature show that the picture itself was read.
    EXPECT_EQ(0, std::memcmp(picture.data(), "\x89PNG", 4));
    EXPECT_FALSE(manager.ReadSkinFile("../call.png", &picture));
    EXPECT_FALSE(manager.ReadSkinFile("missing.png", &picture));

    // the malformed skin of another archive changes nothing
    CZipReader bad;
    ASSERT_TRUE(bad.OpenFile(SkinFixture("malformed.zip").c_str()));
    // Fetching the document works even here, because the XML is not parsed until the load. text
    // and folder now come from the second archive, while the manager still serves the first.
    ASSERT_TRUE(ReadSkinDocumentFromArchive(bad, &text, &folder, &error));
    EXPECT_FALSE(manager.LoadFromArchive(text.data(), bad, folder));
    EXPECT_EQ(CString("MySkin/"), GetSkinFolderPrefix()) << "the prefix of the skin that stays";
    EXPECT_TRUE(manager.ReadSkinFile("call.png", &picture)) << "still the first archive";
}

} // namespace
