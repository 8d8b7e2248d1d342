#pragma once
// What the layers below the application take from it and from the layers
// between, installed once at start-up before any worker thread runs: the
// active language's code for the product information's web addresses, the
// system's proxy detection (WinHTTP, in the network layer) as the detector of
// every proxy-detection thread, the service's address of the skin's banner
// page, the active language file as the translator of every dialog and pane
// the lower layers make, the window fader through which hiding pop-ups
// dissolve, and the program's log as the voice engine's and the audio
// devices' (whose owners give them no log object of their own). Windows only.

void InstallLowerLayerServices();
// The translation part alone (also for test programs that make the windows).
void InstallWindowTranslation();
// The engine's log part alone (also for test programs that make calls).
void InstallEngineLog();
