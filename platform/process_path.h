// PATH of the process, read and written as UTF-16 so that entries outside the
// ANSI code page survive, in the process and in the copies of the C runtimes.
#pragma once

#include <optional>
#include <string>

#include "platform/environment_variables.h"

// PATH as the process holds it.
using PathValue = EnvironmentValue;
PathValue readProcessPath();

// Sets PATH (none removes it) in the process, then in the launcher's C runtime
// and, once loaded, the universal runtime. False when the process refused it.
bool setProcessPath(const std::optional<std::wstring>& value);
