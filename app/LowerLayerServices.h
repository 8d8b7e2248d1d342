#pragma once
// What the layers below the application take from it and from the layers
// between, installed once at start-up before any worker thread runs: the
// active language's code for the product information's web addresses, the
// system's proxy detection (WinHTTP, in the network layer) as the detector of
// every proxy-detection thread, the service's address of the skin's banner
// page, the active language file as the translator of every dialog and pane
// the lower layers make, and the window fader through which hiding pop-ups
// dissolve. Windows only.

void InstallLowerLayerServices();
// The translation part alone (also for test programs that make the windows).
void InstallWindowTranslation();
