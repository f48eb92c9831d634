// Host stand-in: the start-up dialog's progress bar.
#pragma once

#include <windows.h>

void setProgressPosition(HWND window, int position);
