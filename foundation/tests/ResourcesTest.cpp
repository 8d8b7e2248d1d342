#include "foundation/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string Beside(const char* name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + name;
}

std::vector<std::string> Texts(const CResources& resources)
{
    std::vector<std::string> texts;
    for (int i = 0; i < resources.m_texts.GetSize(); ++i)
        texts.push_back(resources.m_texts[i].GetString());
    return texts;
}

} // namespace

TEST(Resources, CollectsMenusDialogsAndStringsWithoutRunningTheModule)
{
    SetEnvironmentVariableA("BRIVORA_FIXTURE_CODE_RAN", nullptr);
    CResources resources;
    ASSERT_TRUE(resources.Load(Beside("fnd_texts_fixture.dll").c_str()));
    std::vector<std::string> expected = {
        "&File",    "&Open", "",       "E&xit", // menu 200: the separator's text is empty
        "Extended", "OK",    "Cancel", // dialog 101; classic dialog 100 and the named one add nothing
    };
    for (int i = 0; i < 16; ++i) // string block 1: all sixteen, only the fourth set
        expected.push_back(i == 3 ? "Only string three" : "");
    EXPECT_EQ(Texts(resources), expected);
    char ran[4];
    EXPECT_EQ(GetEnvironmentVariableA("BRIVORA_FIXTURE_CODE_RAN", ran, sizeof(ran)), 0u);

    // A second load starts a fresh list.
    ASSERT_TRUE(resources.Load(Beside("fnd_texts_fixture.dll").c_str()));
    EXPECT_EQ(resources.m_texts.GetSize(), int(expected.size()));
    resources.Unload();
}

TEST(Resources, ModulesThatYieldNothing)
{
    CResources resources;
    resources.m_texts.Add("stale");
    EXPECT_FALSE(resources.Load(Beside("no_such_module.dll").c_str()));
    EXPECT_TRUE(resources.m_texts.IsEmpty());
    EXPECT_FALSE(resources.Load(Beside("fnd_plain_fixture.dll").c_str())); // no resources at all
    EXPECT_TRUE(resources.m_texts.IsEmpty());
}
