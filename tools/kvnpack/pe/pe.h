// Where a PE image ends and where its code signature goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/status.h"

namespace kvnpack {

// Offset of the byte behind the last PE section, or an error for a non-PE file.
Status endOfLastSection(const std::string& path, uint64_t& offset);

namespace detail {

class InputFile;

// Offset of the byte behind the last PE section of an open file; the errors name it.
Status endOfLastSection(InputFile& file, uint64_t& offset);

// Checks that the stub is a PE file that ends with its last section.
Status checkStub(InputFile& stub);

// The PE certificate table, where a code signature goes: its file offset and
// size from the optional header's data directory, and the type of its first
// certificate (0 when none can be read).
struct CertificateTable {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint16_t firstCertificateType = 0;
};

// The certificate table of a PE file; nothing when the image has none.
std::optional<CertificateTable> certificateTable(InputFile& file);

}  // namespace detail

}  // namespace kvnpack
