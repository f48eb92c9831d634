// Starts and ends at once: its whole run is what starting and ending a GUI
// process costs under Wine.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
