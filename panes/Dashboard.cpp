/*
 * Runs a modeless window that holds two dialog pages, shows one at a time and feeds both from the
 * statistics of a connected call. Opening it builds both pages, fits the frame to the current one
 * and starts two timers. Each tick looks the call up again, so no call id is kept between ticks;
 * m_ticks only paces the speaker-buffer dials. Figures go to both pages whichever is visible, so a
 * switch needs no refill. Closing saves the position and stops the timers before the window is
 * destroyed, while m_standard stays in the object.
 */
#include "panes/Dashboard.h"
#include "app/TalvaneApp.h"

#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "framework/DataExchange.h"
#include "kernel/KernelTexts.h"
#include "panes/CallPanesHost.h"
#include "panes/CallPanesRes.h"

#include <algorithm>
#include <vector>

namespace {

constexpr UINT kDialSpeakerBuffer = 1071; // 0 to 300 printed on it
constexpr UINT kDialPlain = 1072;
constexpr UINT kDialRate = 1073;
// The speaker-buffer dials move once a second, smoothly; the rest follow every tick.
constexpr int kStepMs = 20;
// Both the period of the figures timer and the animation time of a dial that gets a new value on
// every tick.
constexpr int kFastMs = 250;
// Four ticks of kFastMs, matching the m_ticks % 4 test in ShowFigures; change the three together.
constexpr int kSlowMs = 1000;
// Shown with the needle at 0, so that having no call can be told from a measured zero.
constexpr const char* kNoFigure = "- -";

// The figure's box below the needle's hub, as fractions of the dial (the
// speaker buffer's dial has its own), and the needle's length.
void PlaceCaptionAndNeedle(CSpeedMeterCtrl& meter, UINT dial)
{
    if (dial == kDialSpeakerBuffer)
        meter.SetTextBox(0.384341, 0.7544448, 0.62, 0.86, false);
    else
        meter.SetTextBox(0.386667, 0.76, 0.613333, 0.853333, false);
    meter.SetNeedleLength(0.6, 0);
}

CString Unsigned(uint32_t value)
{
    CString text;
    text.Format("%u", value);
    return text;
}

// Needle and caption are set separately, so the caption can hold a figure beyond the scale or no
// figure at all.
void Show(CSpeedMeterCtrl& meter, double value, const CString& caption)
{
    meter.SetValue(value);
    meter.SetText(caption);
}

} // namespace

// --- pages

BEGIN_MESSAGE_MAP(CDashboardCompact, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CDashboardCompact::CDashboardCompact() : CDialog(IDD_DASHBOARD_COMPACT) {}

// Binds the dial to its control; the set-up calls in OnInitDialog come after the base call that
// leads here.
void CDashboardCompact::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_METER_SHORT_DELAY, m_meter);
}

BOOL CDashboardCompact::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_meter.LoadImage(kDialSpeakerBuffer, "PNG");
    // Same range as this dial has on the expert page; ShowFigures gives both the same value.
    m_meter.SetScaleRange(0, 300);
    m_meter.SetAnimation(kStepMs, kFastMs);
    PlaceCaptionAndNeedle(m_meter, kDialSpeakerBuffer);
    // Not visible as a title here: ShowPage copies a page's text into the caption of the
    // dashboard.
    SetWindowText(LoadTranslatedString(IDS_AUDIO_DELAY));
    // The hover delay follows the user's double-click time but is at least 100 ms: 500 stays 500,
    // 80 becomes 100.
    const UINT delay = std::max<UINT>(100, ::GetDoubleClickTime());
    m_info.CreateHover(&m_meter, delay, LoadTranslatedString(IDS_AUDIO_DELAY_INFO));
    return TRUE;
}

BEGIN_MESSAGE_MAP(CDashboardExpert, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CDashboardExpert::CDashboardExpert(ICallSessions& sessions)
    : CDialog(IDD_DASHBOARD_EXPERT), m_sessions(sessions)
{
}

void CDashboardExpert::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Relies on five consecutive control ids from IDC_METER_SHORT_DELAY on; the index fixed here
    // is the one that the scales table and ShowFigures use.
    for (int i = 0; i < 5; ++i)
        DDX_Control(pDX, IDC_METER_SHORT_DELAY + i, m_meters[i]);
    DDX_Control(pDX, IDC_VAD_GRAPH, m_graph);
}

BOOL CDashboardExpert::OnInitDialog()
{
    CDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    // One row per dial in the order of m_meters, giving the background image and the end of the
    // scale. Row 2 is the speaker buffer, which the font loop and ShowFigures also address as
    // index 2.
    const struct
    {
        UINT dial;
        double maximum;
    } scales[5] = {
        {kDialPlain, 30}, {kDialPlain, 50}, {kDialSpeakerBuffer, 300}, {kDialRate, 100}, {kDialPlain, 5}};
    LOGFONTA lf{};
    // A negative height asks for the character height instead of the cell height; the other fields
    // stay zero, which means defaults.
    lf.lfHeight = -10;
    lstrcpyA(lf.lfFaceName, "Arial");
    CFont arial;
    arial.CreateFontIndirect(&lf);
    for (int i = 0; i < 5; ++i) {
        m_meters[i].LoadImage(scales[i].dial, "PNG");
        m_meters[i].SetScaleRange(0, scales[i].maximum);
        m_meters[i].SetAnimation(kStepMs, kFastMs);
        PlaceCaptionAndNeedle(m_meters[i], scales[i].dial);
        // the meter keeps a copy; the speaker buffer's large dial keeps its own font
        if (i != 2)
            m_meters[i].SetFont(&arial);
    }
    // A starting range only: ShowGraph sets the x range to the number of values it receives.
    m_graph.SetXRange(0, 1000);
    m_graph.SetYRange(-10000, 10000);
    m_graph.SetXStep(100);
    m_graph.SetYStep(1000);
    m_graph.SetMarkerRadius(0);
    m_graph.SetConnectPoints(true);
    // Start at 0 so the caption has defined numbers even if the call leaves them alone.
    int major = 0, minor = 0;
    m_sessions.VoiceEngineVersion(major, minor);
    SetWindowText(FormatTranslatedString(IDS_DASHBOARD_EXPERT_CAPTION, major, minor));
    return TRUE;
}

// --- the window

BEGIN_MESSAGE_MAP(CDashboard, CDialog)
ON_COMMAND(ID_DASHBOARD_EXPERT, &CDashboard::OnSwitchMode)
ON_COMMAND(ID_DASHBOARD_STANDARD, &CDashboard::OnSwitchMode)
ON_WM_CLOSE()
ON_WM_CONTEXTMENU()
ON_WM_TIMER()
END_MESSAGE_MAP()

CDashboard::CDashboard(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent)
    : CDialog(IDD_DASHBOARD, parent), m_host(host), m_sessions(sessions), m_expert(sessions)
{
}

// Destroys the window here, while the page members still exist; they are destructed after this
// body. No position is saved on this path, only in OnClose.
CDashboard::~CDashboard()
{
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CDashboard::Create(CWnd* parent)
{
    return CDialog::Create(IDD_DASHBOARD, parent);
}

BOOL CDashboard::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    TranslateWindowTexts(this, false);
    // Both pages must exist before ShowPage, which reads the size and caption of the page to show;
    // their own OnInitDialog has set that caption.
    m_compact.Create(IDD_DASHBOARD_COMPACT, this);
    m_expert.Create(IDD_DASHBOARD_EXPERT, this);
    if (m_standard)
        ShowPage(m_compact, m_expert);
    else
        ShowPage(m_expert, m_compact);
    // Comes after ShowPage, so that centring works with the final size of the frame.
    if (!m_host.RestoreWindowPosition(this, "Dashboard"))
        CenterWindow();
    // Makes the first tick with statistics a multiple of four, so the speaker-buffer dials are
    // filled at once.
    m_ticks = 0;
    UiSetTimer(m_hWnd, kFiguresTimer, kFastMs);
    UiSetTimer(m_hWnd, kGraphTimer, 500);
    return TRUE;
}

// Swaps the pages and resizes the dashboard so that its client area equals the page. With a window
// 216 wide, a client area of 200 and a page of 300, the frame takes 16 and the new width is 316.
// If the page to show has no window, nothing changes and the other page stays visible.
void CDashboard::ShowPage(CDialog& show, CDialog& hide)
{
    if (show.m_hWnd == nullptr)
        return;
    if (hide.m_hWnd != nullptr)
        hide.ShowWindow(SW_HIDE);
    CRect window, client, page;
    GetWindowRect(&window);
    GetClientRect(&client);
    show.GetClientRect(&page);
    const int frameX = window.Width() - client.Width();
    const int frameY = window.Height() - client.Height();
    SetWindowPos(nullptr, 0, 0, page.Width() + frameX, page.Height() + frameY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    show.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    show.ShowWindow(SW_SHOW);
    CString caption;
    show.GetWindowText(caption);
    SetWindowText(caption);
}

// Serves both menu commands by toggling, which is right because BuildMenu leaves only the command
// for the other mode.
void CDashboard::OnSwitchMode()
{
    m_standard = !m_standard;
    if (m_standard)
        ShowPage(m_compact, m_expert);
    else
        ShowPage(m_expert, m_compact);
}

HMENU CDashboard::BuildMenu()
{
    HMENU bar = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDM_DASHBOARD_POPUP));
    if (bar == nullptr)
        return nullptr;
    // The popup is detached from the bar before the bar is destroyed, since DestroyMenu also
    // destroys submenus still attached; the handle therefore stays valid for the caller.
    HMENU menu = ::GetSubMenu(bar, 0);
    ::RemoveMenu(bar, 0, MF_BYPOSITION);
    ::DestroyMenu(bar);
    m_host.TranslateMenu(menu, m_hWnd);
    ::RemoveMenu(menu, m_standard ? ID_DASHBOARD_STANDARD : ID_DASHBOARD_EXPERT, MF_BYCOMMAND);
    return menu;
}

void CDashboard::OnContextMenu(CWnd*, CPoint point)
{
    // Built afresh for each click, as its items depend on the mode. The choice comes back as a
    // WM_COMMAND to this window, so the menu can be destroyed once tracking ends.
    HMENU menu = BuildMenu();
    if (menu == nullptr)
        return;
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CDashboard::OnClose()
{
    // Needs the window to exist, so it comes before DestroyWindow.
    m_host.SaveWindowPosition(this, "Dashboard");
    UiKillTimer(m_hWnd, kFiguresTimer);
    UiKillTimer(m_hWnd, kGraphTimer);
    EndDialog(IDOK);
    DestroyWindow();
}

void CDashboard::OnTimer(UINT_PTR id)
{
    if (id == kFiguresTimer)
        ShowFigures();
    else if (id == kGraphTimer)
        ShowGraph();
    else
        CDialog::OnTimer(id);
}

void CDashboard::ShowFigures()
{
    CSpeedMeterCtrl& compact = m_compact.m_meter;
    CSpeedMeterCtrl* meters = m_expert.m_meters;
    CSpeedMeterCtrl& buffer = meters[2];
    const int call = m_sessions.FindConnectedCall();
    if (call == -1) {
        // Back to the fast animation, so the needles drop to zero within one tick instead of a
        // second.
        compact.SetAnimation(kStepMs, kFastMs);
        buffer.SetAnimation(kStepMs, kFastMs);
        // Restarts the four-tick cycle, so the next call shows its speaker buffer on its first
        // tick.
        m_ticks = 0;
        Show(compact, 0, kNoFigure);
        for (int i = 0; i < 5; ++i)
            Show(meters[i], 0, kNoFigure);
        for (UINT edit : {IDC_LOST_PACKETS, IDC_SILENCE_PERIODS, IDC_DEVICE_FREQUENCY})
            m_expert.SetDlgItemText(edit, "");
        return;
    }
    TCallFigures f;
    // A failed query keeps the last figures on show and does not advance m_ticks, so a due
    // speaker-buffer update is not skipped.
    if (!m_sessions.GetCallStatistics(call, f))
        return;
    compact.SetAnimation(kStepMs, kSlowMs);
    buffer.SetAnimation(kStepMs, kSlowMs);
    // True on ticks 0, 4, 8 and so on, once a second at 250 ms a tick. The wrap of the 32-bit
    // counter keeps the rhythm, as its range is a multiple of four.
    if (m_ticks % 4 == 0) {
        // the needle stops at the end of the scale; the caption tells the figure
        Show(compact, f.speakerBuffer, Unsigned(f.speakerBuffer));
        Show(buffer, f.speakerBuffer, Unsigned(f.speakerBuffer));
    }
    m_expert.SetDlgItemText(IDC_LOST_PACKETS, Unsigned(f.lostPackets));
    m_expert.SetDlgItemText(IDC_SILENCE_PERIODS, Unsigned(f.silencePeriods));
    CString frequency;
    frequency.Format("%.2f", f.deviceFrequency);
    m_expert.SetDlgItemText(IDC_DEVICE_FREQUENCY, frequency);
    Show(meters[0], f.shortDelay, Unsigned(f.shortDelay));
    Show(meters[1], f.longDelay, Unsigned(f.longDelay));
    // Index 2 is left out here because the speaker buffer has its own slower branch above.
    Show(meters[3], f.receiveRate, Unsigned(f.receiveRate));
    CString loss;
    loss.Format("%.2f", f.lossRate);
    Show(meters[4], f.lossRate, loss);
    ++m_ticks;
}

// Redraws the whole curve from a fresh block of values on each tick. Without a connected call it
// is emptied; if the query fails or brings no values, the previous curve stays.
void CDashboard::ShowGraph()
{
    CGraphCtrl& graph = m_expert.m_graph;
    const int call = m_sessions.FindConnectedCall();
    if (call == -1) {
        graph.ClearPoints();
        return;
    }
    std::vector<float> values(kVadValues);
    int count = 0;
    if (!m_sessions.GetCallVadData(call, values.data(), kVadValues, count) || count < 1)
        return;
    // Keeps the loop inside the buffer should the reported count exceed its 2048 values.
    count = std::min(count, kVadValues);
    graph.ClearPoints();
    graph.SetXRange(0, count);
    // The factor fits the values to the y range of -10000 to 10000: 0.2 becomes 10000, the upper
    // edge.
    for (int i = 0; i < count; ++i)
        graph.AddPoint(i, values[static_cast<size_t>(i)] * 50000.0, false);
    if (graph.m_hWnd != nullptr)
        graph.Invalidate(FALSE);
}
