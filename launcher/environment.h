// The start-up environment: the log and temp-folder switches, the DataFile,
// the product the launcher presents itself as, and the environment that the
// JVM, loaded into this process later, inherits.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Runs once, before the switch loop. May remove switch entries from arguments.
void prepareEnvironment(HINSTANCE instance, std::vector<std::wstring>& arguments, bool handleTemp);

// Config key 10010: keeps only the PATH entries below the Windows directory.
void reducePath();
// Config key 10012: removes the Java option variables from the process and
// from the runtime libraries' copies of the environment.
void clearJavaOptionVariables();

// The first character of config key 2001: 'e' is the orvix product, anything
// else the kelvane installer.
char getProductKind();
// "orvix" or "kelvane".
const std::string& getProductName();
const std::wstring& getProductNameWide();

HINSTANCE getModuleInstance();

// The steps of prepareEnvironment, in their order; unit tests call them one by one.
void applyLogSwitch(std::vector<std::wstring>& arguments);
void applyTempSwitch(std::vector<std::wstring>& arguments);
void readProductKind();
void changeWorkingDirectory();
void offerLogInExplorer();
