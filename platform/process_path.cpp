#include "platform/process_path.h"

#include <stdlib.h>

#include <vector>

#include "platform/system_calls.h"

namespace {

using WidePutEnvironmentFunction = errno_t(__cdecl*)(const wchar_t*, const wchar_t*);

// The C runtimes keep environment copies of their own: the launcher's, and the
// universal runtime's once a JVM library or its preload brought it in. An
// empty value removes the variable there.
void putRuntimeLibraryPath(const std::optional<std::wstring>& value) {
    const wchar_t* text = value ? value->c_str() : L"";
    _wputenv_s(L"PATH", text);
    HMODULE universal = GetModuleHandleW(L"ucrtbase.dll");
    if (!universal) return;
    auto universalPut = reinterpret_cast<WidePutEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(universal, "_wputenv_s")));
    if (universalPut) universalPut(L"PATH", text);
}

}  // namespace

PathValue readProcessPath() { return readEnvironmentVariable(L"PATH"); }

bool setProcessPath(const std::optional<std::wstring>& value) {
    if (!sys::SetEnvironmentVariableW(L"PATH", value ? value->c_str() : nullptr)) return false;
    putRuntimeLibraryPath(value);
    return true;
}
