#include "core/system_handles.h"

namespace kvn {

namespace {

std::uint64_t word64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    // Goes from the highest byte down because the words are little-endian; reading bytes also
    // needs no alignment.
    for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[index];
    return value;
}

constexpr std::size_t kProcessIdOffset = 8;
constexpr std::size_t kHandleValueOffset = 16;
constexpr std::uint64_t kLargestJavaInt = 0x7FFFFFFF;

}  // namespace

std::vector<HandleRecord> handlesOfProcess(const unsigned char* list, std::size_t size, std::uint64_t processId) {
    std::vector<HandleRecord> records;
    if (!list || size < kHandleListHeaderSize) return records;
    const std::uint64_t claimed = word64(list);
    // The division drops a partial last record: 100 bytes leave 84 behind the header, which is 2
    // records.
    const std::uint64_t present = (size - kHandleListHeaderSize) / kHandleRecordSize;
    const std::uint64_t count = claimed < present ? claimed : present;
    for (std::uint64_t index = 0; index < count; ++index) {
        const unsigned char* record = list + kHandleListHeaderSize + index * kHandleRecordSize;
        if (word64(record + kProcessIdOffset) != processId) continue;
        const std::uint64_t value = word64(record + kHandleValueOffset);
        if (value > kLargestJavaInt) continue;
        records.push_back({value});
    }
    return records;
}

}  // namespace kvn
