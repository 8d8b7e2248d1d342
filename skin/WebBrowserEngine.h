#pragma once
// The system's web-browser control as the banner view's engine: a small OLE
// container of our own (client site, in-place site and frame) holds the
// control in place inside the view's window, and an event sink hands its
// navigation errors and completed documents to the view. GUI thread only.
#include "skin/SkinBrowser.h"

#include <oaidl.h>

#include <functional>
#include <memory>

class CWebBrowserSite;

class CWebBrowserEngine : public ISkinBrowserEngine
{
public:
    struct TEvents
    {
        std::function<void(const char* address, int statusCode)> navigateError;
        std::function<void(const char* address)> documentComplete;
    };
    // The control in place in the host window, filling it; null when the
    // system has no such control or it cannot be activated.
    static std::unique_ptr<CWebBrowserEngine> Create(HWND host, TEvents events);
    ~CWebBrowserEngine() override;

    // ISkinBrowserEngine
    void SetSilent(bool silent) override;
    void Navigate(const char* address) override;
    HWND ControlWindow() override;
    void FitToHost() override;
    // The event sink and the control's own object, for tests that play the
    // control's events.
    IDispatch* EventSink();
    IDispatch* ControlObject();

private:
    explicit CWebBrowserEngine(CWebBrowserSite* site) : m_site(site) {}
    CWebBrowserSite* m_site; // a COM object: released, not deleted
};

// A banner view holding the system's control; null where the control cannot
// be made (the skinned dialog then takes its failure path).
ISkinBrowserView* MakeWebBrowserBannerView(CWnd* parent, UINT id);
// The skinned dialogs' banner views are made so (installed by the program at
// start-up).
void InstallWebBrowserBannerFactory();
