// The launcher's entry: markers, switches and the dispatch of the run.
#pragma once

#include <windows.h>

#include <string>

// Runs the launcher for the 8-bit command-line tail; returns the exit code.
int runEntry(HINSTANCE instance, const std::string& commandLineTail);

// True when the process now has a console.
bool attachConsole();
// The reboot marker's work; failures are silent.
void requestReboot();
// The window class of the launcher's dialogs.
void registerDialogClass(HINSTANCE instance);
