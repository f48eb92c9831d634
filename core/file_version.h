// The file version of a version resource's fixed part and how two compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kvn {

// The fixed part (the root block "\") is 52 bytes; the file version is its
// two unsigned 32-bit halves at offsets 8 (most significant) and 12.
inline constexpr std::size_t kFixedFileInfoSize = 52;

struct FileVersionNumber {
    std::uint32_t mostSignificant;
    std::uint32_t leastSignificant;
};

// Nothing when the block is shorter than the fixed part.
std::optional<FileVersionNumber> fileVersionOf(const unsigned char* fixedInfo, std::size_t size);

// The results of FileVersion.compare0.
enum class VersionComparison { equal = 0, firstNewer = 1, firstOlder = 2, unreadable = 3 };

// Numeric per half, so 1.10 is newer than 1.9.
VersionComparison compareFileVersions(const std::optional<FileVersionNumber>& first,
                                      const std::optional<FileVersionNumber>& second);

}  // namespace kvn
