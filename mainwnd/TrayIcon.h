#pragma once
// The tray icon's picture: the program's 16x16 base image with the presence
// overlay and, while a call blinks, a second overlay, each taken from a strip
// of 16x16 images whose magenta pixels are transparent. Composed on 32-bit
// DIB sections, pixel by pixel in memory. Windows only.
#include <windows.h>

#include <cstdint>

// The strip image for a presence status (2..7); -1 when it has none.
int TrayOverlayForStatus(int status);

// The composed icon (magenta transparent), or null when a bitmap cannot be
// read. An overlay index of -1 (or one outside the strip) draws nothing. The
// caller destroys the icon.
HICON ComposeTrayIcon(HBITMAP base, HBITMAP strip, int statusOverlay, int imageOverlay);

// The presence the idle clock asks for: 5 past the not-available time, 4 past
// the away time, 3 when the user is back from an automatic 4 or 5; 0 for no
// change.
int AutomaticPresence(uint32_t idleMs, uint32_t awayMinutes, uint32_t notAvailableMinutes, int ownStatus);

// The automatic away tick by tick, where a call listed (ringing, dialling,
// connected or held) is the user at work, at the keyboard or hands-free.
// While one is listed nothing takes the user away (an input still brings
// them back online); after it the idle time counts from its end: the idle
// reading of the last tick with a call is taken off the readings that follow,
// until an input brings a reading below it.
class CAutomaticAway
{
public:
    // What AutomaticPresence asks for at this tick; 0 for no change.
    int Tick(uint32_t idleMs, bool callListed, uint32_t awayMinutes, uint32_t notAvailableMinutes,
             int ownStatus);

private:
    bool m_afterCall = false;
    uint32_t m_idleAtCallEnd = 0;
};

// How long the user has been idle at tick now, given the tick of the last
// input (GetLastInputInfo) and the tick the program started at: no input the
// program saw counts from its start, since starting it was the user's doing
// (a session without any input reports 0). Ticks wrap; differences hold.
uint32_t IdleMilliseconds(uint32_t now, uint32_t lastInput, uint32_t started);

// The call-quality indicator's level, 0..5, from the connected call's voice
// quality (-1 none, 0 worst .. 4 best).
int CallQualityLevel(bool callConnected, bool statisticsRead, int quality);
