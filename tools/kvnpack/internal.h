// Helpers shared by the parts of kvnpack; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kvnpack.h"

namespace kvnpack::detail {

// Payload, archive and stub bytes move in blocks of this size: few, large calls.
constexpr size_t kIoBlockSize = size_t{1} << 20;

// The payload file that the launcher unpacks as the shipped runtime, and the
// folder it unpacks it into, both in the extraction directory.
constexpr const char* kRuntimeArchiveName = "jre.tar.gz";
constexpr const char* kRuntimeFolderName = "jre";
// Whether a payload name is the runtime archive's, in any case.
bool isRuntimeArchive(const std::string& payloadName);

std::filesystem::path toPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& path);

// False on malformed UTF-8 (or, for Latin-1, a character beyond U+00FF).
bool utf8ToUtf16(const std::string& utf8, std::u16string& out);
bool utf8ToLatin1(const std::string& utf8, std::string& out);
std::string utf16ToUtf8(const std::u16string& text);
std::string latin1ToUtf8(const std::string& text);

// "<manifest>: <field>: <problem>", without the manifest when there is none.
std::string errorIn(const std::string& source, const std::string& field, const std::string& problem);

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

}  // namespace kvnpack::detail
