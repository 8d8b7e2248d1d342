#pragma once
// Self-painting indicators: the call-quality signal bars with their tool tip,
// the status bar that carries them, the round gauge with an animated needle
// and the line graph. GUI thread only.
//
// The geometry lives in free functions so that it can be checked without a
// window.

#include "controls/CustomCtrl.h"
#include "controls/GdiImage.h"
#include "framework/CommonCtrls.h"
#include "framework/Gdi.h"
#include "framework/Rect.h"
#include "framework/String.h"

#include <vector>

class CInfoWnd;

namespace indicators {

// Where the quality control sits in a status bar whose first part ends at
// firstPartRight and whose client area is barHeight high.
CRect QualityRect(int firstPartRight, int barHeight);

struct TNeedle
{
    CPoint base;
    CPoint tip;
    int penWidth = 1;
};
struct TGaugeShape
{
    double centreX = 0.5, centreY = 0.5; // fractions of the dial
    double outer = 0.8, inner = 0.0;     // fractions of half the client's smaller side
    double width = 1.0;
};
// The needle over a 270 degree scale: the minimum points to the lower left,
// the middle straight up, the maximum to the lower right.
double NeedleAngleDegrees(double value, double minimum, double maximum);
TNeedle GaugeNeedle(const CRect& dial, CSize client, const TGaugeShape& shape, double value, double minimum,
                    double maximum);
CRect GaugeTextBox(const CRect& dial, double left, double top, double right, double bottom);

// Maps graph values to pixels of the plot rectangle; an empty range maps
// everything onto the plot's left or top edge instead of dividing by zero.
struct TGraphScale
{
    CRect plot;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double xScale = 0, yScale = 0;
    TGraphScale(const CRect& inner, double xMinimum, double xMaximum, double yMinimum, double yMaximum);
    int X(double x) const { return static_cast<int>((x - xMin) * xScale + plot.left); }
    int Y(double y) const { return static_cast<int>((yMax - y) * yScale + plot.top); }
};
// Tick positions across an axis: 0, step, 2 step ... below the maximum and
// 0, -step ... above the minimum. None for a step that is not positive.
std::vector<double> TickValues(double minimum, double maximum, double step);

} // namespace indicators

class CQualityCtrl : public CWnd
{
public:
    static constexpr const char* kClassName = "QuvQualityCtrl";
    static constexpr int kLevels = 6;

    CQualityCtrl();
    ~CQualityCtrl() override;

    bool Create(LPCSTR text, const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_CHILD | WS_VISIBLE);
    void SetQuality(int level);
    int GetQuality() const { return m_level; }
    // The colour behind the bars: a skinned status bar's own, else the system's face.
    void SetBackColour(COLORREF colour);
    CInfoWnd* GetToolTip() const { return m_tip; }
    // The tool tip's text of a level: its explanation and a "More info" link.
    static CString ToolTipText(int level);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void AfterCreate();

    int m_level = 0;
    COLORREF m_back = CLR_INVALID;
    CGdiImage m_images[kLevels];
    CInfoWnd* m_tip = nullptr;
};

class CCustomStatusBarCtrl : public CStatusBarCtrl
{
public:
    static constexpr UINT kQualityId = 1001;

    ~CCustomStatusBarCtrl() override;
    void RepositionQualityCtrl();
    CQualityCtrl* GetQualityCtrl() const { return m_quality; }
    // A skin's own look: the bar paints its parts (icons and texts) on the
    // background in the text colour; without (themed false) the system draws.
    void SetColours(bool themed, COLORREF back, COLORREF text);

protected:
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnSetParts(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CQualityCtrl* m_quality = nullptr;
    bool m_themed = false;
    COLORREF m_back = 0, m_text = 0;
};

class CSpeedMeterCtrl : public CCustomCtrl
{
public:
    static constexpr const char* kClassName = "QuvSpeedMeter";
    static constexpr UINT_PTR kAnimationTimer = 1;

    CSpeedMeterCtrl();
    ~CSpeedMeterCtrl() override;

    bool LoadImage(UINT id, LPCSTR type);
    void SetScaleRange(double minimum, double maximum);
    // A time shorter than one period would make no step at all: it is raised
    // to one period; 0 turns the animation off.
    void SetAnimation(int periodMs, int timeMs);
    void SetNeedleLength(double outer, double inner);
    void SetNeedleCenter(double x, double y);
    void SetNeedleWidth(double factor);
    void SetTextBox(double left, double top, double right, double bottom, bool mark);
    void SetTextRect(const CRect& pixels, bool mark);
    void SetFont(CFont* font);
    void SetValue(double value);
    void SetText(const CString& text);

    double GetValue() const { return m_shown; }
    double GetStep() const { return m_step; }
    const CString& GetText() const { return m_text; }
    indicators::TNeedle CurrentNeedle() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void DropDial();

    CFont m_font;
    HBITMAP m_dial = nullptr;
    CGdiImage m_picture;
    CRect m_dialRect;
    double m_boxLeft = 0, m_boxTop = 0, m_boxRight = 0, m_boxBottom = 0;
    int m_periodMs = 20;
    int m_timeMs = 100;
    double m_minimum = 0.0, m_maximum = 100.0;
    double m_shown = 0.0;
    indicators::TGaugeShape m_shape;
    double m_target = 0.0, m_step = 0.0;
    bool m_markBox = false;
    CRect m_textBox;
    CString m_text;
};

class CGraphCtrl : public CCustomCtrl
{
public:
    static constexpr const char* kClassName = "QUVGraphCtrl";
    struct TPoint
    {
        double x, y;
    };

    CGraphCtrl();

    void SetXRange(double minimum, double maximum);
    void SetYRange(double minimum, double maximum);
    void SetXStep(double step);
    void SetYStep(double step);
    void SetMarkerRadius(int radius);
    void SetConnectPoints(bool connect);
    void ClearPoints();
    void AddPoint(double x, double y, bool repaint);
    const std::vector<TPoint>& GetPoints() const { return m_points; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    void Repaint();

    double m_xMin = -10.0, m_xMax = 10.0;
    double m_yMin = -10.0, m_yMax = 10.0;
    double m_xStep = 1.0, m_yStep = 1.0;
    bool m_connect = false;
    int m_markerRadius = 3;
    std::vector<TPoint> m_points;
};
