#include "app/LowerLayerServices.h"

#include "app/LanguageFile.h"
#include "controls/WindowFader.h"
#include "controls/WindowTranslation.h"
#include "foundation/EventThread.h"
#include "foundation/ProductInfo.h"
#include "net/AutoProxy.h"
#include "framework/Wnd.h"
#include "foundation/QuvBase.h"
#include "skin/SkinDialog.h"
#include "voice/EngineLog.h"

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

// The engine's and the devices' lines, under a name of their own: after a
// call that could not start its sound, the log says why.
class CVoiceEngineLog final : public CQuvBase
{
public:
    CVoiceEngineLog() : CQuvBase("VoiceEngine") { SetTrace(true); }
};

CQuvBase& VoiceEngineLog()
{
    static CVoiceEngineLog log;
    return log;
}

void ToProgramLog(CQuvBase* log, int severity, int number, const char* text)
{
    EngineLogWrite(log != nullptr ? *log : VoiceEngineLog(), severity, number, text);
}

} // namespace

void InstallWindowTranslation()
{
    SetWindowTranslator(&TranslateWithActiveLanguage);
}

void InstallEngineLog()
{
    VoiceEngineLog();
    // one sink serves both: the audio devices write through the engine's helper
    SetEngineLogSink(&ToProgramLog);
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
    InstallEngineLog();
}
