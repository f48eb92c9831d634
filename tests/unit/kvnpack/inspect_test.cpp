// `kvnpack inspect` on small installers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <vector>

#ifdef KVNPACK_TOOL
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare environ.
extern char** environ;
#endif

#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

std::string hex32(uint32_t value) {
    // Two characters for "0x", eight digits and the terminating null make 11; 0x1F gives
    // "0x0000001F".
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Overwrites bytes in place, lowest first: 0x10B in two bytes becomes 0B 01. The range from offset
// to offset + size must lie inside the string, since operator[] does not check it and the string
// does not grow.
void putLittleEndian(std::string& bytes, size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fake stub's optional header; the certificate table entry is the fifth
// data directory, which begins at 112 in PE32+ and at 96 in PE32.
constexpr size_t kOptionalHeader = 0x40 + 24;
// 0x40 + 24 is 88, and 88 + 112 + 4 * 8 gives 232. A directory entry is 8 bytes, a 4-byte offset
// and a 4-byte size, and four entries come before this one.
constexpr size_t kCertificateEntry = kOptionalHeader + 112 + 4 * 8;

// The installer with its stub's optional header turned into a PE32 one.
std::string asPe32(std::string installer) {
    // 0x10B is the magic number of a PE32 optional header. The directory count sits at 92 in that
    // layout, just before the directories at 96, so it has to be written anew for a reader to find
    // the certificate entry.
    putLittleEndian(installer, kOptionalHeader, 0x10B, 2);
    putLittleEndian(installer, kOptionalHeader + 92, 16, 4);
    return installer;
}

// An installer signed as a signing tool does it: padding to eight bytes, a
// certificate (length, revision 0x200, type 2) appended, the data directory
// pointing at it.
std::string signedAs(std::string installer, size_t offset, uint32_t size, size_t entry = kCertificateEntry) {
    // Rounds up to a multiple of eight: 21 bytes become (21 + 7) / 8 * 8 = 24, and 24 stay 24.
    // Callers work out the certificate's offset with the same formula.
    installer.resize((installer.size() + 7) / 8 * 8, '\0');
    std::string certificate(8, '\0');
    // The length field counts its own 8-byte header, so the certificate is 108 bytes long. That is
    // the size the well-formed cases pass in.
    putLittleEndian(certificate, 0, 8 + 100, 4);
    putLittleEndian(certificate, 4, 0x200, 2);
    putLittleEndian(certificate, 6, 2, 2);
    installer += certificate + std::string(100, 'P');
    // Offset and size are written as the caller gives them, even when they do not match the
    // appended certificate; the cases with a misplaced table rely on this. The entry lies in the
    // stub, ahead of the checked range, so the checksum still holds.
    putLittleEndian(installer, entry, offset, 4);
    putLittleEndian(installer, entry + 4, size, 4);
    return installer;
}

// Each test starts from the manifest set up here, may change it, and calls build() to pack it.
// Many tests then overwrite outPath with altered bytes and inspect that file, so the installer
// that counts is the one written last.
class Inspect : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(stubPath, stub);
        // The ids are out of order on purpose for the report, which lists them sorted. The values
        // bring a line break and ISO-8859-1 bytes; the literal is split after \xDF because the "e"
        // would otherwise be read as part of the hex escape.
        manifest.config = {{107, "1"}, {99999, "line\none"}, {10111, "Gr\xF6\xDF" "e"}};
        manifest.messages = {{1000, u"Setup \u00FC"}};
        manifest.locales = {{"de", {{20007, u"Vorbereitung"}}}, {"", {}}};
        // The second file is empty, so the layout is also checked for an entry that has a length
        // but no content.
        manifest.payload = {{"kvnruntime.jar", std::string(10, 'j'), ""}, {"lib\\x.dll", std::string(), ""}};
        manifest.archiveBytes = std::string(7, 'A');
    }
    std::string build() {
        // Packs the manifest as it stands at this moment; a change made afterwards needs another
        // build. The check is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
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
    // The checksum covers what follows the 20-byte header, so the header that stores it is left
    // out of the sum.
    const uint32_t crc = zlibCrc(installer.substr(start + 20));
    const size_t checked = installer.size() - start - 20;
    // Header 20; config 4 + (8+1) + (8+24) + (8+1) + (8+8) + (8+5) (ISO-8859-1);
    // messages 4 + (8+14); locales 4 + (4+2 + 4 + 8+24) + (4+0 + 4).
    const size_t payloadAt = start + 20 + 83 + 26 + 54;
    // The three configured keys become five, because the packer adds the payload's count and
    // names. The line break is shown as \n, and the ISO-8859-1 bytes come out as UTF-8. Eight
    // bytes stand before the content of a payload file: 8 + 10 for the first and 8 + 0 for the
    // second put the archive at payloadAt + 26.
    const std::string expected =
        "file: " + outPath + "\n"
        "DataFile offset: 1024\n"
        "magic: 0xE8E413D5\n"
        "verify: 1 (checked at start)\n"
        "checksum: " + hex32(crc) + " (holds)\n"
        "checked length: " + std::to_string(checked) + "\n"
        "config keys: 5\n"
        "  107 executableKind = \"1\" (gui)\n"
        "  2002 payloadCount = \"2\"\n"
        "  2003 payloadNames = \"kvnruntime.jar;lib\\x.dll\"\n"
        "  10111 splashStatusText = \"Gr\xC3\xB6\xC3\x9F" "e\"\n"
        "  99999 = \"line\\none\"\n"
        "messages: 1\n"
        "  1000 errorCaption = \"Setup \xC3\xBC\"\n"
        "locale blocks: 2\n"
        "  prefix \"de\", messages: 1\n"
        "    20007 preparingInstaller = \"Vorbereitung\"\n"
        "  prefix \"\", messages: 0\n"
        "payload files: 2\n"
        "  \"kvnruntime.jar\" 10 bytes at offset " + std::to_string(payloadAt + 8) + "\n"
        "  \"lib\\x.dll\" 0 bytes at offset " + std::to_string(payloadAt + 8 + 10 + 8) + "\n"
        "installer archive: offset " + std::to_string(payloadAt + 26) + ", size 7 bytes\n"
        "icon: none\n"
        "version: none\n"
        "execution level: none\n"
        "signature: none\n";
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_EQ(report, expected);
    // Checks the sum worked out by hand above against the real file: 26 bytes of payload and 7 of
    // archive must end exactly at its end.
    EXPECT_EQ(payloadAt + 26 + 7, installer.size());
}

TEST_F(Inspect, FlippedByteBreaksTheChecksumButBytesBehindTheCheckedRangeDoNot) {
    std::string installer = build();
    const uint32_t stored = zlibCrc(installer.substr(stub.size() + 20));

    // The nine bytes go behind the length that the header records, so the checksum holds and they
    // are reported on a line of their own.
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
    // The checksum stored in the header is still the old one, so the report must show both values.
    const uint32_t computed = zlibCrc(installer.substr(stub.size() + 20));
    EXPECT_NE(report.find("checksum: " + hex32(stored) + " (does not hold: computed " + hex32(computed) + ")"),
              std::string::npos)
        << report;

    // The checked length now reaches 3 bytes past the end. The byte flipped above is among those
    // cut off, so the shortened file is the problem that must be reported.
    writeFile(outPath, installer.substr(0, installer.size() - 3));
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    EXPECT_NE(report.find("(does not hold: the checked range runs past the end of the file)"), std::string::npos)
        << report;
}

TEST_F(Inspect, ShowsTheFilesThatTheLauncherExtracts) {
    // Takes the place of the count that the packer would write, while both files stay in the
    // installer. The reader stops after the first one.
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
    // In the first case the DataFile would begin exactly at the end of the file, so reading its
    // first number fails. In the second there are enough bytes for that number, but it is not the
    // magic.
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
        // rfind with position 0 tests for a prefix: the error must begin with the path of the
        // file.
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

namespace {

// Each case: facts of the JSON form (by JSON pointer) and the lines of the
// text form that say the same; both forms come from one reading.
TEST_F(Inspect, JsonFormCarriesTheFactsOfTheTextForm) {
    using nlohmann::json;
    // Becomes the third locale block, index 2 in the facts below. Its prefix is ISO-8859-1 and
    // must appear as UTF-8 in both forms, while the tab is shown as \t in the text form and comes
    // back as a real tab from the parsed JSON.
    manifest.locales.push_back({"\xE9t\xE9", {{1000, u"Tab\there"}}});
    const std::string installer = build();
    const std::string stored = hex32(zlibCrc(installer.substr(stub.size() + 20)));
    // Flips one bit of the archive's last byte, which is inside the checked range, so the computed
    // checksum differs from the stored one.
    std::string flipped = installer;
    flipped.back() ^= 1;
    const std::string computed = hex32(zlibCrc(flipped.substr(stub.size() + 20)));
    const size_t signatureAt = (installer.size() + 7) / 8 * 8;
    // Must come after the first build, because installer has to keep both payload files while
    // oneExtracted limits the reader to the first.
    manifest.config.emplace_back(2002, "1");
    const std::string oneExtracted = build();
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<const char*, json>> facts;
        std::vector<std::string> lines;
    };
    // A nullptr among the facts is JSON null, which the report must contain as a value; a missing
    // field does not count. The text lines are searched for anywhere in the report, so their order
    // is not checked here.
    const Case cases[] = {
        {"intact",
         installer,
         {{"/checksum/holds", true},
          {"/checksum/stored", stored},
          {"/checksum/computed", stored},
          {"/checksum/problem", nullptr},
          {"/behindCheckedRange", 0},
          {"/locales/2/prefix", "\xC3\xA9t\xC3\xA9"},
          {"/locales/2/messages/0/text", "Tab\there"},
          {"/payload/0/size", 10},
          {"/archive/size", 7},
          {"/signature", nullptr}},
         {"checksum: " + stored + " (holds)\n", "  prefix \"\xC3\xA9t\xC3\xA9\", messages: 1\n",
          "    1000 errorCaption = \"Tab\\there\"\n", "installer archive: offset " +
          std::to_string(installer.size() - 7) + ", size 7 bytes\n", "signature: none\n"}},
        {"bytes behind the checked range",
         installer + "SIGNATURE",
         {{"/checksum/holds", true}, {"/behindCheckedRange", 9}},
         {"checksum: " + stored + " (holds)\n", "behind the checked range: 9 bytes\n"}},
        {"a flipped byte",
         flipped,
         {{"/checksum/holds", false}, {"/checksum/problem", "differs"}, {"/checksum/computed", computed}},
         {"checksum: " + stored + " (does not hold: computed " + computed + ")\n"}},
        {"cut short",
         installer.substr(0, installer.size() - 3),
         {{"/checksum/holds", false}, {"/checksum/problem", "runsPastEnd"}},
         {"(does not hold: the checked range runs past the end of the file)\n"}},
        {"a negative checked length",
         seed("installer/negative_checked_length.exe"),
         {{"/checksum/holds", false}, {"/checksum/problem", "negativeLength"}, {"/checkedLength", -1}},
         {"(does not hold: the checked length is negative)\nchecked length: -1\n"}},
        {"signed",
         signedAs(installer, signatureAt, 108),
         {{"/checksum/holds", true},
          {"/signature/offset", signatureAt},
          {"/signature/size", 108},
          {"/signature/certificateType", 2},
          {"/signature/place", "behindCheckedRange"}},
         {"signature: 108 bytes at offset " + std::to_string(signatureAt) +
          " (PKCS #7 signed data), behind the checked range\n"}},
        {"fewer files extracted than listed",
         oneExtracted,
         {{"/payload/0/name", "kvnruntime.jar"}, {"/archive/size", 15}},
         {"payload files: 1\n", "installer archive: offset " + std::to_string(oneExtracted.size() - 15) +
          ", size 15 bytes\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(outPath, c.bytes);
        std::string text, report;
        ASSERT_TRUE(kvnpack::inspect(outPath, text));
        ASSERT_TRUE(kvnpack::inspect(outPath, report, kvnpack::ReportFormat::json));
        const json parsed = json::parse(report);
        for (const auto& [pointer, value] : c.facts) {
            const json::json_pointer at(pointer);
            // parsed is const, so looking up a pointer that is not there would throw. Checking
            // first gives a failure that shows the pointer and the whole report.
            ASSERT_TRUE(parsed.contains(at)) << pointer << " in " << report;
            EXPECT_EQ(parsed[at], value) << pointer;
        }
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // One file extracted of two listed: the JSON form lists what the text form does.
    writeFile(outPath, oneExtracted);
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report, kvnpack::ReportFormat::json));
    EXPECT_EQ(json::parse(report)["payload"].size(), 1u);
}

TEST_F(Inspect, JsonFormHasItsDocumentedShape) {
    build();
    std::string json;
    ASSERT_TRUE(kvnpack::inspect(outPath, json, kvnpack::ReportFormat::json));
    // ordered_json keeps the fields in the order of the text. The plain json type sorts them by
    // name, and the comparison of the field order below would then mean nothing.
    const auto report = nlohmann::ordered_json::parse(json);
    std::vector<std::string> fields;
    for (const auto& [field, value] : report.items()) fields.push_back(field);
    EXPECT_EQ(fields, (std::vector<std::string>{"file", "dataFileOffset", "magic", "verify", "checkedAtStart",
                                                "checksum", "checkedLength", "config", "messages", "locales",
                                                "payload", "archive", "behindCheckedRange", "resources",
                                                "signature"}));
    // Resources that the stub does not have are still listed, as an empty array or null, so a
    // consumer finds the same fields in either case.
    EXPECT_EQ(report["resources"],
              (nlohmann::ordered_json{{"icon", nlohmann::ordered_json::array()}, {"version", nullptr}, {"executionLevel", nullptr}}));
    EXPECT_EQ(report["checksum"]["stored"], report["checksum"]["computed"]);
    EXPECT_TRUE(report["checksum"]["problem"].is_null());
    // The config is sorted by id: 107, 2002, 2003, 10111, 99999. Index 4 is therefore the key
    // without a known name, and index 3 the splash text.
    EXPECT_EQ(report["config"][4], (nlohmann::ordered_json{
                                       {"id", 99999}, {"name", nullptr}, {"value", "line\none"}, {"valueName", nullptr}}));
    EXPECT_EQ(report["config"][0]["valueName"], "gui");
    EXPECT_EQ(report["messages"][0]["name"], "errorCaption");
    EXPECT_EQ(report["config"][3]["value"], "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(report["messages"][0]["text"], "Setup \xC3\xBC");
    EXPECT_EQ(report["payload"][1]["name"], "lib\\x.dll");
    // The JSON report ends with a line break, which parsing alone would not notice.
    EXPECT_EQ(json.back(), '\n');
}

}  // namespace

namespace {

TEST_F(Inspect, ReportsTheCodeSignatureAndWhereItLies) {
    const std::string installer = build();
    const size_t signatureAt = (installer.size() + 7) / 8 * 8;
    // The DataFile starts where the stub ends, so an offset 40 bytes further on lies behind its
    // 20-byte header and inside the checked range.
    const size_t dataFileAt = stub.size();
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
        const char* place;  // in the JSON form; null for no signature
    };
    // The table inside the DataFile points at ordinary data, so its type is not 2 and the line is
    // compared up to the type's number. The PE32 case needs its own entry position, 96 + 4 * 8
    // into the optional header. In the last case the certificate begins where it should, but a
    // size of 4096 leads past the end.
    const Case cases[] = {
        {"unsigned", installer, "signature: none\n", nullptr},
        {"signed", signedAs(installer, signatureAt, 108),
         "signature: 108 bytes at offset " + std::to_string(signatureAt) +
             " (PKCS #7 signed data), behind the checked range\n",
         "behindCheckedRange"},
        {"a table inside the DataFile", signedAs(installer, dataFileAt + 40, 108),
         "signature: 108 bytes at offset " + std::to_string(dataFileAt + 40) + " (certificate type ",
         "insideCheckedRange"},
        {"a signed PE32 image", signedAs(asPe32(installer), signatureAt, 108, kOptionalHeader + 96 + 4 * 8),
         "signature: 108 bytes at offset " + std::to_string(signatureAt) +
             " (PKCS #7 signed data), behind the checked range\n",
         "behindCheckedRange"},
        {"a table beyond the file", signedAs(installer, signatureAt, 4096),
         "signature: 4096 bytes at offset " + std::to_string(signatureAt) +
             " (PKCS #7 signed data), runs past the end of the file\n",
         "pastEndOfFile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(outPath, c.bytes);
        std::string text, json;
        ASSERT_TRUE(kvnpack::inspect(outPath, text));
        ASSERT_TRUE(kvnpack::inspect(outPath, json, kvnpack::ReportFormat::json));
        // The line break in front makes the match start at the beginning of a line.
        EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
        // The signature lies outside the checked range, which still holds.
        EXPECT_NE(text.find(" (holds)\n"), std::string::npos) << text;
        const auto report = nlohmann::json::parse(json);
        if (!c.place) {
            EXPECT_TRUE(report["signature"].is_null()) << json;
            continue;
        }
        EXPECT_EQ(report["signature"]["place"], c.place) << json;
        // Takes the expected offset from the text line: " at offset " has 11 characters, and
        // stoull stops at the first character that is no digit.
        EXPECT_EQ(report["signature"]["offset"], std::stoull(c.line.substr(c.line.find(" at offset ") + 11)));
    }
}

// A signature whose digest algorithm no crypto library knows (the fuzzers'
// find): the signer is named, the signature does not cover the installer,
// and the check leaves nothing of the signature behind (the sanitizers' leak
// check ends the test otherwise).
TEST_F(Inspect, ASignatureOfAnUnknownDigestCoversNothing) {
    writeFile(outPath, fakepe::withCertificateTable(build(), seed("signature/unknown_digest.p7")));
    for (auto format : {kvnpack::ReportFormat::text, kvnpack::ReportFormat::json}) {
        std::string report;
        ASSERT_TRUE(kvnpack::inspect(outPath, report, format));
        if (format == kvnpack::ReportFormat::json) {
            EXPECT_EQ(nlohmann::json::parse(report)["signature"]["signer"]["covers"], false) << report;
            continue;
        }
        EXPECT_NE(report.find(" (PKCS #7 signed data), behind the checked range\n  signer: "), std::string::npos) << report;
        // The text form is checked for what it must not claim; the JSON form above has the same
        // fact as false.
        EXPECT_EQ(report.find("covers the installer as it is: yes"), std::string::npos) << report;
    }
}

}  // namespace

namespace {

#ifdef KVNPACK_TOOL
// A DataFile of count empty locale blocks and nothing else: 8 bytes each.
std::string emptyLocaleBlocks(int32_t count) {
    // A 20-byte header, three 4-byte counts and 8 zero bytes per block: a prefix length of 0 and a
    // message count of 0. The counts at 20 and 24, for config and messages, stay 0, and the one at
    // 28 is that of the locale blocks. Two million blocks make 16,000,032 bytes.
    std::string bytes(20 + 12 + 8 * static_cast<size_t>(count), '\0');
    putLittleEndian(bytes, 0, kvn::kDataFileMagic, 4);
    putLittleEndian(bytes, 28, static_cast<uint32_t>(count), 4);
    return bytes;
}

// Kilobytes resident now: a child's peak counts what its parent held when it started.
long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // The second number in statm is the resident size in pages; with 4096-byte pages each counts
    // for 4 kilobytes.
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs the tool's inspect --json on path, its report to /dev/null, and returns
// its peak resident kilobytes above this process's; -1 when it failed. The
// sanitizer keeps no freed memory aside there, so what it holds is what it uses.
long inspectPeakKilobytes(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> environment = {"ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0"};
    for (char** variable = environ; *variable; ++variable) {
        // Leaves out an ASAN_OPTIONS inherited from the parent, so that the child sees one setting
        // and not two that compete.
        if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0) environment.push_back(*variable);
    }
    // The pointers lead into the strings of environment, so they are collected once that vector is
    // complete. Adding to it later could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // argv needs writable char pointers, which string literals do not give. These strings must
    // live until posix_spawn has returned.
    std::string tool = KVNPACK_TOOL, command = "inspect", json = "--json", file = path;
    char* argv[] = {tool.data(), command.data(), json.data(), file.data(), nullptr};
    // Taken right before the spawn, so that it matches what the child's peak starts from.
    const long before = residentKilobytes();
    pid_t child = 0;
    // posix_spawn returns the error number itself, 0 for success, and does not report through
    // errno.
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, where getrusage would mix in other children that
    // have ended. A child that was killed by a signal or that returned an error counts as failed,
    // because its peak says nothing about a complete run.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // On Linux ru_maxrss is in kilobytes, like the value subtracted. The lower limit of 0 keeps a
    // small negative difference from being taken for the -1 of a failure.
    return std::max(0L, usage.ru_maxrss - before);
}
#endif

// Memory does not grow with the file: two million locale blocks (a 16 MB
// file) take no more than a few of them. The peak is measured, not the time.
TEST(InspectMemory, JsonReportOfMillionsOfLocaleBlocksIsWrittenAsItIsRead) {
#ifndef KVNPACK_TOOL
    GTEST_SKIP() << "the peak memory of the native tool is measured on the host";
#else
    TestFolder folder;
    const std::string stubPath = folder.path("launcher.exe");
    const std::string installerPath = folder.path("setup.exe");
    writeFile(stubPath, fakePe());
    // appendRaw puts the hand-made bytes behind the stub, so no manifest with two million locales
    // has to be built in this process first.
    ASSERT_TRUE(kvnpack::appendRaw(stubPath, emptyLocaleBlocks(2'000'000), installerPath));
    const long peak = inspectPeakKilobytes(installerPath);
    ASSERT_GE(peak, 0) << "kvnpack inspect --json failed";
    // 32 MB over two million blocks is about 16 bytes for each. That leaves room for the file's
    // own 16 MB, but not for an object per block held until the report is written.
    EXPECT_LT(peak, 32 * 1024) << "peak " << peak << " KB above the test's own";
#endif
}

}  // namespace
