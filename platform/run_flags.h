// Process-wide run flags: the entry point sets them on the main thread before
// the run starts; everything else only reads them.
#pragma once

#include <windows.h>

struct RunFlags {
    bool quiet = false;
    bool guiOutput = true;  // message boxes (true) or the console (false)
    bool consoleAttached = false;
    bool showDialogWhenQuiet = false;
    bool integrityCheck = true;  // cleared by "-nocheck"
    bool manualRuntime = false;
    bool languageRestart = false;
    bool extractAndExit = false;
    bool hostMode = false;
    bool msiMode = false;
    HWND hostWindow = nullptr;
};

RunFlags runFlags();
// The entry point's own access: it changes the process's flags in place, so
// that whatever runs or fails in between reads what it has set so far.
RunFlags& entryRunFlags();
void setRunFlags(const RunFlags& flags);
// Back to the flags a process starts with (tests).
void resetRunFlags();
