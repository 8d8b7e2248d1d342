#pragma once
// The speaker volume sliders of the main window: its own and the active
// calls pane's, both showing the output device's volume.
#include <windows.h>

#include <vector>

class CTalvaneDlg;

// The sliders that exist, the window's first.
std::vector<HWND> SpeakerVolumeSliders(CTalvaneDlg& window);
// Moves every slider to a position (no volume is set).
void ShowSpeakerVolume(CTalvaneDlg& window, int position);
