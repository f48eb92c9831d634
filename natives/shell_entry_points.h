// The two shell calls several natives make, reached at run time.
#pragma once

#include <windows.h>

namespace natives {

// True when SHChangeNotify and ShellExecuteW were both found in shell32.dll
// (after the once-per-process preload of the libraries the entry preloads).
bool loadShellFunctions();

// SHChangeNotify when the shell functions are there, else nothing.
void shellChangeNotify(LONG event, UINT flags, const void* item1, const void* item2);

// ShellExecuteW's result, or 0 when the shell functions are not there.
INT_PTR shellExecute(HWND window, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand);

}  // namespace natives
