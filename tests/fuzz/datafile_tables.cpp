// The DataFile's header and tables, read as the launcher reads its own file.
#include <cstring>

#include "core/datafile_format.h"
#include "fuzz_input.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    kvn::DataFileTables tables;
    if (kvn::readDataFileTables(source, [] { return std::string("de_CH"); }, tables) == kvn::DataFileError::none) {
        kvn::payloadNamesToExtract(tables.config);
        for (const auto& entry : tables.config) kvn::configValueToInt(entry.second);
    }
    return 0;
}
