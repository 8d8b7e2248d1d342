// The skin readers on hostile input. The first byte picks the path:
//   even: the rest is a skin document, read by the skin manager (queries by
//         path, id and attribute) and walked into an element table at two
//         depths, the way a main window and a pane read it;
//   odd:  the rest is a zip archive opened from memory: every item read,
//         skin.xml found and read, and its document loaded as above.
// Checks after each input: an extraction that succeeds returns exactly the
// declared size and never more than the item limit; nothing read for a name
// that could leave its folder.

#include "skin/SkinManager.h"
#include "skin/SkinViewParser.h"
#include "skin/ZipReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class Table : public ISkinElementTable
{
public:
    Table(const char* viewId, int depth) : m_viewId(viewId), m_depth(depth)
    {
        m_kinds["call"] = kSkinButton;
        m_kinds["contacts"] = kSkinView;
        m_kinds["activecalllist"] = kSkinActiveCallList;
        m_kinds["level"] = kSkinProgress;
    }
    const CString& SkinViewId() const override { return m_viewId; }
    int SkinDepth() const override { return m_depth; }
    int FindSkinKind(const CString& id) const override
    {
        auto it = m_kinds.find(std::string(id));
        return it == m_kinds.end() ? kSkinKindNone : it->second;
    }
    void TakeViewValues(const SkinElementValues& values) override
    {
        ResolveSkinPlacement(values, SkinRect{0, 0, 400, 300}, 20);
    }
    void CommitSkinElement(const SkinElementValues& values) override
    {
        Require(FindSkinKind(values.id) == values.kind);
        const SkinPlacement p = ResolveSkinPlacement(values, SkinRect{0, 0, 400, 300}, 20);
        const SkinRect c{p.x, p.y, p.x + p.w, p.y + p.h};
        LayoutAnchoredRect(c, c, values.anchor, SkinRect{0, 0, 400, 300}, SkinRect{0, 0, 517, 211});
    }
    void CreateSkinElement(int kind, const CString& id) override
    {
        Require(kind == kSkinImage || kind == kSkinBrowser || kind == kSkinOfflineImage);
        Require(!id.IsEmpty() && id[0] != '#' && id.GetLength() <= CSkinViewParser::kMaxIdLength);
        if (m_kinds.size() < 1000)
            m_kinds[std::string(id)] = kind;
    }

private:
    CString m_viewId;
    int m_depth;
    std::map<std::string, int> m_kinds;
};

void ReadDocument(const char* text, size_t length)
{
    CSkinManager manager;
    const std::string terminated(text, length);
    if (manager.LoadXml(terminated.c_str())) {
        CString value;
        manager.GetAttribute("skin/view", "mainview", "bkcolor", &value);
        manager.GetAttribute("//skin/view/view/list", "contactlist", "bkcolor1", &value);
        SkinColor color = 0;
        manager.GetColor("skin/view/button", "call", "textcolor", &color);
        std::vector<CString> ids;
        manager.GetChildIds("skin/view", "mainview", "image", &ids);
    }
    CXmlDomDocument document;
    if (!document.LoadXml(text, length))
        return;
    const SkinDefaultColors colors;
    Table main("mainview", 0);
    CSkinViewParser(&main, colors).Parse(document);
    Table pane("contacts", 1);
    CSkinViewParser(&pane, colors).Parse(document);
}

void ReadArchive(const uint8_t* data, size_t size)
{
    CZipReader zip;
    if (!zip.OpenMemory(data, size))
        return;
    for (const CString& name : zip.ItemNames()) {
        Require(IsSafeSkinItemName(name));
        uint64_t declared = 0;
        Require(zip.GetItemSize(name, &declared));
        Require(declared <= CZipReader::kDefaultItemLimit);
        std::vector<char> bytes;
        if (zip.ReadItem(name, &bytes))
            Require(bytes.size() == declared);
        else
            Require(bytes.empty());
    }
    std::vector<char> nothing;
    Require(!zip.ReadItem("../skin.xml", &nothing));
    std::vector<char> text;
    CString folder, error;
    if (ReadSkinDocumentFromArchive(zip, &text, &folder, &error)) {
        Require(!text.empty() && text.back() == '\0');
        ReadDocument(text.data(), text.size() - 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        ReadDocument(reinterpret_cast<const char*>(data + 1), size - 1);
    else
        ReadArchive(data + 1, size - 1);
    return 0;
}
