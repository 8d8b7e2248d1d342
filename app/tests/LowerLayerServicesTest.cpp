#include "app/LowerLayerServices.h"

#include <gtest/gtest.h>

#include "app/LanguageFile.h"
#include "controls/WindowFade.h"
#include "controls/WindowFader.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

TEST(LowerLayerServices, StartUpInstallsTheLanguageAndTheProxyDetection)
{
    InstallLowerLayerServices();

    GetActiveLanguageFile().m_filePath = "C:\\Program Files\\Brivora\\German.lang";
    EXPECT_EQ(GetSiteUrl(2), GetWebsiteUrl() + "/help&lang=de");
    GetActiveLanguageFile().Clear();
    EXPECT_EQ(GetSiteUrl(2), GetWebsiteUrl() + "/help&lang=en");

    // Every proxy-detection thread now detects through WinHTTP without its
    // owner naming a detector.
    EXPECT_EQ(CEventThread::GetDefaultDetector(), static_cast<CEventThread::Detector>(&DetectAutoProxy));
    // the banner view's first page comes from the service's client pages
    EXPECT_EQ(GetSkinBannerBaseUrl(), GetClientServiceUrl());
    SetSkinBannerBaseUrl("");
}

// A pop-up that hides (a notice near the tray, an information pop-up, the
// about box) leaves a fading copy of itself behind once the program has started.
TEST(LowerLayerFade, AHidingWindowDissolvesThroughTheProgramsFader)
{
    SetWindowFadeFunction(nullptr);
    const HWND popup = ::CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "notice", WS_POPUP | WS_VISIBLE, 40, 40,
                                         120, 60, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, popup);
    FadeOutWindow(popup, 100, 255);
    EXPECT_EQ(0, CFaderWnd::LiveCount()) << "nothing fades before start-up";

    InstallLowerLayerServices();
    FadeOutWindow(popup, 100, 255);
    ::ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(1, CFaderWnd::LiveCount());
    EXPECT_TRUE(testing_gui::PumpUntil([] { return CFaderWnd::LiveCount() == 0; }))
        << "the copy fades out and goes";
    ::DestroyWindow(popup);
    SetWindowFadeFunction(nullptr);
    SetSkinBannerBaseUrl("");
}
