#pragma once
// CSkinBrowser: the banner view of the main window ("Browser" elements). It
// loads the service's banner page, stays hidden while a load fails and tries
// again after 30 seconds, and shows itself when a page has loaded.
//
// The page itself is drawn by a browser engine behind ISkinBrowserEngine (the
// system's web-browser control where there is one); the engine reports
// navigation errors and completed documents back through the view's
// OnNavigateError and OnDocumentComplete. Where no engine can be made (Wine
// without a browser engine), the view is never created and the skinned dialog
// takes its failure path. GUI thread only.
#include "framework/Wnd.h"
#include "skin/SkinDialog.h"

#include <memory>

class ISkinBrowserEngine
{
public:
    virtual ~ISkinBrowserEngine() = default;
    virtual void SetSilent(bool silent) = 0;
    // navNoHistory, no target frame, headers or post data.
    virtual void Navigate(const char* address) = 0;
    // The control's own window, for the layout nudge.
    virtual HWND ControlWindow() = 0;
    // The control to the view's client area after the view was resized.
    virtual void FitToHost() {}
};

class CSkinBrowser : public CWnd, public ISkinBrowserView
{
    DECLARE_DYNAMIC(CSkinBrowser)
public:
    static constexpr UINT_PTR kRetryTimer = 1;
    static constexpr UINT kRetryMs = 30000;

    // retryMs: the wait before a failed load is tried again (a seam for tests).
    explicit CSkinBrowser(std::unique_ptr<ISkinBrowserEngine> engine, UINT retryMs = kRetryMs);
    ~CSkinBrowser() override;

    BOOL Create(CWnd* parent, UINT id);
    // An engine that needs the view's window is given it once the view exists.
    void SetEngine(std::unique_ptr<ISkinBrowserEngine> engine) { m_engine = std::move(engine); }

    // ISkinBrowserView
    CWnd* Window() override { return this; }
    void SetSilent(bool silent) override;
    void ShowBanner(const char* address) override;
    void RefreshLayout() override;

    // From the engine.
    void OnNavigateError(const char* address, int statusCode);
    void OnDocumentComplete(const char* address);

    const CString& BannerAddress() const { return m_address; }
    bool RetryPending() const { return m_retryPending; }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<ISkinBrowserEngine> m_engine;
    UINT m_retryMs;
    CString m_address;
    bool m_failed = false;
    bool m_retryPending = false;
};
