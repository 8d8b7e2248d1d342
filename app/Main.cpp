#include <windows.h>

#include "app/LowerLayerServices.h"

// The application object does the start-up; until it exists the program
// installs what the lower layers need of it, opens nothing and ends at once.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InstallLowerLayerServices();
    return 0;
}
