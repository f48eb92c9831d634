// Where a PE image ends: the DataFile goes exactly behind the raw data of the
// last entry of the section table, which is where the launcher looks for it.
#include "internal.h"
#include "pe_layout.h"

namespace kvnpack {

namespace {

bool readAt(std::ifstream& in, uint64_t offset, void* buffer, size_t size) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

}  // namespace

Status endOfLastSection(const std::string& path, uint64_t& offset) {
    std::ifstream in;
    if (Status opened = detail::openInput(path, in); !opened) return opened;
    const std::string notPe = path + ": not a PE file: ";
    const kvn::ReadAt read = [&](uint64_t at, void* buffer, size_t size) { return readAt(in, at, buffer, size); };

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
