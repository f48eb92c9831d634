// The reference for the launcher's check and extraction, done natively:
// zlib's CRC-32 over the installer's DataFile (as the header describes it) and
// a plain copy of the payload files.
//
//   native_reference <installer> <output folder> <payload file>...
//
// Prints the seconds taken, and fails when the checksum does not match.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both the checksum and the copy read in pieces of 1 MiB, so memory use does not grow with the
// size of the file.
constexpr size_t kBlock = 1 << 20;

// A short read counts as failure, so on true the whole of out is filled.
bool readAt(FILE* file, long offset, void* out, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

// The byte behind the last PE section, where the DataFile begins.
bool dataFileOffset(FILE* file, long& offset) {
    uint32_t peHeader = 0;
    uint16_t sections = 0, optionalSize = 0;
    if (!readAt(file, 0x3C, &peHeader, 4) || !readAt(file, peHeader + 6, &sections, 2) ||
        !readAt(file, peHeader + 20, &optionalSize, 2) || sections == 0) {
        return false;
    }
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header; each entry takes 40 bytes. With peHeader 128, optionalSize 240 and 5 sections the
    // last entry is at 128 + 24 + 240 + 160 = 552.
    const long last = static_cast<long>(peHeader) + 24 + optionalSize + 40L * (sections - 1);
    uint32_t rawSize = 0, rawOffset = 0;
    if (!readAt(file, last + 16, &rawSize, 4) || !readAt(file, last + 20, &rawOffset, 4)) return false;
    offset = static_cast<long>(rawOffset) + static_cast<long>(rawSize);
    return true;
}

bool checkDataFile(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<unsigned char> block(kBlock);
    long offset = 0;
    unsigned char header[20];
    // Reading the header leaves the file position just behind its 20 bytes, where the checksummed
    // data starts; the loop below reads on from there without another seek.
    bool ok = dataFileOffset(file, offset) && readAt(file, offset, header, sizeof header);
    if (ok) {
        uint32_t expected = 0;
        int64_t length = 0;
        std::memcpy(&expected, header + 8, 4);
        std::memcpy(&length, header + 12, 8);
        uLong crc = crc32(0L, Z_NULL, 0);
        while (length > 0) {
            const size_t got = std::fread(block.data(), 1, static_cast<size_t>(std::min<int64_t>(length, kBlock)), file);
            // End of file or a read error: length stays above 0, and the test after the loop
            // fails.
            if (got == 0) break;
            crc = crc32(crc, block.data(), static_cast<uInt>(got));
            length -= static_cast<int64_t>(got);
        }
        ok = length == 0 && crc == expected;
    }
    std::fclose(file);
    return ok;
}

bool copyFile(const std::string& from, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = in && out;
    std::vector<unsigned char> block(kBlock);
    while (ok) {
        const size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0) break;
        ok = std::fwrite(block.data(), 1, got, out) == got;
    }
    if (in) std::fclose(in);
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <installer> <output folder> <payload file>...\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!checkDataFile(argv[1])) {
        std::fprintf(stderr, "native_reference: the DataFile of %s does not check\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string source = argv[i];
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept; payload/lib/a.jar becomes a.jar. Subfolders are not recreated.
        const std::string target = std::string(argv[2]) + "/" + source.substr(source.find_last_of('/') + 1);
        if (!copyFile(source, target)) {
            std::fprintf(stderr, "native_reference: could not copy %s\n", source.c_str());
            return 1;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}
