#include "launcher/run_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "coordination/abandoned_extractions.h"
#include "coordination/single_instance.h"
#include "coordination/startup_dialog.h"
#include "core/command_line.h"
#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "core/narrow_text.h"
#include "core/native_library_path.h"
#include "core/packed_jars.h"
#include "jvm/jvm_home.h"
#include "jvm/jvm_loader.h"
#include "jvm/launch.h"
#include "jvm/native_library_path.h"
#include "jvm/pack200.h"
#include "jvm/variables.h"
#include "launcher/payload.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/console_line.h"
#include "platform/extraction_directory.h"
#include "platform/extraction_hold.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/path_forms.h"
#include "platform/process_path.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "platform/window_classes.h"
#include "runtime/runtime_archive.h"
#include "runtime/runtime_download.h"

namespace {

constexpr int kQuietWithoutRuntime = 83;
// What the worker's run returns when Cancel stopped its download; the
// dialog's owner ends the run.
constexpr int kStoppedByCancel = 1;

// Set by findIncludedRuntime's result or by a finished download, cleared when a runtime of the
// machine is used instead; prepareRuntime acts on what is left here.
bool runtimeArchiveIncluded = false;
int startPosition = 100;

// The runtime library's exit takes down the state that the removal of
// abandoned extraction directories uses.
void exitThroughRuntimeLibrary(int code) {
    stopRemovingAbandonedExtractionDirectories();
    std::exit(code);
}

// A downloaded "jre.tar.gz" is then untarred and loaded like a shipped one; a
// located runtime's JVM is in the process already.
bool offerDownloadOrLocate(HWND window) {
    // The runtime choice and the locate dialog are windows of their own.
    prepareWindows();
    const RuntimeOffer offer = offerRuntimeDownload(window);
    if (offer == RuntimeOffer::downloaded) setRuntimeIncluded(true);
    return offer != RuntimeOffer::stopped;
}

// The download runs on the dialog's worker, and the dialog ends once it is
// over; without a window of its own the run goes on only after that.
void offerBehindStartupDialog() {
    UniqueHandle workDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE done = workDone.get();
    const INT_PTR ended = runBehindStartupDialog(GetModuleHandleW(nullptr), [done](HWND dialog) {
        runSequenceSteps().offerRuntimeDownload(dialog);
        SetEvent(done);
    });
    // Message boxes no longer have the dialog as their owner.
    setMessageOwner(nullptr);
    if (ended == -1) {
        logError(L"the start-up dialog for the runtime download could not be shown: error %d",
                 static_cast<int>(GetLastError()));
        return;
    }
    // Cancel ends the run as Cancel in the runtime choice does; the download
    // must not go on behind a run that continues without it, nor hold its
    // partial archive open while the run's directory is removed.
    if (ended != 0) {
        stopRuntimeDownload();
        exitLauncher(1);
    }
    // The download ends the dialog just before its step returns.
    sys::WaitForSingleObject(done, INFINITE);
}

// The Java side learns the name of the instance semaphore this start created.
bool launchThisInstance(const std::vector<std::wstring>& arguments) {
    return launchJava(arguments, instanceSemaphoreName());
}

constexpr RunSequenceSteps kDefaultSteps{&setStartFlags,            &startWatchdog,      &offerDownloadOrLocate,
                                         &offerBehindStartupDialog, &launchThisInstance, &exitThroughRuntimeLibrary};
RunSequenceSteps steps = kDefaultSteps;

StartFlags flagScope(HWND window) { return StartFlags{window != nullptr, true}; }

// The size query counts the terminator, the second call does not: for "C:\ab" they give 6 and 5,
// with a buffer of 7. A failure (0), or a directory that has meanwhile grown past the buffer,
// gives an empty string.
std::string currentDirectory() {
    std::string directory(GetCurrentDirectoryA(0, nullptr) + 1, '\0');
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
    directory.resize(length < directory.size() ? length : 0);
    return directory;
}

// A failure is only logged; the run goes on in the directory it was in.
void enterExtractionDirectory() {
    const std::string directory = extractionDirectory();
    if (!SetCurrentDirectoryA(directory.c_str())) {
        logError(L"Could not change working dir to %S (%d)", directory.c_str(), static_cast<int>(GetLastError()));
    }
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The language-restart mode reuses the earlier process's extraction in the
// current directory when it is complete. True when it is reused.
bool reuseRestartExtraction() {
    if (!runFlags().languageRestart) return false;
    const std::string directory = currentDirectory();
    setExtractionDirectory(directory);
    bool missing = false;
    if (!pathExists(directory + "\\kvnruntime.jar")) {
        logInfo(L"could not find kvnruntime.jar");
        missing = true;
    } else if (!pathExists(directory + "\\kvnparams.conf")) {
        logInfo(L"could not find kvnparams.conf");
        missing = true;
    }
    if (missing) {
        clearExtractionDirectory();
        return false;
    }
    // The earlier process may end now: from here on this one holds it.
    if (!holdExtractionDirectory(directory)) {
        logError(L"could not hold the reused extraction directory %S (error %d)", directory.c_str(),
                 static_cast<int>(GetLastError()));
    }
    return true;
}

void createExtractAndExitDirectory() {
    const std::string directory = getModulePath() + ".test";
    logInfo(L"Extracted dir: %S", directory.c_str());
    // For "setup.exe" the directory is "setup.exe.test". One that already exists is accepted, with
    // whatever it holds.
    if (!sys::CreateDirectoryA(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        logInfo(L"Could not create dir %S (%d)", directory.c_str(), static_cast<int>(GetLastError()));
        fatalInternalError(kvn::internal_error::extractAndExitDirectory);
    }
    setExtractionDirectory(directory);
}

void extractAfresh(HWND window) {
    if (runFlags().extractAndExit) {
        createExtractAndExitDirectory();
    } else {
        createExtractionDirectory();
        startRemovingAbandonedExtractionDirectories();
    }
    addNativeLibraryPath();
    enterExtractionDirectory();
    extractPayloadOrExit(window);
}

bool findIncludedRuntime(bool fresh) {
    const std::string archive = fullPath(kRuntimeArchiveName, PathPart::whole);
    logInfo(L"Full JRE path: %S", archive.c_str());
    if (pathExists(archive)) return true;
    if (fresh) return false;
    logInfo(L"Checking restart JRE: %S", archive.c_str());
    const std::string extracted = fullPath(kRuntimeDirectoryName, PathPart::whole);
    logInfo(L"Checking extracted JRE: %S", extracted.c_str());
    return isDirectory(extracted);
}

// Success also leaves the JVM loaded in this process, so no later preparation is needed.
bool searchMachine() { return loadJvm(ShowErrors::no, std::nullopt, LocationKind::runtimeHome); }

[[noreturn]] void abortQuietRun() {
    logError(L"No JRE found");
    writeConsoleLine("No JRE found. Aborting.\n");
    steps.setStartFlags(FlagChange::clear, kBothStartFlags);
    steps.exitNormally(kQuietWithoutRuntime);
    std::abort();
}

// False when Cancel stopped the download.
bool offerRuntime(HWND window) {
    if (runFlags().quiet) {
        if (getConfigInt(kvn::config::downloadWithoutAsking) == 0) abortQuietRun();
        writeConsoleLine("No JRE found. Trying to download.\n");
        return steps.offerRuntimeDownload(window);
    }
    if (window) return steps.offerRuntimeDownload(window);
    steps.offerRuntimeDownloadBehindDialog();
    return true;
}

// The shipped runtime, or one of the machine's, whichever the configuration
// puts first; else the download or locate choice. False when Cancel stopped
// the download.
bool chooseRuntime(HWND window) {
    if (runtimeArchiveIncluded) {
        if (getConfigInt(kvn::config::preferInstalledRuntime) == 0) return true;
        steps.setStartFlags(FlagChange::set, flagScope(window));
        if (searchMachine()) {
            runtimeArchiveIncluded = false;
            return true;
        }
        steps.setStartFlags(FlagChange::clear, kBothStartFlags);
        return true;
    }
    steps.setStartFlags(FlagChange::set, flagScope(window));
    if (runFlags().manualRuntime || !searchMachine()) return offerRuntime(window);
    return true;
}

void prepareRuntime(HWND window, bool fresh) {
    if (fresh) {
        const bool packed = getConfigInt(kvn::config::runtimePacked) != 0;
        startPosition = runtimeArchiveIncluded ? (packed ? 300 : 200) : 100;
        if (runtimeArchiveIncluded) prepareShippedRuntime(window);
    } else if (runtimeArchiveIncluded) {
        // A language restart reuses the earlier "jre"; an archive lying there
        // (downloaded by this run) is untarred first.
        if (pathExists(fullPath(kRuntimeArchiveName, PathPart::whole))) prepareShippedRuntime(window);
        else useShippedRuntime();
    }
}

void unpackPackedPayload() {
    for (const std::string& name : payloadNames()) {
        if (!kvn::hasPackedSuffix(name)) continue;
        logInfo(L"unpacking %S", name.c_str());
        unpackPackedFile(getJvmHome(), extractionDirectory() + "\\" + name);
    }
}

[[noreturn]] void recordUnextractedPositionAndExit() {
    // A relative name: the file lands in the extraction directory because runSequence entered it
    // beforehand.
    FILE* file = std::fopen("unextracted.txt", "w");
    if (!file) {
        logError(L"Could not write file with unextracted position");
        fatalInternalError(kvn::internal_error::unextractedPositionNotWritten);
    }
    std::fprintf(file, "%d", static_cast<int>(getUnextractedPosition()));
    // Closing writes the buffered number to disk before the process ends.
    std::fclose(file);
    sys::ExitProcess(0);
    // Reached only when a replaced ExitProcess returns.
    std::abort();
}

void startWatchdogThread(HWND window) {
    if (!window || !steps.startWatchdog) return;
    setWatchdogStartPosition(startPosition);
    HANDLE thread = sys::CreateThread(nullptr, 0, steps.startWatchdog, window, 0, nullptr);
    if (!thread) return;
    SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    CloseHandle(thread);
}

void launch() {
    std::vector<std::wstring> arguments;
    splitCommandLine(GetCommandLineW(), arguments);
    if (steps.launchJava(arguments)) return;
    logError(L"Could not start JVM");
    showMessage(kvn::message::jvmNotStarted, nullptr);
    exitLauncher(1);
}

}  // namespace

RunSequenceSteps& runSequenceSteps() { return steps; }

// Puts the table and both shared values back, so one test's run leaves nothing for the next.
void resetRunSequenceSteps() {
    steps = kDefaultSteps;
    runtimeArchiveIncluded = false;
    startPosition = 100;
}

bool runtimeIncluded() { return runtimeArchiveIncluded; }
void setRuntimeIncluded(bool included) { runtimeArchiveIncluded = included; }
int progressStartPosition() { return startPosition; }

namespace {

int runSteps(HWND window) {
    logInfo(L"Starting work");
    if (window) {
        setProgressPosition(window, 1);
        setProgressRange(window, 0, kProgressBarEnd);
    }
    const RunFlags flags = runFlags();
    if (!flags.languageRestart) verifyDataFile(window);
    const bool fresh = !reuseRestartExtraction();
    if (fresh) extractAfresh(window);
    logInfo(L"Current working dir: %S", currentDirectory().c_str());

    runtimeArchiveIncluded = findIncludedRuntime(fresh);
    logInfo(runtimeArchiveIncluded ? L"JRE included" : L"No JRE included");
    if (flags.manualRuntime && runtimeArchiveIncluded) {
        logInfo(L"Included JRE not used because of manual switch");
        runtimeArchiveIncluded = false;
    }
    if (!chooseRuntime(window)) return kStoppedByCancel;
    enterExtractionDirectory();
    prepareRuntime(window, fresh);
    if (fresh) unpackPackedPayload();
    if (flags.extractAndExit) recordUnextractedPositionAndExit();

    startWatchdogThread(window);
    steps.setStartFlags(FlagChange::set, flagScope(window));
    launch();
    return 0;
}

}  // namespace

int runSequence(HWND window) {
    const int code = runSteps(window);
    // The process ends through the runtime library once the entry returns.
    stopRemovingAbandonedExtractionDirectories();
    return code;
}
