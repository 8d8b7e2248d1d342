#pragma once
// CDashboard: the small modeless window with the live figures of the
// connected call. Standard mode shows one dial of the audio delay; expert mode
// five dials (network delay short and long term, speaker buffer, receive
// rate, loss rate), three counters and the voice engine's voice-activity
// graph. The figures come every 250 ms and the graph every 500 ms from the
// kernel's statistics of the first connected call. Closing destroys only the
// window: the mode lasts as long as the object. GUI thread only.
#include "controls/Indicators.h"
#include "controls/InfoWnd.h"
#include "framework/Dialog.h"

#include <cstdint>

class ICallPanesHost;
class ICallSessions;

class CDashboardCompact : public CDialog
{
public:
    CDashboardCompact();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}     // a page of the dashboard: Enter never ends it
    void OnCancel() override {} // nor does Escape
    CSpeedMeterCtrl m_meter;
    CInfoWnd m_info;

protected:
    afx_msg void OnClose() {}
    DECLARE_MESSAGE_MAP()
};

class CDashboardExpert : public CDialog
{
public:
    explicit CDashboardExpert(ICallSessions& sessions);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}     // a page of the dashboard: Enter never ends it
    void OnCancel() override {} // nor does Escape
    // 1618 short-term delay, 1619 long-term delay, 1620 speaker buffer,
    // 1621 receive rate, 1622 loss rate
    CSpeedMeterCtrl m_meters[5];
    CGraphCtrl m_graph;

protected:
    afx_msg void OnClose() {}
    DECLARE_MESSAGE_MAP()

private:
    ICallSessions& m_sessions;
};

class CDashboard : public CDialog
{
public:
    static constexpr UINT_PTR kFiguresTimer = 1;
    static constexpr UINT_PTR kGraphTimer = 2;
    static constexpr int kVadValues = 2048;

    CDashboard(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent = nullptr);
    ~CDashboard() override;

    BOOL Create(CWnd* parent);
    bool IsStandardMode() const { return m_standard; }
    uint32_t GetTickCounter() const { return m_ticks; }
    CDashboardCompact& Compact() { return m_compact; }
    CDashboardExpert& Expert() { return m_expert; }
    // The context menu for the current mode; the caller destroys it.
    HMENU BuildMenu();

    BOOL OnInitDialog() override;
    void OnOK() override {}     // modeless: Enter never ends it
    void OnCancel() override {} // modeless: only closing ends it, through OnClose

protected:
    afx_msg void OnSwitchMode();
    afx_msg void OnClose();
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void ShowPage(CDialog& show, CDialog& hide);
    void ShowFigures();
    void ShowGraph();

    ICallPanesHost& m_host;
    ICallSessions& m_sessions;
    CDashboardCompact m_compact;
    CDashboardExpert m_expert;
    bool m_standard = true;
    uint32_t m_ticks = 0;
};
