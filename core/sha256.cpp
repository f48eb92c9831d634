#include "core/sha256.h"

#include <cstring>

namespace kvn {

namespace {

// Set by the standard, one per round; a single changed digit would make the digests incompatible
// with other implementations.
constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// count must lie between 1 and 31, as a shift by 32 is undefined; the calls here use 2 to 25.
uint32_t rotateRight(uint32_t value, int count) { return (value >> count) | (value << (32 - count)); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

Sha256::Sha256() : state_(kInitialState), pending_{} {}

// Reads exactly 64 bytes from block, which needs no particular alignment because it is taken byte
// by byte.
void Sha256::compressBlock(const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Big-endian on any host: bytes 01 02 03 04 become 0x01020304. The cast comes before the
        // shift because a byte promotes to signed int, where a shift by 24 could reach the sign
        // bit.
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | static_cast<uint32_t>(block[4 * i + 3]);
    }
    // Each new word depends only on earlier ones, such as w[16] on w[0], w[1], w[9] and w[14]. The
    // sums wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        // Takes each bit from f where e has a 1 and from g where it has a 0.
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
        const uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        // Each bit is the value that at least two of a, b and c hold.
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        // The words move up from the last to the first, so each is read before it is overwritten;
        // e and a come after their old values were passed on.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state instead of replacing it chains this block to the ones before.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::update(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    totalBytes_ += size;
    if (pendingSize_ > 0) {
        // Takes what is missing from the block, or less. With 60 bytes pending and 10 given, 4
        // complete the block and the other 6 end up in the emptied buffer.
        const size_t taken = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
        std::memcpy(pending_.data() + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        size -= taken;
        // Without this return the copy at the end would set pendingSize_ to 0 and lose the
        // unfinished block.
        if (pendingSize_ < 64) return;
        compressBlock(pending_.data());
        pendingSize_ = 0;
    }
    // Whole blocks straight from the caller's buffer.
    for (; size >= 64; bytes += 64, size -= 64) compressBlock(bytes);
    // Fewer than 64 bytes are left here, and pending_ is empty, so they go to its start.
    std::memcpy(pending_.data(), bytes, size);
    pendingSize_ = size;
}

Sha256Digest Sha256::finish() {
    // Taken before the padding, because update adds the padding bytes to totalBytes_ too.
    const uint64_t bitCount = totalBytes_ * 8;
    const uint8_t marker = 0x80;
    update(&marker, 1);
    // Zeros leave the last 8 bytes of a block for the length. "abc" needs the marker and 52 zeros;
    // with 60 bytes pending, 3 zeros fill that block and 56 more start the next.
    const uint8_t zero = 0;
    while (pendingSize_ != 56) update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bitCount >> (56 - 8 * i));
    // Brings the pending bytes from 56 to 64, so the last block is compressed here and the state
    // is final.
    update(length, sizeof length);

    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first, whatever the host's byte order.
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    }
    *this = Sha256();
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

std::string toHex(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (uint8_t byte : digest) {
        // The high half comes first, so byte 0xA5 gives "a5"; parseSha256Hex reads the pairs in
        // the same order.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Accepts upper and lower case and ignores blanks around the digits; a blank between them is
// refused.
std::optional<Sha256Digest> parseSha256Hex(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // The exact length makes each index below valid, up to 63.
    if (text.size() != 64) return std::nullopt;
    Sha256Digest digest;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        // Tested before the halves are joined, since -1 marks a character that is no hexadecimal
        // digit.
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return digest;
}

}  // namespace kvn
