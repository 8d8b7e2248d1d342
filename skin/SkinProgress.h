#pragma once
// CSkinProgressCtrl: the level bar of the skin ("Progress" elements, and the
// audio wizard's "QuvSkinProgressCtrl" controls): a value shown as a bar from
// one edge, in the first colour below a threshold and in a gradient fixed to
// the bar's length above it, like a sound-level meter. A rising value shows
// at once; a falling one sinks in ten steps of 10 ms.
//
// CSkinSliderCtrl: the skinned volume slider, a trackbar on a skin colour.
// GUI thread only.
#include "controls/CustomCtrl.h"
#include "framework/CommonCtrls.h"

#include <vector>

class CSkinProgressCtrl : public CCustomCtrl
{
    DECLARE_DYNAMIC(CSkinProgressCtrl)
public:
    static constexpr char kClassName[] = "QuvSkinProgressCtrl";
    static constexpr UINT_PTR kFallTimer = 2;
    static constexpr UINT kFallTickMs = 10;
    static constexpr int kFallTicks = 10;

    CSkinProgressCtrl();
    ~CSkinProgressCtrl() override;

    void SetRange(double minimum, double maximum, double threshold);
    void SetValue(double value);
    void SetBackgroundColor(COLORREF color);
    void SetOrientation(int orientation);
    void SetColors();
    void SetColors(COLORREF c1);
    void SetColors(COLORREF c1, COLORREF c2);
    void SetColors(COLORREF c1, COLORREF c2, COLORREF c3);

    double Level() const { return m_level; }
    bool Falling() const { return m_falling; }
    // One step of the fall, as the timer takes it.
    void FallStep();
    // The bar into a DC over the client rectangle (what WM_PAINT draws).
    void PaintBar(CDC* pDC);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void ComputeScale();
    void Redraw();

    double m_minimum = 0.0, m_maximum = 100.0, m_threshold = 60.0;
    double m_scale = 0.0;
    double m_level = 0.0;
    double m_fallStep = 0.0;
    int m_ticks = 0;
    bool m_falling = false;
    COLORREF m_background;
    std::vector<COLORREF> m_colors;
    int m_orientation = 1;
    CRect m_lastClient{0, 0, 0, 0};
};

// Fills rect with a gradient over the colours in bands of equal length (one
// colour fills, none draws nothing), drawn only inside clip when given.
void DrawSkinGradient(HDC dc, const RECT& rect, const COLORREF* colors, int count, bool vertical,
                      bool reversed, const RECT* clip);

class CSkinSliderCtrl : public CSliderCtrl
{
    DECLARE_DYNAMIC(CSkinSliderCtrl)
public:
    CSkinSliderCtrl();
    void SetBackgroundColor(COLORREF color);
    // 1 left to right, 4 bottom to top; 2 and 3 are refused ("not valid").
    bool SetOrientation(int orientation, CString* error = nullptr);
    int GetOrientation() const { return m_orientation; }

protected:
    afx_msg void OnCustomDraw(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_background;
    int m_orientation = 1;
};
