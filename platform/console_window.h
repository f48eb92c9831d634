// The launcher's own console window, looked up once for the process: the
// start watchdog leaves it out of the windows it counts, and the natives'
// dialogs take it as their owner when the process shows no other window.
#pragma once

#include <windows.h>

// Finds the console window once (none without a console, or for config key
// 107 = 1, whose process has no console window of its own).
void findOwnConsoleWindow();
// The window found, after findOwnConsoleWindow; null before or without one.
HWND ownConsoleWindow();
// Forgets the lookup (tests).
void resetOwnConsoleWindow();
