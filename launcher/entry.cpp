#include "launcher/entry.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "coordination/abandoned_extractions.h"
#include "coordination/deferred_deletion.h"
#include "coordination/single_instance.h"
#include "coordination/startup_dialog.h"
#include "core/command_line.h"
#include "core/config_ids.h"
#include "core/run_options.h"
#include "launcher/datafile.h"
#include "launcher/environment.h"
#include "launcher/payload.h"
#include "launcher/run_sequence.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "platform/window_classes.h"
#include "runtime/runtime_download.h"

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32 (0x0800) plus LOAD_LIBRARY_SEARCH_USER_DIRS (0x0400). The
// application directory, the working directory and PATH are thereby left out of the default DLL
// search.
constexpr DWORD kSearchSystemAndUserDirectories = 0x0C00;
constexpr DWORD kRebootDelayMs = 5000;

// The log goes to the UTF-16 temp root; without one it falls back to its own path.
void startLauncherLog() { startLog(getTempRootWide(WhenNoFolder::returnEmpty), pathExistsWide); }

// Version 6.0 exactly. RtlGetVersion reports the real version whatever the manifest declares, and
// returns 0 on success; if it is missing, the answer is no.
bool isVista() {
    if (!sys::ntdll().RtlGetVersion) return false;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return sys::RtlGetVersion(&version) == 0 && version.dwMajorVersion == 6 && version.dwMinorVersion == 0;
}

void restrictLibrarySearch() {
    if (isVista()) return;
    if (!sys::kernel32().SetDefaultDllDirectories) return;
    sys::SetDefaultDllDirectories(kSearchSystemAndUserDirectories);
    logInfo(L"restrict DLL directories");
}

std::vector<std::wstring> argumentList() {
    std::vector<std::wstring> arguments;
    splitCommandLine(GetCommandLineW(), arguments);
    return arguments;
}

[[noreturn]] void failConsole() {
    prepareWindows();
    sys::MessageBoxA(nullptr, "Error: Could not allocate console.", "kelvane", MB_OK);
    exitLauncher(1);
}

void clearBothStartFlags() { setStartFlags(FlagChange::clear, kBothStartFlags); }

// The runtime choice dialog sits over its owner, and its Cancel withdraws the start.
void wireRuntimeChoice() {
    runtimeChoiceSteps().centerWindow = &centerWindow;
    runtimeChoiceSteps().clearStartFlags = &clearBothStartFlags;
}

}  // namespace

bool attachConsole() {
    // The function is looked up at run time; without it, or when the parent has no console, a new
    // console is allocated below.
    if (sys::kernel32().AttachConsole) {
        // Access denied: the process has a console already.
        if (sys::AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    // Started from a shortcut or Explorer there is no parent console to join.
    return sys::AllocConsole() != 0;
}

void requestReboot() {
    sys::Sleep(kRebootDelayMs);
    rebootSystem();
}

// The markers are independent and can combine. Changes go to the caller's copy and take effect
// elsewhere once the caller publishes it.
void applyMarkers(const kvn::Markers& markers, RunFlags& flags) {
    if (markers.msi) {
        flags.hostWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(markers.hostWindow));
        logInfo(L"msi wrapper %p", flags.hostWindow);
        flags.hostMode = true;
        flags.msiMode = true;
    }
    if (markers.languageRestart) {
        logInfo(L"language restart");
        flags.languageRestart = true;
        flags.quiet = true;
    }
    if (markers.extractAndExit) {
        logInfo(L"extract and exit mode");
        flags.extractAndExit = true;
    }
}

void applySwitches(const std::vector<std::wstring>& arguments, RunFlags& flags) {
    for (kvn::Switch found : kvn::findSwitches(arguments)) {
        switch (found) {
        case kvn::Switch::quiet:
            flags.quiet = true;
            flags.guiOutput = false;
            break;
        case kvn::Switch::console:
            flags.consoleAttached = true;
            attachConsole();
            break;
        case kvn::Switch::splash: flags.showDialogWhenQuiet = true; break;
        case kvn::Switch::noCheck: flags.integrityCheck = false; break;
        case kvn::Switch::consoleQuiet:
            flags.quiet = true;
            flags.guiOutput = false;
            if (!flags.consoleAttached) {
                flags.consoleAttached = true;
                if (!attachConsole()) failConsole();
            }
            break;
        case kvn::Switch::manual: flags.manualRuntime = true; break;
        }
    }
}

void applyConfiguredHostMode(RunFlags& flags) {
    if (getConfigInt(kvn::config::hostMode) != 0) flags.hostMode = true;
}

// Quiet wins over host mode unless the splash switch is set. Quiet with splash gives host when
// hostMode is on, else dialog.
RunShape chooseRunShape(const RunFlags& flags) {
    if (flags.quiet && !flags.showDialogWhenQuiet) return RunShape::quiet;
    return flags.hostMode ? RunShape::host : RunShape::dialog;
}

int runEntry(HINSTANCE instance, const std::string& tail) {
    startLauncherLog();
    restrictLibrarySearch();
    sys::preloadSystemLibraries();
    const kvn::Markers markers = kvn::parseMarkers(tail);
    if (markers.reboot) {
        requestReboot();
        return 0;
    }
    // The process's flags themselves: fatal ends on the way read them.
    RunFlags& flags = entryRunFlags();
    applyMarkers(markers, flags);
    std::vector<std::wstring> arguments = argumentList();
    if (markers.deferredDeletion && arguments.size() >= 3) return runDeferredDeletion(arguments[2]);

    handleStartSwitches(arguments, TempSwitchUse::handle);
    const kvn::ExecutableKind kind{readDataFile(arguments)};
    if (!kind.messageBoxOutput()) flags.guiOutput = false;
    prepareEnvironment(instance);
    applySwitches(arguments, flags);
    // A language restart makes no semaphore, so its Java side gets no name.
    if (!flags.languageRestart) checkSingleInstance();
    applyConfiguredHostMode(flags);
    logInfo(L"Init done");
    wireRuntimeChoice();

    switch (chooseRunShape(flags)) {
    case RunShape::quiet:
        logInfo(L"Quiet installer.");
        return runSequence(nullptr);
    case RunShape::host:
        return runSequence(flags.hostWindow);
    case RunShape::dialog: {
        // The sequence's own exit code once it returned; Cancel ends the run with 0.
        auto code = std::make_shared<std::atomic<int>>(0);
        const INT_PTR ended =
            runBehindStartupDialog(instance, [code](HWND dialog) { code->store(runSequence(dialog)); });
        if (ended == 0) return code->load();
        // The process's end would cut a download off and leave its partial archive.
        stopRuntimeDownload();
        stopRemovingAbandonedExtractionDirectories();
        return 0;
    }
    }
    return 0;
}
