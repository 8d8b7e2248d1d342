/*
 * Shows a bandwidth run as bars, figures and a star rating, and hosts that page in a frame dialog
 * with start and abort buttons. The test's call-back copies a signal and sends it to the page's
 * window, so HandleSignal works on the window's thread. Signals update the display and the
 * statistics record while m_result stays eRunning; one that changes m_result ends the run and
 * hands the record on. The frame learns of the end by polling the page on a timer, and puts off
 * closing until the page is done. SetOwner must come before the page's window is created, as
 * OnInitDialog passes its pointers to the test.
 */
#include "nettest/BandwidthTestDlg.h"

#include "controls/GdiImage.h"
#include "controls/MemDC.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "kernel/KernelTexts.h"
#include "nettest/NetTestRes.h"
#include "skin/SkinDraw.h"
#include "skin/SkinManager.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

namespace {

// lParam carries a heap-allocated TSignalCopy, which the receiver deletes.
constexpr UINT kSignalMessage = WM_APP;
constexpr int kStarSize = 20;
// From one star's left edge to the next: 20 pixels of star and a gap of 3.
constexpr int kStarPitch = 23;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT kPollMs = 250;

// Falls back to the English text when the translation is empty, so a label or message is not left
// blank.
CString Text(unsigned id, const char* english)
{
    const CString text = LoadTranslatedString(id);
    return text.IsEmpty() ? CString(english) : text;
}

// A five-pointed star in a size x size box: filled, empty (outline) or grey.
void DrawStar(HDC dc, int x, int y, int size, COLORREF fill, COLORREF line, bool filled)
{
    // Tips and notches alternate around the centre: even indices lie on the outer radius, odd ones
    // on the inner.
    POINT points[10];
    const double cx = x + size / 2.0;
    // The lower tips reach only about 0.81 of the radius, so the centre moves down a pixel to
    // balance the star in its box. With size 20 the points run from y + 1 to y + 19.
    const double cy = y + size / 2.0 + 1;
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? size / 2.0 : size / 5.0;
        // Starts at -90 degrees, which is straight up because y grows downwards, and steps by 36
        // degrees.
        const double angle = -3.14159265358979 / 2 + i * 3.14159265358979 / 5;
        points[i].x = static_cast<LONG>(std::lround(cx + radius * std::cos(angle)));
        points[i].y = static_cast<LONG>(std::lround(cy + radius * std::sin(angle)));
    }
    HPEN pen = CreatePen(PS_SOLID, 1, line);
    // The null brush leaves the inside unpainted. It is a stock object, hence the condition on the
    // delete below.
    HBRUSH brush = filled ? CreateSolidBrush(fill) : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Polygon(dc, points, 10);
    // Pen and brush must be out of the DC before they are deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    if (filled)
        DeleteObject(brush);
}

} // namespace

// A signal that outlives the call-back: the results are held by value, in place of the pointer
// lent in data.
struct CBandwidthTestDlg::TSignalCopy
{
    int code;
    CBandwidthTest::TSignalData data;
    std::vector<WanProbes::TResult> results;
};

BEGIN_MESSAGE_MAP(CBandwidthTestDlg, CChildDialog)
ON_MESSAGE(kSignalMessage, &CBandwidthTestDlg::OnTestSignal)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CBandwidthTestDlg::CBandwidthTestDlg(CWnd* parent) : CChildDialog(IDD_BANDWIDTH_TEST_PAGE, parent) {}

void CBandwidthTestDlg::SetOwner(CSyncObject* lock, CQuvAsyncSocket* engine, int32_t origin, CQuvBase* trace)
{
    m_ownerLock = lock;
    m_engine = engine;
    m_trace = trace;
    m_record.origin = origin;
    // Wraps to the largest value, so that the increment in OnPageStart gives the first run index
    // 0.
    m_record.testIndex = static_cast<uint32_t>(-1);
}

BOOL CBandwidthTestDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    // The five figure controls must have consecutive ids starting at IDC_BWT_DELAY; SetField
    // relies on the same order to find a field by its id.
    for (int i = 0; i < 5; ++i)
        m_figures[i].SubclassDlgItem(IDC_BWT_DELAY + i, this);
    if (CFont* font = GetFont())
        m_link.SetFont(static_cast<HFONT>(font->GetSafeHandle()));
    for (int id : {IDC_BWT_UPLOAD_BAR, IDC_BWT_DOWNLOAD_BAR, IDC_BWT_VOICE_BAR})
        ::SendDlgItemMessageA(m_hWnd, id, PBM_SETRANGE32, 0, 100);
    m_test.Init(m_ownerLock, m_engine, m_trace, &CBandwidthTestDlg::OnSignal, this);
    ResetDisplay();
    return TRUE;
}

void CBandwidthTestDlg::OnDestroy()
{
    CChildDialog::OnDestroy();
    // The result is not looked at, and Uninit refuses while a run is in progress. That is why the
    // frame waits for the page to be done before it closes.
    m_test.Uninit();
}

// Runs on whichever thread raised the signal, with the owner lock held. Sending a notify message
// to a window of another thread returns without waiting for the handler, so slow drawing or a
// message box there does not hold up that thread.
void CBandwidthTestDlg::OnSignal(void* userData, int code, const CBandwidthTest::TSignalData& data)
{
    auto* self = static_cast<CBandwidthTestDlg*>(userData);
    // The results are lent for this call only: the copy keeps its own.
    auto copy = std::make_unique<TSignalCopy>(TSignalCopy{code, data, {}});
    if (data.results)
        copy->results.assign(data.results, data.results + data.resultCount);
    // The lent pointer would dangle once this call returns; HandleSignal reads the vector instead.
    copy->data.results = nullptr;
    // Ownership passes to OnTestSignal only if the message was accepted; otherwise the unique_ptr
    // frees the copy here.
    if (::SendNotifyMessageA(self->m_hWnd, kSignalMessage, 0, reinterpret_cast<LPARAM>(copy.get())))
        copy.release();
}

LRESULT CBandwidthTestDlg::OnTestSignal(WPARAM, LPARAM lParam)
{
    // Takes over the copy released in OnSignal, so it is freed however the handling ends.
    std::unique_ptr<TSignalCopy> copy(reinterpret_cast<TSignalCopy*>(lParam));
    if (copy)
        HandleSignal(copy->code, copy->data, copy->results);
    return 0;
}

void CBandwidthTestDlg::SetField(int id, const CString& text)
{
    // Ids outside the five figures, and figures not yet subclassed, take the plain dialog text
    // route below.
    const int index = id - IDC_BWT_DELAY;
    if (index < 0 || index >= 5 || !m_figures[index].m_hWnd) {
        ::SetDlgItemTextA(m_hWnd, id, text);
        return;
    }
    // the field repaints only what changed, and nothing for the same text
    m_figures[index].SetText(text);
}

void CBandwidthTestDlg::SetBar(int id, int32_t position)
{
    ::SendDlgItemMessageA(m_hWnd, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CBandwidthTestDlg::EnableBars(bool enable)
{
    for (int id : {IDC_BWT_UPLOAD_BAR, IDC_BWT_DOWNLOAD_BAR, IDC_BWT_VOICE_BAR})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), enable);
}

CRect CBandwidthTestDlg::AreaOf(int id) const
{
    // Screen coordinates first, then mapped to this dialog's client area by treating the rectangle
    // as two points.
    CRect rect;
    ::GetWindowRect(::GetDlgItem(m_hWnd, id), &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A negative rating means not rated yet and draws five grey stars; otherwise it is the number of
// gold ones. The area to repaint is the one OnPaint last recorded.
void CBandwidthTestDlg::SetRating(int32_t rating)
{
    if (rating == m_rating)
        return;
    m_rating = rating;
    if (m_hWnd)
        InvalidateRect(&m_ratingArea, FALSE);
}

void CBandwidthTestDlg::ResetDisplay()
{
    SetRating(-1);
    SetBar(IDC_BWT_UPLOAD_BAR, 0);
    SetBar(IDC_BWT_DOWNLOAD_BAR, 0);
    SetBar(IDC_BWT_VOICE_BAR, 0);
    SetField(IDC_BWT_UPLOAD, "0 kbps");
    SetField(IDC_BWT_DOWNLOAD, "0 kbps");
    SetField(IDC_BWT_VOICE, "0 %");
    SetField(IDC_BWT_DELAY, "--");
    SetField(IDC_BWT_LOST, "--");
}

void CBandwidthTestDlg::OnPageStart()
{
    // Cleared when the run ends. Until then it also tells HandleSignal that a failure has not been
    // announced yet.
    m_busy = true;
    m_result = eRunning;
    ++m_record.testIndex;
    m_record.testTime.SetFromTime(static_cast<int64_t>(std::time(nullptr)));
    // -1 marks a rate that was not measured, so a run that ends early differs from one that
    // measured 0 kbps.
    m_record.rate1Kbps = -1;
    m_record.rate2Kbps = -1;
    m_record.count = 0;
    m_record.text1.Empty();
    m_record.text2.Empty();
    ResetPage();
    EnableBars(true);
    // Everything above is reset before the test starts, because its first signals may arrive at
    // once and would otherwise be wiped out.
    m_startTick = GetTickCount();
    const TNetTestServers servers = m_servers ? *m_servers : DefaultNetTestServers();
    // a run still ending keeps the servers it started with (the start is ignored then)
    if (m_test.GetState() == CBandwidthTest::EState::Null)
        m_test.SetServers(servers);
    m_test.OnStart(servers.bandwidthHost, servers.bandwidthPort);
}

void CBandwidthTestDlg::OnPageAbort()
{
    // Stopping is only requested here; the page counts as busy until a signal that ends the run
    // has been handled.
    m_busy = true;
    m_test.OnStop();
}

void CBandwidthTestDlg::ResetPage()
{
    // -1 stands for not measured and goes into the rating as such if the run brings no value.
    m_upload = m_download = m_delay = m_lost = -1;
    ResetDisplay();
}

// Progress, thresholds and addresses leave m_result alone and return after the switch. The
// failure, stopped and finished signals set it and go on to the closing part, which reports the
// record.
void CBandwidthTestDlg::HandleSignal(int code, const CBandwidthTest::TSignalData& data,
                                     const std::vector<WanProbes::TResult>& results)
{
    CString text;
    switch (code) {
    case CBandwidthTest::sigNotInitialised:
    case CBandwidthTest::sigUnresolved:
    case CBandwidthTest::sigNoConnection:
    case CBandwidthTest::sigBadConfig:
        m_result = eFailed;
        break;
    case CBandwidthTest::sigUploadFailed:
        m_result = eUploadFailed;
        break;
    case CBandwidthTest::sigDownloadFailed:
        m_result = eDownloadFailed;
        break;
    case CBandwidthTest::sigWanFailed:
        m_result = eVoiceFailed;
        break;
    case CBandwidthTest::sigStopped:
        m_result = eStopped;
        break;
    case CBandwidthTest::sigUploadProgress:
    case CBandwidthTest::sigDownloadProgress: {
        const bool up = code == CBandwidthTest::sigUploadProgress;
        // Word 0 is the percentage for the bar, whose range is 0 to 100; word 1 is converted to
        // kbps.
        SetBar(up ? IDC_BWT_UPLOAD_BAR : IDC_BWT_DOWNLOAD_BAR, data.words[0]);
        text.Format("%d kbps", BandwidthProtocol::Kbps(data.words[1]));
        SetField(up ? IDC_BWT_UPLOAD : IDC_BWT_DOWNLOAD, text);
        break;
    }
    case CBandwidthTest::sigUploadFinished:
    case CBandwidthTest::sigDownloadFinished: {
        const bool up = code == CBandwidthTest::sigUploadFinished;
        const int32_t kbps = BandwidthProtocol::Kbps(data.words[1]);
        // The last progress signal may have stopped short of 100, so the bar is filled explicitly.
        SetBar(up ? IDC_BWT_UPLOAD_BAR : IDC_BWT_DOWNLOAD_BAR, 100);
        text.Format("%d kbps", kbps);
        SetField(up ? IDC_BWT_UPLOAD : IDC_BWT_DOWNLOAD, text);
        (up ? m_upload : m_download) = kbps;
        (up ? m_record.rate1Kbps : m_record.rate2Kbps) = kbps;
        break;
    }
    case CBandwidthTest::sigWanProgress:
        SetBar(IDC_BWT_VOICE_BAR, data.words[0]);
        text.Format("%d %%", data.words[0]);
        SetField(IDC_BWT_VOICE, text);
        break;
    case CBandwidthTest::sigWanResults: {
        m_record.count = static_cast<uint32_t>(results.size());
        // The record's arrays have a fixed size, so results beyond kMaxSamples are dropped from
        // the record.
        const size_t n = std::min<size_t>(results.size(), IEBandwidthStatsV1::kMaxSamples);
        for (size_t i = 0; i < n; ++i) {
            m_record.array1[i] = results[i].wan;
            m_record.array2[i] = results[i].minimumMs;
            m_record.array3[i] = results[i].maximumMs;
            m_record.array4[i] = results[i].averageMs;
            m_record.array5[i] = results[i].lost;
            m_record.array6[i] = results[i].lostPercent;
        }
        // The record's wire form holds at most kMaxSamples entries.
        m_record.count = static_cast<uint32_t>(n);
        // The display and the rating use the first result alone; the others go only into the
        // record. Without results m_delay and m_lost keep the -1 from ResetPage.
        if (!results.empty()) {
            m_delay = static_cast<int32_t>(results[0].averageMs);
            m_lost = static_cast<int32_t>(results[0].lost);
            text.Format("%u", results[0].averageMs);
            SetField(IDC_BWT_DELAY, text);
            text.Format("%u", results[0].lost);
            SetField(IDC_BWT_LOST, text);
        } else {
            SetField(IDC_BWT_DELAY, "--");
            SetField(IDC_BWT_LOST, "--");
        }
        break;
    }
    case CBandwidthTest::sigFinished: {
        BandwidthProtocol::TRatingInput in;
        // Uses what earlier signals of this run left in the members, so sigFinished has to be
        // handled after the rates and WAN results.
        in.uploadKbps = m_upload;
        in.downloadKbps = m_download;
        in.delayMs = m_delay;
        in.lostProbes = m_lost;
        in.qUpload = m_qUpload;
        in.qDownload = m_qDownload;
        in.qDelay = m_qDelay;
        in.qLoss = m_qLoss;
        SetRating(BandwidthProtocol::Rating(in));
        m_result = eFinished;
        break;
    }
    case CBandwidthTest::sigThresholds:
        // These limits are not cleared at the start of a run; they hold until the next
        // sigThresholds replaces them.
        m_qUpload = data.words[0];
        m_qDownload = data.words[1];
        m_qDelay = data.words[2];
        m_qLoss = data.words[3];
        break;
    case CBandwidthTest::sigConnected: {
        // 26 words of 4 bytes and one more, 105 in all. The extra zero ends the text even when it
        // fills all the words.
        char address[CBandwidthTest::TSignalData::kWords * 4 + 1] = {};
        std::memcpy(address, data.words, sizeof(data.words));
        m_record.text1 = address;
        break;
    }
    case CBandwidthTest::sigReflector:
        // The number travels in the last word, index 25.
        m_record.text2.Format("%d", data.words[CBandwidthTest::TSignalData::kWords - 1]);
        break;
    default:
        break;
    }
    if (m_result == eRunning)
        return;
    EnableBars(false);
    // Unsigned subtraction stays right when the tick counter wraps: a start at 0xFFFFFF00 and an
    // end at 0x100 give 512 ms.
    m_record.durationMs = GetTickCount() - m_startTick;
    m_record.endState = m_result;
    // A sink, when set, receives the record instead of the kernel.
    if (m_sink)
        m_sink(m_record);
    else
        CKernel::GetInstance().SendBandwidthStatistics(m_record);
    // Depends on the order of the enum: a result placed at or after eFailed counts as a failure
    // and brings up the notice.
    const bool failed = m_result >= eFailed;
    // A failure that ends through the test's stopping is followed by its
    // "stopped": the message box comes once, at the failure.
    if (failed && m_busy) {
        // Must be cleared before the box opens: the box runs its own message loop, in which the
        // "stopped" signal can arrive and would otherwise open a second one.
        m_busy = false;
        if (m_notice)
            m_notice(this);
        else
            ::MessageBoxA(m_hWnd, Text(IDS_BWT_FAILED, "The bandwidthtest failed. Please retry later."),
                          "Error", MB_OK | MB_ICONERROR);
    }
    m_busy = false;
}

CString CBandwidthTestDlg::LinkText() const
{
    CString text;
    // The translated text is used as the format, so it must keep exactly one %s for the address.
    text.Format(
        Text(IDS_BWT_RATING_LINK,
             "<a href=\"%s\">Click here for more information about your quality rating and how to improve "
             "your overall call quality.</a>"),
        GetSiteUrl(0).GetString());
    return text;
}

void CBandwidthTestDlg::OnPaint()
{
    CPaintDC paint(this);
    // The dialog template's controls serve as placeholders for where the stars and the link are
    // drawn. With a rating of 3, stars 0 to 2 are gold and 3 and 4 are outlines.
    const CRect area = AreaOf(IDC_BWT_RATING_AREA);
    for (int i = 0; i < 5; ++i) {
        const int x = area.left + i * kStarPitch;
        if (m_rating < 0)
            DrawStar(paint.m_hDC, x, area.top, kStarSize, RGB(200, 200, 200), RGB(150, 150, 150), true);
        else if (i < m_rating)
            DrawStar(paint.m_hDC, x, area.top, kStarSize, RGB(255, 196, 0), RGB(190, 120, 0), true);
        else
            DrawStar(paint.m_hDC, x, area.top, kStarSize, 0, RGB(190, 120, 0), false);
    }
    // Remembered for SetRating. It is 5 * 23 + 20 = 135 pixels wide, which covers the last star's
    // right edge at 112.
    m_ratingArea = CRect(area.left, area.top, area.left + 5 * kStarPitch + kStarSize, area.top + kStarSize);
    CRect link = AreaOf(IDC_BWT_LINK_AREA);
    HGDIOBJ oldFont = nullptr;
    if (CFont* font = GetFont())
        oldFont = ::SelectObject(paint.m_hDC, font->GetSafeHandle());
    ::SetBkMode(paint.m_hDC, TRANSPARENT);
    m_link.DrawHtml(&paint, LinkText(), link, 0);
    if (oldFont)
        ::SelectObject(paint.m_hDC, oldFont);
}

BOOL CBandwidthTestDlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (m_link.HitTestCursor(this)) {
        ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
        // TRUE ends the handling; the base class would set its own cursor over the hand.
        return TRUE;
    }
    return CChildDialog::OnSetCursor(pWnd, nHitTest, message);
}

void CBandwidthTestDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (!m_link.HitTestLink(point, true))
        CChildDialog::OnLButtonUp(nFlags, point);
}

// --- the frame ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBandwidthTestParentDlg, CDialog)
ON_BN_CLICKED(IDC_BWT_START, &CBandwidthTestParentDlg::OnStart)
ON_BN_CLICKED(IDC_BWT_ABORT, &CBandwidthTestParentDlg::OnAbort)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CBandwidthTestParentDlg::CBandwidthTestParentDlg(CWnd* parent)
    : CDialog(IDD_BANDWIDTH_TEST_FRAME, parent), m_page(this)
{
}

BOOL CBandwidthTestParentDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CWnd* frame = GetDlgItem(IDC_BWT_FRAME);
    m_page.Create(IDD_BANDWIDTH_TEST_PAGE, this);
    if (frame && m_page.m_hWnd) {
        CRect host;
        frame->GetWindowRect(&host);
        ScreenToClient(&host);
        CRect page;
        m_page.GetWindowRect(&page);
        // Centres the page in the placeholder. A host 400 wide with a page 380 wide gives an
        // offset of 10. The page's rectangle is still in screen coordinates, but only its size is
        // used.
        m_page.SetWindowPos(nullptr, host.left + (host.Width() - page.Width()) / 2,
                            host.top + (host.Height() - page.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_page.ShowWindow(SW_SHOW);
    }
    if (!m_caption.IsEmpty())
        SetWindowText(m_caption);
    return TRUE;
}

void CBandwidthTestParentDlg::OnStart()
{
    // Comes before the timer is set, so the first poll finds a page marked busy and not the result
    // of the previous run.
    m_page.OnPageStart();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BWT_START), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BWT_ABORT), TRUE);
    SetTimer(kPollTimer, kPollMs, nullptr);
}

void CBandwidthTestParentDlg::OnAbort()
{
    // The buttons are left as they are; OnTimer switches them once the page reports its end.
    m_page.OnPageAbort();
}

void CBandwidthTestParentDlg::OnTimer(UINT_PTR id)
{
    // Any of the three conditions ends the polling, so an aborted run, too, gives the start button
    // back.
    if (id == kPollTimer && (m_page.IsPageSucceeded() || m_page.IsPageFailed() || !m_page.IsPageBusy())) {
        KillTimer(kPollTimer);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BWT_START), TRUE);
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BWT_ABORT), FALSE);
    } else if (id == kCloseTimer && PageDone()) {
        KillTimer(kCloseTimer);
        EndDialog(IDOK);
    }
}

void CBandwidthTestParentDlg::OnOK()
{
    if (PageDone()) {
        EndDialog(IDOK);
        return;
    }
    // The page must see its test back in Null before it is destroyed.
    m_page.OnPageAbort();
    // The dialog stays open while the test winds down; OnTimer looks again every 250 ms and closes
    // it when the page is done.
    SetTimer(kCloseTimer, kPollMs, nullptr);
}

void CBandwidthTestParentDlg::OnCancel()
{
    // Escape and the close box must wait for the test just as OK does.
    OnOK();
}

void CBandwidthTestParentDlg::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CMemDC dc(&paint, &client);
    dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
    CRect frame;
    if (CWnd* host = GetDlgItem(IDC_BWT_FRAME)) {
        host->GetWindowRect(&frame);
        ScreenToClient(&frame);
        // The gap to the right of the page is repeated between band and page. With a client width
        // of 600 and a frame from 150 to 590, the margin is 10 and the band ends at 140.
        const int margin = static_cast<int>(client.right - frame.right);
        // The band left of the page: the skin's picture, else a gradient in
        // the service's colours.
        const int right = std::max(0, static_cast<int>(frame.left) - margin);
        DrawGettingStartedBand(dc.m_hDC, CRect(0, 0, right, client.Height()));
        // Centres a star of 48 in the band: for a band 140 wide, x is 5 + 65 - 24 = 46, so the
        // star's middle is at 70.
        DrawStar(dc.m_hDC, 5 + (right - 10) / 2 - 24, 40, 48, RGB(255, 196, 0), RGB(255, 255, 255), true);
    }
}
