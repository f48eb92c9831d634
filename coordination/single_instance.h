// One running copy per executable path, when so configured: every start
// holds an instance semaphore named after its path; in single-instance mode a
// second start raises the running copy's windows and ends quietly.
#pragma once

#include <windows.h>

#include <string>

// Creates and keeps the instance semaphore; in single-instance mode with a
// copy already running, ends the process through exitLauncher with code 0.
// The entry calls it once, after the switches, unless in a language restart.
void checkSingleInstance();

// The semaphore's name, which the Java side receives; empty before
// checkSingleInstance.
const std::string& instanceSemaphoreName();

// The own process id under the module path in HKCU\SOFTWARE\quellmark\orvix\pids; the registry status.
LSTATUS registerInstancePid();
// The id last registered for the module path; 0 when none (or not 4 bytes).
DWORD readInstancePid();

// Closes the semaphore and forgets its name (tests).
void resetInstanceSemaphore();
