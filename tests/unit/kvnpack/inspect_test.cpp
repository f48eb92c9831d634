// `kvnpack inspect` on small installers.
#include <gtest/gtest.h>

#include <cstdio>

#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

std::string hex32(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

class Inspect : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(stubPath, stub);
        manifest.config = {{107, "1"}, {99999, "line\none"}, {10111, "Gr\xF6\xDF" "e"}};
        manifest.messages = {{1000, u"Setup \u00FC"}};
        manifest.locales = {{"de", {{20007, u"Vorbereitung"}}}, {"", {}}};
        manifest.payload = {{"kvnruntime.jar", std::string(10, 'j'), ""}, {"lib\\x.dll", std::string(), ""}};
        manifest.archiveBytes = std::string(7, 'A');
    }
    std::string build() {
        const auto built = kvnpack::buildInstaller(stubPath, manifest, outPath);
        EXPECT_TRUE(built) << built.error;
        return readFile(outPath);
    }
    TestFolder folder;
    std::string stub = fakePe();
    std::string stubPath = folder.path("launcher.exe");
    std::string outPath = folder.path("setup.exe");
    kvnpack::Manifest manifest;
};

TEST_F(Inspect, ReportsHeaderTablesPayloadAndArchive) {
    const std::string installer = build();
    const size_t start = stub.size();
    const uint32_t crc = zlibCrc(installer.substr(start + 20));
    const size_t checked = installer.size() - start - 20;
    // Header 20; config 4 + (8+1) + (8+24) + (8+1) + (8+8) + (8+5) (ISO-8859-1);
    // messages 4 + (8+14); locales 4 + (4+2 + 4 + 8+24) + (4+0 + 4).
    const size_t payloadAt = start + 20 + 83 + 26 + 54;
    const std::string expected =
        "file: " + outPath + "\n"
        "DataFile offset: 1024\n"
        "magic: 0xE8E413D5\n"
        "verify: 1 (checked at start)\n"
        "checksum: " + hex32(crc) + " (holds)\n"
        "checked length: " + std::to_string(checked) + "\n"
        "config keys: 5\n"
        "  107 executableKind = \"1\"\n"
        "  2002 payloadCount = \"2\"\n"
        "  2003 payloadNames = \"kvnruntime.jar;lib\\x.dll\"\n"
        "  10111 splashStatusText = \"Gr\xC3\xB6\xC3\x9F" "e\"\n"
        "  99999 = \"line\\none\"\n"
        "messages: 1\n"
        "  1000 = \"Setup \xC3\xBC\"\n"
        "locale blocks: 2\n"
        "  prefix \"de\", messages: 1\n"
        "    20007 = \"Vorbereitung\"\n"
        "  prefix \"\", messages: 0\n"
        "payload files: 2\n"
        "  \"kvnruntime.jar\" 10 bytes at offset " + std::to_string(payloadAt + 8) + "\n"
        "  \"lib\\x.dll\" 0 bytes at offset " + std::to_string(payloadAt + 8 + 10 + 8) + "\n"
        "installer archive: offset " + std::to_string(payloadAt + 26) + ", size 7 bytes\n";
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_EQ(report, expected);
    EXPECT_EQ(payloadAt + 26 + 7, installer.size());
}

TEST_F(Inspect, FlippedByteBreaksTheChecksumButBytesBehindTheCheckedRangeDoNot) {
    std::string installer = build();
    const uint32_t stored = zlibCrc(installer.substr(stub.size() + 20));

    writeFile(outPath, installer + "SIGNATURE");
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("checksum: " + hex32(stored) + " (holds)"), std::string::npos) << report;
    EXPECT_NE(report.find("installer archive: offset " + std::to_string(installer.size() - 7) + ", size 7 bytes\n"
                          "behind the checked range: 9 bytes\n"),
              std::string::npos)
        << report;

    installer[installer.size() - 1] ^= 1;  // the archive's last byte
    writeFile(outPath, installer);
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    const uint32_t computed = zlibCrc(installer.substr(stub.size() + 20));
    EXPECT_NE(report.find("checksum: " + hex32(stored) + " (does not hold: computed " + hex32(computed) + ")"),
              std::string::npos)
        << report;

    writeFile(outPath, installer.substr(0, installer.size() - 3));
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("(does not hold: the checked range runs past the end of the file)"), std::string::npos)
        << report;
}

TEST_F(Inspect, ShowsTheFilesThatTheLauncherExtracts) {
    manifest.config.emplace_back(2002, "1");
    const std::string installer = build();
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("payload files: 1\n  \"kvnruntime.jar\" 10 bytes"), std::string::npos) << report;
    // The Java side reads on from the unextracted position.
    EXPECT_NE(report.find("installer archive: offset " + std::to_string(installer.size() - 7 - 8) + ", size 15 bytes"),
              std::string::npos)
        << report;
}

TEST_F(Inspect, FilesWithoutAReadableDataFileAreErrors) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    const Case cases[] = {
        {"the bare stub", stub, "no readable DataFile at offset 1024 (Internal Error: readInt)"},
        {"other appended bytes", stub + "not a DataFile", "(Internal Error: magic)"},
        {"not a PE file", "plain text", "not a PE file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(outPath, c.bytes);
        std::string report;
        const auto status = kvnpack::inspect(outPath, report);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error.rfind(outPath + ": ", 0), 0u) << status.error;
        EXPECT_NE(status.error.find(c.problem), std::string::npos) << status.error;
    }
}

}  // namespace

namespace {

TEST_F(Inspect, NegativeCheckedLengthIsADamagedFileAsTheLauncherSaysToo) {
    // A check over no bytes would accept the stored checksum of 0.
    writeFile(outPath, seed("installer/negative_checked_length.exe"));
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("checksum: 0x00000000 (does not hold: the checked length is negative)\n"
                          "checked length: -1\n"),
              std::string::npos)
        << report;
}

}  // namespace
