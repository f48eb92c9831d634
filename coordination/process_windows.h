// The visible top-level windows of a process: raised for a second start,
// counted by the start watchdog, the launcher's own console window left out.
#pragma once

#include <windows.h>

enum class RestoreMinimized { no, yes };

// Every visible top-level window of the process to the foreground, with its
// last active pop-up; a minimized one restored first when asked.
void bringProcessWindowsToFront(DWORD processId, RestoreMinimized restore);

// Visible top-level windows of the process, the own console window not counted.
int countVisibleProcessWindows(DWORD processId);
