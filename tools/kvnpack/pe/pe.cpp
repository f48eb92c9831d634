// Where a PE image ends: the DataFile goes exactly behind the raw data of the
// last entry of the section table, which is where the launcher looks for it.
#include "core/pe_layout.h"
#include "files/files.h"
#include "files/text.h"
#include "pe/pe.h"

namespace kvnpack {

namespace detail {

Status endOfLastSection(InputFile& file, uint64_t& offset) {
    const std::string notPe = file.path() + ": not a PE file: ";
    const kvn::ReadAt read = [&](uint64_t at, void* buffer, size_t size) { return file.readAt(at, buffer, size); };

    unsigned char mz[2];
    if (!read(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') return {notPe + "no MZ header"};
    const kvn::PeLayout layout = kvn::readPeLayout(read);
    if (layout.failed == kvn::PeField::peOffset) return {notPe + "no MZ header"};
    unsigned char signature[4];
    if (layout.failed == kvn::PeField::sectionCount || !read(layout.peOffset, signature, sizeof signature)) {
        return {notPe + "the PE header lies beyond the end of the file"};
    }
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) {
        return {notPe + "no PE signature"};
    }
    if (layout.failed == kvn::PeField::optionalHeaderSize) return {notPe + "the PE header lies beyond the end of the file"};
    if (layout.sectionCount == 0) return {notPe + "no sections"};
    if (layout.failed != kvn::PeField::done) return {notPe + "the section table is cut short"};
    offset = layout.endOfLastSection();
    return {};
}

Status checkStub(InputFile& stub) {
    uint64_t end = 0;
    if (Status pe = endOfLastSection(stub, end); !pe) return pe;
    const uint64_t size = stub.size();
    if (size < end) {
        return {stub.path() + ": the last section ends at offset " + std::to_string(end) + " but the file has only " +
                std::to_string(size) + " bytes"};
    }
    if (size > end) {
        return {stub.path() + ": " + std::to_string(size - end) + " bytes follow the last section (from offset " +
                std::to_string(end) +
                "), such as a symbol table or an earlier DataFile; use a stripped launcher without appended data"};
    }
    return stub.seek(0);
}

namespace {

template <typename T>
bool readLittleEndian(InputFile& file, uint64_t offset, T& value) {
    unsigned char bytes[sizeof(T)];
    if (!file.readAt(offset, bytes, sizeof bytes)) return false;
    uint64_t result = 0;
    for (size_t i = sizeof bytes; i-- > 0;) result = (result << 8) | bytes[i];
    value = static_cast<T>(result);
    return true;
}

}  // namespace

std::optional<CertificateTable> certificateTable(InputFile& file) {
    const kvn::PeLayout layout =
        kvn::readPeLayout([&](uint64_t at, void* buffer, size_t size) { return file.readAt(at, buffer, size); });
    if (layout.failed != kvn::PeField::done) return std::nullopt;
    // The optional header of PE32+ and of PE32: where the count of data
    // directories stands and where they begin. The certificate table is entry 4.
    const uint64_t optionalHeader = uint64_t{layout.peOffset} + 24;
    uint16_t magic = 0;
    if (!readLittleEndian(file, optionalHeader, magic) || (magic != 0x20B && magic != 0x10B)) return std::nullopt;
    const uint64_t countAt = magic == 0x20B ? 108 : 92;
    const uint64_t entry = countAt + 4 + 4 * 8;
    uint32_t directories = 0;
    if (entry + 8 > layout.optionalHeaderSize || !readLittleEndian(file, optionalHeader + countAt, directories) ||
        directories <= 4) {
        return std::nullopt;
    }
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!readLittleEndian(file, optionalHeader + entry, offset) ||
        !readLittleEndian(file, optionalHeader + entry + 4, size) || size == 0) {
        return std::nullopt;
    }
    CertificateTable table{offset, size, 0};
    // Each certificate: its length (32-bit), revision and type (16-bit each).
    uint16_t type = 0;
    if (size >= 8 && readLittleEndian(file, uint64_t{offset} + 6, type)) table.firstCertificateType = type;
    return table;
}

}  // namespace detail

Status endOfLastSection(const std::string& path, uint64_t& offset) {
    detail::InputFile file;
    if (Status opened = file.open(path); !opened) return opened;
    return detail::endOfLastSection(file, offset);
}

}  // namespace kvnpack
