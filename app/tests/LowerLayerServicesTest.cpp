#include "app/LowerLayerServices.h"

#include <gtest/gtest.h>

#include "app/LanguageFile.h"
#include "audio/AudioLog.h"
#include "controls/WindowFade.h"
#include "controls/WindowFader.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "foundation/QuvBase.h"
#include "net/AutoProxy.h"
#include "skin/SkinDialog.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_logged; // "module severity: text" of the log channel

void KeepLine(CQuvBase*, const char* module, int, int, int severity, const char* text)
{
    g_logged.push_back(std::string(module ? module : "") + " " + std::to_string(severity) + ": " + text);
}

} // namespace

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
    // the voice engine's and the audio devices' lines, which come with no log
    // object of their own, reach the program's log as the engine's
    SetQuvLogCallback(&KeepLine);
    EngineLog(nullptr, 3, "CVoipTransport::Init - Specified speaker devicenr %d not found", 2);
    AudioLogPlain(nullptr, "CWaveOut::Open - Could not open device [%s]", "Speakers");
    SetQuvLogCallback(nullptr);
    SetEngineLogSink(nullptr);
    EXPECT_EQ(g_logged, (std::vector<std::string>{
                            "VoiceEngine 3: CVoipTransport::Init - Specified speaker devicenr 2 not found",
                            "VoiceEngine -1: CWaveOut::Open - Could not open device [Speakers]"}));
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
