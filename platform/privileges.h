// Turning one privilege of the process's own token on or off.
#pragma once

enum class PrivilegeChange { enable, disable };

// True only when the token holds the privilege and the change took effect:
// AdjustTokenPrivileges reports a privilege the token lacks through the last
// error (ERROR_NOT_ALL_ASSIGNED), not through its result.
bool enablePrivilege(const wchar_t* name, PrivilegeChange change = PrivilegeChange::enable);
