/*
 * These helpers give the tests a scratch folder of their own, seed files, predictable bytes and a
 * way to run the core reader over memory. Paths travel as UTF-8 strings and become native paths
 * inside each helper. Build-machine folders pass through hostFolder first, so the same configured
 * paths work natively and under Wine.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kvnpacktest {

namespace {

// A folder of the build machine; under Wine its Unix path is reached through the Z: drive.
std::filesystem::path hostFolder(std::string folder) {
#ifdef _WIN32
    // "/home/x" becomes "Z:/home/x"; a path that already has a drive letter stays as it is.
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
#endif
    return std::filesystem::u8path(folder);
}

std::filesystem::path scratchRoot() {
    const char* scratch = std::getenv("KVN_TEST_SCRATCH");
    // A variable that is set but empty counts as unset.
    if (!scratch || !*scratch) return hostFolder(KVNPACK_TEST_SCRATCH);
    return hostFolder(scratch);
}

}  // namespace

// Needs a running test, as current_test_info() is null outside one. The folder is named after
// suite and test, so a second TestFolder in the same test would empty the first.
TestFolder::TestFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = scratchRoot() / (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

TestFolder::~TestFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestFolder::path(const std::string& name) const {
    return (folder_ / std::filesystem::u8path(name)).u8string();
}

std::string seed(const std::string& name) {
    const std::string text = readFile((hostFolder(KVNPACK_SEEDS) / std::filesystem::u8path(name)).u8string());
    // readFile gives an empty string for a missing file, so an empty seed fails here too.
    EXPECT_FALSE(text.empty()) << "no seed " << name;
    return text;
}

std::vector<std::string> seedNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder(KVNPACK_SEEDS) / folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().u8string());
    }
    // Directory iteration has no specified order.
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
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes everywhere; seed 0
        // starts with 0x3C. The top byte is taken because the low bits repeat after short periods.
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// XOR undoes itself, so the same call also scrambles plain bytes.
std::string descrambled(std::string bytes) {
    for (auto& b : bytes) b = static_cast<char>(b ^ kvn::kPayloadMask);
    return bytes;
}

uint32_t zlibCrc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32_z(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

size_t MemorySource::read(void* buffer, size_t size) {
    // position_ never passes the end, so the subtraction can't wrap. With 10 bytes, reads of 8
    // return 8, 2, then 0.
    const size_t n = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

kvn::DataFileError readTables(const std::string& installer, size_t stubSize, const std::string& locale,
                              kvn::DataFileTables& tables, std::vector<std::pair<std::string, bool>>* localeBlocks) {
    // substr throws if stubSize exceeds the installer's size; an equal size gives an empty source.
    MemorySource source(installer.substr(stubSize));
    return kvn::readDataFileTables(source, [&] { return locale; }, tables, {},
                                   [&](const std::string& prefix, bool matches) {
                                       if (localeBlocks) localeBlocks->emplace_back(prefix, matches);
                                   });
}

}  // namespace kvnpacktest
