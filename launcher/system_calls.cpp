#include "system_calls.h"

namespace sys {

HMODULE loadSystemLibrary(const wchar_t* name) {
    // A module already loaded gains no reference here, so callers must not free the result.
    HMODULE module = GetModuleHandleW(name);
    if (module) return module;
    // Inside sys this name means the wrapper, so the load goes through the Kernel32 table.
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void preloadSystemLibraries() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        loadSystemLibrary(L"davhlpr.dll");
        loadSystemLibrary(L"fwbase.dll");
    });
}

Kernel32& kernel32() {
    static Kernel32 table;
    return table;
}

Advapi32& advapi32() {
    static Advapi32 table;
    return table;
}

User32& user32() {
    static User32 table;
    return table;
}

Shell32& shell32() {
    static Shell32 table;
    return table;
}

Ntdll& ntdll() {
    static Ntdll table;
    return table;
}

Comctl32& comctl32() {
    static Comctl32 table;
    return table;
}

}  // namespace sys
