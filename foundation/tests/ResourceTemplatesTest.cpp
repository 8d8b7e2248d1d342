#include "foundation/ResourceTemplates.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Little-endian template builder.
struct Bytes
{
    std::vector<uint8_t> b;
    Bytes& Word(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& Dword(uint32_t v) { return Word(uint16_t(v)).Word(uint16_t(v >> 16)); }
    Bytes& Text(const char16_t* s)
    {
        for (; *s; ++s)
            Word(uint16_t(*s));
        return Word(0);
    }
    Bytes& Align()
    {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

constexpr uint32_t kDsSetFont = 0x40;

// An extended dialog: caption, font, a button titled by a string, a static
// titled by an ordinal, a button with creation data.
Bytes ExtendedDialog()
{
    Bytes d;
    d.Word(1).Word(0xFFFF).Dword(0).Dword(0).Dword(0x80C80000u | kDsSetFont).Word(3);
    d.Word(0).Word(0).Word(200).Word(100);
    d.Word(0);                   // no menu
    d.Word(0xFFFF).Word(0x8002); // class by ordinal
    d.Text(u"Log on");           // caption
    d.Word(8).Word(400).Word(0).Text(u"MS Shell Dlg");
    d.Align().Dword(0).Dword(0).Dword(0x50010000).Word(1).Word(2).Word(50).Word(14).Dword(1);
    d.Word(0xFFFF).Word(0x0080).Text(u"OK").Word(0);
    d.Align().Dword(0).Dword(0).Dword(0x50000003).Word(1).Word(2).Word(20).Word(20).Dword(2);
    d.Word(0xFFFF).Word(0x0082).Word(0xFFFF).Word(101).Word(0); // icon: title is an ordinal
    d.Align().Dword(0).Dword(0).Dword(0x50010000).Word(1).Word(2).Word(50).Word(14).Dword(3);
    d.Text(u"Button").Text(u"Cancel").Word(4).Dword(0xDEADBEEF);
    return d;
}

Bytes Menu()
{
    Bytes m;
    m.Word(0).Word(0);
    m.Word(0x10).Text(u"&File"); // popup: no command id
    m.Word(0).Word(100).Text(u"&Open");
    m.Word(0).Word(0).Text(u"");           // separator
    m.Word(0x80).Word(101).Text(u"E&xit"); // last item of the popup
    return m;
}

Bytes StringBlock()
{
    Bytes s;
    for (int i = 0; i < 16; ++i) {
        if (i == 3)
            s.Word(5).Word('H').Word('e').Word('l').Word('l').Word('o');
        else
            s.Word(0);
    }
    return s;
}

} // namespace

TEST(ResourceTemplates, ReadsEachKindOfTemplate)
{
    ResourceTexts texts;
    Bytes dialog = ExtendedDialog();
    CollectDialogTexts(dialog.b.data(), dialog.b.size(), texts);
    EXPECT_EQ(texts, (ResourceTexts{u"Log on", u"OK", u"Cancel"}));

    texts.clear();
    Bytes menu = Menu();
    CollectMenuTexts(menu.b.data(), menu.b.size(), texts);
    EXPECT_EQ(texts, (ResourceTexts{u"&File", u"&Open", u"", u"E&xit"}));

    texts.clear();
    Bytes block = StringBlock();
    CollectStringTableTexts(block.b.data(), block.b.size(), texts);
    ASSERT_EQ(texts.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(texts[i], i == 3 ? u"Hello" : u"") << i;
}

TEST(ResourceTemplates, ClassicDialogAndEmptyCaption)
{
    Bytes classic;
    classic.Dword(0x80C80000u)
        .Dword(0)
        .Word(0)
        .Word(0)
        .Word(0)
        .Word(10)
        .Word(10)
        .Word(0)
        .Word(0)
        .Text(u"Old");
    ResourceTexts texts;
    CollectDialogTexts(classic.b.data(), classic.b.size(), texts);
    EXPECT_TRUE(texts.empty());

    Bytes bare; // extended, no font, no items, empty caption: the caption still counts
    bare.Word(1).Word(0xFFFF).Dword(0).Dword(0).Dword(0).Word(0).Word(0).Word(0).Word(9).Word(9);
    bare.Word(0).Word(0).Text(u"");
    CollectDialogTexts(bare.b.data(), bare.b.size(), texts);
    EXPECT_EQ(texts, (ResourceTexts{u""}));
}

// Every read stays inside the template: cut short at any length, a template
// yields a prefix of its texts (run under AddressSanitizer in the host build).
TEST(ResourceTemplates, TruncatedTemplatesYieldAPrefix)
{
    struct Kind
    {
        Bytes bytes;
        void (*collect)(const uint8_t*, size_t, ResourceTexts&);
    } kinds[] = {{ExtendedDialog(), CollectDialogTexts},
                 {Menu(), CollectMenuTexts},
                 {StringBlock(), CollectStringTableTexts}};
    for (const Kind& kind : kinds) {
        ResourceTexts full;
        kind.collect(kind.bytes.b.data(), kind.bytes.b.size(), full);
        for (size_t length = 0; length < kind.bytes.b.size(); ++length) {
            // A copy of exactly `length` bytes, so a read past it is caught.
            std::vector<uint8_t> cut(kind.bytes.b.begin(), kind.bytes.b.begin() + length);
            ResourceTexts texts;
            kind.collect(cut.data(), cut.size(), texts);
            ASSERT_LE(texts.size(), full.size());
            EXPECT_TRUE(std::equal(texts.begin(), texts.end(), full.begin())) << "length " << length;
        }
    }
}
