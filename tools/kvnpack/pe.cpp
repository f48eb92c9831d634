// Where a PE image ends: the DataFile goes exactly behind the raw data of the
// last entry of the section table, which is where the launcher looks for it.
#include "internal.h"

namespace kvnpack {

namespace {

constexpr uint64_t kPeOffsetField = 0x3C;
constexpr uint64_t kSectionHeaderSize = 40;

uint32_t littleEndian(const unsigned char* bytes, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

bool readAt(std::ifstream& in, uint64_t offset, unsigned char* buffer, size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

}  // namespace

Status endOfLastSection(const std::string& path, uint64_t& offset) {
    std::ifstream in;
    if (Status opened = detail::openInput(path, in); !opened) return opened;
    const std::string notPe = path + ": not a PE file: ";

    unsigned char dos[0x40];
    if (!readAt(in, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return {notPe + "no MZ header"};
    const uint64_t peHeader = littleEndian(dos + kPeOffsetField, 4);

    // Signature, then the COFF header: NumberOfSections at +6, SizeOfOptionalHeader at +20.
    unsigned char coff[24];
    if (!readAt(in, peHeader, coff, sizeof coff)) return {notPe + "the PE header lies beyond the end of the file"};
    if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return {notPe + "no PE signature"};
    const uint32_t sections = littleEndian(coff + 6, 2);
    const uint32_t optionalHeaderSize = littleEndian(coff + 20, 2);
    if (sections == 0) return {notPe + "no sections"};

    unsigned char last[kSectionHeaderSize];
    const uint64_t lastHeader = peHeader + 24 + optionalHeaderSize + kSectionHeaderSize * (sections - 1);
    if (!readAt(in, lastHeader, last, sizeof last)) return {notPe + "the section table is cut short"};
    const uint64_t rawSize = littleEndian(last + 16, 4);
    const uint64_t rawOffset = littleEndian(last + 20, 4);
    offset = rawOffset + rawSize;
    return {};
}

namespace detail {

Status checkStub(const std::string& stubPath, uint64_t& size) {
    uint64_t end = 0;
    if (Status pe = endOfLastSection(stubPath, end); !pe) return pe;
    std::ifstream in;
    if (Status opened = openInput(stubPath, in); !opened) return opened;
    size = inputSize(in);
    if (size < end) {
        return {stubPath + ": the last section ends at offset " + std::to_string(end) + " but the file has only " +
                std::to_string(size) + " bytes"};
    }
    if (size > end) {
        return {stubPath + ": " + std::to_string(size - end) + " bytes follow the last section (from offset " +
                std::to_string(end) +
                "), such as a symbol table or an earlier DataFile; use a stripped launcher without appended data"};
    }
    return {};
}

}  // namespace detail
}  // namespace kvnpack
