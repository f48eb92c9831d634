// PATH of the process, read and written as UTF-16 so that entries outside the
// ANSI code page survive, in the process and in the copies of the C runtimes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// PATH as the process holds it; none when it is not set. size receives what
// the system reported for it (0 when unset).
struct PathValue {
    bool readable = false;
    std::optional<std::wstring> value;
    DWORD size = 0;
};
PathValue readProcessPath();

// Sets PATH (none removes it) in the process, then in the launcher's C runtime
// and, once loaded, the universal runtime. False when the process refused it.
bool setProcessPath(const std::optional<std::wstring>& value);
