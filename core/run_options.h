// What the command line asks of a run: the markers at the start of the
// 8-bit command-line tail and the switches anywhere in the argument list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

struct Markers {
    bool reboot = false;            // the tail is exactly "__kvn_reboot"
    bool msi = false;               // "__kvn_msi" followed by the host window's number
    uint64_t hostWindow = 0;
    bool languageRestart = false;   // "__kvn_lang_restart"
    bool extractAndExit = false;    // "__kvn_extract_and_exit"
    bool deferredDeletion = false;  // "__kvn_windel"
};

Markers parseMarkers(const std::string& tail);

// One switch of the argument list, in the order met.
enum class Switch { quiet, console, splash, noCheck, consoleQuiet, manual };

// The switches among the arguments (compared exactly, case-sensitively);
// every other entry is the Java side's.
std::vector<Switch> findSwitches(const std::vector<std::wstring>& arguments);

// Config key 107, the executable kind, decoded in one place. 1 is a
// windowless installer: it runs the runtime's javaw.exe, has no console
// window of its own to find, and tells the Java side "true". 1 and 5 keep
// message-box output; every other kind writes to the console.
struct ExecutableKind {
    int32_t value = 0;
    bool windowless() const { return value == 1; }
    bool messageBoxOutput() const { return value == 1 || value == 5; }
};

// Config key 2001, the product kind, decoded in one place: its first
// character alone counts. "e" is the orvix product (its name); "i" the
// kelvane installer (its launcher class, its natives, its runtime module).
struct ProductKind {
    char value = '\0';
    bool orvix() const { return value == 'e'; }
    bool installer() const { return value == 'i'; }
};
ProductKind productKindOf(std::string_view configured);

}  // namespace kvn
