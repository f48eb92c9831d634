// Windows functions that not every supported system has, or that live in a
// library the executable does not import, are resolved by name at run time.
// Each library's functions sit in one table of entries resolved once; a test
// can replace an entry's pointer to inject a failure.
#pragma once

#include <windows.h>

struct DynamicFunction {
    const wchar_t* module;
    const char* name;
    FARPROC pointer = nullptr;
    bool resolved = false;
};

// The entry's function, or null when the library or the function is missing.
// Libraries are taken when loaded, else loaded from the system directory.
FARPROC resolveDynamic(DynamicFunction& entry);

template <typename Fn>
Fn dynamicFunction(DynamicFunction& entry) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(resolveDynamic(entry)));
}

// Loads a system library from the system directory only.
HMODULE loadSystemLibrary(const wchar_t* name);

// Loads "davhlpr.dll" and "fwbase.dll" once; the entry and the shell natives share it.
void preloadSystemLibraries();
