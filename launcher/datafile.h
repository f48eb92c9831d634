// The launcher's reader of its own DataFile, and the accessors through which
// every other unit reads config keys and messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datafile_format.h"
#include "handles.h"

UniqueHandle openOwnFile();
// Positions the handle at the DataFile's first byte (behind the last PE section);
// returns that offset.
uint32_t seekDataFile(HANDLE file);

// Fills the tables; returns config key 107. Every failure is fatal.
int readDataFile(const std::vector<std::wstring>& arguments);

// Replaces both tables (readDataFile uses it; so do unit tests).
void installTables(kvn::ConfigTable config, kvn::MessageTable messages);

size_t getConfigString(int id, char* buffer, size_t capacity);
std::string getConfigCopy(int id);
int32_t getConfigInt(int id);
size_t getConfigWide(int id, wchar_t* out, size_t capacity);
std::wstring getConfigWide(int id);
std::wstring getMessage(int id);
std::wstring getMessageOrConfig(int id);

// Absolute file offset of the first payload record.
uint32_t payloadStart();
