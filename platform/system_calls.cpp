#include "platform/system_calls.h"

#include <vector>

namespace sys {

HMODULE loadSystemLibrary(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(name);
    if (module) return module;
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void preloadSystemLibraries() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        loadSystemLibrary(L"davhlpr.dll");
        loadSystemLibrary(L"fwbase.dll");
    });
}

namespace {

struct EntryList {
    std::mutex lock;
    std::vector<SystemCallEntry*> entries;
};

EntryList& entryList() {
    static EntryList list;
    return list;
}

// Each table is made at its first use and lives until the process ends.
template <typename Table>
Table& table() {
    static Table instance;
    return instance;
}

}  // namespace

SystemCallEntry::SystemCallEntry() {
    EntryList& list = entryList();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.push_back(this);
}

void resetSystemCalls() {
    EntryList& list = entryList();
    std::lock_guard<std::mutex> guard(list.lock);
    for (SystemCallEntry* entry : list.entries) entry->reset();
}

Kernel32& kernel32() { return table<Kernel32>(); }
Advapi32& advapi32() { return table<Advapi32>(); }
User32& user32() { return table<User32>(); }
Shell32& shell32() { return table<Shell32>(); }
Ntdll& ntdll() { return table<Ntdll>(); }
Comctl32& comctl32() { return table<Comctl32>(); }
Netapi32& netapi32() { return table<Netapi32>(); }
Userenv& userenv() { return table<Userenv>(); }
Wininet& wininet() { return table<Wininet>(); }
Comdlg32& comdlg32() { return table<Comdlg32>(); }
Psapi& psapi() { return table<Psapi>(); }
Version& version() { return table<Version>(); }
Mpr& mpr() { return table<Mpr>(); }

}  // namespace sys
