/*
 * Looks up library functions at run time and keeps each result in its entry.
 */
#include "dynamic_api.h"

HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(name);
    if (module) return module;
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC resolveDynamic(DynamicFunction& entry) {
    if (!entry.resolved) {
        // Set before the lookup, so that a missing library or function is remembered too and not
        // searched for again.
        entry.resolved = true;
        if (HMODULE module = loadSystemLibrary(entry.module)) entry.pointer = GetProcAddress(module, entry.name);
    }
    return entry.pointer;
}

void preloadSystemLibraries() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    loadSystemLibrary(L"davhlpr.dll");
    loadSystemLibrary(L"fwbase.dll");
}
