/*
 * Paints and drives a call-quality picture, a status bar that owns one, a gauge and a line graph.
 * The setters store state, and the paint handlers turn it into pixels through the free geometry
 * functions. The status bar creates the quality control in OnCreate and moves it to the first part
 * whenever the bar's size or parts change. A gauge value passes through SetValue, which clamps it,
 * and then through timer ticks that move the shown value towards the target. The gauge's dial
 * bitmap, dial rectangle and text box are worked out during painting, so they are settled only
 * after the first paint.
 */
#include "controls/Indicators.h"

#include "controls/ControlsRes.h"
#include "controls/InfoWnd.h"
#include "controls/MemDC.h"
#include "controls/UiTimers.h"
#include "foundation/ProductInfo.h"
#include "framework/Dc.h"
#include "framework/ResourceException.h"
#include "kernel/KernelTexts.h"

#include <cmath>
#include <numbers>

namespace indicators {

// Insets the first part by 2 pixels left, right and below, and by 4 above. A part ending at 100 in
// a bar 22 high gives (2, 4, 98, 20), that is 96 by 16.
CRect QualityRect(int firstPartRight, int barHeight)
{
    CRect r(0, 0, firstPartRight, barHeight);
    r.left += 2;
    r.top += 4;
    r.right -= 2;
    r.bottom -= 2;
    return r;
}

// Angles are for screen coordinates, where y grows downwards, so -90 is straight up. On a scale of
// 0 to 100 the value 50 gives 135 - 225 = -90, and 100 gives 45. The value is not clamped here;
// SetValue does that.
double NeedleAngleDegrees(double value, double minimum, double maximum)
{
    // An empty range would divide by zero, so the needle rests at the minimum's angle.
    if (maximum == minimum)
        return -225.0;
    return (value - minimum) * 270.0 / (maximum - minimum) - 225.0;
}

// The centre comes from the dial, but lengths and pen width come from the client's smaller side.
// With a dial of 100 by 100 at the origin, a client of 120 by 100 and the default shape, half is
// 50, the outer length 40 and the pen 3 wide. At mid scale the tip is then (50, 10).
TNeedle GaugeNeedle(const CRect& dial, CSize client, const TGaugeShape& shape, double value, double minimum,
                    double maximum)
{
    const CPoint centre(static_cast<int>(dial.Width() * shape.centreX) + dial.left,
                        static_cast<int>(dial.Height() * shape.centreY) + dial.top);
    const int smaller = client.cx < client.cy ? client.cx : client.cy;
    const int half = smaller / 2;
    const int outer = static_cast<int>(half * shape.outer);
    const int inner = static_cast<int>(half * shape.inner);
    TNeedle needle;
    // The division by 30 is between integers: 100 gives 3, and a side below 30 gives 0, which GDI
    // draws as a one-pixel pen.
    needle.penWidth = static_cast<int>((smaller / 30) * shape.width);
    const double radians = NeedleAngleDegrees(value, minimum, maximum) / (360.0 / (2.0 * std::numbers::pi));
    const double dx = std::cos(radians);
    const double dy = std::sin(radians);
    needle.tip = CPoint(centre.x + static_cast<int>(dx * outer), centre.y + static_cast<int>(dy * outer));
    needle.base = centre;
    // With an inner length of 0 the needle starts at the centre. A positive one starts it further
    // out, and a negative one lets a tail stick out on the far side: -0.2 with half 50 puts the
    // base 10 pixels behind the centre.
    if (inner != 0)
        needle.base =
            CPoint(centre.x + static_cast<int>(dx * inner), centre.y + static_cast<int>(dy * inner));
    return needle;
}

// The four edges are fractions of the dial, moved by the dial's own corner into client
// coordinates. For a dial 200 wide that starts at x = 10, a left of 0.25 becomes 50 + 10 = 60.
CRect GaugeTextBox(const CRect& dial, double left, double top, double right, double bottom)
{
    CRect box(static_cast<int>(dial.Width() * left), static_cast<int>(dial.Height() * top),
              static_cast<int>(dial.Width() * right), static_cast<int>(dial.Height() * bottom));
    box.OffsetRect(dial.left, dial.top);
    return box;
}

TGraphScale::TGraphScale(const CRect& inner, double xMinimum, double xMaximum, double yMinimum,
                         double yMaximum)
    : plot(inner), xMin(xMinimum), xMax(xMaximum), yMin(yMinimum), yMax(yMaximum)
{
    // The scales are computed from the deflated plot, so this has to come first. An inner width of
    // 220 leaves 200 pixels; a range of -10 to 10 then gets 10 pixels per unit, and X(0) lies 100
    // pixels from the plot's left edge.
    plot.DeflateRect(10, 10);
    xScale = xMax != xMin ? plot.Width() / (xMax - xMin) : 0.0;
    yScale = yMax != yMin ? plot.Height() / (yMax - yMin) : 0.0;
}

// Counts outwards from 0 in two runs, so the ticks are not sorted and 0 appears twice when it lies
// inside the range. From -2 to 3 by 1 the result is 0, 1, 2, 0, -1; the limits themselves get no
// tick.
std::vector<double> TickValues(double minimum, double maximum, double step)
{
    std::vector<double> ticks;
    // Written as a negation so that a NaN step is refused as well. A step of zero would never
    // reach the end of the loops.
    if (!(step > 0.0))
        return ticks;
    for (double v = 0.0; v < maximum; v += step)
        ticks.push_back(v);
    for (double v = 0.0; v > minimum; v -= step)
        ticks.push_back(v);
    return ticks;
}

} // namespace indicators

namespace {

// Indexed by level, as are the two text tables below, so the entries of all three must stay in the
// same order.
constexpr UINT kQualityImages[CQualityCtrl::kLevels] = {948, 947, 952, 950, 951, 949};
constexpr UINT kQualityTexts[CQualityCtrl::kLevels] = {735, 736, 737, 738, 739, 740};
constexpr UINT kQualityMoreInfo = 741;

// English texts for ids the language layer does not know.
const char* const kQualityEnglish[CQualityCtrl::kLevels] = {
    "When a call is active, this control will display how 'strong' your internet connection is.\r\n"
    "The better the connection, the better your voip experience will be.",
    "Your internet connection is currently very poor. Check our website to find out how you can enhance "
    "this.\r\nYou will probably not be able to have a normal voip conversation at this moment.",
    "Your internet connection is currently poor. Check our website to find out how you can enhance this.\r\n"
    "You will probably not be able to have a normal voip conversation at this moment.",
    "Your internet connection is fair.\r\nYou might experience som ehickups in your voip conversations, but "
    "overall a descent conversation should be no problem.",
    "Your internet connection is good.\r\nYou will have no problems having a good voip conversation.",
    "Your internet connection is excellent!\r\nVoip conversations should sound like the other person is in "
    "the same room.",
};
// Used as a format with the site's address first and the level second. A translation under the
// same id needs the same two placeholders in the same order.
const char kMoreInfoEnglish[] = "<a href=\"%s/qualitycontrol/?quality=%d\">More info...</a>";

CString TextOr(UINT id, const char* english)
{
    CString text = LoadTranslatedString(id);
    return text.IsEmpty() ? CString(english) : text;
}

// Keeps a level usable as an index into the tables and pictures: -1 becomes 0, and 9 becomes 5.
int ClampLevel(int level)
{
    return level < 0 ? 0 : (level >= CQualityCtrl::kLevels ? CQualityCtrl::kLevels - 1 : level);
}

} // namespace

// --- call-quality indicator

BEGIN_MESSAGE_MAP(CQualityCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQualityCtrl::CQualityCtrl()
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSA wc{};
    // The window class is registered once per module. Later instances find it and skip this step,
    // and a failed registration ends the construction with an exception.
    if (!::GetClassInfoA(instance, kClassName, &wc)) {
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        // Windows takes a system colour in place of a brush only as its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc))
            AfxThrowResourceException();
    }
    // The result of loading is not checked here; OnPaint asks each picture whether it is loaded
    // and otherwise shows the bare background.
    for (int i = 0; i < kLevels; ++i)
        m_images[i].LoadFromResource(kQualityImages[i], "PNG");
}

CQualityCtrl::~CQualityCtrl()
{
    // The window has to go while the object is still a CQualityCtrl, so that its own OnDestroy
    // runs. That handler deletes the tip and clears the pointer, which leaves the delete below for
    // the case without a window.
    if (m_hWnd != nullptr)
        DestroyWindow();
    delete m_tip;
}

CString CQualityCtrl::ToolTipText(int level)
{
    // The clamped level serves both as table index and as the number in the link, so an input of 9
    // shows the text of level 5 and links with quality=5.
    level = ClampLevel(level);
    CString link;
    link.Format(TextOr(kQualityMoreInfo, kMoreInfoEnglish), GetWebsiteUrl().GetString(), level);
    return TextOr(kQualityTexts[level], kQualityEnglish[level]) + "\r\n" + link;
}

bool CQualityCtrl::Create(LPCSTR text, const RECT& rect, CWnd* parent, UINT id, DWORD style)
{
    if (!CWnd::Create(kClassName, text, style, rect, parent, id))
        return false;
    AfterCreate();
    return true;
}

// The way in for a control attached to an existing window, which does not pass through Create.
void CQualityCtrl::PreSubclassWindow()
{
    AfterCreate();
}

// Can run more than once for the same window, through Create and PreSubclassWindow, so each step
// must bear repeating. The check on m_tip keeps a second run from leaking the first tip.
void CQualityCtrl::AfterCreate()
{
    // The bits to remove are cleared before those to add are set, so WS_TABSTOP, named in both,
    // ends up set and WS_BORDER ends up cleared.
    ModifyStyle(WS_BORDER | WS_TABSTOP, WS_CHILD | WS_TABSTOP);
    if (m_tip == nullptr)
        m_tip = new CInfoWnd;
}

// An unchanged level returns early, so repeated reports cause no repainting. A tip that is on
// screen is shown again at the cursor with the new text; a hidden one is left alone.
void CQualityCtrl::SetQuality(int level)
{
    level = ClampLevel(level);
    if (level == m_level)
        return;
    m_level = level;
    if (m_tip != nullptr && m_tip->m_hWnd != nullptr && m_tip->IsWindowVisible()) {
        CPoint at;
        ::GetCursorPos(&at);
        m_tip->ShowAtPoint(at.x, at.y, 500, "%s", ToolTipText(m_level).GetString());
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CQualityCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemDC mem(&dc, &client);
    mem.FillSolidRect(client, m_back != CLR_INVALID ? m_back : ::GetSysColor(COLOR_BTNFACE));
    // SetQuality is the only place that changes m_level, and it clamps, so the index is always
    // within the array.
    if (m_images[m_level].IsLoaded())
        m_images[m_level].Draw(&mem, client);
}

void CQualityCtrl::SetBackColour(COLORREF colour)
{
    m_back = colour;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CQualityCtrl::OnMouseMove(UINT flags, CPoint point)
{
    // The tip object exists from AfterCreate on, but its window is made only when the mouse first
    // moves over the control.
    if (m_tip != nullptr) {
        if (m_tip->m_hWnd == nullptr)
            m_tip->Create(this);
        CPoint screen = point;
        ClientToScreen(&screen);
        // the text is shown as it is: a translation with a '%' must not be read as a format
        m_tip->ShowAtPoint(screen.x, screen.y, 250, "%s", ToolTipText(m_level).GetString());
    }
    CWnd::OnMouseMove(flags, point);
}

void CQualityCtrl::OnDestroy()
{
    CWnd::OnDestroy();
    if (m_tip != nullptr) {
        if (m_tip->m_hWnd != nullptr)
            m_tip->DestroyWindow();
        delete m_tip;
        // Clearing the pointer makes the destructor's delete harmless and lets SetQuality and
        // OnMouseMove skip the tip from here on.
        m_tip = nullptr;
    }
}

// --- status bar

BEGIN_MESSAGE_MAP(CCustomStatusBarCtrl, CStatusBarCtrl)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_MESSAGE(SB_SETPARTS, &CCustomStatusBarCtrl::OnSetParts)
END_MESSAGE_MAP()

CCustomStatusBarCtrl::~CCustomStatusBarCtrl()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
    delete m_quality;
}

int CCustomStatusBarCtrl::OnCreate(LPCREATESTRUCT createStruct)
{
    // Clipping the children keeps the bar's own painting from drawing over the quality control.
    createStruct->style |= WS_CLIPCHILDREN;
    ModifyStyle(0, WS_CLIPCHILDREN);
    if (CStatusBarCtrl::OnCreate(createStruct) == -1)
        return -1;
    m_quality = new CQualityCtrl;
    // Starts with an empty rectangle; RepositionQualityCtrl gives it its place once a size or a
    // set of parts arrives.
    m_quality->Create("QualityCtrl", CRect(0, 0, 0, 0), this, kQualityId, WS_CHILD | WS_VISIBLE);
    // SetColours may have been called before the window existed, when there was no quality control
    // to pass the colour to.
    if (m_themed)
        m_quality->SetBackColour(m_back);
    return 0;
}

void CCustomStatusBarCtrl::OnSize(UINT type, int cx, int cy)
{
    CStatusBarCtrl::OnSize(type, cx, cy);
    RepositionQualityCtrl();
}

// Default has to run before the repositioning, since GetParts would otherwise still report the old
// edges.
LRESULT CCustomStatusBarCtrl::OnSetParts(WPARAM, LPARAM)
{
    // new parts come without a resize: the control follows the first part now
    const LRESULT result = Default();
    RepositionQualityCtrl();
    return result;
}

void CCustomStatusBarCtrl::RepositionQualityCtrl()
{
    // A size message can arrive before OnCreate has made the control or after OnDestroy has
    // deleted it.
    if (m_quality == nullptr || m_quality->m_hWnd == nullptr)
        return;
    int parts[3] = {0, 0, 0};
    GetParts(3, parts);
    CRect client;
    GetClientRect(&client);
    const CRect r = indicators::QualityRect(parts[0], client.Height());
    m_quality->MoveWindow(r.left, r.top, r.Width(), r.Height(), FALSE);
}

// Can be called before the window exists: the colours are kept, and OnCreate hands the background
// on. CLR_INVALID tells the quality control to go back to the system's face colour.
void CCustomStatusBarCtrl::SetColours(bool themed, COLORREF back, COLORREF text)
{
    m_themed = themed;
    m_back = back;
    m_text = text;
    if (m_quality != nullptr)
        m_quality->SetBackColour(themed ? back : CLR_INVALID);
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

BOOL CCustomStatusBarCtrl::OnEraseBkgnd(CDC* pDC)
{
    if (!m_themed)
        return static_cast<BOOL>(Default());
    (void)pDC;
    return TRUE; // the paint fills it
}

// In the themed look, part edges take three quarters of the background and one quarter of the text
// colour per channel: 240 behind text of 0 gives 180.
void CCustomStatusBarCtrl::OnPaint()
{
    if (!m_themed) {
        // Must come before any CPaintDC is made. That would validate the update region, and the
        // system's own painting would then find nothing to draw.
        Default();
        return;
    }
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client, m_back);
    // the parts' edges: a line of the text colour faded into the background
    const COLORREF edge =
        RGB((GetRValue(m_back) * 3 + GetRValue(m_text)) / 4, (GetGValue(m_back) * 3 + GetGValue(m_text)) / 4,
            (GetBValue(m_back) * 3 + GetBValue(m_text)) / 4);
    dc.FillSolidRect(CRect(client.left, client.top, client.right, client.top + 1), edge);
    const int parts = GetParts(0, nullptr);
    // A null answer means that no font was set, in which case the stock GUI font below is used.
    HGDIOBJ font = HGDIOBJ(SendMessage(WM_GETFONT));
    HGDIOBJ oldFont = dc.SelectObject(font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_text);
    for (int i = 0; i < parts; ++i) {
        CRect part;
        if (!GetRect(i, &part))
            continue;
        // Only the edges between parts get a divider; the last part has none.
        if (i + 1 < parts)
            dc.FillSolidRect(CRect(part.right - 1, part.top + 2, part.right, part.bottom - 1), edge);
        part.DeflateRect(2, 1);
        if (HICON icon = HICON(SendMessage(SB_GETICON, WPARAM(i)))) {
            ::DrawIconEx(dc.m_hDC, part.left, part.top + (part.Height() - 16) / 2, icon, 16, 16, 0, nullptr,
                         DI_NORMAL);
            // The icon is 16 pixels wide, so the text starts 4 pixels after it.
            part.left += 20;
        }
        const CString text = GetText(i);
        // DT_NOPREFIX shows an ampersand as it is, and a text too long for its part ends in dots.
        if (!text.IsEmpty())
            dc.DrawText(text, text.GetLength(), &part,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // The font belongs to the bar or the system, so it must not stay selected when the DC is
    // released.
    dc.SelectObject(oldFont);
}

void CCustomStatusBarCtrl::OnDestroy()
{
    // A parent gets WM_DESTROY before its children do, so the child's window is still there and is
    // taken down here, before its object is deleted.
    if (m_quality != nullptr) {
        if (m_quality->m_hWnd != nullptr)
            m_quality->DestroyWindow();
        delete m_quality;
        m_quality = nullptr;
    }
    CStatusBarCtrl::OnDestroy();
}

// --- gauge

BEGIN_MESSAGE_MAP(CSpeedMeterCtrl, CCustomCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSpeedMeterCtrl::CSpeedMeterCtrl() : CCustomCtrl(kClassName) {}

CSpeedMeterCtrl::~CSpeedMeterCtrl()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
    DropDial();
}

// The gauge owns the bitmap. Clearing the handle makes repeated calls harmless and tells OnPaint
// to render the dial again if a picture is loaded.
void CSpeedMeterCtrl::DropDial()
{
    if (m_dial != nullptr) {
        ::DeleteObject(m_dial);
        m_dial = nullptr;
    }
}

bool CSpeedMeterCtrl::LoadImage(UINT id, LPCSTR type)
{
    DropDial();
    const bool loaded = m_picture.LoadFromResource(id, type);
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return loaded;
}

void CSpeedMeterCtrl::SetScaleRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

// Keeps m_timeMs / m_periodMs at 1 or more whenever the animation is on, because SetValue divides
// by it. Periods below 1 become 1. With 20 and 50 the needle takes 50 / 20 = 2 steps.
void CSpeedMeterCtrl::SetAnimation(int periodMs, int timeMs)
{
    m_periodMs = periodMs > 0 ? periodMs : 1;
    m_timeMs = timeMs <= 0 ? 0 : (timeMs < m_periodMs ? m_periodMs : timeMs);
}

// This setter and those for the needle's centre and width, the text box and the font only store
// their values; the change shows with the next repaint.
void CSpeedMeterCtrl::SetNeedleLength(double outer, double inner)
{
    m_shape.outer = outer;
    m_shape.inner = inner;
}

void CSpeedMeterCtrl::SetNeedleCenter(double x, double y)
{
    m_shape.centreX = x;
    m_shape.centreY = y;
}

void CSpeedMeterCtrl::SetNeedleWidth(double factor)
{
    m_shape.width = factor;
}

void CSpeedMeterCtrl::SetTextBox(double left, double top, double right, double bottom, bool mark)
{
    m_boxLeft = left;
    m_boxTop = top;
    m_boxRight = right;
    m_boxBottom = bottom;
    m_markBox = mark;
    // An empty box makes the next OnPaint work out the pixels from the fractions, as the dial's
    // rectangle is known only there. SetTextRect skips this by giving the pixels directly.
    m_textBox.SetRectEmpty();
}

void CSpeedMeterCtrl::SetTextRect(const CRect& pixels, bool mark)
{
    m_textBox = pixels;
    m_markBox = mark;
}

// Builds a font of its own from the description, so the caller keeps ownership of the one passed
// in. The old font is deleted only after the new description has been read.
void CSpeedMeterCtrl::SetFont(CFont* font)
{
    LOGFONTA lf{};
    if (font == nullptr || font->GetLogFont(&lf) == 0)
        return;
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
}

// Clamps to the present range, so the range should be set first. With the defaults, 100 / 20 gives
// 5 steps: going from 0 to 50, the needle jumps to 10 at once and timer ticks bring 20, 30, 40 and
// 50. Until then GetValue returns the position on the way, not the target.
void CSpeedMeterCtrl::SetValue(double value)
{
    if (value < m_minimum)
        value = m_minimum;
    if (value > m_maximum)
        value = m_maximum;
    if (value == m_shown)
        return;
    if (m_timeMs == 0) {
        m_shown = value;
    } else {
        m_target = value;
        const int steps = m_timeMs / m_periodMs;
        m_step = (value - m_shown) / steps;
        m_shown += m_step;
        if (m_hWnd != nullptr)
            UiSetTimer(m_hWnd, kAnimationTimer, static_cast<UINT>(m_periodMs));
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CSpeedMeterCtrl::OnTimer(UINT_PTR id)
{
    if (id != kAnimationTimer) {
        CCustomCtrl::OnTimer(id);
        return;
    }
    // Once less than a full step remains, the value is set to the target exactly, which also
    // removes rounding errors. Absolute values make this work in both directions. After 0 to 50 by
    // 10, the tick that finds 50 already shown is the one that stops the timer.
    if (std::fabs(m_step) > std::fabs(m_target - m_shown)) {
        UiKillTimer(m_hWnd, kAnimationTimer);
        m_shown = m_target;
    } else {
        m_shown += m_step;
    }
    Invalidate(FALSE);
}

void CSpeedMeterCtrl::SetText(const CString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_hWnd != nullptr) {
        // Until a paint has worked out the box there is no smaller area to name, so the whole
        // client is repainted.
        if (m_textBox.IsRectEmpty())
            Invalidate(FALSE);
        else
            InvalidateRect(m_textBox, FALSE);
    }
}

// Uses the same inputs as OnPaint, so it gives the needle as painted. It needs a window, and a
// first paint to have set m_dialRect.
indicators::TNeedle CSpeedMeterCtrl::CurrentNeedle() const
{
    CRect client;
    GetClientRect(&client);
    return indicators::GaugeNeedle(m_dialRect, client.Size(), m_shape, m_shown, m_minimum, m_maximum);
}

void CSpeedMeterCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemDC mem(&dc, &client);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    mem.FillSolidRect(client, face);

    if (m_dial == nullptr && m_picture.IsLoaded()) {
        m_picture.SetBackgroundColor(face);
        CRect fitted(0, 0, client.Width(), client.Height());
        // The measuring pass supplies the rectangle that the needle and text box are placed by.
        // Its placement flags must match those of the rendering below, or the needle would not sit
        // on the picture.
        m_picture.DrawEx(&mem, fitted,
                         CGdiImage::kCentreH | CGdiImage::kCentreV | CGdiImage::kKeepAspect |
                             CGdiImage::kMeasureOnly);
        m_dialRect = fitted;
        m_picture.DrawToBitmap(m_dial, 0, 0, client.Width(), client.Height(),
                               CGdiImage::kCentreH | CGdiImage::kCentreV | CGdiImage::kKeepAspect);
        // From here on the bitmap stands in for the picture, and later paints just copy it.
        m_picture.Release();
    } else if (m_dial == nullptr && m_dialRect.IsRectEmpty()) {
        m_dialRect = client;
    }
    if (m_dial != nullptr) {
        CDC source;
        source.CreateCompatibleDC(&mem);
        const HGDIOBJ old = source.SelectObject(static_cast<HGDIOBJ>(m_dial));
        mem.BitBlt(0, 0, client.Width(), client.Height(), &source, 0, 0, SRCCOPY);
        // GDI does not delete a bitmap that is still selected into a DC, so it is released here
        // for a later DropDial.
        source.SelectObject(old);
    }

    mem.SetBkMode(TRANSPARENT);
    if (m_textBox.IsRectEmpty())
        m_textBox = indicators::GaugeTextBox(m_dialRect, m_boxLeft, m_boxTop, m_boxRight, m_boxBottom);
    if (m_markBox)
        mem.FillSolidRect(m_textBox, RGB(255, 0, 255));
    HGDIOBJ oldFont = nullptr;
    if (m_font.m_hObject != nullptr)
        oldFont = mem.SelectObject(m_font.m_hObject);
    // The text is drawn with a copy, so the stored box stays as it is for later paints and for
    // SetText.
    CRect textBox = m_textBox;
    mem.DrawText(m_text, &textBox, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (oldFont != nullptr)
        mem.SelectObject(oldFont);

    const indicators::TNeedle needle =
        indicators::GaugeNeedle(m_dialRect, client.Size(), m_shape, m_shown, m_minimum, m_maximum);
    CPen pen(PS_SOLID, needle.penWidth, RGB(176, 12, 19));
    // Declared after the pen and therefore destroyed before it; the graph's painting follows the
    // same order.
    auto keepPen = mem.Select(&pen);
    mem.MoveTo(needle.base);
    mem.LineTo(needle.tip);
}

void CSpeedMeterCtrl::OnDestroy()
{
    // The timer is stopped while the window handle is still valid.
    UiKillTimer(m_hWnd, kAnimationTimer);
    DropDial();
    CCustomCtrl::OnDestroy();
}

// --- line graph

BEGIN_MESSAGE_MAP(CGraphCtrl, CCustomCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CGraphCtrl::CGraphCtrl() : CCustomCtrl(kClassName) {}

// The check lets the setters be used before the window exists.
void CGraphCtrl::Repaint()
{
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
}

void CGraphCtrl::SetXRange(double minimum, double maximum)
{
    if (minimum == m_xMin && maximum == m_xMax)
        return;
    m_xMin = minimum;
    m_xMax = maximum;
    Repaint();
}

void CGraphCtrl::SetYRange(double minimum, double maximum)
{
    m_yMin = minimum;
    m_yMax = maximum;
    Repaint();
}

void CGraphCtrl::SetXStep(double step)
{
    if (step == m_xStep)
        return;
    m_xStep = step;
    Repaint();
}

void CGraphCtrl::SetYStep(double step)
{
    if (step == m_yStep)
        return;
    m_yStep = step;
    Repaint();
}

void CGraphCtrl::SetMarkerRadius(int radius)
{
    m_markerRadius = radius;
    Repaint();
}

void CGraphCtrl::SetConnectPoints(bool connect)
{
    if (connect == m_connect)
        return;
    m_connect = connect;
    Repaint();
}

void CGraphCtrl::ClearPoints()
{
    m_points.clear();
    Repaint();
}

// Passing false lets a caller add a batch of points and repaint once, with the last one.
void CGraphCtrl::AddPoint(double x, double y, bool repaint)
{
    m_points.push_back({x, y});
    if (repaint)
        Repaint();
}

void CGraphCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemDC mem(&dc, &client);
    CRect inner = client;
    // BF_ADJUST shrinks inner to the area within the edge, so the fills and the scale below leave
    // the border alone.
    mem.DrawEdge(&inner, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // A disabled graph shows a plain shadow-coloured area; its points are kept and appear again
    // when it is painted enabled.
    if (!IsWindowEnabled()) {
        mem.FillSolidRect(inner, ::GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    mem.FillSolidRect(inner, RGB(255, 255, 255));
    const indicators::TGraphScale s(inner, m_xMin, m_xMax, m_yMin, m_yMax);

    auto keepPen = mem.SelectStock(BLACK_PEN);
    // The axes run through the value 0 of the other axis, not along the plot's border. With both
    // ranges at -10 to 10 they cross in the middle.
    mem.MoveTo(s.X(m_xMin), s.Y(0));
    mem.LineTo(s.X(m_xMax), s.Y(0));
    mem.MoveTo(s.X(0), s.Y(m_yMin));
    mem.LineTo(s.X(0), s.Y(m_yMax));
    for (double x : indicators::TickValues(m_xMin, m_xMax, m_xStep)) {
        mem.MoveTo(s.X(x), s.Y(0) - 1);
        // LineTo leaves out its end pixel, so going from -1 to +2 draws three pixels centred on
        // the axis.
        mem.LineTo(s.X(x), s.Y(0) + 2);
    }
    for (double y : indicators::TickValues(m_yMin, m_yMax, m_yStep)) {
        mem.MoveTo(s.X(0) - 1, s.Y(y));
        mem.LineTo(s.X(0) + 2, s.Y(y));
    }

    CPen pen(PS_SOLID, 1, RGB(180, 0, 0));
    CBrush brush(RGB(180, 0, 0));
    auto keepPointPen = mem.Select(&pen);
    auto keepBrush = mem.Select(&brush);
    const int r = m_markerRadius;
    // Points are joined in the order they were added, not sorted by x. Each line runs back to the
    // point before, so the first has none. A radius of 0 draws no markers but still allows the
    // lines.
    for (size_t i = 0; i < m_points.size(); ++i) {
        const int sx = s.X(m_points[i].x);
        const int sy = s.Y(m_points[i].y);
        if (r > 0)
            mem.Ellipse(sx - r, sy - r, sx + r, sy + r);
        if (m_connect && i > 0) {
            mem.MoveTo(sx, sy);
            mem.LineTo(s.X(m_points[i - 1].x), s.Y(m_points[i - 1].y));
        }
    }
}
