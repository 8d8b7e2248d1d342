// GDI owners release their handle exactly once; selections come back at the
// end of their scope.
#include "framework/Dc.h"
#include "framework/Gdi.h"
#include "framework/Wnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks that the GDI wrappers delete a handle once, and only while they own it, and that a DC
// gets its earlier font back. This helper asks GDI through GetObjectType, which gives zero for a
// handle that is no longer valid, so the tests see the fate of the handle and not just the
// wrapper's member. One test takes a handle of each kind through creation, moves, detaching and a
// last owner; the others cover temporary objects and font selections.
bool Alive(HGDIOBJ h)
{
    return h && GetObjectType(h) != 0;
}

TEST(GdiTest, EveryOwnerReleasesItsHandleOnceAndOnlyWhileItOwnsIt)
{
    CDC screen;
    screen.Attach(GetDC(nullptr));
    struct Kind
    {
        const char* name;
        // Casts the base reference down without a check, so it must be given an object of exactly
        // its own kind; makeObject, called with the same name, provides that.
        std::function<bool(CGdiObject&)> make;
    };
    Kind kinds[] = {
        {"pen", [](CGdiObject& o) { return static_cast<CPen&>(o).CreatePen(PS_SOLID, 2, RGB(1, 2, 3)); }},
        {"brush", [](CGdiObject& o) { return static_cast<CBrush&>(o).CreateSolidBrush(RGB(4, 5, 6)); }},
        {"font",
         [](CGdiObject& o) {
             return static_cast<CFont&>(o).CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                                      0, 0, "Tahoma");
         }},
        {"bitmap",
         [&](CGdiObject& o) { return static_cast<CBitmap&>(o).CreateCompatibleBitmap(&screen, 8, 8); }},
        {"region", [](CGdiObject& o) { return static_cast<CRgn&>(o).CreateRectRgn(0, 0, 10, 10); }},
        {"palette", [&](CGdiObject& o) { return static_cast<CPalette&>(o).CreateHalftonePalette(&screen); }},
    };
    // A name that matches no branch yields a palette, so a new kind needs a branch here as well as
    // an entry in the table.
    auto makeObject = [](const char* name) -> std::unique_ptr<CGdiObject> {
        const std::string n = name;
        if (n == "pen")
            return std::make_unique<CPen>();
        if (n == "brush")
            return std::make_unique<CBrush>();
        if (n == "font")
            return std::make_unique<CFont>();
        if (n == "bitmap")
            return std::make_unique<CBitmap>();
        if (n == "region")
            return std::make_unique<CRgn>();
        return std::make_unique<CPalette>();
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto first = makeObject(kind.name);
        ASSERT_TRUE(kind.make(*first));
        const HGDIOBJ handle = first->m_hObject;
        ASSERT_TRUE(Alive(handle));
        EXPECT_FALSE(kind.make(*first)) << "an owner holds one handle";

        // From here on the handle is held by the plain base class, so the final release does not
        // depend on the derived type.
        auto second = std::make_unique<CGdiObject>(std::move(*first));
        EXPECT_EQ(nullptr, first->m_hObject);
        EXPECT_EQ(handle, second->m_hObject);
        first.reset();
        EXPECT_TRUE(Alive(handle)) << "the moved-from owner released nothing";

        CGdiObject third;
        third = std::move(*second);
        second.reset();
        EXPECT_TRUE(Alive(handle));
        EXPECT_EQ(handle, third.Detach());
        EXPECT_FALSE(third.DeleteObject()) << "nothing left to delete";
        EXPECT_TRUE(Alive(handle)) << "a detached handle belongs to the caller";

        {
            // Nobody owns the handle after the Detach above; without this owner it would leak.
            CGdiObject owner;
            ASSERT_TRUE(owner.Attach(handle));
        }
        EXPECT_FALSE(Alive(handle)) << "released by the last owner";
    }
    // A DC from GetDC must go back through ReleaseDC and not be deleted, so it is detached before
    // the wrapper's destructor can run.
    ReleaseDC(nullptr, screen.Detach());
}

TEST(GdiTest, TemporaryObjectsNeverDeleteTheHandle)
{
    CBrush brush;
    ASSERT_TRUE(brush.CreateSolidBrush(RGB(9, 9, 9)));
    CBrush* temp = CBrush::FromHandle(brush);
    EXPECT_EQ(temp, CBrush::FromHandle(brush)) << "one temporary object per handle";
    EXPECT_NE(&brush, temp);
    // Discards the temporary objects, so temp must not be used after this; the brush itself must
    // survive.
    CWnd::DeleteTempMaps();
    EXPECT_TRUE(Alive(brush.m_hObject));
}

TEST(GdiTest, SelectionsComeBackAtTheEndOfTheirScope)
{
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CFont outer, inner;
    ASSERT_TRUE(outer.CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma"));
    ASSERT_TRUE(inner.CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma"));
    // Kept for comparison: a new memory DC already has a font selected, and that one has to be
    // back at the end.
    const HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
    {
        // Each selection lives in a scope inside that of the fonts, so it is undone before its
        // font is deleted. Leaving the inner scope brings back outer, leaving this one the
        // original font.
        auto a = dc.Select(&outer);
        ASSERT_TRUE(a);
        EXPECT_EQ(outer.m_hObject, GetCurrentObject(dc, OBJ_FONT));
        {
            auto b = dc.Select(&inner);
            EXPECT_EQ(inner.m_hObject, GetCurrentObject(dc, OBJ_FONT));
            CDCSelection moved = std::move(b); // the selection goes with the move, once
        }
        EXPECT_EQ(outer.m_hObject, GetCurrentObject(dc, OBJ_FONT));
    }
    EXPECT_EQ(original, GetCurrentObject(dc, OBJ_FONT));

    // the framework's form: the previous object comes back as a temporary
    CFont* old = dc.SelectObject(&outer);
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(original, old->m_hObject);
    // Has to happen before the test ends: the fonts are declared after dc and so are destroyed
    // first, and a font must not be deleted while it is selected.
    dc.SelectObject(old);
    EXPECT_EQ(original, GetCurrentObject(dc, OBJ_FONT));
}

} // namespace
