// Process-wide run flags: set on the main thread before the run starts and
// only read afterwards.
#pragma once

#include <windows.h>

struct RunFlags {
    bool quiet = false;
    bool guiOutput = true;  // message boxes (true) or the console (false)
    bool consoleAttached = false;
    bool showDialogWhenQuiet = false;
    bool integrityCheck = false;
    bool manualRuntime = false;
    bool languageRestart = false;
    bool extractAndExit = false;
    bool hostMode = false;
    bool msiMode = false;
    HWND hostWindow = nullptr;
};

RunFlags& runFlags();
