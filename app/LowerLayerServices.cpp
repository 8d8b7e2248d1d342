#include "app/LowerLayerServices.h"

#include "app/LanguageFile.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"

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
}
