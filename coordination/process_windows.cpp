#include "coordination/process_windows.h"

#include <mutex>
#include <string>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "platform/log.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

constexpr DWORD kTitleSettleMs = 40;

// The cached console window; not looked up until the first count.
struct ConsoleLookup {
    std::mutex lock;
    bool looked = false;
    HWND window = nullptr;
};

ConsoleLookup& consoleLookup() {
    static ConsoleLookup lookup;
    return lookup;
}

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
    if (!IsWindowVisible(window) || windowProcess(window) != request->processId) return TRUE;
    logInfo(L"found window %p", window);
    if (request->restore == RestoreMinimized::yes && IsIconic(window)) {
        logInfo(L"restore");
        ShowWindow(window, SW_RESTORE);
    }
    logInfo(L"foreground");
    SetForegroundWindow(window);
    logInfo(L"popup");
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

HWND lookUpConsoleWindow() {
    if (configuredExecutableKind().windowless()) return nullptr;
    std::wstring title(kvn::kTextCapacity, L'\0');
    const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
    if (length == 0) return nullptr;
    title.resize(length);
    // A title nobody else has: the window that shows it is ours.
    const std::wstring probe = std::to_wstring(sys::GetTickCount()) + L"/" + std::to_wstring(GetCurrentProcessId());
    if (!sys::SetConsoleTitleW(probe.c_str())) return nullptr;
    sys::Sleep(kTitleSettleMs);
    HWND window = FindWindowW(nullptr, probe.c_str());
    sys::SetConsoleTitleW(title.c_str());
    return window;
}

}  // namespace

void bringProcessWindowsToFront(DWORD processId, RestoreMinimized restore) {
    FrontRequest request{processId, restore};
    EnumWindows(bringToFront, reinterpret_cast<LPARAM>(&request));
}

int countVisibleProcessWindows(DWORD processId) {
    findOwnConsoleWindow();
    CountRequest request{processId, ownConsoleWindow(), 0};
    EnumWindows(countWindow, reinterpret_cast<LPARAM>(&request));
    return request.count;
}

void findOwnConsoleWindow() {
    ConsoleLookup& lookup = consoleLookup();
    std::lock_guard<std::mutex> guard(lookup.lock);
    if (lookup.looked) return;
    lookup.looked = true;
    lookup.window = lookUpConsoleWindow();
}

HWND ownConsoleWindow() {
    ConsoleLookup& lookup = consoleLookup();
    std::lock_guard<std::mutex> guard(lookup.lock);
    return lookup.window;
}

void resetOwnConsoleWindow() {
    ConsoleLookup& lookup = consoleLookup();
    std::lock_guard<std::mutex> guard(lookup.lock);
    lookup.looked = false;
    lookup.window = nullptr;
}
