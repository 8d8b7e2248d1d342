// The system's web-browser control held in place by our container. This
// Wine has no browser engine behind the control: it creates and activates,
// but no page ever completes, so the events are played to the sink as the
// control would send them.
#include "skin/WebBrowserEngine.h"

#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <exdispid.h>
#include <ole2.h>

#include <string>
#include <vector>

namespace {

struct Ole
{
    Ole() { ::OleInitialize(nullptr); }
    ~Ole() { ::OleUninitialize(); }
};

struct Host
{
    CWnd window;
    Host()
    {
        EXPECT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), "Host", WS_POPUP | WS_VISIBLE, 10, 10, 300,
                                    120, nullptr, nullptr));
    }
    ~Host() { window.DestroyWindow(); }
};

struct Seen
{
    std::vector<std::string> errors, completed;
    std::vector<int> statuses;
    CWebBrowserEngine::TEvents Events()
    {
        CWebBrowserEngine::TEvents e;
        e.navigateError = [this](const char* address, int status) {
            errors.emplace_back(address);
            statuses.push_back(status);
        };
        e.documentComplete = [this](const char* address) { completed.emplace_back(address); };
        return e;
    }
};

// A variant by reference to a variant, as the control passes its arguments.
struct RefArg
{
    VARIANT inner, outer;
    explicit RefArg(const wchar_t* text)
    {
        ::VariantInit(&inner);
        inner.vt = VT_BSTR;
        inner.bstrVal = ::SysAllocString(text);
        Wrap();
    }
    explicit RefArg(long value)
    {
        ::VariantInit(&inner);
        inner.vt = VT_I4;
        inner.lVal = value;
        Wrap();
    }
    void Wrap()
    {
        ::VariantInit(&outer);
        outer.vt = VT_BYREF | VT_VARIANT;
        outer.pvarVal = &inner;
    }
    ~RefArg() { ::VariantClear(&inner); }
};

VARIANT Dispatch(IDispatch* d)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = d;
    return v;
}

} // namespace

TEST(WebBrowserEngine, HoldsTheControlInPlaceInsideTheView)
{
    Ole ole;
    Host host;
    Seen seen;
    auto engine = CWebBrowserEngine::Create(host.window.m_hWnd, seen.Events());
    ASSERT_TRUE(engine) << "the control could not be made or activated in place";
    HWND control = engine->ControlWindow();
    ASSERT_TRUE(::IsWindow(control));
    EXPECT_TRUE(::IsChild(host.window.m_hWnd, control));
    engine->SetSilent(true);
    engine->Navigate("about:blank");
    testing_gui::PumpUntil([] { return false; }, 300);

    // the control follows the view's size
    host.window.SetWindowPos(nullptr, 0, 0, 360, 150, SWP_NOMOVE | SWP_NOZORDER);
    engine->FitToHost();
    RECT r{};
    ::GetWindowRect(control, &r);
    EXPECT_EQ(360, r.right - r.left);
    EXPECT_EQ(150, r.bottom - r.top);

    engine.reset();
    EXPECT_FALSE(::IsWindow(control) && ::IsChild(host.window.m_hWnd, control) && ::IsWindowVisible(control))
        << "the control leaves the view with its engine";
}

TEST(WebBrowserEngine, TopLevelErrorsAndCompletionsReachTheView)
{
    Ole ole;
    Host host;
    Seen seen;
    auto engine = CWebBrowserEngine::Create(host.window.m_hWnd, seen.Events());
    ASSERT_TRUE(engine);
    IDispatch* sink = engine->EventSink();
    // the control names itself in its events; a frame's events name the frame
    IDispatch* control = engine->ControlObject();
    ASSERT_TRUE(control);
    IDispatch* frame = sink;
    for (IDispatch* source : {frame, control}) {
        // NavigateError(browser, URL, frame, status, cancel), last first
        RefArg url(L"https://service.example/banner.aspx"), target(L""), status(404L);
        VARIANT cancel;
        ::VariantInit(&cancel);
        VARIANT errorArgs[5] = {cancel, status.outer, target.outer, url.outer, Dispatch(source)};
        DISPPARAMS error{errorArgs, nullptr, 5, 0};
        EXPECT_EQ(S_OK, sink->Invoke(DISPID_NAVIGATEERROR, IID_NULL, 0, DISPATCH_METHOD, &error, nullptr,
                                     nullptr, nullptr));
        // DocumentComplete(browser, URL)
        RefArg page(L"res://error-page");
        VARIANT completeArgs[2] = {page.outer, Dispatch(source)};
        DISPPARAMS complete{completeArgs, nullptr, 2, 0};
        sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &complete, nullptr, nullptr,
                     nullptr);
        // an event cut short names nothing
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        sink->Invoke(DISPID_DOCUMENTCOMPLETE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(1u, seen.errors.size()) << "the frame's error is not the page's";
    EXPECT_EQ("https://service.example/banner.aspx", seen.errors[0]);
    EXPECT_EQ(404, seen.statuses[0]);
    ASSERT_EQ(1u, seen.completed.size());
    EXPECT_EQ("res://error-page", seen.completed[0]);
}

// The program's banner views hold the control and stay hidden until a page
// completes (which never happens on this Wine).
TEST(WebBrowserEngine, BannerViewsHoldTheControl)
{
    Ole ole;
    Host host;
    std::unique_ptr<ISkinBrowserView> view(MakeWebBrowserBannerView(&host.window, 0xE900));
    ASSERT_TRUE(view);
    CWnd* window = view->Window();
    ASSERT_TRUE(window && window->m_hWnd);
    EXPECT_TRUE(::GetWindow(window->m_hWnd, GW_CHILD)) << "the control inside the view";
    view->ShowBanner("about:blank");
    testing_gui::PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(window->IsWindowVisible());
    EXPECT_EQ(CString("about:blank"), static_cast<CSkinBrowser*>(window)->BannerAddress());
}
