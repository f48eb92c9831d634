// Host stand-in: the log, formatted as the launcher formats it and dropped.
#pragma once

void logInfo(const wchar_t* format, ...);
void logError(const wchar_t* format, ...);

// Dropped lines need no open file.
class LogHeldOpen {
public:
    LogHeldOpen() = default;
    LogHeldOpen(const LogHeldOpen&) = delete;
    LogHeldOpen& operator=(const LogHeldOpen&) = delete;
};
