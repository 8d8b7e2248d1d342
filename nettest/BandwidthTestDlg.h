#pragma once
// CBandwidthTestDlg: the page that runs one bandwidth test at a time and
// shows it: progress and rate of the upload, download and voice-quality
// test, the best WAN's delay and loss, a rating of one to five stars and a
// link to the service's page about it. At each end of a run it hands a
// statistics record to its sink (the kernel, which sends it to the service).
// CBandwidthTestParentDlg is its small modal frame with Start, Abort, Close.
//
// All page work runs on the GUI thread; the test's signals arrive from its
// threads as heap copies sent to the page's window. Windows only.
#include "controls/ChildDialog.h"
#include "controls/HtmlDraw.h"
#include "controls/ThemedControls.h"
#include "nettest/BandwidthTest.h"
#include "signalling/IeRecords.h"

#include <functional>
#include <optional>
#include <vector>

class CBandwidthTestDlg : public CChildDialog
{
public:
    // Page results.
    enum EResult : int32_t
    {
        eRunning = 0,
        eStopped = 1,
        eFinished = 2,
        eFailed = 3,
        eUploadFailed = 4,
        eDownloadFailed = 5,
        eVoiceFailed = 6,
    };
    using RecordSink = std::function<void(const IEBandwidthStatsV1&)>;
    using FailureNotice = std::function<void(CWnd* page)>;

    explicit CBandwidthTestDlg(CWnd* parent = nullptr);

    // Before the window exists: the owner lock, TCP engine, origin of the
    // record (1 menu command, 2 getting-started wizard) and trace object.
    void SetOwner(CSyncObject* lock, CQuvAsyncSocket* engine, int32_t origin, CQuvBase* trace);
    // Where each run finds the service; without it, the DNS service's
    // settings as each run starts.
    void SetServers(const TNetTestServers& servers) { m_servers = servers; }
    // Default: the kernel's bandwidth statistics.
    void SetRecordSink(RecordSink sink) { m_sink = std::move(sink); }
    // Default: a message box with the failure text.
    void SetFailureNotice(FailureNotice notice) { m_notice = std::move(notice); }

    void OnPageStart() override;
    void OnPageAbort() override;
    void ResetPage();
    bool IsPageSucceeded() override { return m_result == eFinished; }
    bool IsPageFailed() override { return m_result >= eFailed; }
    bool IsPageBusy() override { return m_busy; }

    int32_t GetRating() const { return m_rating; }
    int32_t GetResult() const { return m_result; }
    const IEBandwidthStatsV1& GetRecord() const { return m_record; }

    // One signal of the test, as the window message handler takes it (a seam
    // for tests that play a run).
    void HandleSignal(int code, const CBandwidthTest::TSignalData& data,
                      const std::vector<WanProbes::TResult>& results);

    BOOL OnInitDialog() override;

protected:
    afx_msg LRESULT OnTestSignal(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg void OnClose() {}
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    struct TSignalCopy;
    static void OnSignal(void* userData, int code, const CBandwidthTest::TSignalData& data);
    void ResetDisplay();
    void SetRating(int32_t rating);
    void SetField(int id, const CString& text);
    void SetBar(int id, int32_t position);
    void EnableBars(bool enable);
    CString LinkText() const;
    CRect AreaOf(int id) const;

    bool m_busy = false;
    int32_t m_rating = -1;
    CRect m_ratingArea;
    CSyncObject* m_ownerLock = nullptr;
    CQuvAsyncSocket* m_engine = nullptr;
    CBandwidthTest m_test;
    CQuvBase* m_trace = nullptr;
    std::optional<TNetTestServers> m_servers;
    int32_t m_upload = -1, m_download = -1, m_delay = -1, m_lost = -1;
    int32_t m_qUpload = -1, m_qDownload = -1, m_qDelay = -1, m_qLoss = -1;
    int32_t m_result = eRunning;
    IEBandwidthStatsV1 m_record;
    DWORD m_startTick = 0;
    CHtmlDraw m_link;
    // delay, lost packets, upload, download, voice (ids in that order)
    CMyEditCtrl m_figures[5];
    RecordSink m_sink;
    FailureNotice m_notice;
};

class CBandwidthTestParentDlg : public CDialog
{
public:
    explicit CBandwidthTestParentDlg(CWnd* parent = nullptr);
    CBandwidthTestDlg& Page() { return m_page; }
    void SetCaption(const CString& caption) { m_caption = caption; }

    BOOL OnInitDialog() override;

protected:
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnStart();
    afx_msg void OnAbort();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    bool PageDone() { return m_page.IsPageSucceeded() || !m_page.IsPageBusy() || m_page.IsPageFailed(); }

    CBandwidthTestDlg m_page;
    CString m_caption;
};
