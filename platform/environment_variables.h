// The process's environment variables, read one way everywhere: the size is
// asked for, then the whole value is read once. A value that changed size in
// between is unreadable. Nothing is cut here: a capacity that a caller's
// texts have is the caller's to apply, and to log.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

struct EnvironmentValue {
    bool readable = false;              // false: the value changed size while it was read
    std::optional<std::wstring> value;  // none: not set (or unreadable)
    DWORD size = 0;                     // what the system reported for it; 0 when unset or empty
};

// In UTF-16, so that values outside the ANSI code page survive.
EnvironmentValue readEnvironmentVariable(const wchar_t* name);

// In the ANSI code page, for the units whose texts are 8-bit; none when the
// variable is not set or was unreadable.
std::optional<std::string> readEnvironmentVariableA(const char* name);
