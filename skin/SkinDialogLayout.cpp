// Control creation, sizing, layout on resize, painting and the mouse of the
// skinned dialog.
#include "controls/GdiImage.h"
#include "controls/Indicators.h"
#include "controls/MemDC.h"
#include "foundation/ExternalLink.h"
#include "framework/Dc.h"
#include "skin/HistoryListCtrl.h"
#include "skin/SkinBars.h"
#include "skin/SkinButton.h"
#include "skin/SkinControls.h"
#include "skin/SkinDialog.h"
#include "skin/SkinDraw.h"
#include "skin/SkinImage.h"
#include "skin/SkinManager.h"
#include "skin/SkinShell.h"

#include <commctrl.h>

#include <optional>

namespace {

// Pixels of this colour count as transparent in button pictures and in the offline picture.
constexpr COLORREF kTransparentKey = RGB(255, 0, 255);
// Appended directly to the banner base; the leading slash is the separator between the two.
constexpr char kBannerPage[] = "/banner/banner.aspx?username=&language=&curcy=&balance=&condition=";

bool IsCreditId(const CString& id)
{
    return id == "credits" || id == "freedays" || id == "buycredit";
}

// Gives a window's outer rectangle in the dialog's client coordinates, the system in which
// creation, last and the anchors are expressed.
CRect ClientRectOf(CWnd* window, CWnd* dialog)
{
    CRect r;
    window->GetWindowRect(&r);
    dialog->ScreenToClient(&r);
    return r;
}

SkinRect ToSkin(const CRect& r)
{
    return SkinRect{r.left, r.top, r.right, r.bottom};
}

CRect FromSkin(const SkinRect& r)
{
    return CRect(r.left, r.top, r.right, r.bottom);
}

// Keeps "not given" apart from a colour value: black is 0 and could not serve as a marker itself.
std::optional<COLORREF> Given(bool given, SkinColor color)
{
    return given ? std::optional<COLORREF>(color) : std::nullopt;
}

} // namespace

// Defined in SkinDialog.cpp and declared here because the header does not offer it.
CString& SkinBannerBase();

// --- creation (after every load)

void CSkinDialog::ApplyWindowShape()
{
    // A masked view takes both its outline and its size from the bitmap. If the bitmap did not
    // load, the other branch still removes the region an earlier masked skin left.
    if (m_background && (m_view.bkMode & kBkMask)) {
        HRGN region = CreateRegionFromBitmap(m_background, m_view.bkColor, 0);
        if (region)
            ::SetWindowRgn(m_hWnd, region, TRUE); // the window owns it now
        BITMAP info{};
        ::GetObjectA(m_background, sizeof(info), &info);
        SetWindowPos(nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOZORDER | SWP_NOMOVE);
    } else if (m_previousBkMode & kBkMask) {
        ::SetWindowRgn(m_hWnd, nullptr, TRUE);
    }
    // Remembered for the next load, which would otherwise not know that a region has to be
    // removed.
    m_previousBkMode = m_view.bkMode;
}

// Applies the loaded values to the windows, so it runs after a load and needs an existing window.
// The order matters: the background gives the shape, the frame and size settle the client area,
// and only then can records be placed against that area.
void CSkinDialog::CreateSkinControls()
{
    CSkinManager& manager = CSkinManager::GetInstance();
    // 1. background
    if (m_background)
        ::DeleteObject(m_background);
    m_background = nullptr;
    if (!m_view.bitmap.IsEmpty())
        manager.LoadBitmap(m_view.bitmap, nullptr, &m_background);
    ApplyWindowShape();

    // 2. frame and size
    int width = m_view.width, height = m_view.height;
    // The mask has already set the size, so only the position is handled here. The view size stays
    // at the -1 from ResetSkin, which leaves OnGetMinMaxInfo without a minimum. SWP_FRAMECHANGED
    // makes the style change take effect.
    if (m_view.bkMode & kBkMask) {
        ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
        if (m_view.left != -1 && m_view.top != -1)
            SetWindowPos(nullptr, m_view.left, m_view.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        else
            SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    } else {
        // Only an outermost dialog gets a frame. The skin's width and height describe the inside,
        // so the frame is added: with a frame metric of 4, a width of 400 becomes 408. A size of
        // -1 means not given and must not grow into a real number.
        if (m_depth == 0) {
            if (m_view.caption) {
                ModifyStyle(0, WS_CAPTION | WS_THICKFRAME);
                if (width != -1)
                    width += 2 * ::GetSystemMetrics(SM_CXFRAME);
                if (height != -1)
                    height += ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYCAPTION);
            } else {
                ModifyStyle(WS_CAPTION, WS_THICKFRAME);
                if (width != -1)
                    width += 2 * ::GetSystemMetrics(SM_CXFRAME);
                if (height != -1)
                    height += ::GetSystemMetrics(SM_CYFRAME);
            }
        }
        // With no parent the rectangle stays zero, and the bases below then add nothing.
        CRect parent(0, 0, 0, 0);
        if (CWnd* owner = GetParent())
            owner->GetClientRect(&parent);
        // The bases turn relative positions into parent coordinates. In a parent 800 wide, a left
        // of -100 counted from the right edge becomes 700, and a left of -50 counted from the
        // centre becomes 350.
        int left = m_view.left, top = m_view.top;
        switch (m_view.leftBase) {
        case kBaseLeft:
            left += parent.left;
            break;
        case kBaseRight:
            left += parent.right;
            break;
        case kBaseCenter:
            left += parent.Width() / 2;
            break;
        default:
            break;
        }
        switch (m_view.topBase) {
        case kBaseTop:
            top += parent.top;
            break;
        case kBaseBottom:
            top += parent.bottom;
            break;
        case kBaseCenter:
            top += parent.Height() / 2;
            break;
        default:
            break;
        }
        // A width relative to the parent is a difference: -20 in a parent 300 wide gives 280. The
        // value -1 cannot be used as one, since it means not given.
        if (m_view.widthBase == kBaseWidth && width != -1)
            width += parent.Width();
        if (m_view.heightBase == kBaseHeight && height != -1)
            height += parent.Height();
        m_viewWidth = width;
        m_viewHeight = height;
        // The status bar and one menu row are added to the height, so the area the skin designed
        // for keeps its full size.
        const int reserved =
            ReservedHeight() + ((GetMenu() && m_depth == 0) ? ::GetSystemMetrics(SM_CYMENU) : 0);
        // Tests the skin's own values and not the computed left and top, because a parent offset
        // would hide the -1 that means not given.
        const bool place = m_view.left != -1 && m_view.top != -1;
        const bool size = width != -1 && height != -1;
        if (place && size)
            SetWindowPos(nullptr, left, top, width, height + reserved, SWP_NOZORDER | SWP_FRAMECHANGED);
        else if (place)
            SetWindowPos(nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOSIZE);
        else if (size)
            SetWindowPos(nullptr, 0, 0, width, height + reserved,
                         SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOMOVE);
    }
    // Taken once the window has its size. Anchors on later resizes are measured from this
    // rectangle, so each load has to renew it.
    GetClientRect(&m_reference);

    // 3. records
    for (auto& [key, record] : m_elements) {
        CSkinElement& r = *record;
        // The pane is sized by its own call before its rectangle is read, and it is left hidden.
        if (r.kind == kSkinView) {
            auto* pane = static_cast<CSkinDialog*>(r.window);
            if (pane && pane->m_hWnd) {
                pane->ShowWindow(SW_HIDE);
                pane->CreateSkinControls();
                r.creation = ClientRectOf(pane, this);
                r.last = r.creation;
            }
            continue;
        }
        // These three kinds have no control of their own to show or frame: they are painted, or
        // only keep a bitmap for their user.
        const bool windowed = r.kind != kSkinImage && r.kind != kSkinCtrl && r.kind != kSkinOfflineImage;
        if (windowed) {
            if (!r.window || !r.window->m_hWnd)
                continue;
            // A bound control the skin does not mention is hidden, so it does not stay behind with
            // the look and place of the last skin.
            if (!r.defined) {
                r.window->ShowWindow(SW_HIDE);
                continue;
            }
            if (r.values.border)
                r.window->ModifyStyleEx(0, WS_EX_CLIENTEDGE, SWP_FRAMECHANGED);
            else
                r.window->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
            // The credit windows keep the visibility they have. The others are shown unless the
            // dialog is offline and the element hides itself then.
            if (!IsCreditId(r.id))
                r.window->ShowWindow((m_online || !r.autoHide) ? SW_SHOW : SW_HIDE);
        } else if (!r.defined) {
            continue;
        }
        SkinPlacement p = ResolveSkinPlacement(r.values, ToSkin(m_reference), ReservedHeight());
        // The skin gives these windows only their vertical place and height; their left edge and
        // width stay as they are until LayoutCredits centres the row.
        if (IsCreditId(r.id) && r.window) {
            const CRect now = ClientRectOf(r.window, this);
            p.x = now.left;
            p.w = now.Width();
        }
        SetUpControl(r, p);
        if (r.kind == kSkinImage) {
            // The size is read after SetUpControl gave the image its file. A missing width or
            // height means the picture's own: at x 10, a picture 64 wide ends at 74.
            const int w = p.w == -1 ? r.image->GetWidth() : p.w;
            const int h = p.h == -1 ? r.image->GetHeight() : p.h;
            r.creation = CRect(p.x, p.y, p.x + w, p.y + h);
            r.last = r.creation;
            r.image->m_rect = r.creation;
        } else if (r.window && r.window->m_hWnd) {
            // Read back from the window instead of taken from the placement, because a control may
            // end up with another size, as a button with a picture does.
            r.creation = ClientRectOf(r.window, this);
            r.last = r.creation;
        }
    }
    DressBars();
    Invalidate(TRUE);
    // Comes after the loop so that the three windows are already dressed when their content widths
    // are measured.
    LayoutCredits();
}

// Leaves panes and other dialogs alone. The colours are kept in m_barColours because the menu is
// drawn later, in OnDrawItem, OnNcPaint and OnNcActivateMessage.
void CSkinDialog::DressBars()
{
    if (!m_mainWindow || m_depth != 0 || !m_hWnd)
        return;
    // a view that names its text colour has its own look for the bars too
    m_barColours.themed = m_view.textColorGiven;
    m_barColours.back = COLORREF(m_view.bkColor);
    m_barColours.text = COLORREF(m_view.textColor);
    if (m_statusBar && m_statusBar->m_hWnd)
        m_statusBar->SetColours(m_barColours.themed, m_barColours.back, m_barColours.text);
    if (HMENU bar = ::GetMenu(m_hWnd)) {
        DressSkinMenuBar(bar, m_barColours);
        ::DrawMenuBar(m_hWnd);
    }
}

// SWP_FRAMECHANGED also lets the client edge toggled in CreateSkinControls show. Without repaint
// the move happens silently and the caller has to redraw.
void CSkinDialog::PlaceControl(CSkinElement& r, const SkinPlacement& p, bool repaint)
{
    r.window->SetWindowPos(nullptr, p.x, p.y, p.w, p.h,
                           SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

// A font file of the skin, added to the process (privately) once per name and
// skin load, so that "fontname" may name a face only the skin carries. The
// font parser of the system reads it: skins are chosen by the user.
void AddSkinFont(const CString& name)
{
    if (name.IsEmpty())
        return;
    std::vector<char> bytes;
    if (!CSkinManager::GetInstance().ReadSkinFile(name, &bytes) || bytes.empty())
        return;
    // The system keeps its own copy of the font data, so the local buffer may go when this
    // function returns. A font that cannot be added only leaves a trace line.
    DWORD fonts = 0;
    if (!::AddFontMemResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &fonts))
        SkinTrace(CString("Skin: font file ") + name + " could not be added");
}

} // namespace

// Puts one record's values on its control. CreateSkinControls has already checked that windowed
// kinds have a live window, which the casts and calls here rely on.
void CSkinDialog::SetUpControl(CSkinElement& r, const SkinPlacement& p)
{
    CSkinManager& manager = CSkinManager::GetInstance();
    const SkinElementValues& v = r.values;
    // Font files go in before the second switch, since the controls choose their faces there and a
    // face carried by the skin must be known by then.
    switch (r.kind) {
    case kSkinButton:
    case kSkinEditBox:
    case kSkinTextBox:
    case kSkinStatic:
    case kSkinStaticV2:
    case kSkinComboBoxV2:
    case kSkinDateTime:
    case kSkinRadio:
        AddSkinFont(v.fontFile);
        break;
    default:
        break;
    }
    switch (r.kind) {
    case kSkinCtrl: {
        // The bitmap of the previous set-up belongs to the record and is freed before the new one
        // replaces it. If loading fails, gdi[0] stays null.
        r.DeleteGdi();
        HBITMAP bitmap = nullptr;
        if (!v.bitmap.IsEmpty() && manager.LoadBitmap(v.bitmap, nullptr, &bitmap))
            r.gdi[0] = bitmap;
        break;
    }
    case kSkinButton: {
        // The cast holds because RegisterSkinControl refuses windows of this kind; a button's
        // object comes from BindSkinControl.
        auto* button = static_cast<CSkinButton2*>(r.window);
        CGdiImage normal, pressed, disabled;
        const bool hasNormal = !v.bitmap.IsEmpty() && manager.LoadBitmap(v.bitmap, &normal, nullptr);
        const bool hasPressed = !v.pressed.IsEmpty() && manager.LoadBitmap(v.pressed, &pressed, nullptr);
        const bool hasDisabled = !v.disabled.IsEmpty() && manager.LoadBitmap(v.disabled, &disabled, nullptr);
        // Owner drawing depends on the normal picture alone. The style is also taken away again,
        // since the previous skin may have had a picture where this one has none.
        if (hasNormal)
            button->ModifyStyle(0, BS_OWNERDRAW);
        else
            button->ModifyStyle(BS_OWNERDRAW, 0);
        button->SetImages(hasNormal ? &normal : nullptr, hasPressed ? &pressed : nullptr,
                          hasDisabled ? &disabled : nullptr, kTransparentKey);
        button->SetTextLocation(v.textLocation);
        button->SetTextMargins(v.horizontalMargin, v.verticalMargin);
        button->SetSkinText(v.text);
        button->SetTextColors(Given(v.textColorGiven, v.textColor), Given(v.textColor2Given, v.textColor2),
                              Given(v.hoverColorGiven, v.hoverTextColor));
        button->SetFontName(v.fontName);
        // A size of -1 means not given and is passed as an empty optional, not as a number.
        button->SetFontSizes(v.fontSize != -1 ? std::optional<int>(v.fontSize) : std::nullopt,
                             v.fontSizePressed != -1 ? std::optional<int>(v.fontSizePressed) : std::nullopt);
        button->SetFixedText(v.fixText);
        button->SetHandCursor(v.handCursor);
        // With a picture the button keeps the size it has after SetImages, and the skin's width
        // and height are not used.
        if (hasNormal)
            r.window->SetWindowPos(nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        else
            r.window->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOZORDER | SWP_FRAMECHANGED);
        break;
    }
    case kSkinImage:
        r.image->SetFile(v.bitmap);
        break;
    case kSkinBrowser:
        r.window->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOZORDER | SWP_FRAMECHANGED);
        if (r.browser) {
            r.browser->SetSilent(true);
            // Undoes the show that CreateSkinControls did just before, so the browser starts
            // hidden while its banner is requested.
            r.window->ShowWindow(SW_HIDE);
            r.browser->ShowBanner(SkinBannerBase() + kBannerPage);
        }
        break;
    case kSkinContactList:
    case kSkinActiveCallList:
    case kSkinCallHistoryList:
        // The two call lists are shown whatever CreateSkinControls decided; the contact list keeps
        // that decision.
        if (r.kind != kSkinContactList)
            r.window->ShowWindow(SW_SHOW);
        // the system's colours first: what the element does not give is not left from the last skin
        if (auto* list = dynamic_cast<ISkinBoundList*>(r.window)) {
            list->ResetColors();
            list->ApplySkinElement(v, manager);
        }
        r.window->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOCOPYBITS | SWP_FRAMECHANGED | SWP_NOZORDER);
        break;
    case kSkinList: {
        if (!v.caption)
            r.window->ModifyStyle(0, LVS_NOCOLUMNHEADER, SWP_NOCOPYBITS | SWP_FRAMECHANGED);
        ApplySkinToControl(r.kind, r.window, v);
        r.window->SetWindowPos(nullptr, p.x, p.y, p.w, p.h, SWP_NOCOPYBITS | SWP_FRAMECHANGED | SWP_NOZORDER);
        // every column an equal share of the width; the widths taken are kept for resizing
        HWND header = reinterpret_cast<HWND>(r.window->SendMessage(LVM_GETHEADER));
        // No header counts as no columns, so the division by columns below is never reached with
        // zero. A list 305 wide with four columns gives each 76, and the odd pixel stays free.
        const int columns = header ? static_cast<int>(::SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        CRect client;
        r.window->GetClientRect(&client);
        r.columnWidths.clear();
        for (int c = 0; c < columns; ++c) {
            r.window->SendMessage(LVM_SETCOLUMNWIDTH, c, MAKELPARAM(client.Width() / columns, 0));
            r.columnWidths.push_back(static_cast<int>(r.window->SendMessage(LVM_GETCOLUMNWIDTH, c)));
        }
        break;
    }
    case kSkinOfflineImage:
        // Painting only checks that these bytes are present; the picture it draws comes from the
        // manager under the same name.
        if (!v.bitmap.IsEmpty())
            manager.ReadSkinFile(v.bitmap, &r.offlineImage);
        break;
    default:
        ApplySkinToControl(r.kind, r.window, v);
        PlaceControl(r, p, true);
        break;
    }
}

// --- layout on resize

void CSkinDialog::LayoutSkinControls()
{
    CRect client;
    GetClientRect(&client);
    // Sizes arrive before the first CreateSkinControls has set the reference; there is nothing to
    // measure against yet.
    if (m_reference.IsRectEmpty())
        return;
    std::vector<CRect> buttonRects;
    for (auto& [key, record] : m_elements) {
        CSkinElement& r = *record;
        // Images have no window to move. Their place is worked out in PaintSkinBackground each
        // time they are drawn.
        if (r.kind == kSkinImage || !r.defined || !r.window || !r.window->m_hWnd)
            continue;
        const CRect current = ClientRectOf(r.window, this);
        SkinRect laid = LayoutAnchoredRect(ToSkin(current), ToSkin(r.creation), r.values.anchor,
                                           ToSkin(m_reference), ToSkin(client));
        // Only top and bottom follow the anchors here; LayoutCredits at the end decides the
        // horizontal place.
        if (IsCreditId(r.id)) {
            laid.left = current.left;
            laid.right = current.right;
        }
        const CRect target = FromSkin(laid);
        // Controls already in place are not moved, which spares them a repaint.
        if (target != current) {
            if (r.kind == kSkinButton && r.window->IsWindowVisible())
                buttonRects.push_back(target);
            r.window->MoveWindow(target, TRUE);
            r.last = target;
        }
        // Passes the widths taken at set-up and not the present ones, so a long drag does not
        // build on widths already rounded in earlier steps.
        if (r.kind == kSkinList && !r.columnWidths.empty() && m_reference.Width() > 0)
            ScaleListColumns(r.window, r.columnWidths, client.Width(), m_reference.Width());
    }
    // Done after all moves, so the dialog behind the visible buttons is repainted for the final
    // arrangement.
    for (const CRect& r : buttonRects)
        InvalidateRect(r, FALSE);
    LayoutCredits();
}

// Centres the visible ones of three windows as a row with gaps of 20. All three must exist,
// otherwise nothing moves. With widths 50, 30 and 40 the row is 160 long; in a client 400 wide it
// starts at 120, and the windows begin at 120, 190 and 240.
void CSkinDialog::LayoutCredits()
{
    CWnd* windows[3] = {GetSkinControl("credits"), GetSkinControl("freedays"), GetSkinControl("buycredit")};
    for (CWnd* w : windows) {
        if (!w || !w->m_hWnd)
            return;
    }
    int total = 0, visible = 0;
    int widths[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!windows[i]->IsWindowVisible())
            continue;
        widths[i] = SkinContentWidth(windows[i]);
        total += widths[i];
        ++visible;
    }
    // Leaving here also keeps the gap count below from becoming negative.
    if (visible == 0)
        return;
    total += 20 * (visible - 1);
    CRect client;
    GetClientRect(&client);
    int x = client.CenterPoint().x - total / 2;
    for (int i = 0; i < 3; ++i) {
        // Hidden windows must be skipped as in the measuring loop, or the row would gain gaps that
        // total does not contain.
        if (!windows[i]->IsWindowVisible())
            continue;
        CRect r = ClientRectOf(windows[i], this);
        const CRect placed(x, r.top, x + widths[i], r.bottom);
        if (placed != r)
            windows[i]->MoveWindow(placed, TRUE);
        x = placed.right + 20;
    }
}

// Starts from the creation rectangle and not from the last one, so the result depends only on the
// present client size and repeated calls do not drift.
CRect CSkinDialog::ComputeImageRect(const CSkinElement& record) const
{
    CRect client;
    GetClientRect(&client);
    return FromSkin(
        LayoutImageRect(ToSkin(record.creation), record.values.anchor, ToSkin(m_reference), ToSkin(client)));
}

// --- painting

void CSkinDialog::PaintSkinBackground(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(client, m_view.bkColor);
    // The offline page replaces the background bitmap and the images. In a client of 400 by 300
    // the area is 20 to 380 by 20 to 280 with its centre at 150, so the text starts at 160 and the
    // picture ends at 125.
    if (!m_online) {
        CRect area = client;
        area.DeflateRect(20, 20);
        const int centreY = area.CenterPoint().y;
        HGDIOBJ oldFont = pDC->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
        const COLORREF oldColor = pDC->SetTextColor(RGB(0, 0, 0));
        const int oldMode = pDC->SetBkMode(TRANSPARENT);
        // The text is measured at the origin first and the resulting box then moved: a text 100
        // wide in that area starts at 150.
        CRect text(0, 0, 0, 0);
        ::DrawTextA(pDC->m_hDC, m_offlineText, -1, &text, DT_CALCRECT | DT_CENTER);
        const int left = area.left + (area.Width() - text.Width()) / 2;
        text.OffsetRect(left - text.left, centreY + 10 - text.top);
        ::DrawTextA(pDC->m_hDC, m_offlineText, -1, &text, DT_CENTER);
        // The device context belongs to the caller, so mode, colour and font are put back.
        pDC->SetBkMode(oldMode);
        pDC->SetTextColor(oldColor);
        pDC->SelectObject(oldFont);
        for (auto& [key, record] : m_elements) {
            if (record->kind != kSkinOfflineImage || record->offlineImage.empty())
                continue;
            // decoded once: the manager's picture of the same name
            const CGdiImage* image = CSkinManager::GetInstance().FindImage(record->values.bitmap);
            if (!image)
                continue;
            // The manager's picture is shared and constant, so the colour key is applied to a
            // copy.
            CGdiImage draw(*image);
            draw.MakeColorTransparent(kTransparentKey);
            // The size comes from the skin's values, not from the picture: one 200 by 100 lands at
            // x 100 and y 25 in the example above.
            const int w = record->values.width, h = record->values.height;
            const int x = area.left + (area.Width() - w) / 2;
            draw.Draw(pDC, x, centreY - 25 - h, w, h, 385);
        }
        return;
    }
    BITMAP info{};
    if (m_background && ::GetObjectA(m_background, sizeof(info), &info) && info.bmWidth > 0 &&
        info.bmHeight > 0) {
        // Tiling wins over stretching and stretching over the mask. With none of the three only
        // the colour shows. A tile 100 wide covers a client 250 wide from 0, 100 and 200, the last
        // one clipped.
        if (m_view.bkMode & kBkTile) {
            for (int y = 0; y < client.bottom; y += info.bmHeight)
                for (int x = 0; x < client.right; x += info.bmWidth)
                    DrawBitmapAt(pDC->m_hDC, m_background, x, y);
        } else if (m_view.bkMode & kBkStretch) {
            DrawBitmapStretched(pDC->m_hDC, m_background, 0, 0, client.Width(), client.Height());
        } else if (m_view.bkMode & kBkMask) {
            DrawBitmapAt(pDC->m_hDC, m_background, 0, 0);
        }
    }
    // The map is sorted by id, so where pictures overlap, the one with the later id lies on top.
    for (auto& [key, record] : m_images) {
        if (!record->image || !record->defined)
            continue;
        const CGdiImage* picture = nullptr;
        CGdiImage logo;
        if (record->values.logo) {
            // a picture beside the program, never a path the skin could point anywhere
            if (!IsSafeSkinItemName(record->values.bitmap) ||
                !CSkinManager::LoadBitmapFile(record->values.bitmap, &logo, nullptr))
                continue;
            picture = &logo;
        } else {
            picture = CSkinManager::GetInstance().FindImage(record->image->GetFile());
            if (!picture)
                continue;
        }
        const CRect rect = ComputeImageRect(*record);
        // A picture that moved with its anchor invalidates its old and new places together, so no
        // trace of it stays behind. The new rectangle must be stored, or each paint would ask for
        // another.
        if (rect != record->image->m_rect) {
            CRect both;
            both.UnionRect(rect, record->image->m_rect);
            InvalidateRect(&both, TRUE);
            record->image->m_rect = rect;
        }
        // The mouse handlers test against this rectangle, so a link is active where its picture
        // was last drawn.
        record->last = rect;
        CGdiImage draw(*picture);
        if (record->image->GetFile().Find(".bmp") >= 0)
            draw.Draw(pDC, rect.left, rect.top, rect.Width(), rect.Height(), CGdiImage::kThroughGdiBitmap);
        else
            draw.Draw(pDC, rect);
    }
}

void CSkinDialog::OnPaint()
{
    // Must be created even for the minimised window: it is what validates the update region, and
    // without it WM_PAINT would keep coming.
    CPaintDC dc(this);
    if (IsIconic()) {
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC));
        return;
    }
    // Declared after dc and therefore destroyed first, while the paint context it was built on
    // still exists.
    CMemDC memory(&dc);
    PaintSkinBackground(&memory);
}

// Transparent children paint what lies behind them through this.
LRESULT CSkinDialog::OnPrintClient(WPARAM wParam, LPARAM)
{
    CDC::CTempDC dc(reinterpret_cast<HDC>(wParam));
    PaintSkinBackground(&dc);
    return 0;
}

// Claims the erase as done. PaintSkinBackground fills the whole client area, so erasing here would
// only add flicker.
BOOL CSkinDialog::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

HBRUSH CSkinDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // a skinned control answers for itself
    LRESULT reflected = 0;
    if (pWnd && ReflectLastMsg(pWnd->m_hWnd, &reflected))
        return reinterpret_cast<HBRUSH>(reflected);
    // The default handling sets the context up first. Static texts then get a transparent mode and
    // an empty brush so that the skin shows through; the stock brush needs no deletion.
    HBRUSH brush = reinterpret_cast<HBRUSH>(Default());
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    (void)pWnd;
    return brush;
}

int CSkinDialog::OnCreate(LPCREATESTRUCT createStruct)
{
    if (CDialog::OnCreate(createStruct) == -1)
        return -1;
    // A status bar that cannot be created does not stop the window: the pointer is dropped, and
    // ReservedHeight then answers 0.
    if (m_mainWindow && m_depth == 0) {
        m_statusBar = std::make_unique<CCustomStatusBarCtrl>();
        if (!m_statusBar->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0))
            m_statusBar.reset();
    }
    return 0;
}

// Used when sizing the window and resolving placements, so panes and dialogs without a bar reserve
// nothing.
int CSkinDialog::ReservedHeight() const
{
    if (!m_statusBar || !m_statusBar->m_hWnd)
        return 0;
    CRect client;
    m_statusBar->GetClientRect(&client);
    return client.Height();
}

void CSkinDialog::OnSize(UINT type, int cx, int cy)
{
    Default();
    if (m_statusBar && m_statusBar->m_hWnd) {
        // the bar keeps its height and left edge and sticks to the bottom right
        CRect bar;
        m_statusBar->GetWindowRect(&bar);
        ScreenToClient(&bar);
        // In a client 300 high, a bar of 20 goes to 280. Its width runs from its left edge to the
        // right border.
        m_statusBar->SetWindowPos(nullptr, bar.left, cy - bar.Height(), cx - bar.left, bar.Height(),
                                  SWP_NOACTIVATE | SWP_NOZORDER);
    }
    (void)type;
    LayoutSkinControls();
}

// Keeps the user from shrinking the window below the view's size. The limit applies only while the
// window is visible and the view gave both dimensions.
void CSkinDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    Default();
    if (IsWindowVisible() && m_viewWidth > 0 && m_viewHeight > 0) {
        info->ptMinTrackSize.x = m_viewWidth;
        info->ptMinTrackSize.y = m_viewHeight;
    }
}

void CSkinDialog::OnMeasureItem(int id, LPMEASUREITEMSTRUCT item)
{
    // Menu items are tried first, as they arrive through the same message as owner-drawn controls.
    // For the others, 200 is the height that remains if the control does not set its own.
    if (MeasureSkinMenuItem(m_hWnd, item))
        return;
    item->itemHeight = 200;
    // the default handling: the owner-drawn control answers for itself
    if (CWnd* child = GetDlgItem(id))
        ReflectLastMsg(child->m_hWnd);
    else
        Default();
}

void CSkinDialog::OnDrawItem(int id, LPDRAWITEMSTRUCT item)
{
    if (!DrawSkinMenuItem(m_barColours, item))
        CDialog::OnDrawItem(id, item);
}

void CSkinDialog::OnNcPaint()
{
    // The default drawing has to come first, since it would paint over the filled gaps.
    Default();
    PaintSkinMenuBarGaps(m_hWnd, m_barColours);
}

LRESULT CSkinDialog::OnNcActivateMessage(WPARAM, LPARAM)
{
    // the frame's repaint on activation draws the bar again
    const LRESULT result = Default();
    PaintSkinMenuBarGaps(m_hWnd, m_barColours);
    return result;
}

// Returns the position in the table counted from 1, so that 0 can mean no linked image at this
// point.
int CSkinDialog::HitImageLink(CPoint client) const
{
    int index = 0;
    for (const auto& [key, record] : m_elements) {
        ++index;
        if (record->kind != kSkinImage || record->values.hyperlink.IsEmpty())
            continue;
        if (record->last.PtInRect(client))
            return index;
    }
    return 0;
}

BOOL CSkinDialog::OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message)
{
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    // Returning TRUE ends the cursor handling; otherwise the default would set the arrow again at
    // once.
    if (HitImageLink(point)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    }
    (void)pWnd;
    (void)hitTest;
    (void)message;
    return static_cast<BOOL>(Default());
}

void CSkinDialog::OnLButtonDown(UINT, CPoint point)
{
    // Goes on after a hit, so where linked images overlap each of their links is opened. A failure
    // is traced only if a reason came with it.
    for (const auto& [key, record] : m_elements) {
        if (record->kind != kSkinImage || record->values.hyperlink.IsEmpty() || !record->last.PtInRect(point))
            continue;
        CString reason;
        if (!OpenExternalLink(record->values.hyperlink, false, SW_SHOWMINIMIZED, &reason) &&
            !reason.IsEmpty())
            SkinTrace(CString("Skin: image ") + record->id + ": " + reason);
    }
    Default();
}

// Runs once when the user lets go of the frame, not for each size in between.
void CSkinDialog::OnExitSizeMove()
{
    for (auto& [key, record] : m_elements) {
        if (record->kind == kSkinBrowser && record->browser)
            record->browser->RefreshLayout();
    }
}

// --- offline page

void CSkinDialog::HideSkinControls()
{
    if (!m_online)
        return;
    m_online = false;
    for (auto& [key, record] : m_elements) {
        if (record->defined && record->window && record->window->m_hWnd && record->autoHide)
            record->window->ShowWindow(SW_HIDE);
    }
    Invalidate(TRUE);
}

// Reverses HideSkinControls, except for elements marked keepHidden and the credit windows, whose
// visibility is not touched here.
void CSkinDialog::ShowSkinControls()
{
    if (m_online)
        return;
    m_online = true;
    for (auto& [key, record] : m_elements) {
        if (IsCreditId(record->id))
            continue;
        if (record->defined && record->window && record->window->m_hWnd && record->autoHide &&
            !record->keepHidden)
            record->window->ShowWindow(SW_SHOW);
    }
    Invalidate(TRUE);
}

void CSkinDialog::SetOfflineText(const char* text)
{
    // Null counts as the empty text. Setting the same text again causes no repaint.
    if (m_offlineText != (text ? text : "")) {
        m_offlineText = text ? text : "";
        Invalidate(TRUE);
    }
}
