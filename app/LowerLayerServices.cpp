#include "app/LowerLayerServices.h"

#include "app/LanguageFile.h"
#include "controls/WindowFader.h"
#include "controls/WindowTranslation.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"
#include "framework/Wnd.h"
#include "skin/SkinDialog.h"

namespace {

CString ActiveLanguageCode()
{
    return GetActiveLanguageFile().GetIsoLanguageCode();
}

void TranslateWithActiveLanguage(CWnd* window, bool)
{
    // the English texts are kept from the first translation on, so that any
    // later language starts from them
    if (window && window->m_hWnd)
        GetActiveLanguageFile().TranslateWindow(window->m_hWnd, true);
}

} // namespace

void InstallWindowTranslation()
{
    SetWindowTranslator(&TranslateWithActiveLanguage);
}

void InstallLowerLayerServices()
{
    InstallWindowTranslation();
    InstallWindowFader();
    TProductInfoProviders providers;
    providers.languageCode = &ActiveLanguageCode;
    SetProductInfoProviders(providers);
    CEventThread::SetDefaultDetector(static_cast<CEventThread::Detector>(&DetectAutoProxy));
    // the skin's banner view loads its first page from the service, not from a relative address
    SetSkinBannerBaseUrl(GetClientServiceUrl());
}
