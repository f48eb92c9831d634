// Helpers for the kvnpack tests: a fake launcher stub, per-test folders and
// the core reader over bytes in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datafile_format.h"
#include "fake_pe.h"

namespace kvnpacktest {

// The fake launcher images and their fields.
using fakepe::fakePe;
using fakepe::fakePeWithResources;
using fakepe::get32;
using fakepe::kOptionalHeader;
using fakepe::kSectionTable;
using fakepe::sectionField;
using fakepe::set32;

// A fresh, empty folder for the running test, removed afterwards.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    // The UTF-8 path of name inside the folder.
    std::string path(const std::string& name) const;

private:
    std::filesystem::path folder_;
};

// A file of the fuzzing seeds (tests/fuzz/seeds/kvnpack), such as "manifest/duplicate_verify.json".
std::string seed(const std::string& name);
// The names of the seed files in one folder of them ("manifest"), sorted.
std::vector<std::string> seedNames(const std::string& folder);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Bytes that differ from position to position (and from the mask).
std::string patternBytes(size_t size, uint32_t seed);
std::string descrambled(std::string bytes);
uint32_t zlibCrc(const std::string& bytes);

class MemorySource : public kvn::ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(void* buffer, size_t size) override;
    uint64_t remaining() const override { return bytes_.size() - position_; }

private:
    std::string bytes_;
    size_t position_ = 0;
};

// The installer's DataFile (behind stubSize bytes) read by the core reader;
// the locale blocks' prefixes and whether each matched go to localeBlocks.
kvn::DataFileError readTables(const std::string& installer, size_t stubSize, const std::string& locale,
                              kvn::DataFileTables& tables,
                              std::vector<std::pair<std::string, bool>>* localeBlocks = nullptr);

}  // namespace kvnpacktest
