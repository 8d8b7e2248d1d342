#include <windows.h>

// The application object does the start-up; until it exists the program
// opens nothing and ends at once.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
