// The service's configuration in the window: what reads it is pointed at the
// kernel's copy, the copy is fetched again at its own interval while logged
// on, and the contacts who are online are asked for at the interval it gives.
#include "mainwnd/TalvaneDlg.h"

#include "kernel/Kernel.h"
#include "kernel/WebConfig.h"

using namespace main_ids;

void CTalvaneDlg::AttachWebConfig(CWebConfig* config)
{
    m_webConfig = config;
    if (!config)
        return;
    m_contactHooks.webConfig = [config] { return config->GetValues(); };
    m_pictures->Hooks().picturesEnabled = [config] { return config->GetFlag("DISPLAYPICTURES"); };
    m_echoHooks.allowCustomCallerId = [config] { return config->AllowCustomCallerId(); };
    m_systemHooks.lowBalanceCents = [config] { return config->GetLowBalanceMessageCents(); };
}

void CTalvaneDlg::ApplyOnlineContactsPolling()
{
    if (!m_hWnd)
        return;
    const TWebConfigValues config = ContactsWebConfig();
    if (config.showOnlineContacts && config.showOnlineContactsInterval > 0)
        SetTimer(kTimerOnlineContacts, UINT(config.showOnlineContactsInterval), nullptr);
    else
        KillTimer(kTimerOnlineContacts);
}

void CTalvaneDlg::WebConfigKernelEvent(KernelEvent code)
{
    switch (code) {
    case KernelEvent::LoggedOn:
        if (m_webConfig)
            SetTimer(kTimerWebConfigRefresh, UINT(m_webConfig->GetInterval()), nullptr);
        ApplyOnlineContactsPolling();
        break;
    case KernelEvent::LoggingOff:
    case KernelEvent::LoggedOff:
        KillTimer(kTimerWebConfigRefresh);
        KillTimer(kTimerOnlineContacts);
        break;
    case KernelEvent::Connecting:
    case KernelEvent::LoggingOn:
    case KernelEvent::LogonRefused:
        KillTimer(kTimerWebConfigRefresh);
        break;
    default:
        break;
    }
}

bool CTalvaneDlg::WebConfigTimer(UINT_PTR id)
{
    if (id == kTimerWebConfigRefresh) {
        if (m_webConfig)
            m_webConfig->Refresh();
        return true;
    }
    if (id != kTimerOnlineContacts)
        return false;
    CKernel& kernel = CKernel::GetInstance();
    if (kernel.IsStarted() && kernel.IsLoggedOn())
        kernel.SendMessage133();
    else
        KillTimer(kTimerOnlineContacts);
    return true;
}
