// The stand-in java.exe (and, copied, javaw.exe): whatever its arguments, it
// records its start, announces the option variables it sees as a runtime
// does, prints the configured first line on standard error (nothing on
// standard output), waits the configured delay and exits with the configured
// code, or dies of an access violation when so configured. A bad
// configuration is reported on standard error with exit code 2.
#include <windows.h>

#include "module_files.h"

namespace {

constexpr UINT kBadConfiguration = 2;

std::string environmentValue(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    return standin::utf8(value);
}

void announceOptionVariables() {
    for (const wchar_t* name : {L"JDK_JAVA_OPTIONS", L"JAVA_TOOL_OPTIONS", L"_JAVA_OPTIONS"}) {
        const std::string value = environmentValue(name);
        if (!value.empty()) standin::writeStandardError("Picked up " + standin::utf8(name) + ": " + value + "\r\n");
    }
}

}  // namespace

int main() {
    standin::recordRun();
    const standin::ConfigParse parse = standin::loadConfigBeside(nullptr);
    if (!parse.ok) {
        standin::writeStandardError("standin java: " + parse.error + "\r\n");
        return kBadConfiguration;
    }
    announceOptionVariables();
    if (!parse.config.javaFirstLine.empty()) standin::writeStandardError(parse.config.javaFirstLine + "\r\n");
    Sleep(parse.config.javaDelayMs);
    // Raised, not provoked: the system's unhandled-exception path runs as for a real crash.
    if (parse.config.javaCrashes) RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ExitProcess(parse.config.javaExitCode);
}
