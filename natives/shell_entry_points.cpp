#include "natives/shell_entry_points.h"

#include "platform/system_calls.h"

namespace natives {

bool loadShellFunctions() {
    sys::preloadSystemLibraries();
    return sys::shell32().SHChangeNotify && sys::shell32().ShellExecuteW;
}

void shellChangeNotify(LONG event, UINT flags, const void* item1, const void* item2) {
    if (loadShellFunctions()) sys::SHChangeNotify(event, flags, item1, item2);
}

INT_PTR shellExecute(HWND window, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand) {
    if (!loadShellFunctions()) return 0;
    return reinterpret_cast<INT_PTR>(sys::ShellExecuteW(window, verb, file, parameters, directory, showCommand));
}

}  // namespace natives
