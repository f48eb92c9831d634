// The start-up dialog (resource 103) that covers the time until the Java
// installer shows a window, the start flags in the registry, and the
// watchdog that hides the dialog once that window is there.
#pragma once

#include <windows.h>

#include <functional>

constexpr int kStartupDialogResource = 103;
constexpr int kProgressControl = 1001;
constexpr int kStatusControl = 1002;
constexpr int kMainTextControl = 1003;

// The dialog's work, run on a thread of its own with the dialog's handle:
// the run sequence, or only the runtime download in host mode.
using StartupWork = std::function<void(HWND dialog)>;

// The progress bar (control 1001) of the start-up dialog or the host window;
// the run's stretches share its range of 0 to kProgressBarEnd.
constexpr int kProgressBarEnd = 400;
void setProgressRange(HWND window, int low, int high);
void setProgressPosition(HWND window, int position);

// Shows the start-up dialog modally, without owner, and starts work behind
// it; returns when the dialog ends: the button's id on Cancel, 0 once the
// work has returned. The window class must be registered (registerDialogClass).
INT_PTR runBehindStartupDialog(HINSTANCE instance, StartupWork work);

INT_PTR CALLBACK startupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Centers a window over its parent, or over the desktop without one.
void centerWindow(HWND window);

// The registry's record that a start is in progress (HKCU\SOFTWARE\quellmark\orvix).
enum class FlagChange { set, clear };
enum class StartFlag { perProcess, global };
struct StartFlags {
    bool perProcess;
    bool global;
};
constexpr StartFlags kBothStartFlags{true, true};
// Does nothing in the language-restart mode; registry failures are ignored.
void setStartFlags(FlagChange change, StartFlags which);
// The stored value; 0 when the key or the value is missing.
DWORD readStartFlag(StartFlag flag);

// Where the watchdog's stretch of the bar begins: 300 with a shipped runtime
// of packed jars, 200 with a shipped runtime, else 100. The run sequence sets
// it before it starts the watchdog.
void setWatchdogStartPosition(int position);
// Back to 100, where the bar stands without a shipped runtime (tests).
void resetWatchdogStartPosition();

// Thread procedure (parameter: the progress window). Waits for the Java
// side's window, moving the bar towards 390; hides the progress window when
// it shows, stops when the per-process flag reads 2, and after about 240
// seconds of a set flag ends the run with message 20014 unless config key
// 159 says otherwise.
DWORD WINAPI startWatchdog(void* progressWindow);
