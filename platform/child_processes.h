// The programs a start runs beside itself (the runtime check's java.exe,
// unpack200): all of them in one job that the system closes when the start's
// process ends, however it ends, and that ends every child still running then.
#pragma once

#include <windows.h>

// CreateProcessW without process and thread attributes, with the launcher's
// environment and current folder: the child is created suspended, put in the
// start's job and then let run. A child that cannot join the job runs all
// the same (logged). False, with the system's error, when it did not start.
bool startChildProcess(const wchar_t* application, wchar_t* commandLine, bool inheritHandles, DWORD flags,
                       STARTUPINFOW* startup, PROCESS_INFORMATION* started);
