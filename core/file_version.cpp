#include "core/file_version.h"

namespace kvn {

namespace {

// Assembled byte by byte, so the block needs no alignment. Each byte is widened to unsigned before
// its shift.
std::uint32_t word32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::optional<FileVersionNumber> fileVersionOf(const unsigned char* fixedInfo, std::size_t size) {
    if (!fixedInfo || size < kFixedFileInfoSize) return std::nullopt;
    return FileVersionNumber{word32(fixedInfo + 8), word32(fixedInfo + 12)};
}

VersionComparison compareFileVersions(const std::optional<FileVersionNumber>& first,
                                      const std::optional<FileVersionNumber>& second) {
    if (!first || !second) return VersionComparison::unreadable;
    const auto combined = [](const FileVersionNumber& version) {
        // Widened before the shift, or the upper half would be lost. 1.10 has the upper half
        // 0x0001000A, above 0x00010009 for 1.9.
        return static_cast<std::uint64_t>(version.mostSignificant) << 32 | version.leastSignificant;
    };
    if (combined(*first) == combined(*second)) return VersionComparison::equal;
    return combined(*first) > combined(*second) ? VersionComparison::firstNewer : VersionComparison::firstOlder;
}

}  // namespace kvn
