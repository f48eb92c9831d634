#include "core/pe_layout.h"

namespace kvn {

namespace {

constexpr uint64_t kPeOffsetField = 0x3C;
constexpr uint64_t kSectionEntrySize = 40;

template <typename T>
bool readLittleEndian(const ReadAt& readAt, uint64_t offset, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!readAt(offset, bytes, sizeof bytes)) return false;
    uint64_t result = 0;
    // Goes from the last byte to the first, so bytes 80 00 give 0x0080 on any host.
    for (size_t i = sizeof bytes; i-- > 0;) result = (result << 8) | bytes[i];
    value = static_cast<T>(result);
    return true;
}

}  // namespace

PeLayout readPeLayout(const ReadAt& readAt) {
    PeLayout layout;
    // Set before each read, so an early return already names the field that failed. Later fields
    // are then still 0, and endOfLastSection has meaning only once this is done.
    layout.failed = PeField::peOffset;
    if (!readLittleEndian(readAt, kPeOffsetField, layout.peOffset)) return layout;
    layout.failed = PeField::sectionCount;
    // Widened first so that a large peOffset cannot wrap in 32 bits.
    if (!readLittleEndian(readAt, uint64_t{layout.peOffset} + 6, layout.sectionCount)) return layout;
    layout.failed = PeField::optionalHeaderSize;
    if (!readLittleEndian(readAt, uint64_t{layout.peOffset} + 20, layout.optionalHeaderSize)) return layout;
    // The entry of section n - 1 begins behind the COFF header and the
    // optional header, 40 bytes per entry; its raw size is at +16.
    layout.lastSectionTableStart = uint64_t{layout.peOffset} + layout.optionalHeaderSize +
                                   kSectionEntrySize * layout.sectionCount - 16;
    layout.failed = PeField::rawDataSize;
    // The 16 subtracted above is one 40-byte entry less the 24 bytes of signature and COFF header.
    // With peOffset 128, an optional header of 224 and 3 sections the entry starts at 456, and its
    // raw size is read at 472.
    if (!readLittleEndian(readAt, layout.lastSectionTableStart + 16, layout.rawDataSize)) return layout;
    layout.failed = PeField::rawDataOffset;
    if (!readLittleEndian(readAt, layout.lastSectionTableStart + 20, layout.rawDataOffset)) return layout;
    layout.failed = PeField::done;
    return layout;
}

}  // namespace kvn
