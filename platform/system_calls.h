// The system calls whose failures the launcher handles and which are hard to
// provoke for real, and the functions that not every supported system has or
// that live in libraries the executable does not import: one table per
// library, each entry the call's name, the pointer calls go to and its
// default. Code calls them as sys::ReadFile(...); a test swaps an entry with
// ScopedSystemCall to make a write fail or a read come back short.
#pragma once

#include <windows.h>
#include <commdlg.h>
// The security and account calls' types.
#include <aclapi.h>
#include <ntsecapi.h>
#include <tlhelp32.h>
#include <winsvc.h>

#include <atomic>
#include <mutex>
#include <utility>

// Only pointers to these cross the tables; their headers stay with the natives.
struct _TASKDIALOGCONFIG;
struct IBindCtx;
struct IShellItem;

namespace sys {

// A system library: taken when already loaded, else loaded from the system
// directory only.
HMODULE loadSystemLibrary(const wchar_t* name);

// Loads "davhlpr.dll" and "fwbase.dll" once; the entry and the shell natives share it.
void preloadSystemLibraries();

// What every entry is besides its call: it registers itself when its table
// is made, so that the tests can put every table back as a process starts.
class SystemCallEntry {
public:
    SystemCallEntry(const SystemCallEntry&) = delete;
    SystemCallEntry& operator=(const SystemCallEntry&) = delete;
    // Calls go to the default again.
    virtual void reset() = 0;

protected:
    SystemCallEntry();
    ~SystemCallEntry() = default;
};

// Every entry of the tables made so far back to its default (tests: a
// replacement never outlives the test that made it).
void resetSystemCalls();

template <typename Fn>
class SystemCall final : public SystemCallEntry {
public:
    // A function the executable imports: the import is the default.
    SystemCall(const char* name, Fn imported) : name_(name), default_(imported), current_(imported) {}
    // Looked up by name in library at first use; null when the system lacks it.
    SystemCall(const wchar_t* library, const char* name) : library_(library), name_(name) {}
    const char* name() const { return name_; }
    // Where calls go: the default unless a test replaced it.
    Fn get() {
        resolve();
        return current_.load(std::memory_order_acquire);
    }
    explicit operator bool() { return get() != nullptr; }
    template <typename... Args>
    auto operator()(Args&&... args) {
        return get()(std::forward<Args>(args)...);
    }
    Fn defaultFunction() {
        resolve();
        return default_;
    }
    void replace(Fn function) {
        resolve();
        current_.store(function, std::memory_order_release);
    }
    // An entry looked up by name that nothing has used yet stays unlooked-up:
    // a reset loads no library.
    void reset() override {
        if (library_ && !resolved_.load(std::memory_order_acquire)) return;
        current_.store(default_, std::memory_order_release);
    }

private:
    void resolve() {
        if (!library_) return;
        std::call_once(resolving_, [this] {
            HMODULE module = loadSystemLibrary(library_);
            FARPROC found = module ? GetProcAddress(module, name_) : nullptr;
            default_ = reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
            current_.store(default_, std::memory_order_release);
            resolved_.store(true, std::memory_order_release);
        });
    }

    const wchar_t* library_ = nullptr;
    const char* name_;
    Fn default_ = nullptr;
    std::atomic<Fn> current_{nullptr};
    std::once_flag resolving_;
    std::atomic<bool> resolved_{false};
};

template <typename T>
struct Same {
    using type = T;
};

// Replaces an entry for the lifetime of the object (tests).
template <typename Fn>
class ScopedSystemCall {
public:
    ScopedSystemCall(SystemCall<Fn>& entry, typename Same<Fn>::type replacement)
        : entry_(entry), previous_(entry.get()) {
        entry_.replace(replacement);
    }
    ~ScopedSystemCall() { entry_.replace(previous_); }
    ScopedSystemCall(const ScopedSystemCall&) = delete;
    ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

private:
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
    SystemCall<decltype(&::GetFileInformationByHandleEx)> GetFileInformationByHandleEx{
        "GetFileInformationByHandleEx", &::GetFileInformationByHandleEx};
    SystemCall<decltype(&::GetFinalPathNameByHandleW)> GetFinalPathNameByHandleW{"GetFinalPathNameByHandleW",
                                                                                 &::GetFinalPathNameByHandleW};
    SystemCall<decltype(&::SetFileInformationByHandle)> SetFileInformationByHandle{"SetFileInformationByHandle",
                                                                                   &::SetFileInformationByHandle};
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
    SystemCall<decltype(&::CreateThread)> CreateThread{"CreateThread", &::CreateThread};
    SystemCall<decltype(&::LoadLibraryExW)> LoadLibraryExW{"LoadLibraryExW", &::LoadLibraryExW};
    // Process coordination: the instance semaphore, the deletion mode's waits and reboot scheduling.
    SystemCall<decltype(&::CreateSemaphoreW)> CreateSemaphoreW{"CreateSemaphoreW", &::CreateSemaphoreW};
    SystemCall<decltype(&::OpenSemaphoreW)> OpenSemaphoreW{"OpenSemaphoreW", &::OpenSemaphoreW};
    SystemCall<decltype(&::MoveFileExW)> MoveFileExW{"MoveFileExW", &::MoveFileExW};
    SystemCall<decltype(&::GetTempFileNameW)> GetTempFileNameW{"GetTempFileNameW", &::GetTempFileNameW};
    SystemCall<decltype(&::SetConsoleTitleW)> SetConsoleTitleW{"SetConsoleTitleW", &::SetConsoleTitleW};
    SystemCall<BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD)> QueryFullProcessImageNameW{
        L"kernel32.dll", "QueryFullProcessImageNameW"};
    SystemCall<HANDLE(WINAPI*)(DWORD, DWORD)> CreateToolhelp32Snapshot{L"kernel32.dll", "CreateToolhelp32Snapshot"};
    SystemCall<BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*)> Process32FirstW{L"kernel32.dll", "Process32FirstW"};
    SystemCall<BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*)> Process32NextW{L"kernel32.dll", "Process32NextW"};
    SystemCall<BOOL(WINAPI*)(HANDLE, MODULEENTRY32W*)> Module32FirstW{L"kernel32.dll", "Module32FirstW"};
    SystemCall<BOOL(WINAPI*)(MEMORYSTATUSEX*)> GlobalMemoryStatusEx{L"kernel32.dll", "GlobalMemoryStatusEx"};
    SystemCall<UINT(WINAPI*)(LPWSTR, UINT)> GetSystemWindowsDirectoryW{L"kernel32.dll", "GetSystemWindowsDirectoryW"};
    SystemCall<decltype(&::CreateNamedPipeW)> CreateNamedPipeW{"CreateNamedPipeW", &::CreateNamedPipeW};
    SystemCall<decltype(&::ConnectNamedPipe)> ConnectNamedPipe{"ConnectNamedPipe", &::ConnectNamedPipe};
    SystemCall<decltype(&::WaitNamedPipeW)> WaitNamedPipeW{"WaitNamedPipeW", &::WaitNamedPipeW};
    SystemCall<decltype(&::FlushFileBuffers)> FlushFileBuffers{"FlushFileBuffers", &::FlushFileBuffers};
    SystemCall<decltype(&::OpenProcess)> OpenProcess{"OpenProcess", &::OpenProcess};
    SystemCall<decltype(&::GetExitCodeProcess)> GetExitCodeProcess{"GetExitCodeProcess", &::GetExitCodeProcess};
    SystemCall<decltype(&::GetTickCount)> GetTickCount{"GetTickCount", &::GetTickCount};
    SystemCall<decltype(&::GetFileType)> GetFileType{"GetFileType", &::GetFileType};
    // Where a secret's block goes back to the heap: a test sees it wiped there.
    SystemCall<decltype(&::HeapFree)> HeapFree{"HeapFree", &::HeapFree};
    // Limits what a child inherits; not on every supported system.
    SystemCall<BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T)> InitializeProcThreadAttributeList{
        L"kernel32.dll", "InitializeProcThreadAttributeList"};
    SystemCall<BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T)>
        UpdateProcThreadAttribute{L"kernel32.dll", "UpdateProcThreadAttribute"};
    SystemCall<VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST)> DeleteProcThreadAttributeList{
        L"kernel32.dll", "DeleteProcThreadAttributeList"};
    // The job that ends a start's children with the start.
    SystemCall<decltype(&::CreateJobObjectW)> CreateJobObjectW{"CreateJobObjectW", &::CreateJobObjectW};
    SystemCall<decltype(&::SetInformationJobObject)> SetInformationJobObject{"SetInformationJobObject",
                                                                             &::SetInformationJobObject};
    SystemCall<decltype(&::AssignProcessToJobObject)> AssignProcessToJobObject{"AssignProcessToJobObject",
                                                                               &::AssignProcessToJobObject};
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
    // Users, rights and access control: looked up by name, each missing one
    // a failure result of its native.
    SystemCall<decltype(&::AllocateAndInitializeSid)> AllocateAndInitializeSid{L"advapi32.dll",
                                                                               "AllocateAndInitializeSid"};
    SystemCall<decltype(&::EqualSid)> EqualSid{L"advapi32.dll", "EqualSid"};
    SystemCall<decltype(&::GetTokenInformation)> GetTokenInformation{L"advapi32.dll", "GetTokenInformation"};
    SystemCall<decltype(&::OpenThreadToken)> OpenThreadToken{L"advapi32.dll", "OpenThreadToken"};
    SystemCall<BOOL(WINAPI*)(PSID, LPWSTR*)> ConvertSidToStringSidW{L"advapi32.dll", "ConvertSidToStringSidW"};
    SystemCall<BOOL(WINAPI*)(LPCWSTR, PSID*)> ConvertStringSidToSidW{L"advapi32.dll", "ConvertStringSidToSidW"};
    SystemCall<decltype(&::LookupAccountSidW)> LookupAccountSidW{L"advapi32.dll", "LookupAccountSidW"};
    SystemCall<decltype(&::LookupAccountNameW)> LookupAccountNameW{L"advapi32.dll", "LookupAccountNameW"};
    SystemCall<decltype(&::LogonUserW)> LogonUserW{L"advapi32.dll", "LogonUserW"};
    SystemCall<decltype(&::LsaOpenPolicy)> LsaOpenPolicy{L"advapi32.dll", "LsaOpenPolicy"};
    SystemCall<decltype(&::LsaAddAccountRights)> LsaAddAccountRights{L"advapi32.dll", "LsaAddAccountRights"};
    SystemCall<decltype(&::LsaRemoveAccountRights)> LsaRemoveAccountRights{L"advapi32.dll",
                                                                           "LsaRemoveAccountRights"};
    SystemCall<decltype(&::LsaClose)> LsaClose{L"advapi32.dll", "LsaClose"};
    SystemCall<decltype(&::GetNamedSecurityInfoW)> GetNamedSecurityInfoW{L"advapi32.dll", "GetNamedSecurityInfoW"};
    SystemCall<decltype(&::GetSecurityInfo)> GetSecurityInfo{L"advapi32.dll", "GetSecurityInfo"};
    SystemCall<decltype(&::SetEntriesInAclW)> SetEntriesInAclW{L"advapi32.dll", "SetEntriesInAclW"};
    SystemCall<decltype(&::SetNamedSecurityInfoW)> SetNamedSecurityInfoW{L"advapi32.dll", "SetNamedSecurityInfoW"};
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
    SystemCall<decltype(&::PostMessageW)> PostMessageW{"PostMessageW", &::PostMessageW};
};

struct Shell32 {
    SystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR)> SHGetFolderPathA{L"shell32.dll",
                                                                                 "SHGetFolderPathA"};
    SystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR)> SHGetFolderPathW{L"shell32.dll",
                                                                                  "SHGetFolderPathW"};
    SystemCall<void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID)> SHChangeNotify{L"shell32.dll", "SHChangeNotify"};
    SystemCall<HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)> ShellExecuteW{L"shell32.dll",
                                                                                               "ShellExecuteW"};
    SystemCall<HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**)> SHCreateItemFromParsingName{
        L"shell32.dll", "SHCreateItemFromParsingName"};
    SystemCall<HRESULT(WINAPI*)(IShellItem*, REFIID, void**)> SHCreateShellItemArrayFromShellItem{
        L"shell32.dll", "SHCreateShellItemArrayFromShellItem"};
    SystemCall<HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*)> SHGetKnownFolderPath{L"shell32.dll",
                                                                                         "SHGetKnownFolderPath"};
};

struct Ntdll {
    SystemCall<LONG(WINAPI*)(OSVERSIONINFOW*)> RtlGetVersion{L"ntdll.dll", "RtlGetVersion"};
    // NTSTATUS results; the object attributes and counted strings are winternl.h's.
    SystemCall<LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG)> NtQuerySystemInformation{L"ntdll.dll",
                                                                                    "NtQuerySystemInformation"};
    SystemCall<LONG(WINAPI*)(HANDLE, HANDLE, HANDLE, PHANDLE, ACCESS_MASK, ULONG, ULONG)> NtDuplicateObject{
        L"ntdll.dll", "NtDuplicateObject"};
    SystemCall<LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG)> NtQueryObject{L"ntdll.dll", "NtQueryObject"};
    SystemCall<LONG(WINAPI*)(PHANDLE, ACCESS_MASK, PVOID)> NtOpenSymbolicLinkObject{L"ntdll.dll",
                                                                                    "NtOpenSymbolicLinkObject"};
    SystemCall<LONG(WINAPI*)(HANDLE, PVOID, PULONG)> NtQuerySymbolicLinkObject{L"ntdll.dll",
                                                                               "NtQuerySymbolicLinkObject"};
};

struct Comctl32 {
    SystemCall<void(WINAPI*)()> InitCommonControls{L"comctl32.dll", "InitCommonControls"};
    SystemCall<HRESULT(WINAPI*)(const _TASKDIALOGCONFIG*, int*, int*, BOOL*)> TaskDialogIndirect{
        L"comctl32.dll", "TaskDialogIndirect"};
};

// Local accounts and groups (NET_API_STATUS results).
struct Netapi32 {
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR)> NetUserDel{L"netapi32.dll", "NetUserDel"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR)> NetLocalGroupDel{L"netapi32.dll", "NetLocalGroupDel"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD)> NetLocalGroupAdd{L"netapi32.dll",
                                                                                 "NetLocalGroupAdd"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*)> NetLocalGroupGetInfo{L"netapi32.dll",
                                                                                      "NetLocalGroupGetInfo"};
    SystemCall<DWORD(WINAPI*)(LPVOID)> NetApiBufferFree{L"netapi32.dll", "NetApiBufferFree"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD)> NetUserAdd{L"netapi32.dll", "NetUserAdd"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*)> NetUserGetInfo{L"netapi32.dll", "NetUserGetInfo"};
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD)> NetLocalGroupAddMembers{
        L"netapi32.dll", "NetLocalGroupAddMembers"};
};

struct Userenv {
    SystemCall<BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD)> GetUserProfileDirectoryW{L"userenv.dll",
                                                                                "GetUserProfileDirectoryW"};
};

// The runtime download's internet library. Its handles are HINTERNET, a
// plain pointer; wininet.h itself stays out of this header, as it cannot
// share a unit with winhttp.h.
struct Wininet {
    using Handle = void*;
    SystemCall<Handle(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD)> InternetOpenW{L"wininet.dll",
                                                                                    "InternetOpenW"};
    SystemCall<Handle(WINAPI*)(Handle, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD_PTR)> InternetOpenUrlW{
        L"wininet.dll", "InternetOpenUrlW"};
    SystemCall<BOOL(WINAPI*)(Handle, DWORD, LPVOID, LPDWORD, LPDWORD)> HttpQueryInfoW{L"wininet.dll",
                                                                                     "HttpQueryInfoW"};
    SystemCall<DWORD(WINAPI*)(DWORD)> InternetAttemptConnect{L"wininet.dll", "InternetAttemptConnect"};
    SystemCall<BOOL(WINAPI*)(Handle)> InternetCloseHandle{L"wininet.dll", "InternetCloseHandle"};
    SystemCall<BOOL(WINAPI*)(Handle, LPVOID, DWORD, LPDWORD)> InternetReadFile{L"wininet.dll", "InternetReadFile"};
};

struct Comdlg32 {
    SystemCall<BOOL(WINAPI*)(LPOPENFILENAMEA)> GetOpenFileNameA{L"comdlg32.dll", "GetOpenFileNameA"};
};

struct Psapi {
    SystemCall<BOOL(WINAPI*)(DWORD*, DWORD, DWORD*)> EnumProcesses{L"psapi.dll", "EnumProcesses"};
    SystemCall<DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD)> GetModuleFileNameExW{L"psapi.dll",
                                                                                   "GetModuleFileNameExW"};
};

struct Version {
    SystemCall<DWORD(WINAPI*)(LPCWSTR, LPDWORD)> GetFileVersionInfoSizeW{L"version.dll", "GetFileVersionInfoSizeW"};
    SystemCall<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)> GetFileVersionInfoW{L"version.dll",
                                                                                 "GetFileVersionInfoW"};
    SystemCall<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)> VerQueryValueW{L"version.dll", "VerQueryValueW"};
};

struct Mpr {
    SystemCall<DWORD(WINAPI*)(LPCWSTR, DWORD, LPVOID, LPDWORD)> WNetGetUniversalNameW{L"mpr.dll",
                                                                                      "WNetGetUniversalNameW"};
};

Kernel32& kernel32();
Advapi32& advapi32();
User32& user32();
Shell32& shell32();
Ntdll& ntdll();
Comctl32& comctl32();
Netapi32& netapi32();
Userenv& userenv();
Wininet& wininet();
Comdlg32& comdlg32();
Psapi& psapi();
Version& version();
Mpr& mpr();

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
KVN_SYSTEM_CALL(kernel32, CreateJobObjectW)
KVN_SYSTEM_CALL(kernel32, SetInformationJobObject)
KVN_SYSTEM_CALL(kernel32, AssignProcessToJobObject)
KVN_SYSTEM_CALL(kernel32, WaitForSingleObject)
KVN_SYSTEM_CALL(kernel32, SetEnvironmentVariableW)
KVN_SYSTEM_CALL(kernel32, GetShortPathNameW)
KVN_SYSTEM_CALL(kernel32, GetFileInformationByHandleEx)
KVN_SYSTEM_CALL(kernel32, GetFinalPathNameByHandleW)
KVN_SYSTEM_CALL(kernel32, SetFileInformationByHandle)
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
KVN_SYSTEM_CALL(kernel32, CreateThread)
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
KVN_SYSTEM_CALL(advapi32, AllocateAndInitializeSid)
KVN_SYSTEM_CALL(advapi32, EqualSid)
KVN_SYSTEM_CALL(advapi32, GetTokenInformation)
KVN_SYSTEM_CALL(advapi32, OpenThreadToken)
KVN_SYSTEM_CALL(advapi32, ConvertSidToStringSidW)
KVN_SYSTEM_CALL(advapi32, ConvertStringSidToSidW)
KVN_SYSTEM_CALL(advapi32, LookupAccountSidW)
KVN_SYSTEM_CALL(advapi32, LookupAccountNameW)
KVN_SYSTEM_CALL(advapi32, LogonUserW)
KVN_SYSTEM_CALL(advapi32, LsaOpenPolicy)
KVN_SYSTEM_CALL(advapi32, LsaAddAccountRights)
KVN_SYSTEM_CALL(advapi32, LsaRemoveAccountRights)
KVN_SYSTEM_CALL(advapi32, LsaClose)
KVN_SYSTEM_CALL(advapi32, GetNamedSecurityInfoW)
KVN_SYSTEM_CALL(advapi32, GetSecurityInfo)
KVN_SYSTEM_CALL(advapi32, SetEntriesInAclW)
KVN_SYSTEM_CALL(advapi32, SetNamedSecurityInfoW)
KVN_SYSTEM_CALL(shell32, SHCreateItemFromParsingName)
KVN_SYSTEM_CALL(shell32, SHCreateShellItemArrayFromShellItem)
KVN_SYSTEM_CALL(comctl32, TaskDialogIndirect)
KVN_SYSTEM_CALL(netapi32, NetUserDel)
KVN_SYSTEM_CALL(netapi32, NetLocalGroupDel)
KVN_SYSTEM_CALL(netapi32, NetLocalGroupAdd)
KVN_SYSTEM_CALL(netapi32, NetLocalGroupGetInfo)
KVN_SYSTEM_CALL(netapi32, NetApiBufferFree)
KVN_SYSTEM_CALL(netapi32, NetUserAdd)
KVN_SYSTEM_CALL(netapi32, NetUserGetInfo)
KVN_SYSTEM_CALL(netapi32, NetLocalGroupAddMembers)
KVN_SYSTEM_CALL(userenv, GetUserProfileDirectoryW)
KVN_SYSTEM_CALL(kernel32, LoadLibraryExW)
KVN_SYSTEM_CALL(wininet, InternetOpenW)
KVN_SYSTEM_CALL(wininet, InternetOpenUrlW)
KVN_SYSTEM_CALL(wininet, HttpQueryInfoW)
KVN_SYSTEM_CALL(wininet, InternetAttemptConnect)
KVN_SYSTEM_CALL(wininet, InternetCloseHandle)
KVN_SYSTEM_CALL(wininet, InternetReadFile)
KVN_SYSTEM_CALL(comdlg32, GetOpenFileNameA)
KVN_SYSTEM_CALL(kernel32, CreateSemaphoreW)
KVN_SYSTEM_CALL(kernel32, OpenSemaphoreW)
KVN_SYSTEM_CALL(kernel32, MoveFileExW)
KVN_SYSTEM_CALL(kernel32, GetTempFileNameW)
KVN_SYSTEM_CALL(kernel32, SetConsoleTitleW)
KVN_SYSTEM_CALL(kernel32, QueryFullProcessImageNameW)
KVN_SYSTEM_CALL(kernel32, CreateToolhelp32Snapshot)
KVN_SYSTEM_CALL(kernel32, Process32FirstW)
KVN_SYSTEM_CALL(kernel32, Process32NextW)
KVN_SYSTEM_CALL(kernel32, Module32FirstW)
KVN_SYSTEM_CALL(kernel32, GlobalMemoryStatusEx)
KVN_SYSTEM_CALL(kernel32, GetSystemWindowsDirectoryW)
KVN_SYSTEM_CALL(user32, PostMessageW)
KVN_SYSTEM_CALL(shell32, SHGetKnownFolderPath)
KVN_SYSTEM_CALL(ntdll, NtQuerySystemInformation)
KVN_SYSTEM_CALL(ntdll, NtDuplicateObject)
KVN_SYSTEM_CALL(ntdll, NtQueryObject)
KVN_SYSTEM_CALL(ntdll, NtOpenSymbolicLinkObject)
KVN_SYSTEM_CALL(ntdll, NtQuerySymbolicLinkObject)
KVN_SYSTEM_CALL(psapi, EnumProcesses)
KVN_SYSTEM_CALL(psapi, GetModuleFileNameExW)
KVN_SYSTEM_CALL(version, GetFileVersionInfoSizeW)
KVN_SYSTEM_CALL(version, GetFileVersionInfoW)
KVN_SYSTEM_CALL(version, VerQueryValueW)
KVN_SYSTEM_CALL(mpr, WNetGetUniversalNameW)
KVN_SYSTEM_CALL(kernel32, CreateNamedPipeW)
KVN_SYSTEM_CALL(kernel32, ConnectNamedPipe)
KVN_SYSTEM_CALL(kernel32, WaitNamedPipeW)
KVN_SYSTEM_CALL(kernel32, FlushFileBuffers)
KVN_SYSTEM_CALL(kernel32, OpenProcess)
KVN_SYSTEM_CALL(kernel32, GetExitCodeProcess)
KVN_SYSTEM_CALL(kernel32, GetTickCount)
KVN_SYSTEM_CALL(kernel32, GetFileType)
KVN_SYSTEM_CALL(kernel32, HeapFree)
KVN_SYSTEM_CALL(kernel32, InitializeProcThreadAttributeList)
KVN_SYSTEM_CALL(kernel32, UpdateProcThreadAttribute)
KVN_SYSTEM_CALL(kernel32, DeleteProcThreadAttributeList)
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
