// The launcher's diagnostic log. Formats follow the Windows convention: in a
// format "%s" takes a UTF-16 text and "%S" an 8-bit one. The log needs none
// of the launcher's other units: the entry point starts it with its folder.
#pragma once

#include <functional>
#include <string>

// Creates the log in folder (empty: "c:\"), under the first name that
// nameTaken does not claim; falls back to "c:\kvn_nlog", else runs without a
// log. Lines logged before the start are not written.
void startLog(const std::wstring& folder, const std::function<bool(const std::wstring&)>& nameTaken);

void logInfo(const wchar_t* format, ...);
void logError(const wchar_t* format, ...);

// While one lives, lines go to the log through one open file instead of each
// reopening it: every line is still written out before its call returns, so
// a hard end loses nothing, but a run of many lines (one per file of the
// runtime archive) costs one system call each instead of three.
class LogHeldOpen {
public:
    LogHeldOpen();
    ~LogHeldOpen();
    LogHeldOpen(const LogHeldOpen&) = delete;
    LogHeldOpen& operator=(const LogHeldOpen&) = delete;
};

// The log file's path, empty when no log was set up. Keeps the log.
std::wstring getLogPath();

// Forgets the log (tests): later lines are dropped until the next start.
void resetLog();
