/*
 * Loads the pop-ups' pictures from the skin and owns the bitmap handles. Apply hands the
 * background to both window classes, then replaces the stored set; Clear frees it.
 */
#include "skin/PopupSkin.h"

#include "controls/TaskbarWnd.h"
#include "skin/SkinFormat.h"
#include "skin/SkinManager.h"

namespace {

constexpr const char* kTagPath = "//skin/view/ctrl";

// Null means the attribute is absent or empty, or no picture was loaded. The caller owns the
// result.
HBITMAP LoadElementPicture(CSkinManager& manager, const char* id)
{
    CString name;
    HBITMAP picture = nullptr;
    if (manager.GetAttribute(kTagPath, id, "bitmap", &name) && !name.IsEmpty())
        manager.LoadBitmap(name, nullptr, &picture);
    return picture;
}

} // namespace

CPopupSkin::~CPopupSkin()
{
    Clear();
}

CPopupSkin& CPopupSkin::Program()
{
    static CPopupSkin skin;
    return skin;
}

// Handles are nulled after deletion, so clearing twice is harmless.
void CPopupSkin::Clear()
{
    if (m_background)
        ::DeleteObject(m_background);
    m_background = nullptr;
    for (HBITMAP& picture : m_buttons) {
        if (picture)
            ::DeleteObject(picture);
        picture = nullptr;
    }
}

void CPopupSkin::Apply(CSkinManager& manager)
{
    HBITMAP background = LoadElementPicture(manager, "TaskBarWnd");
    SkinColor colour = ::GetSysColor(COLOR_WINDOW);
    manager.GetColor(kTagPath, "TaskBarWnd", "bkcolor", &colour);
    // the classes take the new look before the old pictures go
    CTaskbarWnd::SetClassBackground(background, COLORREF(colour));
    CTaskbarWndV2::SetClassBackground(background, COLORREF(colour));
    // Must precede the assignment below, or it would delete the new background. Handles obtained
    // earlier from Button become invalid here.
    Clear();
    m_background = background;
    const char* const ids[kButtonCount] = {"TaskBarWnd.Answer", "TaskBarWnd.Hangup", "TaskBarWnd.Call"};
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[i] = LoadElementPicture(manager, ids[i]);
}
