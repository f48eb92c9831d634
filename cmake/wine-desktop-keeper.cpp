// Keeps the desktop of a test group's Wine prefix open for the group's run.
//
// Wine starts its desktop process when a process first needs it, hands it
// that process's standard error, and closes the desktop a few seconds after
// the last process on it has gone. Started again by a test, or by a program
// that a test runs, the desktop would hold that output pipe open for as long
// as it lives, and whoever reads the pipe to its end would wait for it. The
// group's fixture starts this program with no output once the prefix exists;
// it writes the file named by its argument when the desktop is up and stays
// until the prefix's server is stopped.
#include <windows.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    GetDesktopWindow();
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments && count > 1) {
        HANDLE ready = CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    Sleep(INFINITE);
    return 0;
}
