// A manifest becomes an installer that the launcher's reader reads back.
#include <gtest/gtest.h>

#include "core/config_ids.h"
#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

// The most significant byte comes last, so the loop runs from the end: the bytes 34 12 give
// 0x1234. The cast to unsigned char keeps a byte of 0x80 or more from being widened with its sign.
// At most 8 bytes fit the result.
uint64_t littleEndian(const std::string& bytes, size_t offset, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The payload records that the launcher would extract, descrambled, and the
// offset behind them (the archive's).
std::vector<std::string> payloadContents(const std::string& installer, uint64_t recordsAt, size_t count,
                                         uint64_t& end) {
    std::vector<std::string> contents;
    uint64_t at = recordsAt;
    // Records lie end to end, each an 8-byte length and then that many scrambled bytes, so
    // contents of 4 and 2 bytes take 12 + 10 = 22 bytes. Where a record starts is known only from
    // the lengths before it.
    for (size_t i = 0; i < count; ++i) {
        const auto size = static_cast<int64_t>(littleEndian(installer, at, 8));
        at += 8;
        contents.push_back(descrambled(installer.substr(at, static_cast<size_t>(size))));
        at += static_cast<uint64_t>(size);
    }
    end = at;
    return contents;
}

class RoundTrip : public ::testing::Test {
protected:
    // Must stay ahead of stubPath and outPath: members are initialized in the order of their
    // declaration, and those two call folder.path().
    TestFolder folder;
    std::string stub = fakePe(2);
    std::string stubPath = folder.path("launcher.exe");
    std::string outPath = folder.path("setup.exe");
    void SetUp() override { writeFile(stubPath, stub); }
};

TEST_F(RoundTrip, ManifestBuildsAnInstallerThatTheCoreReaderReadsBack) {
    // Larger than one I/O block, so streaming and the running CRC cross blocks.
    const std::string runtime = patternBytes((3u << 20) + 17, 1);
    const std::string image = patternBytes(999, 2);
    const std::string archive = patternBytes(4096, 3);
    writeFile(folder.path("files/kvnruntime.jar"), runtime);
    writeFile(folder.path("files/images/logo.png"), image);
    writeFile(folder.path("files/empty.txt"), "");
    writeFile(folder.path("installer.dat"), archive);
    writeFile(folder.path("manifest.json"), R"({
      "config": {"107": "0", "mainClass": "com.example.Main", "splashStatusText": "Größe", "99999": 7, "moduleMode": true},
      "messages": {"1000": "Setup", "20007": "Préparation…", "20016": "broken 😀"},
      "locales": [
        {"prefix": "de", "messages": {"20007": "Vorbereitung"}},
        {"prefix": "de_AT", "messages": {"1000": "Installation"}},
        {"prefix": "fr", "messages": {"1000": "Installation FR"}}
      ],
      "payload": [
        {"name": "kvnruntime.jar", "file": "files/kvnruntime.jar"},
        {"name": "images\\logo.png", "file": "files/images/logo.png"},
        {"name": "empty.txt", "file": "files/empty.txt"}
      ],
      "archive": "installer.dat",
      "verify": true
    })");

    kvnpack::Manifest manifest;
    ASSERT_TRUE(kvnpack::loadManifest(folder.path("manifest.json"), manifest)) << "manifest";
    auto built = kvnpack::buildInstaller(stubPath, manifest, outPath);
    ASSERT_TRUE(built) << built.error;
    const std::string installer = readFile(outPath);
    ASSERT_EQ(installer.substr(0, stub.size()), stub);

    kvn::DataFileTables tables;
    std::vector<std::pair<std::string, bool>> localeBlocks;
    ASSERT_EQ(readTables(installer, stub.size(), "de_AT", tables, &localeBlocks), kvn::DataFileError::none);
    EXPECT_EQ(tables.header.magic, kvn::kDataFileMagic);
    EXPECT_EQ(tables.header.verify, 1);
    const kvn::ConfigTable expectedConfig{{107, "0"},
                                          {122, "com.example.Main"},
                                          {133, "1"},
                                          {2002, "3"},
                                          {2003, "kvnruntime.jar;images\\logo.png;empty.txt"},
                                          {10111, "Gr\xF6\xDF" "e"},
                                          {99999, "7"}};
    EXPECT_EQ(tables.config, expectedConfig);
    const kvn::MessageTable expectedMessages{
        {1000, u"Installation"}, {20007, u"Vorbereitung"}, {20016, u"broken \U0001F600"}};
    EXPECT_EQ(tables.messages, expectedMessages);
    ASSERT_EQ(localeBlocks.size(), 3u);
    EXPECT_EQ(localeBlocks[2], std::make_pair(std::string("fr"), false));

    kvn::DataFileTables french;
    ASSERT_EQ(readTables(installer, stub.size(), "fr_FR", french), kvn::DataFileError::none);
    EXPECT_EQ(french.messages[1000], u"Installation FR");
    EXPECT_EQ(french.messages[20007], u"Pr\u00E9paration\u2026");

    const auto names = kvn::payloadNamesToExtract(tables.config);
    uint64_t archiveAt = 0;
    const auto contents = payloadContents(installer, stub.size() + tables.payloadOffset, names.size(), archiveAt);
    EXPECT_EQ(contents, (std::vector<std::string>{runtime, image, ""}));
    EXPECT_NE(installer.substr(stub.size() + tables.payloadOffset + 8, 64), runtime.substr(0, 64)) << "not scrambled";
    EXPECT_EQ(installer.size() - archiveAt, archive.size());
    EXPECT_EQ(installer.substr(archiveAt), archive);

    const size_t checkedAt = stub.size() + kvn::kDataFileHeaderSize;
    EXPECT_EQ(static_cast<uint64_t>(tables.header.checkedLength), installer.size() - checkedAt);
    EXPECT_EQ(tables.header.checksum, zlibCrc(installer.substr(checkedAt)));
}

TEST_F(RoundTrip, SerializedDataFileIsWhatTheInstallerCarries) {
    kvnpack::Manifest manifest;
    manifest.config = {{107, "1"}};
    manifest.messages = {{1000, u"Setup"}};
    manifest.payload = {{"a.jar", std::string("jar bytes"), ""}, {"sub\\b.bin", std::string(), ""}};
    manifest.archiveBytes = std::string("ARCHIVE");
    manifest.verify = false;
    std::string dataFile;
    ASSERT_TRUE(kvnpack::serializeDataFile(manifest, dataFile));
    ASSERT_TRUE(kvnpack::buildInstaller(stubPath, manifest, outPath));
    // Nothing may stand between the stub and the DataFile, not even padding.
    EXPECT_EQ(readFile(outPath), stub + dataFile);

    kvn::DataFileTables tables;
    ASSERT_EQ(readTables(dataFile, 0, "en", tables), kvn::DataFileError::none);
    EXPECT_EQ(tables.header.verify, 0);
    // The CRC is stored even when the launcher is told not to check it.
    EXPECT_EQ(tables.header.checksum, zlibCrc(dataFile.substr(kvn::kDataFileHeaderSize)));
    uint64_t archiveAt = 0;
    EXPECT_EQ(payloadContents(dataFile, tables.payloadOffset, 2, archiveAt),
              (std::vector<std::string>{"jar bytes", ""}));
    EXPECT_EQ(dataFile.substr(archiveAt), "ARCHIVE");
}

TEST_F(RoundTrip, ExplicitPayloadCountOverridesTheListedOne) {
    kvnpack::Manifest manifest;
    manifest.payload = {{"a.jar", std::string("AAAA"), ""}, {"b.jar", std::string("BB"), ""}};
    manifest.config = {{kvn::config::payloadCount, "1"}};
    std::string dataFile;
    ASSERT_TRUE(kvnpack::serializeDataFile(manifest, dataFile));
    kvn::DataFileTables tables;
    ASSERT_EQ(readTables(dataFile, 0, "en", tables), kvn::DataFileError::none);
    // Two entries are listed, but the count given in the config wins, so only the first name is
    // left to extract.
    EXPECT_EQ(kvn::payloadNamesToExtract(tables.config), std::vector<std::string>{"a.jar"});
}

TEST_F(RoundTrip, ManifestWithoutPayloadWritesNoPayloadKeys) {
    writeFile(folder.path("m.json"), R"({"config": {"executableKind": "1"}})");
    kvnpack::Manifest manifest;
    ASSERT_TRUE(kvnpack::loadManifest(folder.path("m.json"), manifest));
    ASSERT_TRUE(kvnpack::buildInstaller(stubPath, manifest, outPath));
    const std::string installer = readFile(outPath);
    kvn::DataFileTables tables;
    ASSERT_EQ(readTables(installer, stub.size(), "en", tables), kvn::DataFileError::none);
    EXPECT_EQ(tables.config, (kvn::ConfigTable{{107, "1"}}));
    // With no records and no archive, the place where the payload would start is the end of the
    // DataFile.
    EXPECT_EQ(tables.payloadOffset, installer.size() - stub.size());
}

}  // namespace

namespace {

// Once quadratic: 50,000 messages took minutes under the sanitizers. Reading
// is linear now, so these sizes finish in seconds.
constexpr int kManyEntries = 100000;

TEST_F(RoundTrip, ManifestWithAHundredThousandMessagesIsReadWhole) {
    std::string json = R"({"messages": {)";
    // The separator goes in front of each entry but the first, so no comma is left at the end,
    // which would make the JSON invalid.
    for (int id = 0; id < kManyEntries; ++id) json += (id ? ",\n" : "") + ("\"" + std::to_string(id) + "\": \"m\"");
    writeFile(folder.path("m.json"), json + "}}");
    kvnpack::Manifest manifest;
    const auto loaded = kvnpack::loadManifest(folder.path("m.json"), manifest);
    ASSERT_TRUE(loaded) << loaded.error;
    ASSERT_TRUE(kvnpack::buildInstaller(stubPath, manifest, outPath));
    kvn::DataFileTables tables;
    ASSERT_EQ(readTables(readFile(outPath), stub.size(), "en", tables), kvn::DataFileError::none);
    ASSERT_EQ(tables.messages.size(), static_cast<size_t>(kManyEntries));
    EXPECT_EQ(tables.messages.rbegin()->first, kManyEntries - 1);
}

TEST_F(RoundTrip, AHundredThousandPayloadNamesAreCheckedWhole) {
    kvnpack::Manifest manifest;
    for (int i = 0; i < kManyEntries; ++i) manifest.payload.push_back({"f" + std::to_string(i), std::string(), ""});
    std::string dataFile;
    ASSERT_TRUE(kvnpack::serializeDataFile(manifest, dataFile));
    // The new entry has index 100000 and differs from f77 only in case, so the check has to find a
    // match far back in the list. The same list passed just before without it.
    manifest.payload.push_back({"F77", std::string(), ""});
    const auto status = kvnpack::validateManifest(manifest);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error.find("payload[100000].name: \"F77\" is already the name of payload[77]"), std::string::npos)
        << status.error;
}

}  // namespace
