// The launcher's entry: markers, switches and the dispatch of the run.
#pragma once

#include <windows.h>

#include <string>

#include <vector>

#include "core/run_options.h"
#include "platform/run_flags.h"

// Runs the launcher for the 8-bit command-line tail; returns the exit code.
int runEntry(HINSTANCE instance, const std::string& commandLineTail);

// True when the process now has a console: its parent's, or a new one.
bool attachConsole();
// The reboot marker's work; failures are silent.
void requestReboot();

// The steps that set the run flags, in their order.
void applyMarkers(const kvn::Markers& markers, RunFlags& flags);
// "-c" without a console ends the run with a plain message box and code 1.
void applySwitches(const std::vector<std::wstring>& arguments, RunFlags& flags);
// Config key 155: host mode without a host window.
void applyConfiguredHostMode(RunFlags& flags);

// Where the run goes: quietly on the main thread, on the main thread
// reporting to the host's window, or behind the start-up dialog.
enum class RunShape { quiet, host, dialog };
RunShape chooseRunShape(const RunFlags& flags);
