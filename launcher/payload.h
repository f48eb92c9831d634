// The integrity check of the launcher's own file and the extraction of the
// payload files into the extraction directory.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"

// Results of the extraction steps.
constexpr int kExtractOk = 0;
constexpr int kExtractShortRead = 1;   // the DataFile ended before a record did
constexpr int kExtractWriteFailed = 2; // writing an output file failed (full disk)

// Checks the CRC-32 of the DataFile, reporting progress on the window's
// progress bar (control 1001). Returns only when the file is intact or the
// check is switched off; a damaged file ends the run with message 20016.
void verifyDataFile(HWND window);

// Another handle of the file being checked, at offset; none when it cannot be had.
using ReopenAt = std::function<UniqueHandle(uint64_t offset)>;
// CRC-32 of the next length bytes of file, read in parts side by side (the
// ones after the first through handles from reopen); a read that fails or
// delivers nothing ends the run with message 1009 and "34", logged with the
// first place that failed.
uint32_t stretchChecksum(HANDLE file, int64_t length, HWND window, const ReopenAt& reopen);

// The payload files' names, in the order of their records (config keys 2002 and 2003).
std::vector<std::string> payloadNames();

// Extracts the payload files into the extraction directory, which must exist.
int extractPayload();

// One payload record at the handle's position into the file at path; a file
// that cannot be created ends the run with message 1009 and "11".
int extractOne(HANDLE file, const std::string& path);

enum class Scrambling { none, undo };
// Copies length bytes; a write that fails or writes nothing ends the copy.
int copyBlocks(HANDLE from, HANDLE to, int64_t length, Scrambling scrambling);

// Extracts the payload; on failure shows message 20018 (write failure) or
// 20016 (DataFile too short), unless quiet, and ends the run with code 1.
void extractPayloadOrExit(HWND window);

