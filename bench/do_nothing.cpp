// Starts and ends at once: its whole run is what starting and ending a GUI
// process costs under Wine. With the argument "window" it first makes and
// destroys a hidden window, which in a new wineserver session also pays the
// start of the session's desktop.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    if (std::strcmp(commandLine, "window") != 0) return 0;
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window) DestroyWindow(window);
    return 0;
}
