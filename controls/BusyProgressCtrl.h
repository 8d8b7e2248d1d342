#pragma once
// CLumBusyProgressCtrl: a row of blocks that shows that something is busy (a
// highlighted block travelling along the row, or the row filling up, stepped
// by a worker thread) or a progress value. Every setting can also be given by
// a private message (WM_USER + 1 ... + 20), so other threads can drive it.
//
// The worker only changes the position and invalidates; position and
// direction are atomic so the painting thread reads them whole. Stop joins the
// worker, so none outlives the control.

#include "framework/Controls.h"
#include "framework/Rect.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace busybar {
struct TFill
{
    int lastFull;     // highlighted blocks are 0 .. lastFull
    double remainder; // the share of block lastFull + 1 that is lit
};
// The fill of count blocks at fraction f of the whole.
TFill Fill(int count, double fraction);
// Block i of the row: from i x (gap + width), truncated, for width pixels.
CRect Block(int i, int gap, double width, double height);
} // namespace busybar

class CLumBusyProgressCtrl : public CStatic
{
public:
    enum : UINT
    {
        WM_BUSY_SET_BLOCK_COUNT = WM_USER + 1,
        WM_BUSY_SET_POS,
        WM_BUSY_SET_GAP,
        WM_BUSY_SET_INTERVAL,
        WM_BUSY_SET_RANGE,
        WM_BUSY_SET_MODE,
        WM_BUSY_START,
        WM_BUSY_STOP,
        WM_BUSY_STEP,
        WM_BUSY_SET_DIRECTION,
        WM_BUSY_SET_STYLE,
        WM_BUSY_SET_STEPS_PER_BLOCK,
        WM_BUSY_SET_BACKGROUND,
        WM_BUSY_SET_BLOCK_COLOUR,
        WM_BUSY_SET_BLOCK_EDGE,
        WM_BUSY_SET_HIGHLIGHT,
        WM_BUSY_SET_HIGHLIGHT_EDGE,
        WM_BUSY_UPDATE_RECT,
        WM_BUSY_RESET,
        WM_BUSY_SYSTEM_BACKGROUND,
    };
    enum
    {
        kBusy = 1,
        kProgress = 2,
        kBackAndForth = 1,
        kForwardWrap = 2,
        kBackwardWrap = 4,
        kSingleBlock = 1,
        kFilling = 2,
    };

    CLumBusyProgressCtrl(int blockCount, int position);
    ~CLumBusyProgressCtrl() override;

    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void UpdateRect();
    void SetBlockCount(int count);
    void SetBlockGap(int gap);
    void SetInterval(int ms) { m_interval = ms > 0 ? ms : 1; }
    void SetRange(int lower, int upper);
    void SetStepsPerBlock(int steps);
    void SetBackgroundColor(COLORREF c) { m_background = c; }
    void SetBlockColor(COLORREF c) { m_blockColour = c; }
    void SetBlockEdgeColor(COLORREF c) { m_blockEdge = c; }
    void SetHighlightColor(COLORREF c) { m_highlight = c; }
    void SetHighlightEdgeColor(COLORREF c) { m_highlightEdge = c; }
    void SetPos(int position);
    void SetMode(int mode);
    void SetDirection(int direction);
    void SetBusyStyle(int style);
    void Reset();
    void Step();
    void Start();
    void Stop();
    bool IsRunning() const { return m_worker.joinable(); }
    // True once Stop has been asked for: a sleeper of the test's own ends its wait then.
    bool StopRequested() const { return !m_running.load(); }

    int GetPos() const { return m_position.load(); }
    int GetMode() const { return m_mode; }
    double GetBlockWidth() const { return m_blockWidth; }
    // How the worker waits between steps; tests put a clock of their own here.
    void SetSleeper(std::function<void(int ms)> sleeper) { m_sleep = std::move(sleeper); }

protected:
    void PreSubclassWindow() override;
    virtual void DrawBackground(CDC* dc, const CRect& r);
    virtual void DrawBlock(CDC* dc, const CRect& r);
    virtual void DrawHighlightBlock(CDC* dc, const CRect& r);
    virtual void DrawPartialBlock(CDC* dc, const CRect& r, int width);

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnSysColorChange();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    void Redraw();
    void Work();

    int m_blockCount;
    std::atomic<int> m_position;
    std::atomic<int> m_delta{1};
    CRect m_rect;
    int m_gap = 1;
    double m_blockWidth = 0, m_blockHeight = 0;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    int m_interval = 100;
    int m_mode = kBusy;
    int m_lower = 0, m_upper = 100;
    bool m_systemBackground = true;
    int m_direction = kBackAndForth;
    int m_style = kSingleBlock;
    int m_stepsPerBlock = 5;
    int m_totalSteps;
    COLORREF m_background;
    COLORREF m_blockColour = RGB(160, 190, 220);
    COLORREF m_blockEdge = RGB(50, 90, 135);
    COLORREF m_highlight = RGB(190, 220, 255);
    COLORREF m_highlightEdge = RGB(50, 90, 135);
    std::function<void(int)> m_sleep;
};
