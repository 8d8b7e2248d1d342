// Resource templates of a program file and version texts. The first byte picks
// what the rest is:
//   0-2  raw template bytes (dialog, menu, string table): every read stays
//        inside them, and a template cut short yields the first texts of the
//        whole one, never others;
//   3-5  a description from which the harness writes a well-formed template
//        of that kind itself: the texts read back are exactly the ones written;
//   6    version texts: a text that parses formats to one that parses back to
//        the same number, and the order of two numbers is consistent.
#include "foundation/ResourceTemplates.h"
#include "foundation/VersionNumber.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

using Collect = void (*)(const uint8_t*, size_t, ResourceTexts&);

bool IsPrefix(const ResourceTexts& part, const ResourceTexts& whole)
{
    if (part.size() > whole.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != whole[i])
            return false;
    }
    return true;
}

void RawTemplate(Collect collect, const uint8_t* data, size_t size)
{
    ResourceTexts whole;
    collect(data, size, whole);
    size_t chars = 0;
    for (const std::u16string& text : whole)
        chars += text.size();
    Check(chars * 2 <= size, "texts longer than the template");
    for (size_t cut : {size / 2, size > 0 ? size - 1 : 0}) {
        ResourceTexts part;
        collect(data, cut, part);
        Check(IsPrefix(part, whole), "a template cut short yields other texts");
    }
}

// Numbers and texts drawn from the input; zeros once it runs out.
class CSource
{
public:
    CSource(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    uint8_t Byte()
    {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // A text without terminator characters, up to `longest` characters.
    std::u16string Text(size_t longest)
    {
        std::u16string text(Byte() % (longest + 1), u'a');
        for (char16_t& ch : text) {
            ch = static_cast<char16_t>(Word());
            if (ch == 0)
                ch = u'~';
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

class CTemplate
{
public:
    void Word(uint16_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v));
        m_bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Dword(uint32_t v)
    {
        Word(static_cast<uint16_t>(v));
        Word(static_cast<uint16_t>(v >> 16));
    }
    void Bytes(size_t count, uint8_t fill) { m_bytes.insert(m_bytes.end(), count, fill); }
    void Text(const std::u16string& text)
    {
        for (char16_t ch : text)
            Word(static_cast<uint16_t>(ch));
        Word(0);
    }
    void AlignDword() { Bytes((4 - (m_bytes.size() & 3)) & 3, 0xCC); }
    const std::basic_string<uint8_t>& Get() const { return m_bytes; }

private:
    std::basic_string<uint8_t> m_bytes;
};

// A menu, a class or a title: nothing, an ordinal or a text; only a text
// counts as one.
bool NameOrOrdinal(CSource& src, CTemplate& t, std::u16string& text)
{
    switch (src.Byte() % 3) {
    case 0:
        t.Word(0);
        return false;
    case 1:
        t.Word(0xFFFF);
        t.Word(src.Word());
        return false;
    default:
        text = src.Text(12);
        if (text.empty() || text[0] == 0xFFFF)
            text.insert(0, 1, u'x'); // a leading 0xFFFF would make it an ordinal
        t.Text(text);
        return true;
    }
}

void BuiltDialog(CSource& src, ResourceTexts& expected, CTemplate& t)
{
    const bool font = src.Byte() & 1;
    const uint16_t items = src.Byte() % 12;
    t.Word(1);
    t.Word(0xFFFF);
    t.Dword(src.Word()); // help id
    t.Dword(src.Word()); // extended style
    t.Dword(font ? 0x40u : 0u);
    t.Word(items);
    t.Bytes(8, 0x11);
    std::u16string ignored;
    NameOrOrdinal(src, t, ignored); // menu
    NameOrOrdinal(src, t, ignored); // class
    const std::u16string caption = src.Text(20);
    t.Text(caption);
    expected.push_back(caption);
    if (font) {
        t.Bytes(6, 0x22);
        t.Text(src.Text(8));
    }
    for (uint16_t i = 0; i < items; ++i) {
        t.AlignDword();
        t.Bytes(24, 0x33);
        NameOrOrdinal(src, t, ignored); // class
        std::u16string title;
        if (NameOrOrdinal(src, t, title))
            expected.push_back(title);
        const uint16_t extra = src.Byte() % 9;
        t.Word(extra);
        t.Bytes(extra, 0x44);
    }
}

void BuiltMenu(CSource& src, ResourceTexts& expected, CTemplate& t)
{
    t.Word(0);
    t.Word(0);
    const int items = 1 + src.Byte() % 16;
    for (int i = 0; i < items; ++i) {
        const uint16_t flags = src.Word() & 0x00B3;
        t.Word(flags);
        if (!(flags & 0x10))
            t.Word(src.Word());
        const std::u16string text = src.Text(16);
        t.Text(text);
        expected.push_back(text);
    }
}

void BuiltStringTable(CSource& src, ResourceTexts& expected, CTemplate& t)
{
    for (int i = 0; i < 16; ++i) {
        // Counted, not terminated: any character, zero included, is text.
        std::u16string text(src.Byte() % 24, u'a');
        for (char16_t& ch : text)
            ch = static_cast<char16_t>(src.Word());
        t.Word(static_cast<uint16_t>(text.size()));
        for (char16_t ch : text)
            t.Word(static_cast<uint16_t>(ch));
        expected.push_back(text);
    }
}

void BuiltTemplate(int kind, const uint8_t* data, size_t size)
{
    static const Collect kCollect[] = {CollectDialogTexts, CollectMenuTexts, CollectStringTableTexts};
    CSource src(data, size);
    ResourceTexts expected;
    CTemplate t;
    if (kind == 0)
        BuiltDialog(src, expected, t);
    else if (kind == 1)
        BuiltMenu(src, expected, t);
    else
        BuiltStringTable(src, expected, t);
    ResourceTexts texts;
    kCollect[kind](t.Get().data(), t.Get().size(), texts);
    Check(texts == expected, "a well-formed template reads back other texts");
}

void Versions(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string first = input.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : input.substr(split + 1);
    CVersionNumber a, b;
    const bool parsedA = a.Set(first.c_str());
    const bool parsedB = b.Set(second.c_str());
    for (const auto& [number, parsed] : {std::pair{a, parsedA}, std::pair{b, parsedB}}) {
        if (!parsed)
            continue;
        CVersionNumber again;
        Check(again.Set(number.Format()), "a formatted version does not parse");
        Check(again == number, "a version changes on its way through text");
    }
    Check(!(a.Compare(b) && b.Compare(a)), "two versions each lower than the other");
    Check((a == b) == (!a.Compare(b) && !b.Compare(a)), "equal versions ordered, or unequal ones not");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0] % 7;
    ++data;
    --size;
    switch (kind) {
    case 0:
        RawTemplate(CollectDialogTexts, data, size);
        break;
    case 1:
        RawTemplate(CollectMenuTexts, data, size);
        break;
    case 2:
        RawTemplate(CollectStringTableTexts, data, size);
        break;
    case 3:
    case 4:
    case 5:
        BuiltTemplate(kind - 3, data, size);
        break;
    default:
        Versions(data, size);
        break;
    }
    return 0;
}
