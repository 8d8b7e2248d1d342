#pragma once
// A track bar of a dialog as the volume control's slider. Positions set from
// another thread (core-audio notifications) reach the window as posted
// messages, so no other thread waits on the window's.
#include <windows.h>

#include "audio/VolumeControl.h"

class CTrackBarSlider final : public IVolumeSlider
{
public:
    explicit CTrackBarSlider(HWND trackBar) : m_window(trackBar) {}
    void Enable(bool on) override;
    void SetRange(int minimum, int maximum) override;
    void SetPos(int position) override;
    int GetPos() override;

private:
    HWND m_window;
};
