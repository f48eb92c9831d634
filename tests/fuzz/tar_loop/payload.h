// Host stand-in: the progress bar.
#pragma once

#include <windows.h>

void setProgressPosition(HWND window, int position);
