#include "coordination/process_windows.h"

#include "platform/console_window.h"
#include "platform/log.h"

namespace {

DWORD windowProcess(HWND window) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner;
}

struct FrontRequest {
    DWORD processId;
    RestoreMinimized restore;
};

BOOL CALLBACK bringToFront(HWND window, LPARAM context) {
    const auto* request = reinterpret_cast<const FrontRequest*>(context);
    // TRUE keeps the enumeration going, so the process's other windows are raised too.
    if (!IsWindowVisible(window) || windowProcess(window) != request->processId) return TRUE;
    logInfo(L"found window %p", window);
    if (request->restore == RestoreMinimized::yes && IsIconic(window)) {
        logInfo(L"restore");
        ShowWindow(window, SW_RESTORE);
    }
    logInfo(L"foreground");
    SetForegroundWindow(window);
    logInfo(L"popup");
    // A modal dialog open over the window gets the focus; without a pop-up this is the window
    // itself.
    SetForegroundWindow(GetLastActivePopup(window));
    logInfo(L"done");
    return TRUE;
}

struct CountRequest {
    DWORD processId;
    HWND console;
    int count;
};

BOOL CALLBACK countWindow(HWND window, LPARAM context) {
    auto* request = reinterpret_cast<CountRequest*>(context);
    if (IsWindowVisible(window) && windowProcess(window) == request->processId && window != request->console) {
        ++request->count;
    }
    return TRUE;
}

}  // namespace

void bringProcessWindowsToFront(DWORD processId, RestoreMinimized restore) {
    FrontRequest request{processId, restore};
    EnumWindows(bringToFront, reinterpret_cast<LPARAM>(&request));
}

int countVisibleProcessWindows(DWORD processId) {
    // ownConsoleWindow only reads the cache, so the lookup must run first or the console would be
    // counted.
    findOwnConsoleWindow();
    CountRequest request{processId, ownConsoleWindow(), 0};
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&request));
    return request.count;
}
