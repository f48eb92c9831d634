// The launcher's diagnostic log. Formats follow the Windows convention: in a
// format "%s" takes a UTF-16 text and "%S" an 8-bit one.
#pragma once

#include <string>

void logInfo(const wchar_t* format, ...);
void logError(const wchar_t* format, ...);

// The log file's path, or null when no log could be set up. Keeps the log.
const wchar_t* getLogPath();

// The log switch: the log survives a normal exit.
void setLogRequested();

// Formats with the same conventions as the log ("%S" texts in the file-function code page).
std::wstring formatText(const wchar_t* format, ...);
