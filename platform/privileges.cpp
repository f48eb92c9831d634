#include "platform/privileges.h"

#include "platform/handles.h"
#include "platform/system_calls.h"

bool enablePrivilege(const wchar_t* name, PrivilegeChange change) {
    HANDLE token = nullptr;
    if (!sys::OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    UniqueHandle ownedToken(token);
    TOKEN_PRIVILEGES privileges{};
    if (!sys::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = change == PrivilegeChange::enable ? SE_PRIVILEGE_ENABLED : 0;
    sys::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS;
}
