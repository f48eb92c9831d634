#include "platform/console_window.h"

#include <mutex>
#include <string>

#include "core/narrow_text.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

// The title reaches the console's window with a delay.
constexpr DWORD kTitleSettleMs = 40;

// The cached console window; not looked up until asked.
struct ConsoleLookup {
    std::mutex lock;
    bool looked = false;
    HWND window = nullptr;
};

ConsoleLookup& consoleLookup() {
    static ConsoleLookup lookup;
    return lookup;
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
