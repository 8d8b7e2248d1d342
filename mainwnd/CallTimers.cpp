#include "mainwnd/CallTimers.h"

#include "framework/Wnd.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/TrayIcon.h"

using namespace main_ids;

void CCallTimers::Start()
{
    m_window.SetTimer(kTimerKeepAwake, 30000, nullptr);
}

bool CCallTimers::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerCallButtons:
        if (m_links.updateCallButtons)
            m_links.updateCallButtons();
        return true;
    case kTimerKeepAwake:
        KeepAwake();
        return true;
    case kTimerCallQuality: {
        bool statisticsRead = false;
        int quality = -1;
        const bool connected = m_links.connectedQuality && m_links.connectedQuality(statisticsRead, quality);
        m_qualityOfACall = connected;
        if (m_links.showQuality)
            m_links.showQuality(CallQualityLevel(connected, statisticsRead, quality));
        return true;
    }
    default:
        return false;
    }
}

void CCallTimers::KeepAwake()
{
    // The request keeps the system and the display on; the screen saver and
    // the lock still follow the user's idle time. No key press is faked to
    // hold them off: it would reach the program in front and defeat the
    // lock's idle policy during calls. The presence holds through a call
    // another way: the automatic away counts a listed call as the user there.
    const bool calls = m_links.listedCalls && m_links.listedCalls() > 0;
    if (calls && m_sleepAllowed) {
        m_sleepAllowed = false;
        if (m_links.executionState)
            m_links.executionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    } else if (!calls && !m_sleepAllowed) {
        m_sleepAllowed = true;
        if (m_links.executionState)
            m_links.executionState(ES_CONTINUOUS);
    }
}
