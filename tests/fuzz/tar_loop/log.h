// Host stand-in: the log, formatted as the launcher formats it and dropped.
#pragma once

void logInfo(const wchar_t* format, ...);
void logError(const wchar_t* format, ...);
