// The system calls whose failures the launcher handles and which are hard to
// provoke for real, and the functions that not every supported system has or
// that live in libraries the executable does not import: one table per
// library, each entry the call's name, the pointer calls go to and its
// default. Code calls them as sys::ReadFile(...); a test swaps an entry with
// ScopedSystemCall to make a write fail or a read come back short.
#pragma once

#include <windows.h>
#include <winsvc.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace sys {

// A system library: taken when already loaded, else loaded from the system
// directory only.
HMODULE loadSystemLibrary(const wchar_t* name);

// Loads "davhlpr.dll" and "fwbase.dll" once; the entry and the shell natives share it.
void preloadSystemLibraries();

// Keeps a function pointer twice: default_ is what the system provides, current_ is where calls
// go. An entry built from an import has both from the start. An entry with a library name starts
// with both null and is looked up on the first get, replace or defaultFunction, so building a
// table loads no library. The call operator does not test for null; check an entry that may be
// absent as a bool first.
template <typename Fn>
class SystemCall {
public:
    // A function the executable imports: the import is the default.
    SystemCall(const char* name, Fn imported) : name_(name), default_(imported), current_(imported) {}
    // Looked up by name in library at first use; null when the system lacks it.
    SystemCall(const wchar_t* library, const char* name) : library_(library), name_(name) {}
    // ScopedSystemCall holds a reference to its entry, so an entry has to stay where it was built.
    SystemCall(const SystemCall&) = delete;
    SystemCall& operator=(const SystemCall&) = delete;

    // Does not resolve, so reading the name never loads a library.
    const char* name() const { return name_; }
    // Where calls go: the default unless a test replaced it.
    Fn get() {
        // Must come before the load: until the lookup has run, current_ of a by-name entry is
        // null.
        resolve();
        return current_.load(std::memory_order_acquire);
    }
    // Asking triggers the lookup. False means that the library or the function was not found, or
    // that a test has put null in place.
    explicit operator bool() { return get() != nullptr; }
    // Arguments are forwarded with their deduced types. A literal 0 or NULL therefore arrives as
    // an integer and does not convert to a pointer parameter; pass nullptr.
    template <typename... Args>
    auto operator()(Args&&... args) {
        return get()(std::forward<Args>(args)...);
    }
    // Unaffected by replace. A replacement that wants the real function calls this one; going
    // through the entry again would lead back into the replacement without end.
    Fn defaultFunction() {
        resolve();
        return default_;
    }
    void replace(Fn function) {
        // Uses up the lookup first. Otherwise the next get on an unused by-name entry would run it
        // and overwrite the replacement with the default.
        resolve();
        current_.store(function, std::memory_order_release);
    }

private:
    void resolve() {
        // No library name marks an imported entry, whose constructor has already filled in both
        // pointers.
        if (!library_) return;
        // One lookup per entry, even when several threads arrive together; the others wait for it.
        // A failed lookup is not repeated, so the entry stays null until a test replaces it.
        std::call_once(resolved_, [this] {
            HMODULE module = loadSystemLibrary(library_);
            FARPROC found = module ? GetProcAddress(module, name_) : nullptr;
            // The type is taken on trust: a signature or calling convention in a table that
            // differs from the real function shows up only when it is called. The step through
            // void* avoids compiler warnings about casting between function types.
            default_ = reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
            current_.store(default_, std::memory_order_release);
        });
    }

    // Both names are kept as pointers, not copied, so they have to outlive the entry. The tables
    // pass string literals.
    const wchar_t* library_ = nullptr;
    const char* name_;
    // Needs no atomic: it is written by the constructor or inside call_once, and readers pass
    // through resolve first.
    Fn default_ = nullptr;
    // Atomic because a test may replace the function while other threads are calling it.
    std::atomic<Fn> current_{nullptr};
    std::once_flag resolved_;
};

// Wrapping a parameter's type as Same<Fn>::type keeps it out of template deduction. Fn then comes
// from the entry alone, and the replacement may be anything that converts to it, such as a
// captureless lambda or nullptr.
template <typename T>
struct Same {
    using type = T;
};

// Replaces an entry for the lifetime of the object (tests).
template <typename Fn>
class ScopedSystemCall {
public:
    // previous_ is whatever the entry points to now, which may itself be a replacement. With A
    // placed first and B inside it, B's end restores A and A's end restores the default, so the
    // objects must end in reverse order.
    ScopedSystemCall(SystemCall<Fn>& entry, typename Same<Fn>::type replacement)
        : entry_(entry), previous_(entry.get()) {
        entry_.replace(replacement);
    }
    // A thread that is already inside the replacement goes on running it, so anything the
    // replacement uses must outlive such calls.
    ~ScopedSystemCall() { entry_.replace(previous_); }
    // A copy would restore the entry a second time, possibly over a later replacement.
    ScopedSystemCall(const ScopedSystemCall&) = delete;
    ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

private:
    // The entry must outlive this object; entries of the shared tables last until the process
    // ends.
    SystemCall<Fn>& entry_;
    Fn previous_;
};

struct Kernel32 {
    SystemCall<decltype(&::CreateFileA)> CreateFileA{"CreateFileA", &::CreateFileA};
    SystemCall<decltype(&::CreateFileW)> CreateFileW{"CreateFileW", &::CreateFileW};
    SystemCall<decltype(&::ReadFile)> ReadFile{"ReadFile", &::ReadFile};
    SystemCall<decltype(&::WriteFile)> WriteFile{"WriteFile", &::WriteFile};
    SystemCall<decltype(&::SetFilePointer)> SetFilePointer{"SetFilePointer", &::SetFilePointer};
    SystemCall<decltype(&::SetFilePointerEx)> SetFilePointerEx{"SetFilePointerEx", &::SetFilePointerEx};
    SystemCall<decltype(&::GetFileSizeEx)> GetFileSizeEx{"GetFileSizeEx", &::GetFileSizeEx};
    SystemCall<decltype(&::DeleteFileA)> DeleteFileA{"DeleteFileA", &::DeleteFileA};
    SystemCall<decltype(&::CreateDirectoryA)> CreateDirectoryA{"CreateDirectoryA", &::CreateDirectoryA};
    SystemCall<decltype(&::CreateDirectoryW)> CreateDirectoryW{"CreateDirectoryW", &::CreateDirectoryW};
    SystemCall<decltype(&::RemoveDirectoryA)> RemoveDirectoryA{"RemoveDirectoryA", &::RemoveDirectoryA};
    SystemCall<decltype(&::RemoveDirectoryW)> RemoveDirectoryW{"RemoveDirectoryW", &::RemoveDirectoryW};
    SystemCall<decltype(&::GetTempPathA)> GetTempPathA{"GetTempPathA", &::GetTempPathA};
    SystemCall<decltype(&::GetTempPathW)> GetTempPathW{"GetTempPathW", &::GetTempPathW};
    SystemCall<decltype(&::GetTempFileNameA)> GetTempFileNameA{"GetTempFileNameA", &::GetTempFileNameA};
    SystemCall<decltype(&::CreateProcessW)> CreateProcessW{"CreateProcessW", &::CreateProcessW};
    SystemCall<decltype(&::WaitForSingleObject)> WaitForSingleObject{"WaitForSingleObject", &::WaitForSingleObject};
    SystemCall<decltype(&::SetEnvironmentVariableW)> SetEnvironmentVariableW{"SetEnvironmentVariableW",
                                                                             &::SetEnvironmentVariableW};
    SystemCall<decltype(&::GetShortPathNameW)> GetShortPathNameW{"GetShortPathNameW", &::GetShortPathNameW};
    SystemCall<decltype(&::GetEnvironmentVariableW)> GetEnvironmentVariableW{"GetEnvironmentVariableW",
                                                                             &::GetEnvironmentVariableW};
    SystemCall<decltype(&::Sleep)> Sleep{"Sleep", &::Sleep};
    SystemCall<decltype(&::AllocConsole)> AllocConsole{"AllocConsole", &::AllocConsole};
    SystemCall<decltype(&::ExitProcess)> ExitProcess{"ExitProcess", &::ExitProcess};
    SystemCall<decltype(&::GetEnvironmentStringsW)> GetEnvironmentStringsW{"GetEnvironmentStringsW",
                                                                           &::GetEnvironmentStringsW};
    // By name: the headers hide the 8-bit block's function while UNICODE is defined.
    SystemCall<LPCH(WINAPI*)()> GetEnvironmentStringsA{L"kernel32.dll", "GetEnvironmentStringsA"};
    SystemCall<BOOL(WINAPI*)(DWORD)> AttachConsole{L"kernel32.dll", "AttachConsole"};
    SystemCall<BOOL(WINAPI*)(DWORD)> SetDefaultDllDirectories{L"kernel32.dll", "SetDefaultDllDirectories"};
    SystemCall<DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR)> AddDllDirectory{L"kernel32.dll", "AddDllDirectory"};
    SystemCall<BOOL(WINAPI*)(DLL_DIRECTORY_COOKIE)> RemoveDllDirectory{L"kernel32.dll", "RemoveDllDirectory"};
    SystemCall<LANGID(WINAPI*)()> GetUserDefaultUILanguage{L"kernel32.dll", "GetUserDefaultUILanguage"};
    SystemCall<decltype(&::CreateNamedPipeW)> CreateNamedPipeW{"CreateNamedPipeW", &::CreateNamedPipeW};
    SystemCall<decltype(&::ConnectNamedPipe)> ConnectNamedPipe{"ConnectNamedPipe", &::ConnectNamedPipe};
    SystemCall<decltype(&::WaitNamedPipeW)> WaitNamedPipeW{"WaitNamedPipeW", &::WaitNamedPipeW};
    SystemCall<decltype(&::FlushFileBuffers)> FlushFileBuffers{"FlushFileBuffers", &::FlushFileBuffers};
    SystemCall<decltype(&::OpenProcess)> OpenProcess{"OpenProcess", &::OpenProcess};
    SystemCall<decltype(&::GetExitCodeProcess)> GetExitCodeProcess{"GetExitCodeProcess", &::GetExitCodeProcess};
    SystemCall<decltype(&::GetTickCount)> GetTickCount{"GetTickCount", &::GetTickCount};
    SystemCall<decltype(&::GetFileType)> GetFileType{"GetFileType", &::GetFileType};
};

struct Advapi32 {
    SystemCall<decltype(&::OpenProcessToken)> OpenProcessToken{"OpenProcessToken", &::OpenProcessToken};
    SystemCall<decltype(&::LookupPrivilegeValueW)> LookupPrivilegeValueW{"LookupPrivilegeValueW",
                                                                         &::LookupPrivilegeValueW};
    SystemCall<decltype(&::AdjustTokenPrivileges)> AdjustTokenPrivileges{"AdjustTokenPrivileges",
                                                                         &::AdjustTokenPrivileges};
    SystemCall<decltype(&::RegOpenKeyExW)> RegOpenKeyExW{"RegOpenKeyExW", &::RegOpenKeyExW};
    SystemCall<decltype(&::RegCreateKeyExW)> RegCreateKeyExW{"RegCreateKeyExW", &::RegCreateKeyExW};
    SystemCall<decltype(&::RegQueryValueExW)> RegQueryValueExW{"RegQueryValueExW", &::RegQueryValueExW};
    SystemCall<decltype(&::RegSetValueExW)> RegSetValueExW{"RegSetValueExW", &::RegSetValueExW};
    SystemCall<decltype(&::RegDeleteValueW)> RegDeleteValueW{"RegDeleteValueW", &::RegDeleteValueW};
    SystemCall<decltype(&::RegEnumKeyExW)> RegEnumKeyExW{"RegEnumKeyExW", &::RegEnumKeyExW};
    SystemCall<decltype(&::RegEnumValueW)> RegEnumValueW{"RegEnumValueW", &::RegEnumValueW};
    // The runtime search and the version cache use the 8-bit forms, as their paths are 8-bit.
    SystemCall<decltype(&::RegOpenKeyExA)> RegOpenKeyExA{"RegOpenKeyExA", &::RegOpenKeyExA};
    SystemCall<decltype(&::RegCreateKeyExA)> RegCreateKeyExA{"RegCreateKeyExA", &::RegCreateKeyExA};
    SystemCall<decltype(&::RegQueryValueExA)> RegQueryValueExA{"RegQueryValueExA", &::RegQueryValueExA};
    SystemCall<decltype(&::RegSetValueExA)> RegSetValueExA{"RegSetValueExA", &::RegSetValueExA};
    SystemCall<decltype(&::RegEnumKeyExA)> RegEnumKeyExA{"RegEnumKeyExA", &::RegEnumKeyExA};
    SystemCall<decltype(&::RegDeleteKeyW)> RegDeleteKeyW{"RegDeleteKeyW", &::RegDeleteKeyW};
    SystemCall<LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD)> RegDeleteKeyExW{L"advapi32.dll", "RegDeleteKeyExW"};
    SystemCall<decltype(&::RegQueryInfoKeyW)> RegQueryInfoKeyW{"RegQueryInfoKeyW", &::RegQueryInfoKeyW};
    SystemCall<decltype(&::RegSaveKeyW)> RegSaveKeyW{"RegSaveKeyW", &::RegSaveKeyW};
    SystemCall<decltype(&::RegRestoreKeyW)> RegRestoreKeyW{"RegRestoreKeyW", &::RegRestoreKeyW};
    SystemCall<decltype(&::OpenSCManagerW)> OpenSCManagerW{"OpenSCManagerW", &::OpenSCManagerW};
    SystemCall<decltype(&::OpenServiceW)> OpenServiceW{"OpenServiceW", &::OpenServiceW};
    SystemCall<decltype(&::CreateServiceW)> CreateServiceW{"CreateServiceW", &::CreateServiceW};
    SystemCall<decltype(&::ChangeServiceConfigW)> ChangeServiceConfigW{"ChangeServiceConfigW",
                                                                       &::ChangeServiceConfigW};
    // By name: the failure actions and delayed start depend on it being there.
    SystemCall<BOOL(WINAPI*)(SC_HANDLE, DWORD, LPVOID)> ChangeServiceConfig2W{L"advapi32.dll",
                                                                               "ChangeServiceConfig2W"};
    SystemCall<decltype(&::ControlService)> ControlService{"ControlService", &::ControlService};
    SystemCall<decltype(&::QueryServiceStatus)> QueryServiceStatus{"QueryServiceStatus", &::QueryServiceStatus};
    SystemCall<decltype(&::QueryServiceConfigW)> QueryServiceConfigW{"QueryServiceConfigW", &::QueryServiceConfigW};
    SystemCall<decltype(&::StartServiceW)> StartServiceW{"StartServiceW", &::StartServiceW};
    SystemCall<decltype(&::DeleteService)> DeleteService{"DeleteService", &::DeleteService};
};

struct User32 {
    SystemCall<decltype(&::ExitWindowsEx)> ExitWindowsEx{"ExitWindowsEx", &::ExitWindowsEx};
    SystemCall<decltype(&::MessageBoxA)> MessageBoxA{"MessageBoxA", &::MessageBoxA};
    SystemCall<decltype(&::MessageBoxW)> MessageBoxW{"MessageBoxW", &::MessageBoxW};
};

struct Shell32 {
    SystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR)> SHGetFolderPathA{L"shell32.dll",
                                                                                 "SHGetFolderPathA"};
    SystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR)> SHGetFolderPathW{L"shell32.dll",
                                                                                  "SHGetFolderPathW"};
    SystemCall<void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID)> SHChangeNotify{L"shell32.dll", "SHChangeNotify"};
    SystemCall<HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)> ShellExecuteW{L"shell32.dll",
                                                                                               "ShellExecuteW"};
};

struct Ntdll {
    SystemCall<LONG(WINAPI*)(OSVERSIONINFOW*)> RtlGetVersion{L"ntdll.dll", "RtlGetVersion"};
};

struct Comctl32 {
    SystemCall<void(WINAPI*)()> InitCommonControls{L"comctl32.dll", "InitCommonControls"};
};

Kernel32& kernel32();
Advapi32& advapi32();
User32& user32();
Shell32& shell32();
Ntdll& ntdll();
Comctl32& comctl32();

// The short forms the code calls: sys::ReadFile(...) goes through the table.
#define KVN_SYSTEM_CALL(table, call)                                  \
    template <typename... Args>                                       \
    inline auto call(Args&&... args) {                                \
        return table().call(std::forward<Args>(args)...);             \
    }

KVN_SYSTEM_CALL(kernel32, CreateFileA)
KVN_SYSTEM_CALL(kernel32, CreateFileW)
KVN_SYSTEM_CALL(kernel32, ReadFile)
KVN_SYSTEM_CALL(kernel32, WriteFile)
KVN_SYSTEM_CALL(kernel32, SetFilePointer)
KVN_SYSTEM_CALL(kernel32, SetFilePointerEx)
KVN_SYSTEM_CALL(kernel32, GetFileSizeEx)
KVN_SYSTEM_CALL(kernel32, DeleteFileA)
KVN_SYSTEM_CALL(kernel32, CreateDirectoryA)
KVN_SYSTEM_CALL(kernel32, CreateDirectoryW)
KVN_SYSTEM_CALL(kernel32, RemoveDirectoryA)
KVN_SYSTEM_CALL(kernel32, RemoveDirectoryW)
KVN_SYSTEM_CALL(kernel32, GetTempPathA)
KVN_SYSTEM_CALL(kernel32, GetTempPathW)
KVN_SYSTEM_CALL(kernel32, GetTempFileNameA)
KVN_SYSTEM_CALL(kernel32, CreateProcessW)
KVN_SYSTEM_CALL(kernel32, WaitForSingleObject)
KVN_SYSTEM_CALL(kernel32, SetEnvironmentVariableW)
KVN_SYSTEM_CALL(kernel32, GetShortPathNameW)
KVN_SYSTEM_CALL(kernel32, GetEnvironmentVariableW)
KVN_SYSTEM_CALL(kernel32, Sleep)
KVN_SYSTEM_CALL(kernel32, AllocConsole)
KVN_SYSTEM_CALL(kernel32, ExitProcess)
KVN_SYSTEM_CALL(kernel32, GetEnvironmentStringsW)
KVN_SYSTEM_CALL(kernel32, GetEnvironmentStringsA)
KVN_SYSTEM_CALL(kernel32, AttachConsole)
KVN_SYSTEM_CALL(kernel32, SetDefaultDllDirectories)
KVN_SYSTEM_CALL(kernel32, AddDllDirectory)
KVN_SYSTEM_CALL(kernel32, RemoveDllDirectory)
KVN_SYSTEM_CALL(kernel32, GetUserDefaultUILanguage)
KVN_SYSTEM_CALL(advapi32, OpenProcessToken)
KVN_SYSTEM_CALL(advapi32, LookupPrivilegeValueW)
KVN_SYSTEM_CALL(advapi32, AdjustTokenPrivileges)
KVN_SYSTEM_CALL(advapi32, RegOpenKeyExW)
KVN_SYSTEM_CALL(advapi32, RegCreateKeyExW)
KVN_SYSTEM_CALL(advapi32, RegQueryValueExW)
KVN_SYSTEM_CALL(advapi32, RegSetValueExW)
KVN_SYSTEM_CALL(advapi32, RegDeleteValueW)
KVN_SYSTEM_CALL(advapi32, RegEnumKeyExW)
KVN_SYSTEM_CALL(advapi32, RegEnumValueW)
KVN_SYSTEM_CALL(advapi32, RegOpenKeyExA)
KVN_SYSTEM_CALL(advapi32, RegCreateKeyExA)
KVN_SYSTEM_CALL(advapi32, RegQueryValueExA)
KVN_SYSTEM_CALL(advapi32, RegSetValueExA)
KVN_SYSTEM_CALL(advapi32, RegEnumKeyExA)
KVN_SYSTEM_CALL(user32, ExitWindowsEx)
KVN_SYSTEM_CALL(user32, MessageBoxA)
KVN_SYSTEM_CALL(user32, MessageBoxW)
KVN_SYSTEM_CALL(shell32, SHGetFolderPathA)
KVN_SYSTEM_CALL(shell32, SHGetFolderPathW)
KVN_SYSTEM_CALL(shell32, SHChangeNotify)
KVN_SYSTEM_CALL(shell32, ShellExecuteW)
KVN_SYSTEM_CALL(ntdll, RtlGetVersion)
KVN_SYSTEM_CALL(comctl32, InitCommonControls)
KVN_SYSTEM_CALL(kernel32, CreateNamedPipeW)
KVN_SYSTEM_CALL(kernel32, ConnectNamedPipe)
KVN_SYSTEM_CALL(kernel32, WaitNamedPipeW)
KVN_SYSTEM_CALL(kernel32, FlushFileBuffers)
KVN_SYSTEM_CALL(kernel32, OpenProcess)
KVN_SYSTEM_CALL(kernel32, GetExitCodeProcess)
KVN_SYSTEM_CALL(kernel32, GetTickCount)
KVN_SYSTEM_CALL(kernel32, GetFileType)
KVN_SYSTEM_CALL(advapi32, RegDeleteKeyW)
KVN_SYSTEM_CALL(advapi32, RegDeleteKeyExW)
KVN_SYSTEM_CALL(advapi32, RegQueryInfoKeyW)
KVN_SYSTEM_CALL(advapi32, RegSaveKeyW)
KVN_SYSTEM_CALL(advapi32, RegRestoreKeyW)
KVN_SYSTEM_CALL(advapi32, OpenSCManagerW)
KVN_SYSTEM_CALL(advapi32, OpenServiceW)
KVN_SYSTEM_CALL(advapi32, CreateServiceW)
KVN_SYSTEM_CALL(advapi32, ChangeServiceConfigW)
KVN_SYSTEM_CALL(advapi32, ChangeServiceConfig2W)
KVN_SYSTEM_CALL(advapi32, ControlService)
KVN_SYSTEM_CALL(advapi32, QueryServiceStatus)
KVN_SYSTEM_CALL(advapi32, QueryServiceConfigW)
KVN_SYSTEM_CALL(advapi32, StartServiceW)
KVN_SYSTEM_CALL(advapi32, DeleteService)

#undef KVN_SYSTEM_CALL

}  // namespace sys
