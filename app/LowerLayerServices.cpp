#include "app/LowerLayerServices.h"

#include "app/LanguageFile.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"
#include "skin/SkinDialog.h"

namespace {

CString ActiveLanguageCode()
{
    return GetActiveLanguageFile().GetIsoLanguageCode();
}

} // namespace

void InstallLowerLayerServices()
{
    TProductInfoProviders providers;
    providers.languageCode = &ActiveLanguageCode;
    SetProductInfoProviders(providers);
    CEventThread::SetDefaultDetector(static_cast<CEventThread::Detector>(&DetectAutoProxy));
    // the skin's banner view loads its first page from the service, not from a relative address
    SetSkinBannerBaseUrl(GetClientServiceUrl());
}
