/*
 * Turns slider calls into track bar messages; a position is sent directly on the window's own
 * thread and posted from another.
 */
#include "audio/VolumeSliderWin.h"

#include <commctrl.h>

void CTrackBarSlider::Enable(bool on)
{
    EnableWindow(m_window, on ? TRUE : FALSE);
}

void CTrackBarSlider::SetRange(int minimum, int maximum)
{
    // FALSE holds back the redraw until both ends are set.
    SendMessageA(m_window, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageA(m_window, TBM_SETRANGEMAX, TRUE, maximum);
}

void CTrackBarSlider::SetPos(int position)
{
    if (GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId()) {
        SendMessageA(m_window, TBM_SETPOS, TRUE, position);
    } else {
        PostMessageA(m_window, TBM_SETPOS, TRUE, position);
    }
}

int CTrackBarSlider::GetPos()
{
    return int(SendMessageA(m_window, TBM_GETPOS, 0, 0));
}
