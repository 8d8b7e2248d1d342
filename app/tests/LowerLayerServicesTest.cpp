#include "app/LowerLayerServices.h"

#include <gtest/gtest.h>

#include "app/LanguageFile.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"
#include "skin/SkinDialog.h"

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
