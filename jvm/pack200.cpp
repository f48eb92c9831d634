#include "jvm/pack200.h"

#include <windows.h>

#include <optional>

#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "core/packed_jars.h"
#include "platform/checked_removal.h"
#include "platform/child_processes.h"
#include "platform/code_page.h"
#include "platform/console_line.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

constexpr DWORD kUnpackMinutes = 10;
constexpr DWORD kUnpackTimeoutMs = kUnpackMinutes * 60 * 1000;
// A terminated process ends at once; the bound only keeps a stuck one from hanging the run.
constexpr DWORD kTerminationWaitMs = 30000;

[[noreturn]] void toolNotStarted() {
    logInfo(L"could not create unpack process");
    fatalInternalError(kvn::internal_error::unpackNotStarted);
}

// The tool's exit code once it ended on its own; none when it had to be ended.
std::optional<DWORD> waitForTool(HANDLE process) {
    if (sys::WaitForSingleObject(process, kUnpackTimeoutMs) != WAIT_OBJECT_0) {
        logError(L"unpack200 did not finish within %d minutes; ending it", static_cast<int>(kUnpackMinutes));
        TerminateProcess(process, 1);
        sys::WaitForSingleObject(process, kTerminationWaitMs);
        return std::nullopt;
    }
    DWORD exitCode = 0;
    if (!sys::GetExitCodeProcess(process, &exitCode)) {
        logError(L"unpack200's exit code could not be read (error %d)", static_cast<int>(GetLastError()));
        return std::nullopt;
    }
    return exitCode;
}

// The tool did not produce the jar: what it began goes, the packed file stays
// for the next attempt. Without the packed file the jar is all that is left.
void keepPackedFile(const std::string& packedPath, const std::string& jarPath) {
    if (!pathExists(packedPath)) {
        logError(L"%S is gone; keeping %S as the tool left it", packedPath.c_str(), jarPath.c_str());
        return;
    }
    if (removeCheckedEntryA(jarPath, kvn::EntryKind::file) != kvn::RemoveOutcome::done) {
        logError(L"could not delete the incomplete jar %S (error %d)", jarPath.c_str(), static_cast<int>(GetLastError()));
        return;
    }
    logError(L"%S kept for the next attempt", packedPath.c_str());
}

// The tool may have removed it itself, which counts as done.
void deletePackedFile(const std::string& packedPath) {
    if (removeCheckedEntryA(packedPath, kvn::EntryKind::file) == kvn::RemoveOutcome::done) return;
    logInfo(L"could not delete packed file (error %d)", static_cast<int>(GetLastError()));
}

}  // namespace

void unpackPackedFile(const std::string& runtimeDirectory, const std::string& packedPath) {
    if (packedPath.size() <= kvn::kPackedSuffix.size()) {
        logError(L"not a packed file: %S", packedPath.c_str());
        return;
    }
    const std::string jarPath = packedPath.substr(0, packedPath.size() - kvn::kPackedSuffix.size());
    if (!pathExists(packedPath)) {
        logInfo(L"pack path doesn't exists");
        return;
    }
    const std::string tool = runtimeDirectory + "\\bin\\unpack200.exe";
    if (!kvn::fitsTextBuffer(tool.size()) || !kvn::fitsTextBuffer(packedPath.size())) {
        logError(L"The unpack tool's or the packed file's path does not fit its buffer: %S", packedPath.c_str());
        return;
    }
    const std::string arguments = kvn::unpackArguments(packedPath, jarPath);
    logInfo(L"%S", tool.c_str());
    logInfo(L"%S", arguments.c_str());

    const std::optional<std::wstring> wideTool = fromFileCodePage(tool);
    std::optional<std::wstring> commandLine = fromFileCodePage(arguments);
    if (!wideTool || !commandLine) toolNotStarted();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    if (!startChildProcess(wideTool->c_str(), commandLine->data(), true, NORMAL_PRIORITY_CLASS, &startup, &started)) {
        toolNotStarted();
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    logInfo(L"waiting for unpack200 to finish");
    const std::optional<DWORD> exitCode = waitForTool(process.get());
    logInfo(L"unpack done");

    if (exitCode && *exitCode == 0 && pathExists(jarPath)) {
        deletePackedFile(packedPath);
        return;
    }
    // A tool without an exit code was logged where it was ended.
    if (exitCode && *exitCode != 0) {
        logError(L"unpack200 ended with exit code %d for %S", static_cast<int>(*exitCode), jarPath.c_str());
    } else if (exitCode) {
        logError(L"unpack200 wrote no jar %S", jarPath.c_str());
    }
    keepPackedFile(packedPath, jarPath);
}

void unpackJarDirectory(const std::string& runtimeDirectory, const std::string& subdirectory, bool& started) {
    const std::string pattern = runtimeDirectory + "\\" + subdirectory + "\\*.jar.pack";
    if (!kvn::fitsTextBuffer(pattern.size())) {
        logError(L"The packed-jar search in %S below %S does not fit its buffer", subdirectory.c_str(),
                 runtimeDirectory.c_str());
        return;
    }
    WIN32_FIND_DATAA entry;
    UniqueFindHandle found(FindFirstFileA(pattern.c_str(), &entry));
    if (!found) return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::optional<std::string> jarName = kvn::packedJarName(entry.cFileName);
        if (!jarName) continue;
        const std::string jarPath = runtimeDirectory + "\\" + subdirectory + "\\" + *jarName;
        if (!kvn::fitsTextBuffer(jarPath.size() + kvn::kPackedSuffix.size())) {
            logError(L"The packed file's path does not fit its buffer: %S", jarPath.c_str());
            continue;
        }
        logInfo(L"checking %S", jarPath.c_str());
        // An unpacked jar is never unpacked again.
        if (pathExists(jarPath)) continue;
        if (!started) {
            logInfo(L"Unpacking JRE");
            writeConsoleLine("Preparing JRE ...\n");
            started = true;
        }
        unpackPackedFile(runtimeDirectory, jarPath + std::string(kvn::kPackedSuffix));
    } while (FindNextFileA(found.get(), &entry));
}

void unpackRuntimeJars(const std::string& runtimeDirectory) {
    bool started = false;
    unpackJarDirectory(runtimeDirectory, "lib", started);
    unpackJarDirectory(runtimeDirectory, "lib\\ext", started);
    if (started) logInfo(L"Unpacking JRE done");
}
