#include "platform/shell_short_path.h"

#include <windows.h>

#include <algorithm>

#include "core/narrow_text.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

// Once the pipe has ended the interpreter is about to exit; give it a moment
// rather than taking a process that is still closing for a hung one.
constexpr DWORD kShellExitWaitMs = 5000;

std::string readAll(HANDLE pipe) {
    std::string bytes;
    char chunk[512];
    while (bytes.size() < kvn::kTextCapacity) {
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(sizeof chunk, kvn::kTextCapacity - bytes.size()));
        DWORD got = 0;
        if (!sys::ReadFile(pipe, chunk, wanted, &got, nullptr) || got == 0) break;
        bytes.append(chunk, got);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> shortPathByShell(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) {
        logInfo(L"CreatePipe error (%d)", static_cast<int>(GetLastError()));
        return std::nullopt;
    }
    UniqueHandle readEnd(readRaw);
    UniqueHandle writeEnd(writeRaw);
    if (!SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        logInfo(L"SetHandleInformation error (%d)", static_cast<int>(GetLastError()));
        return std::nullopt;
    }

    std::wstring command =
        windowsDirectoryWide() + L"\\system32\\cmd.exe /C for %I in (\"" + path + L"\") do @echo %~sI";
    logInfo(L"executing %s", command.c_str());

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process = {};
    if (!sys::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process)) {
        logInfo(L"could not execute cmd.exe");
        return std::nullopt;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    writeEnd.reset();

    const std::string bytes = readAll(readEnd.get());
    logInfo(L"finished reading from cmd.exe %d \"%S\"", static_cast<int>(bytes.size()), bytes.c_str());
    readEnd.reset();

    // The exit code is read only after waiting: read at once it races with
    // the interpreter's own exit and would take a finished query for a hung one.
    sys::WaitForSingleObject(processHandle.get(), kShellExitWaitMs);
    DWORD exitCode = 0;
    sys::GetExitCodeProcess(processHandle.get(), &exitCode);
    logInfo(L"Exit Code %d", static_cast<int>(exitCode));
    if (exitCode == STILL_ACTIVE) {
        logInfo(L"Terminating process");
        TerminateProcess(processHandle.get(), 1);
        return std::nullopt;
    }
    if (exitCode != 0 || bytes.size() < 6) return std::nullopt;
    const size_t lineEnd = bytes.find_first_of("\r\n");
    if (lineEnd == std::string::npos) return std::nullopt;
    std::string answer = bytes.substr(0, lineEnd);
    logInfo(L"Using %S", answer.c_str());
    return answer;
}
