// The banner view over an engine double that reports navigation errors and
// completed documents; a skinned dialog that gets a browser from the factory.
#include "skin/SkinBrowser.h"
#include "skin/SkinShell.h"
#include "skin/tests/SkinTestRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lives outside the engine because the view takes ownership of the engine; the test keeps the log
// and can still read it whatever the view does with the engine. It must be declared before the
// view so that it outlives it.
struct EngineLog
{
    std::vector<std::string> navigations;
    bool silent = false;
};

class EngineDouble : public ISkinBrowserEngine
{
public:
    explicit EngineDouble(EngineLog* log) : m_log(log) {}
    void SetSilent(bool silent) override { m_log->silent = silent; }
    void Navigate(const char* address) override { m_log->navigations.emplace_back(address); }
    // With no control window to offer, visibility is observed on the view's own window.
    HWND ControlWindow() override { return nullptr; }

private:
    EngineLog* m_log;
};

struct Host
{
    CWnd window;
    Host()
    {
        // The host must itself be visible: IsWindowVisible also looks at the parents, so a view
        // under a hidden host would report false even after a page had loaded.
        EXPECT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), "Host", WS_POPUP | WS_VISIBLE, 10, 10, 200,
                                    100, nullptr, nullptr));
    }
    ~Host() { window.DestroyWindow(); }
};

TEST(SkinBrowserTest, AFailedLoadIsHiddenAndTriedAgain)
{
    Host host;
    EngineLog log;
    // The second argument is the retry delay, kept short so that the retry falls well within the
    // 3000 allowed for it below.
    CSkinBrowser view(std::make_unique<EngineDouble>(&log), 50);
    ASSERT_TRUE(view.Create(&host.window, 0xE900));
    view.ShowBanner("https://service.example/banner/banner.aspx?username=");
    EXPECT_TRUE(log.silent);
    ASSERT_EQ(1u, log.navigations.size());
    EXPECT_FALSE(view.IsWindowVisible()) << "hidden until a page has loaded";

    // After a failed load the engine still completes a document, namely its own error page. The
    // view has to remember the error, or this completion would count as success and show the error
    // page as a banner.
    view.OnNavigateError("https://service.example/banner/banner.aspx?username=", 404);
    view.OnDocumentComplete("res://error-page");
    EXPECT_FALSE(view.IsWindowVisible());
    EXPECT_TRUE(view.RetryPending());
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return log.navigations.size() == 2; }, 3000)) << "the retry";
    EXPECT_EQ(log.navigations[0], log.navigations[1]);
    EXPECT_FALSE(view.RetryPending());

    // A completion with no error before it is what makes the view visible.
    view.OnDocumentComplete("https://service.example/banner/banner.aspx?username=");
    EXPECT_TRUE(view.IsWindowVisible());
}

TEST(SkinBrowserTest, ANewBannerCancelsAPendingRetry)
{
    Host host;
    EngineLog log;
    CSkinBrowser view(std::make_unique<EngineDouble>(&log), 150);
    ASSERT_TRUE(view.Create(&host.window, 0xE900));
    view.ShowBanner("https://service.example/a");
    view.OnNavigateError("https://service.example/a", 500);
    view.OnDocumentComplete("res://error-page");
    ASSERT_TRUE(view.RetryPending());
    // Asking for a new banner replaces the address and drops the waiting retry; otherwise /a would
    // be loaded over /b later.
    view.ShowBanner("https://service.example/b");
    EXPECT_FALSE(view.RetryPending());
    view.OnDocumentComplete("https://service.example/b");
    // The condition never holds, so messages are pumped for the full 400 against a retry delay of
    // 150. The result is ignored because running out of time is the expected end.
    testing_gui::PumpUntil([] { return false; }, 400); // longer than the retry would have waited
    EXPECT_EQ((std::vector<std::string>{"https://service.example/a", "https://service.example/b"}),
              log.navigations);
    EXPECT_TRUE(view.IsWindowVisible());
}

TEST(SkinBrowserTest, ADialogLoadsTheBannerThroughTheFactory)
{
    EngineLog log;
    // On success the new view is handed to the caller as a raw pointer; when Create fails it is
    // deleted here and null is returned. The lambda holds a reference to the local log, so the
    // factory has to be removed before this test returns.
    SetSkinBrowserFactory([&log](CWnd* parent, UINT id) -> ISkinBrowserView* {
        auto* view = new CSkinBrowser(std::make_unique<EngineDouble>(&log));
        if (!view->Create(parent, id)) {
            delete view;
            return nullptr;
        }
        return view;
    });
    SetSkinBannerBaseUrl("https://service.example");
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    const std::string folder = std::string(base) + "brivora-skinb-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    FILE* file = std::fopen((folder + "\\skin.xml").c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs(R"(<Skin version="2"><View id="Test" width="300" height="100">
        <Browser id="banner" left="0" top="B-40" width="W" height="40"/></View></Skin>)",
               file);
    std::fclose(file);
    {
        CSkinDialog dialog(IDD_SKIN_BUTTONS, false);
        ASSERT_TRUE(dialog.Create(IDD_SKIN_BUTTONS, nullptr));
        dialog.SetViewId("Test");
        ASSERT_TRUE(dialog.LoadSkinFromFolder(folder.c_str()));
        CSkinElement* record = nullptr;
        ASSERT_TRUE(dialog.FindSkinElement("banner", &record));
        dialog.CreateSkinControls();
        ASSERT_EQ(1u, log.navigations.size());
        // The address is the base URL plus a fixed path, and the query names stay in place with
        // empty values because this test sets none of them.
        EXPECT_EQ("https://service.example/banner/banner.aspx?username=&language=&curcy=&balance=&condition=",
                  log.navigations[0]);
        CRect client, placed;
        dialog.GetClientRect(&client);
        // GetWindowRect answers in screen coordinates, so the rectangle is converted before it is
        // compared with the layout: "B-40" puts the top 40 above the client bottom, and "W" spans
        // the client width.
        record->window->GetWindowRect(&placed);
        dialog.ScreenToClient(&placed);
        EXPECT_EQ(CRect(0, client.bottom - 40, client.right, client.bottom), placed);
        dialog.DestroyWindow();
    }
    SetSkinBrowserFactory(nullptr);
    SetSkinBannerBaseUrl("");
}

} // namespace
