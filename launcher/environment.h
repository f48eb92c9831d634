// The start-up environment: the log and temp-folder switches, the product the
// launcher presents itself as, and the environment that the JVM, loaded into
// this process later, inherits.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class TempSwitchUse { ignore, handle };

// Before the DataFile is read: clears the extraction directory, then the log
// switch and the "-temp" switch, which may remove entries from arguments.
void handleStartSwitches(std::vector<std::wstring>& arguments, TempSwitchUse tempSwitch);

// After the DataFile is read: remembers the module instance, reads the
// product kind, cleans PATH and the Java option variables, changes the
// working directory and offers the requested log in Explorer.
void prepareEnvironment(HINSTANCE instance);

// Config key 10010: keeps only the PATH entries below the Windows directory.
void reducePath();
// Config key 10012: removes the Java option variables from the process and
// from the runtime libraries' copies of the environment.
void clearJavaOptionVariables();

// The first character of config key 2001: 'e' is the orvix product, anything
// else the kelvane installer.
char getProductKind();
// "orvix" or "kelvane".
std::string getProductName();
std::wstring getProductNameWide();

HINSTANCE getModuleInstance();

// The steps, in their order; unit tests call them one by one.
void applyLogSwitch(std::vector<std::wstring>& arguments);
void applyTempSwitch(std::vector<std::wstring>& arguments);
void readProductKind();
void changeWorkingDirectory();
void offerLogInExplorer();

// Back to the state a process starts with (tests).
void resetEnvironmentState();
