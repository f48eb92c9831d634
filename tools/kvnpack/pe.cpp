// Where a PE image ends: the DataFile goes exactly behind the raw data of the
// last entry of the section table, which is where the launcher looks for it.
#include "files.h"
#include "internal.h"
#include "pe_layout.h"

namespace kvnpack {

namespace detail {

// Sets offset only on success. The checks go from the start of the file towards the section table,
// so the message names the earliest part that is wrong.
Status endOfLastSection(InputFile& file, uint64_t& offset) {
    const std::string notPe = file.path() + ": not a PE file: ";
    const kvn::ReadAt read = [&](uint64_t at, void* buffer, size_t size) { return file.readAt(at, buffer, size); };

    unsigned char mz[2];
    if (!read(0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') return {notPe + "no MZ header"};
    const kvn::PeLayout layout = kvn::readPeLayout(read);
    if (layout.failed == kvn::PeField::peOffset) return {notPe + "no MZ header"};
    unsigned char signature[4];
    // Both failures mean the file ends before the fixed PE header; the signature is compared only
    // once its four bytes were read.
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

// Accepts a stub whose size equals the end of its last section exactly. With an end of 1000, a
// file of 990 bytes is cut short and one of 1010 has 10 bytes too many, which would keep the
// DataFile from standing directly behind the sections.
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
    // Leaves the accepted stub positioned at its first byte.
    return stub.seek(0);
}

}  // namespace detail

// Opens the file for callers that have just a path; a size that differs from the offset is not
// checked here.
Status endOfLastSection(const std::string& path, uint64_t& offset) {
    detail::InputFile file;
    if (Status opened = file.open(path); !opened) return opened;
    return detail::endOfLastSection(file, offset);
}

}  // namespace kvnpack
