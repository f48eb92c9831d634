// What the stand-in programs and jvm.dll share on the Windows side: the files
// beside their own module (configuration, runs.log) and UTF-8 conversion.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "standin_config.h"

namespace standin {

std::wstring moduleFileName(HMODULE module);  // null: the executable
std::wstring directoryOf(const std::wstring& path);  // with its trailing backslash
std::wstring fileNameOf(const std::wstring& path);

std::string utf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);

// 0, or the system error code.
DWORD readWholeFile(const std::wstring& path, std::string& bytes);
// Appends in one write, so that records of programs running side by side do not interleave.
bool appendToFile(const std::wstring& path, std::string_view bytes);

// standin.cfg beside the module; a missing file gives the defaults.
ConfigParse loadConfigBeside(HMODULE module);

// Appends this process's start to runs.log beside the executable.
void recordRun();

void writeStandardError(std::string_view text);

}  // namespace standin
