// The installer run sequence: verify the DataFile, make and fill the
// extraction directory, choose and prepare a Java runtime, start the Java
// installer. It runs on the main thread (quiet and host modes) or on the
// start-up dialog's worker, with the progress window or none.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "coordination/startup_dialog.h"

// The steps that other units provide: the start flags, the watchdog, the
// download and locate choice, the start-up dialog for a download in host
// mode, and the JVM launch. The defaults are the real steps; tests supply
// their own answers.
struct RunSequenceSteps {
    // The global start flag always; the per-process one too when a window shows progress.
    void (*setStartFlags)(FlagChange change, StartFlags which);
    // A thread procedure taking the progress window; none starts no watchdog.
    LPTHREAD_START_ROUTINE startWatchdog;
    // The runtime choice (or at once the download, config key 157); a
    // download sets runtime included, a located runtime is loaded. False
    // when Cancel in the start-up dialog stopped the download.
    bool (*offerRuntimeDownload)(HWND progressWindow);
    // Host mode from config key 155 has no window: the start-up dialog is
    // shown for the download alone, which runs offerRuntimeDownload behind
    // it. Cancel there ends the run with exit code 1.
    void (*offerRuntimeDownloadBehindDialog)();
    bool (*launchJava)(const std::vector<std::wstring>& arguments);
    // The runtime library's normal exit; only a test's replacement returns.
    void (*exitNormally)(int code);
};
RunSequenceSteps& runSequenceSteps();
void resetRunSequenceSteps();

// Returns 0 after the JVM has been launched and has ended, 1 when Cancel in
// the start-up dialog stopped the runtime download (the dialog's owner then
// ends the run); every failure ends the process.
int runSequence(HWND progressWindow);

// Whether a runtime archive is to be used: set by the run sequence, and by a
// download that stored one.
bool runtimeIncluded();
void setRuntimeIncluded(bool included);

// Where the watchdog continues the progress bar: 100, 200 or 300.
int progressStartPosition();
