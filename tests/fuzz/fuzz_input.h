// Shared by the fuzzing targets: the input as the texts the parsers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/datafile_format.h"

namespace fuzz {

inline std::string bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Pairs of bytes as UTF-16 units (an odd last byte dropped), as the launcher's
// wide texts come from the system.
inline std::wstring wide(const uint8_t* data, size_t size) {
    std::wstring text;
    text.reserve(size / 2);
    for (size_t at = 0; at + 1 < size; at += 2) text.push_back(static_cast<wchar_t>(data[at] | (data[at + 1] << 8)));
    return text;
}

// The input as a DataFile source, for the table reader.
class MemorySource : public kvn::ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t read(void* buffer, size_t size) override {
        const size_t count = size < size_ - at_ ? size : size_ - at_;
        if (count) std::memcpy(buffer, data_ + at_, count);
        at_ += count;
        return count;
    }
    uint64_t remaining() const override { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The input in a file of its own (the readers that take a path); removed when done.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size, const char* suffix);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A folder of this process's own below the temporary folder, made on first
// use, kept from input to input (the files that manifests name) and removed
// at exit.
const std::string& scratchFolder();

}  // namespace fuzz
