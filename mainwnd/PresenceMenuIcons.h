#pragma once
// The presence pictures beside the presence commands of a menu (the status
// bar's presence menu, the tray menu's and the menu bar's "Change Status"):
// the same pictures the status bar shows, taken from its strip.
#include <windows.h>

// The presence a presence command chooses (2..7); 0 for other commands.
int PresenceOfCommand(UINT command);

// Puts the picture beside every presence command of the menu and its
// pop-ups. The pictures are made once and live as long as the program.
void AddPresenceIcons(HMENU menu);
