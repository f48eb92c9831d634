// Where a PE image ends: the DataFile starts exactly behind the raw data of
// the last entry of the section table. The launcher reads this from its own
// file and kvnpack from a stub or an installer, through this one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kvn {

// Reads size bytes at an absolute file offset; false when fewer arrived.
using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

// The header fields on the way to the end of the last section, in reading order.
enum class PeField { peOffset, sectionCount, optionalHeaderSize, rawDataSize, rawDataOffset, done };

struct PeLayout {
    uint32_t peOffset = 0;            // e_lfanew, at 0x3C
    uint16_t sectionCount = 0;        // NumberOfSections, at PE + 6
    uint16_t optionalHeaderSize = 0;  // SizeOfOptionalHeader, at PE + 20
    // The last section entry minus 16: the offset the launcher's log names.
    uint64_t lastSectionTableStart = 0;
    uint32_t rawDataSize = 0;
    uint32_t rawDataOffset = 0;
    // The field that could not be read; done when all were.
    PeField failed = PeField::done;

    uint64_t endOfLastSection() const { return uint64_t{rawDataOffset} + rawDataSize; }
};

// Reads the fields in order and stops at the first that cannot be read. Only
// offsets are followed: signatures are for the caller to check.
PeLayout readPeLayout(const ReadAt& readAt);

}  // namespace kvn
