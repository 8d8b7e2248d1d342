#pragma once
// How a presence looks wherever the program shows one: the status bar's and
// the presence menu's icon (a cell of the main window's presence strip), the
// tray icon's overlay (a cell of its overlay strip), the contact list's
// overlay picture and the presence's name. Every place
// asks here, so one presence has one look; the pictures themselves are drawn
// from one drawing per presence at build time (res/presence_marks.py).

struct TPresenceLook
{
    int status = 0;           // the kernel's presence value, 2 offline .. 7 appear offline
    int stripCell = -1;       // cell of the status bar's and the presence menu's strip
    int trayOverlayCell = -1; // cell of the tray icon's overlay strip
    unsigned listOverlay = 0; // the contact list's overlay picture, 0 none
    unsigned nameId = 0;      // the presence's name (the panes' texts), also the status bar's text
};

// The look of an own presence 2..7; null for any other value (a contact's
// SIP and special states have pictures of the contact list's own).
const TPresenceLook* FindPresenceLook(int status);
