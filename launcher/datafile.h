// The launcher's reader of its own DataFile: it finds the block behind the
// last PE section of its image file and fills the tables from it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/datafile_format.h"
#include "platform/handles.h"

// Reads straight from a file handle, one read per request.
class FileSource : public kvn::ByteSource {
public:
    explicit FileSource(HANDLE file) : file_(file) {}
    size_t read(void* buffer, size_t size) override;
    uint64_t remaining() const override;
    // The system's error of the last read that delivered less than asked.
    DWORD lastError() const { return lastError_; }

private:
    HANDLE file_;
    DWORD lastError_ = 0;
};

// The launcher's own file, open for reading; "Error opening media file." when it cannot be opened.
UniqueHandle openOwnFile();
// Moves the handle to offset bytes from the file's start; false when the system refuses.
bool seekTo(HANDLE file, uint64_t offset);
// Positions the handle at the DataFile's first byte (behind the last PE section);
// returns that offset.
uint32_t seekDataFile(HANDLE file);

// Fills the tables; returns config key 107. Every failure is fatal.
int readDataFile(const std::vector<std::wstring>& arguments);
