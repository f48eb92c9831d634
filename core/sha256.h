// SHA-256 (FIPS 180-4), fed piece by piece, so that a download is hashed
// while it is written; and the digest as 64 hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest of everything fed so far; the object starts over afterwards.
    Sha256Digest finish();

private:
    void compressBlock(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_;
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal, 64 digits.
std::string toHex(const Sha256Digest& digest);

// Exactly 64 hexadecimal digits in either case, blanks around them ignored;
// none for anything else.
std::optional<Sha256Digest> parseSha256Hex(std::string_view text);

}  // namespace kvn
