/*
 * Paints a picture of random letters and checks a typed entry against it. OnPaint works lazily: an
 * empty m_text makes it choose new letters and styles, and an empty m_image makes DrawImage render
 * them once, after which later paints only stretch the cached bitmap. m_text changes its meaning
 * on the way, from the plain letters to their digest, so DrawCharacters may run only before that
 * switch. Regenerate just empties m_text and leaves the rest to the next paint.
 */
#include "dialogs/account/CaptchaCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "framework/Dc.h"

BEGIN_MESSAGE_MAP(CCaptchaCtrl, CCustomCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
constexpr int kNoiseLines = 10;
constexpr int kLetterGap = 5;
} // namespace

CCaptchaCtrl::CCaptchaCtrl() : CCustomCtrl("QuvCaptchaCtrl"), m_random([] { return std::rand(); })
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

CCaptchaCtrl::~CCaptchaCtrl() = default;

void CCaptchaCtrl::Regenerate(int length)
{
    // A negative length counts as zero. The old picture stays until the next OnPaint, but Verify
    // already refuses every entry because m_text is empty.
    m_length = std::max(length, 0);
    m_text.clear();
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CCaptchaCtrl::Verify(CString& entry)
{
    entry.MakeLower();
    // before the first drawing the stored text is empty or still plain
    if (!m_image || m_text.empty())
        return false;
    return captcha::Digest(std::string(entry)) == m_text;
}

SIZE CCaptchaCtrl::DrawCharacters(HDC dc, bool measureOnly)
{
    int x = 0, height = 0;
    for (size_t i = 0; i < m_text.size() && i < m_styles.size(); ++i) {
        const captcha::TLetterStyle& s = m_styles[i];
        LOGFONTA lf{};
        lf.lfHeight = s.height;
        lf.lfWeight = s.weight;
        lf.lfOrientation = s.orientation;
        lf.lfEscapement = s.escapement;
        lf.lfOutPrecision = OUT_RASTER_PRECIS;
        lf.lfQuality = ANTIALIASED_QUALITY;
        lstrcpynA(lf.lfFaceName, captcha::FaceNames()[s.face], LF_FACESIZE);
        HFONT font = ::CreateFontIndirectA(&lf);
        HGDIOBJ oldFont = ::SelectObject(dc, font);
        const COLORREF oldColor = ::SetTextColor(dc, s.color);
        // DT_CALCRECT widens this empty rectangle to the letter's size and draws nothing. It runs
        // in both passes, so x advances the same way and the drawn letters fit the measured size.
        RECT r{x, 0, x, 0};
        ::DrawTextA(dc, &m_text[i], 1, &r, DT_CALCRECT | DT_SINGLELINE);
        if (!measureOnly)
            ::DrawTextA(dc, &m_text[i], 1, &r, DT_NOCLIP | DT_SINGLELINE);
        // Widths of 40 and 50 put the second letter at 45 and return a total of 100, so the gap
        // follows the last letter too.
        x += (r.right - r.left) + kLetterGap;
        height = std::max(height, static_cast<int>(r.bottom - r.top));
        ::SetTextColor(dc, oldColor);
        ::SelectObject(dc, oldFont);
        ::DeleteObject(font);
    }
    return SIZE{x, height};
}

void CCaptchaCtrl::DrawNoiseLines(HDC dc, SIZE size, int count, bool horizontal)
{
    // Horizontal lines are spread over the height and vertical ones over the width. The caller
    // selects the pen.
    for (int p : captcha::NoiseLinePositions(horizontal ? size.cy : size.cx, count, m_random)) {
        if (horizontal) {
            ::MoveToEx(dc, 0, p, nullptr);
            ::LineTo(dc, size.cx, p);
        } else {
            ::MoveToEx(dc, p, 0, nullptr);
            ::LineTo(dc, p, size.cy);
        }
    }
}

void CCaptchaCtrl::DrawImage(HDC paintDc)
{
    HDC dc = ::CreateCompatibleDC(paintDc);
    // measured in the memory DC too: same fonts, same mapping
    ::SetMapMode(dc, ::GetMapMode(paintDc));
    const SIZE size = DrawCharacters(dc, true);
    // The bitmap is made from the paint DC, because a new memory DC holds a monochrome bitmap and
    // would yield another one. A side of zero, as with no letters, is raised to 1.
    HBITMAP bitmap =
        ::CreateCompatibleBitmap(paintDc, std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1));
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    RECT all{0, 0, size.cx, size.cy};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetBkMode(dc, TRANSPARENT);

    HPEN blue = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HGDIOBJ oldPen = ::SelectObject(dc, blue);
    // Blue lines go under the letters and red ones over them, each call with new random positions.
    DrawNoiseLines(dc, size, kNoiseLines, true);
    DrawNoiseLines(dc, size, kNoiseLines, false);
    DrawCharacters(dc, false);
    HPEN red = ::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    ::SelectObject(dc, red);
    DrawNoiseLines(dc, size, kNoiseLines, true);
    DrawNoiseLines(dc, size, kNoiseLines, false);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(blue);
    ::DeleteObject(red);
    ::SelectObject(dc, oldBitmap);
    ::DeleteDC(dc);

    // The bitmap has left the memory DC by now, which matters because GDI doesn't delete a bitmap
    // that is still selected.
    m_image.Reset(bitmap);
    m_imageSize = size;
    // The hook must run before the next step replaces the letters with their digest.
    if (m_drawnHook)
        m_drawnHook(m_text);
    m_text = captcha::Digest(m_text);
}

void CCaptchaCtrl::OnPaint()
{
    CPaintDC paint(this);
    HDC dc = paint.m_hDC;
    if (m_text.empty()) {
        // Styles and image belong to the previous text and go with it. The emptied image is what
        // makes the check further down draw again.
        m_styles.clear();
        m_image.Reset();
        m_text = captcha::GenerateRandomText(m_length, "oOlLiI", m_random);
        m_styles = captcha::ChooseStyles(m_length, m_random);
    }
    if (!m_image)
        DrawImage(dc);

    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, m_image.Get());
    ::SetStretchBltMode(dc, HALFTONE);
    ::StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, m_imageSize.cx, m_imageSize.cy,
                 SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);

    // sunken frame: shadow on top and left, highlight on bottom and right
    HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    // LineTo leaves out its end point. The shadow therefore stops short of the top right corner,
    // where the highlight starts, and the last line aims at -1 so that column 0 is painted.
    HGDIOBJ oldPen = ::SelectObject(dc, shadow);
    ::MoveToEx(dc, 0, client.bottom - 1, nullptr);
    ::LineTo(dc, 0, 0);
    ::LineTo(dc, client.right - 1, 0);
    ::SelectObject(dc, light);
    ::LineTo(dc, client.right - 1, client.bottom - 1);
    ::LineTo(dc, -1, client.bottom - 1);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(shadow);
    ::DeleteObject(light);
}

BOOL CCaptchaCtrl::OnEraseBkgnd(CDC*)
{
    // The stretched bitmap covers the whole client area, so erasing it first would only cause
    // flicker.
    return FALSE;
}

void CCaptchaCtrl::OnDestroy()
{
    m_image.Reset();
    CCustomCtrl::OnDestroy();
}
