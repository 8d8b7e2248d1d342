/*
 * Adds constructors, operators and edge arithmetic to the plain point, size and rectangle
 * structures, with no data of its own. CPoint and CSize work field by field, and the difference of
 * two points is a CSize. In CRect the moving methods come down to OffsetRect(int, int), the
 * growing and shrinking ones to the four-value InflateRect, so a change there reaches the
 * overloads and operators built on them. Edges are stored as given: a rectangle may be inverted
 * until NormalizeRect is called, and until then counts as empty.
 */
#pragma once
// CPoint, CSize, CRect: the Windows POINT, SIZE and RECT with arithmetic.
//
// On Windows they derive from the system structures, so a CRect goes straight
// to any call taking a RECT*. The host build, which has no Windows headers,
// gets stand-ins of the same layout (four 32-bit fields) under the same names.
// A rectangle includes its left and top edges and excludes its right and
// bottom edges; it is empty when its width or height is not positive.

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>
struct tagPOINT
{
    std::int32_t x, y;
};
struct tagSIZE
{
    std::int32_t cx, cy;
};
struct tagRECT
{
    std::int32_t left, top, right, bottom;
};
typedef tagPOINT POINT;
typedef tagSIZE SIZE;
typedef tagRECT RECT;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
#endif

#include <algorithm>

class CSize;
class CRect;

class CPoint : public tagPOINT
{
public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int px, int py) : tagPOINT{px, py} {}
    CPoint(const POINT& p) : tagPOINT(p) {}
    inline CPoint(const SIZE& s);

    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    void Offset(const POINT& p) { Offset(p.x, p.y); }
    void SetPoint(int px, int py)
    {
        x = px;
        y = py;
    }

    bool operator==(const POINT& p) const { return x == p.x && y == p.y; }
    CPoint& operator+=(const POINT& p)
    {
        Offset(p.x, p.y);
        return *this;
    }
    CPoint& operator-=(const POINT& p)
    {
        Offset(-p.x, -p.y);
        return *this;
    }
    inline CPoint& operator+=(const SIZE& s);
    inline CPoint& operator-=(const SIZE& s);
    CPoint operator-() const { return CPoint(-x, -y); }
    CPoint operator+(const POINT& p) const { return CPoint(x + p.x, y + p.y); }
    inline CPoint operator+(const SIZE& s) const;
    inline CSize operator-(const POINT& p) const; // the distance between two points
    inline CPoint operator-(const SIZE& s) const;
};

class CSize : public tagSIZE
{
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int w, int h) : tagSIZE{w, h} {}
    CSize(const SIZE& s) : tagSIZE(s) {}
    explicit CSize(const POINT& p) : tagSIZE{p.x, p.y} {}

    void SetSize(int w, int h)
    {
        cx = w;
        cy = h;
    }
    bool operator==(const SIZE& s) const { return cx == s.cx && cy == s.cy; }
    CSize& operator+=(const SIZE& s)
    {
        cx += s.cx;
        cy += s.cy;
        return *this;
    }
    CSize& operator-=(const SIZE& s)
    {
        cx -= s.cx;
        cy -= s.cy;
        return *this;
    }
    CSize operator+(const SIZE& s) const { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(const SIZE& s) const { return CSize(cx - s.cx, cy - s.cy); }
    CSize operator-() const { return CSize(-cx, -cy); }
};

// These members are declared inline inside CPoint, so several source files can include the header
// without duplicate definitions. They stand after CSize because operator-(const POINT&) returns
// one by value and needs the complete type.
CPoint::CPoint(const SIZE& s) : tagPOINT{s.cx, s.cy} {}
CPoint& CPoint::operator+=(const SIZE& s)
{
    Offset(s.cx, s.cy);
    return *this;
}
CPoint& CPoint::operator-=(const SIZE& s)
{
    Offset(-s.cx, -s.cy);
    return *this;
}
CPoint CPoint::operator+(const SIZE& s) const
{
    return CPoint(x + s.cx, y + s.cy);
}
CSize CPoint::operator-(const POINT& p) const
{
    return CSize(x - p.x, y - p.y);
}
CPoint CPoint::operator-(const SIZE& s) const
{
    return CPoint(x - s.cx, y - s.cy);
}

class CRect : public tagRECT
{
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT& r) : tagRECT(r) {}
    // A null pointer gives the all-zero rectangle, unlike CopyRect, which then keeps the old
    // edges.
    CRect(const RECT* r) : tagRECT(r ? *r : RECT{0, 0, 0, 0}) {}
    CRect(const POINT& topLeft, const SIZE& size)
        : tagRECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy}
    {
    }
    // The corners are not sorted; where they may be swapped, as in a drag up or left, call
    // NormalizeRect before relying on Width or PtInRect.
    CRect(const POINT& topLeft, const POINT& bottomRight)
        : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}
    {
    }

    operator RECT*() { return this; }
    operator const RECT*() const { return this; }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // Stricter than IsRectEmpty: (5, 5, 5, 5) is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // With edges 0 and 10, x = 0 and x = 9 are inside and x = 10 is not, so a point on the border
    // of two adjoining rectangles belongs to just one of them. An inverted rectangle holds no
    // point.
    bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool EqualRect(const RECT& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }

    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const RECT* r)
    {
        if (r)
            *static_cast<RECT*>(this) = *r;
    }

    // Both sides move by the amount, so the width grows by 2 * dx: (10, 10, 20, 20) inflated by
    // (2, 3) becomes (8, 7, 22, 23).
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(const SIZE& s) { InflateRect(s.cx, s.cy); }
    // The fields of r are four margins here, not coordinates.
    void InflateRect(const RECT& r) { InflateRect(r.left, r.top, r.right, r.bottom); }
    void InflateRect(int l, int t, int r, int b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // There is no lower limit: a width of 4 deflated by 3 becomes -2, which IsRectEmpty reports as
    // empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(const SIZE& s) { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(const RECT& r) { InflateRect(-r.left, -r.top, -r.right, -r.bottom); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }

    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(const POINT& p) { OffsetRect(p.x, p.y); }
    void OffsetRect(const SIZE& s) { OffsetRect(s.cx, s.cy); }
    // The offset is the target minus the present edge, so left lands on x and the width is kept:
    // edges 10 and 30 moved to 4 become 4 and 24.
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void MoveToXY(const POINT& p) { MoveToXY(p.x, p.y); }

    // Swaps only the pairs that are out of order: (10, 5, 2, 8) becomes (2, 5, 10, 8).
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }

    // The overlap of a and b; empty (all zero) and false when they do not overlap.
    bool IntersectRect(const RECT& a, const RECT& b)
    {
        // (0, 0, 10, 10) and (4, 6, 20, 20) give (4, 6, 10, 10). The result is built in r first
        // because operator&= passes this very rectangle as a. The parentheses around std::max keep
        // the max macro of windows.h from expanding.
        CRect r((std::max)(a.left, b.left), (std::max)(a.top, b.top), (std::min)(a.right, b.right),
                (std::min)(a.bottom, b.bottom));
        if (CRect(a).IsRectEmpty() || CRect(b).IsRectEmpty() || r.IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    // The smallest rectangle holding both; an empty one takes no part. False
    // (and all zero) when both are empty.
    bool UnionRect(const RECT& a, const RECT& b)
    {
        const bool ea = CRect(a).IsRectEmpty(), eb = CRect(b).IsRectEmpty();
        if (ea && eb) {
            SetRectEmpty();
            return false;
        }
        // Without this case an empty rectangle would stretch the result: (0, 0, 10, 10) with (50,
        // 50, 50, 50) stays as it is instead of reaching out to 50.
        if (ea || eb) {
            *this = ea ? CRect(b) : CRect(a);
            return true;
        }
        SetRect((std::min)(a.left, b.left), (std::min)(a.top, b.top), (std::max)(a.right, b.right),
                (std::max)(a.bottom, b.bottom));
        return true;
    }

    bool operator==(const RECT& r) const { return EqualRect(r); }
    CRect& operator+=(const POINT& p)
    {
        OffsetRect(p);
        return *this;
    }
    CRect& operator-=(const POINT& p)
    {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    // The answer of IntersectRect is dropped here; without an overlap the rectangle is all zero,
    // so callers can test IsRectEmpty.
    CRect& operator&=(const RECT& r)
    {
        IntersectRect(*this, r);
        return *this;
    }
    CRect& operator|=(const RECT& r)
    {
        UnionRect(*this, r);
        return *this;
    }
    CRect operator+(const POINT& p) const
    {
        CRect r(*this);
        r.OffsetRect(p);
        return r;
    }
    CRect operator-(const POINT& p) const
    {
        CRect r(*this);
        r.OffsetRect(-p.x, -p.y);
        return r;
    }
    CRect operator&(const RECT& other) const
    {
        CRect r;
        r.IntersectRect(*this, other);
        return r;
    }
    CRect operator|(const RECT& other) const
    {
        CRect r;
        r.UnionRect(*this, other);
        return r;
    }
};
