#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kvnpacktest {

namespace {

void put(std::string& image, size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A folder of the build machine; under Wine its Unix path is reached through the Z: drive.
std::filesystem::path hostFolder(std::string folder) {
#ifdef _WIN32
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
#endif
    return std::filesystem::u8path(folder);
}

std::filesystem::path scratchRoot() {
    const char* scratch = std::getenv("KVN_TEST_SCRATCH");
    if (!scratch || !*scratch) return hostFolder(KVNPACK_TEST_SCRATCH);
    return hostFolder(scratch);
}

}  // namespace

std::string fakePe(int sections) {
    constexpr size_t peHeader = 0x40;
    constexpr size_t optionalHeaderSize = 0xF0;
    constexpr size_t sectionTable = peHeader + 24 + optionalHeaderSize;
    constexpr size_t rawSize = 0x200;
    const size_t firstRaw = 0x200;
    std::string image(firstRaw + rawSize * sections, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put(image, 0x3C, peHeader, 4);
    image.replace(peHeader, 4, std::string("PE\0\0", 4));
    put(image, peHeader + 4, 0x8664, 2);                   // AMD64
    put(image, peHeader + 6, sections, 2);                 // NumberOfSections
    put(image, peHeader + 20, optionalHeaderSize, 2);      // SizeOfOptionalHeader
    put(image, peHeader + 22, 0x22, 2);                    // executable, large-address aware
    put(image, peHeader + 24, 0x20B, 2);                   // PE32+
    put(image, peHeader + 24 + 108, 16, 4);                // NumberOfRvaAndSizes: all data directories
    for (int s = 0; s < sections; ++s) {
        const size_t header = sectionTable + 40 * static_cast<size_t>(s);
        image.replace(header, 5, s == 0 ? ".text" : ".data");
        put(image, header + 8, 0x10, 4);                        // VirtualSize
        put(image, header + 12, 0x1000 * (s + 1), 4);           // VirtualAddress
        put(image, header + 16, rawSize, 4);                    // SizeOfRawData
        put(image, header + 20, firstRaw + rawSize * s, 4);     // PointerToRawData
        image[firstRaw + rawSize * s] = static_cast<char>(0xC3);  // ret
    }
    return image;
}

std::string fakePeWithResources(bool relocationsLast) {
    constexpr size_t optionalHeader = 0x40 + 24;
    std::string image = fakePe(3);
    image.resize(image.size() - 0x200 + 0x80);  // the relocations need less than a file-aligned block
    put(image, optionalHeader + 32, 0x1000, 4);  // SectionAlignment
    put(image, optionalHeader + 36, 0x200, 4);   // FileAlignment
    put(image, optionalHeader + 56, 0x4000, 4);  // SizeOfImage
    put(image, optionalHeader + 60, 0x200, 4);   // SizeOfHeaders
    put(image, optionalHeader + 64, 1, 4);       // CheckSum: set, so it is kept up to date
    put(image, optionalHeader + 112 + 8 * 2, 0x2000, 4);  // the resource directory
    put(image, optionalHeader + 112 + 8 * 2 + 4, 16, 4);
    const size_t sectionTable = optionalHeader + 0xF0;
    image.replace(sectionTable + 40, 5, ".rsrc");
    image.replace(sectionTable + 80, 6, relocationsLast ? ".reloc" : ".data\0");
    put(image, sectionTable + 40 + 8, 16, 4);
    put(image, sectionTable + 80 + 8, 0x80, 4);
    put(image, sectionTable + 80 + 16, 0x80, 4);
    image.replace(0x400, 16, std::string(16, '\0'));
    for (size_t i = 0; i < 0x80; ++i) image[0x600 + i] = static_cast<char>(i * 7 + 1);
    if (relocationsLast) {
        put(image, optionalHeader + 112 + 8 * 5, 0x3000, 4);
        put(image, optionalHeader + 112 + 8 * 5 + 4, 0x80, 4);
    }
    return image;
}

uint32_t get32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}
void set32(std::string& bytes, size_t offset, uint32_t value) { put(bytes, offset, value, 4); }
uint32_t sectionField(const std::string& image, int section, size_t field) {
    return get32(image, kSectionTable + 40 * static_cast<size_t>(section) + field);
}

TestFolder::TestFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = scratchRoot() / (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestFolder::path(const std::string& name) const {
    return (folder_ / std::filesystem::u8path(name)).u8string();
}

std::string seed(const std::string& name) {
    const std::string text = readFile((hostFolder(KVNPACK_SEEDS) / std::filesystem::u8path(name)).u8string());
    EXPECT_FALSE(text.empty()) << "no seed " << name;
    return text;
}

std::vector<std::string> seedNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder(KVNPACK_SEEDS) / folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    const auto native = std::filesystem::u8path(path);
    std::filesystem::create_directories(native.parent_path());
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::u8path(path));
}

std::string patternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string descrambled(std::string bytes) {
    for (auto& b : bytes) b = static_cast<char>(b ^ kvn::kPayloadMask);
    return bytes;
}

uint32_t zlibCrc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32_z(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

size_t MemorySource::read(void* buffer, size_t size) {
    const size_t n = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

kvn::DataFileError readTables(const std::string& installer, size_t stubSize, const std::string& locale,
                              kvn::DataFileTables& tables, std::vector<std::pair<std::string, bool>>* localeBlocks) {
    MemorySource source(installer.substr(stubSize));
    return kvn::readDataFileTables(source, [&] { return locale; }, tables, {},
                                   [&](const std::string& prefix, bool matches) {
                                       if (localeBlocks) localeBlocks->emplace_back(prefix, matches);
                                   });
}

}  // namespace kvnpacktest
