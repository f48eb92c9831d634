// Integrity check and payload extraction of real installers under Wine.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/datafile_format.h"
#include "harness.h"
#include "kvnpack.h"

using namespace kvntest;

namespace {

// Both markers are stored unscrambled in the built installer, so offsetOf() can search for them
// directly. That works only while each occurs exactly once in the file.
const std::string kTableMarker = "TABLE-MARKER-TEXT";
const std::string kArchiveMarker = "ARCHIVE-MARKER";
// These three texts must stay equal to messages 20013, 20016 and 20018 in manifestWith(), because
// the box checks compare them character by character.
const std::wstring kInstallerCaption = L"payload installer";
const std::wstring kCorrupted = L"the file is corrupted";
const std::wstring kDiskFull = L"not enough disk space";

// XOR with the same mask is its own inverse, so this turns plain bytes into their stored form and
// back. It works on a copy, leaving the caller's string as it was.
std::string scrambled(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(c ^ kvn::kPayloadMask);
    return bytes;
}

// Distinct bytes behind a readable marker, so that each file's content can be
// found in the installer (scrambled) and checked after extraction.
std::string content(const std::string& marker, size_t size) {
    std::string bytes = marker;
    // The seed depends only on the marker, so within one test run a repeated call yields the same
    // bytes. A test can therefore rebuild a file's content to search for it, and a shorter call
    // yields a prefix of a longer one.
    uint32_t state = static_cast<uint32_t>(std::hash<std::string>()(marker));
    while (bytes.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The top byte is
        // used below because the low bits of such a sequence repeat after a short period.
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    // The cut matters when size is smaller than the marker. Otherwise the loop has stopped at
    // exactly the right length: content("LAST", 10) is the 4 marker bytes and 6 generated ones.
    return bytes.substr(0, size);
}

kvnpack::PayloadFile payloadFile(const std::string& name, const std::string& bytes) {
    kvnpack::PayloadFile file;
    file.name = name;
    file.bytes = bytes;
    return file;
}

kvnpack::Manifest manifestWith(std::vector<kvnpack::PayloadFile> payload) {
    kvnpack::Manifest manifest;
    // Kind 1 keeps message boxes; 10111 is never read, a text to damage.
    manifest.config = {{107, "1"}, {10111, kTableMarker}};
    // The {0} in message 1009 is replaced by an error number, which is how tests come to look for
    // "internal error 11" and "internal error 34" in the console output.
    manifest.messages = {{1000, u"payload error"},
                         {1009, u"internal error {0}"},
                         {20013, u"payload installer"},
                         {20016, u"the file is corrupted"},
                         {20018, u"not enough disk space"}};
    manifest.payload = std::move(payload);
    // The generated part starts with lower-case "archive", so it does not repeat the marker and
    // offsetOf() still finds a single match.
    manifest.archiveBytes = kArchiveMarker + content("archive", 5000);
    return manifest;
}

kvnpack::Manifest standardManifest() {
    return manifestWith({payloadFile("kvnparams.conf", content("PARAMS", 3000)),
                         payloadFile("lib\\kvnruntime.jar", content("RUNTIME", 300000))});
}

// Finds where the data file's header starts, directly behind the last section of the executable.
// The tests patch two header fields relative to it: 4 checksum bytes at +8 and 8 length bytes at
// +12.
uint64_t dataFileOffset(const std::wstring& installer) {
    uint64_t offset = 0;
    kvnpack::Status status = kvnpack::endOfLastSection(narrow(installer), offset);
    EXPECT_TRUE(status) << status.error;
    return offset;
}

// Demands exactly one match, so that a byte flipped relative to the result is known to lie in the
// intended region. If nothing matches, at + 1 wraps to 0 and the second search also finds nothing,
// so only the first expectation fails.
size_t offsetOf(const std::wstring& installer, const std::string& bytes) {
    const std::string file = readFile(installer);
    const size_t at = file.find(bytes);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(file.find(bytes, at + 1), std::string::npos) << "marker is not unique";
    return at;
}

// XOR with 1 changes the byte whatever its value, so the damage cannot turn out to be a no-op. The
// ASSERT leaves only this helper; the calling test is marked as failed but goes on.
void flipByte(const std::wstring& path, size_t offset) {
    std::string bytes = readFile(path);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    writeFile(path, bytes);
}

struct Installer {
    std::wstring folder;
    std::wstring temp;
    std::wstring exe;
};

// CreateDirectoryW makes one level at a time, so the folder has to come before its temp directory.
// Its result is ignored because some tests pass testFolder() itself as the folder.
Installer makeInstaller(const std::wstring& folder, const kvnpack::Manifest& manifest) {
    Installer installer{folder, folder + L"\\temp", L""};
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(installer.temp.c_str(), nullptr);
    installer.exe = buildScenario(folder, manifest);
    return installer;
}

// The run gets the installer's own temp directory. Tests look there afterwards for the log and for
// extraction directories, so a directory shared between cases would mix up their results.
RunResult runInstaller(const Installer& installer, std::vector<std::wstring> args) {
    RunOptions options;
    options.args = std::move(args);
    options.tempDir = installer.temp;
    options.env = {{L"KELVANE_LOG", L"yes"}};
    options.timeoutMs = 60000;
    return runProgram(installer.exe, options);
}

std::wstring onlyExtractionDirectory(const std::wstring& root) {
    std::vector<std::wstring> found = extractionDirectories(root);
    EXPECT_EQ(found.size(), 1u);
    // The angle brackets cannot occur in a Windows file name, so after a failed expectation the
    // caller's later file checks cannot hit a real path by accident.
    return found.empty() ? L"<none>" : found[0];
}

std::string boxesText(const RunResult& result) {
    std::string text;
    for (const Box& box : result.boxes) text += "[" + narrow(box.caption) + ": " + narrow(box.text) + "] ";
    return text;
}

// A run that got through the check and the extraction. What follows the
// extraction (the runtime search) may end the process with another code, but
// never through the fatal exit of code 1.
void expectExtracted(const RunResult& result, const std::string& log) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 1u) << result.err;
    EXPECT_TRUE(result.boxes.empty()) << boxesText(result);
    EXPECT_NE(log.find("extracting files done"), std::string::npos) << log;
}

void expectCorruptedBox(const RunResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1u);
    // This has to be an ASSERT: the next two lines index the first box, which does not exist when
    // the list is empty.
    ASSERT_EQ(result.boxes.size(), 1u) << boxesText(result);
    EXPECT_EQ(result.boxes[0].caption, kInstallerCaption);
    EXPECT_EQ(result.boxes[0].text, kCorrupted);
}

// "checksums: computed expected ..." as logged by the check.
bool checksumsAgree(const std::string& log) {
    const size_t at = log.find("checksums: ");
    // A missing line counts as disagreement, so a test that expects agreement also proves that the
    // checksums were logged. The damage test looks for the "verifying integrity length" line
    // separately.
    if (at == std::string::npos) return false;
    unsigned long computed = 0, expected = 0;
    if (sscanf(log.c_str() + at, "checksums: %lu %lu", &computed, &expected) != 2) return false;
    return computed == expected;
}

// Returns -1 when the log has no such line, a value that cannot equal a real file offset, so the
// comparison in the caller fails.
int64_t loggedUnextractedPosition(const std::string& log) {
    const size_t at = log.find("unextracted position: ");
    if (at == std::string::npos) return -1;
    // The searched text is 22 characters long, so parsing starts at the number. stoll stops at the
    // first character that is not a digit, which leaves the rest of the log out.
    return std::stoll(log.substr(at + 22));
}

// ---------------------------------------------------------------- integrity

TEST(PayloadIntegrity, DamageInTheCheckedRangeOrTheChecksumShowsCorruptedFile) {
    struct Case {
        const char* label;
        // Offset of the byte to flip, in the built installer.
        size_t (*where)(const std::wstring& installer);
    };
    // Each entry damages a different region without changing the file size. In the first, index 3
    // of the table marker is 'L' (0x4C), which flipByte() turns into 'M' (0x4D), so the stored
    // text becomes "TABME-MARKER-TEXT". The payload entry searches for 64 scrambled bytes and then
    // goes 1000 bytes into the 300000 of that file.
    const Case cases[] = {
        {"config text in the tables", [](const std::wstring& exe) { return offsetOf(exe, kTableMarker) + 3; }},
        {"payload content",
         [](const std::wstring& exe) { return offsetOf(exe, scrambled(content("RUNTIME", 300000).substr(0, 64))) + 1000; }},
        {"installer archive", [](const std::wstring& exe) { return offsetOf(exe, kArchiveMarker) + 1; }},
        {"last byte of the DataFile", [](const std::wstring& exe) { return readFile(exe).size() - 1; }},
        {"expected checksum in the header",
         [](const std::wstring& exe) { return static_cast<size_t>(dataFileOffset(exe)) + 8; }},
    };
    const std::wstring root = testFolder();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installer installer = makeInstaller(root + L"\\" + std::to_wstring(index++), standardManifest());
        // The offset is computed from the finished executable, so the lookup has to follow the
        // build; this is why the cases hold functions and not numbers.
        flipByte(installer.exe, c.where(installer.exe));

        // Quiet mode hides other boxes, not this one.
        RunResult result = runInstaller(installer, {L"-q"});
        expectCorruptedBox(result);
        const std::string log = readOnlyLog(installer.temp);
        EXPECT_NE(log.find("verifying integrity length"), std::string::npos) << log;
        EXPECT_FALSE(checksumsAgree(log)) << log;
        // The check has to end the run before extraction begins, so neither the log line nor a
        // directory may be there.
        EXPECT_EQ(log.find("extracting files"), std::string::npos) << log;
        EXPECT_TRUE(extractionDirectories(installer.temp).empty());
    }
}

// Overwrites size bytes in place, lowest byte first; the range must already lie inside the string.
// For the 8-byte length, -1 becomes eight 0xFF bytes, and INT64_MIN becomes seven 0x00 bytes
// followed by 0x80.
void putLittleEndian(std::string& bytes, size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(PayloadIntegrity, NegativeCheckedLengthIsADamagedFileForTheLauncherAndForInspect) {
    // A stored checksum of 0 is the CRC of no bytes: a check over nothing would accept it.
    const int64_t lengths[] = {-1, INT64_MIN};
    // The two lengths are the ends of the negative range, so a comparison that catches only one of
    // them would show up here.
    const std::wstring root = testFolder();
    int index = 0;
    for (const int64_t length : lengths) {
        SCOPED_TRACE(length);
        Installer installer = makeInstaller(root + L"\\" + std::to_wstring(index++), standardManifest());
        std::string bytes = readFile(installer.exe);
        const auto header = static_cast<size_t>(dataFileOffset(installer.exe));
        putLittleEndian(bytes, header + 8, 0, 4);
        putLittleEndian(bytes, header + 12, static_cast<uint64_t>(length), 8);
        writeFile(installer.exe, bytes);

        RunResult result = runInstaller(installer, {L"-q"});
        expectCorruptedBox(result);
        const std::string log = readOnlyLog(installer.temp);
        EXPECT_NE(log.find("negative integrity length " + std::to_string(length)), std::string::npos) << log;
        EXPECT_EQ(log.find("extracting files"), std::string::npos) << log;

        std::string report;
        // inspect() is expected to succeed on this file and describe the damage in its report,
        // rather than refuse to read it.
        ASSERT_TRUE(kvnpack::inspect(narrow(installer.exe), report));
        EXPECT_NE(report.find("checksum: 0x00000000 (does not hold: the checked length is negative)\n"),
                  std::string::npos)
            << report;
    }
}

TEST(PayloadIntegrity, UncheckedOrUntouchedRangePasses) {
    struct Case {
        const char* label;
        bool verifyFlag;
        std::vector<std::wstring> args;
        bool damageArchive;
        std::string appended;
        bool checked;
    };
    // The two cases without a check also damage the archive. With an intact file they would pass
    // even if the check still ran, so the damage is what proves that it was skipped.
    const Case cases[] = {
        {"intact", true, {L"-q"}, false, "", true},
        {"bytes behind the checked length", true, {L"-q"}, false, std::string(4096, '\x5A'), true},
        {"verify flag 0", false, {L"-q"}, true, "", false},
        {"-nocheck", true, {L"-q", L"-nocheck"}, true, "", false},
    };
    const std::wstring root = testFolder();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kvnpack::Manifest manifest = standardManifest();
        // The flag is built into the installer, so it must be set before makeInstaller().
        manifest.verify = c.verifyFlag;
        Installer installer = makeInstaller(root + L"\\" + std::to_wstring(index++), manifest);
        if (c.damageArchive) flipByte(installer.exe, offsetOf(installer.exe, kArchiveMarker) + 1);
        // The appended bytes lie behind the length stored in the header, so the checksum must come
        // out the same as for the intact file.
        if (!c.appended.empty()) writeFile(installer.exe, readFile(installer.exe) + c.appended);

        RunResult result = runInstaller(installer, c.args);
        const std::string log = readOnlyLog(installer.temp);
        expectExtracted(result, log);
        // Compares two booleans, so the log line is required when a check is expected and
        // forbidden when it is not.
        EXPECT_EQ(log.find("verifying integrity length") != std::string::npos, c.checked) << log;
        if (c.checked) {
            EXPECT_TRUE(checksumsAgree(log)) << log;
        }
    }
}

// Signing appends a certificate table to the file and updates fields in the PE header. Both must
// lie outside the checked range for the checksums to agree afterwards.
TEST(PayloadIntegrity, SignedInstallerPassesItsCheck) {
    const std::wstring root = testFolder();
    const std::string host = hostPath(root);
    if (host.empty()) GTEST_SKIP() << "the test folder is not on the host's file system";
    Installer installer = makeInstaller(root, standardManifest());
    const std::wstring signedExe = root + L"\\signed.exe";
    // The commands are chained with &&, so a missing tool or a failed step makes the whole script
    // fail and the test is skipped. Their output goes to sign.log, which the skip message quotes.
    const bool signedOk = runHostShell(
        "cd '" + host + "' && { command -v osslsigncode && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=kvn-test && "
        "osslsigncode sign -certs cert.pem -key key.pem -in setup.exe -out signed.exe; } > sign.log 2>&1",
        root + L"\\sign.status");
    if (!signedOk || !fileExists(signedExe)) {
        GTEST_SKIP() << "could not sign with openssl and osslsigncode: " << readFile(root + L"\\sign.log");
    }
    // Without growth there would be no appended signature, and the run below would show nothing
    // beyond the unsigned case.
    ASSERT_GT(readFile(signedExe).size(), readFile(installer.exe).size());

    installer.exe = signedExe;
    RunResult result = runInstaller(installer, {L"-q"});
    const std::string log = readOnlyLog(installer.temp);
    expectExtracted(result, log);
    EXPECT_TRUE(checksumsAgree(log)) << log;
}

// --------------------------------------------------------------- extraction

TEST(PayloadExtraction, FilesLandInTheExtractionDirectory) {
    const std::string top = content("TOP", 1234);
    const std::string jar = content("JAR", 2 * 1024 * 1024 + 77);  // several copy blocks
    const std::string last = content("LAST", 10);
    Installer installer = makeInstaller(testFolder(), manifestWith({payloadFile("top.txt", top),
                                                                     payloadFile("lib\\a.jar", jar),
                                                                     payloadFile("empty.bin", ""),
                                                                     payloadFile("last.bin", last)}));
    RunResult result = runInstaller(installer, {L"-q"});
    const std::string log = readOnlyLog(installer.temp);
    expectExtracted(result, log);

    const std::wstring directory = onlyExtractionDirectory(installer.temp);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the binary contents, which for
    // the jar are over 2 MB.
    EXPECT_TRUE(readFile(directory + L"\\top.txt") == top);
    EXPECT_TRUE(readFile(directory + L"\\lib\\a.jar") == jar);
    // An empty payload entry leaves no file behind, yet last.bin, listed after it, must still
    // arrive complete.
    EXPECT_FALSE(fileExists(directory + L"\\empty.bin"));
    EXPECT_TRUE(readFile(directory + L"\\last.bin") == last);
    EXPECT_NE(log.find("creating directory"), std::string::npos) << log;
    // The installer archive follows the last record directly.
    EXPECT_EQ(loggedUnextractedPosition(log), static_cast<int64_t>(offsetOf(installer.exe, kArchiveMarker))) << log;
}

TEST(PayloadExtraction, CountBelowTheNameListExtractsOnlyTheFirstNames) {
    const std::string first = content("FIRST", 500);
    const std::string second = content("SECOND", 700);
    const std::string third = content("THIRD", 900);
    kvnpack::Manifest manifest = manifestWith(
        {payloadFile("first.bin", first), payloadFile("second.bin", second), payloadFile("third.bin", third)});
    // Entry 2002 limits how many names from the list are extracted, here two of three.
    manifest.config.emplace_back(2002, "2");
    Installer installer = makeInstaller(testFolder(), manifest);

    RunResult result = runInstaller(installer, {L"-q"});
    const std::string log = readOnlyLog(installer.temp);
    expectExtracted(result, log);
    const std::wstring directory = onlyExtractionDirectory(installer.temp);
    EXPECT_TRUE(readFile(directory + L"\\first.bin") == first);
    EXPECT_TRUE(readFile(directory + L"\\second.bin") == second);
    EXPECT_FALSE(fileExists(directory + L"\\third.bin"));
    // Behind the second record: at the size field of the third.
    const size_t thirdContent = offsetOf(installer.exe, scrambled(third.substr(0, 32)));
    // Each content is preceded by its 8-byte size field, hence the subtraction: if the third
    // content were found at offset 5000, the logged position would have to be 4992.
    EXPECT_EQ(loggedUnextractedPosition(log), static_cast<int64_t>(thirdContent - 8)) << log;
}

TEST(PayloadExtraction, NegativeCountExtractsNothingAndKeepsThePayloadStart) {
    const std::string first = content("FIRST", 500);
    kvnpack::Manifest manifest = manifestWith({payloadFile("first.bin", first)});
    manifest.config.emplace_back(2002, "-1");
    Installer installer = makeInstaller(testFolder(), manifest);

    RunResult result = runInstaller(installer, {L"-q"});
    const std::string log = readOnlyLog(installer.temp);
    expectExtracted(result, log);
    // A negative count is not an error: the extraction directory is still created, exactly one of
    // them, but it does not receive the file.
    EXPECT_FALSE(fileExists(onlyExtractionDirectory(installer.temp) + L"\\first.bin"));
    // Nothing was walked: the position is the first record's size field.
    const size_t firstContent = offsetOf(installer.exe, scrambled(first.substr(0, 32)));
    EXPECT_EQ(loggedUnextractedPosition(log), static_cast<int64_t>(firstContent - 8)) << log;
}

TEST(PayloadExtraction, NameWithTwoBackslashesEndsWithInternalError11) {
    // kvnpack refuses such a name, so an accepted one is changed in the built file.
    kvnpack::Manifest manifest = manifestWith({payloadFile("ok.txt", "fine"), payloadFile("a\\bXc.txt", "deep")});
    // The name is edited after the build, so with the check on, the run would end at the checksum
    // and not reach the extraction.
    manifest.verify = false;
    Installer installer = makeInstaller(testFolder(), manifest);
    std::string bytes = readFile(installer.exe);
    const size_t at = bytes.find("a\\bXc.txt");
    ASSERT_NE(at, std::string::npos);
    // Index 3 of the name is the 'X', so "a\bXc.txt" becomes "a\b\c.txt". The length stays the
    // same, and so do all offsets in the file.
    bytes[at + 3] = '\\';
    writeFile(installer.exe, bytes);

    RunResult result = runInstaller(installer, {L"-q"});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_NE((result.out + result.err).find("internal error 11"), std::string::npos) << result.out << result.err;
    const std::string log = readOnlyLog(installer.temp);
    EXPECT_NE(log.find("creating directory"), std::string::npos) << log;
    // The exit path removed the extraction directory with its first level.
    EXPECT_TRUE(extractionDirectories(installer.temp).empty());
}

TEST(PayloadExtraction, DataFileCutShortEndsTheRun) {
    struct Case {
        const char* label;
        std::vector<std::wstring> args;
        bool corruptedBox;
        std::string consoleText;
    };
    // A file that ends too early is reported differently from a wrong checksum. Here -q suppresses
    // the box for the extraction failure, and when the check itself runs out of bytes the result
    // is an internal error on the console, not the corrupted-file box.
    const Case cases[] = {
        // The extraction meets the end: result 1.
        {"unchecked", {L"-nocheck"}, true, ""},
        {"unchecked and quiet", {L"-q", L"-nocheck"}, false, ""},
        // The check meets the end first.
        {"checked", {L"-q"}, false, "internal error 34"},
    };
    const std::string jar = content("CUTJAR", 200000);
    const std::wstring root = testFolder();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Installer installer = makeInstaller(root + L"\\" + std::to_wstring(index++),
                                            manifestWith({payloadFile("one.txt", "one"), payloadFile("lib\\cut.jar", jar)}));
        const size_t jarContent = offsetOf(installer.exe, scrambled(jar.substr(0, 32)));
        // Cuts in the middle of the second file: 100000 of its 200000 content bytes remain, while
        // the record of one.txt before it is whole.
        writeFile(installer.exe, readFile(installer.exe).substr(0, jarContent + 100000));

        RunResult result = runInstaller(installer, c.args);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1u);
        if (c.corruptedBox) {
            expectCorruptedBox(result);
        } else {
            EXPECT_TRUE(result.boxes.empty()) << boxesText(result);
        }
        if (!c.consoleText.empty()) {
            EXPECT_NE((result.out + result.err).find(c.consoleText), std::string::npos) << result.out << result.err;
        }
        EXPECT_TRUE(extractionDirectories(installer.temp).empty());
    }
}

TEST(PayloadExtraction, FullDiskFailsAndTheExitPathCleansUp) {
    const std::wstring root = testFolder();
    SmallTmpfs disk(root, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.why();
    // The first two files need 201000 bytes and fit on the 1 MB disk; the 3 MB third one cannot.
    // The failure therefore comes when files and a subdirectory already exist, which gives the
    // cleanup something to remove.
    Installer installer = makeInstaller(root, manifestWith({payloadFile("a.txt", content("A", 1000)),
                                                             payloadFile("lib\\b.jar", content("B", 200000)),
                                                             payloadFile("big.bin", content("BIG", 3 * 1024 * 1024))}));

    // Only the extraction goes to the small disk; the log is still read from the installer's own
    // temp directory. Without -q the error box appears and can be checked.
    RunResult result = runInstaller(installer, {L"-temp", disk.windowsPath()});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1u);
    ASSERT_EQ(result.boxes.size(), 1u) << boxesText(result);
    EXPECT_EQ(result.boxes[0].caption, kInstallerCaption);
    EXPECT_EQ(result.boxes[0].text, kDiskFull);
    const std::string log = readOnlyLog(installer.temp);
    EXPECT_NE(log.find("Using manual temp dir"), std::string::npos) << log;
    EXPECT_NE(log.find("WriteFile failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to extract"), std::string::npos) << log;
    EXPECT_TRUE(extractionDirectories(disk.windowsPath()).empty());
}

// ------------------------------------------------------------- host window

// A host installer's window with a progress bar (control 1001) on a thread
// of its own that pumps messages, so that the launcher's sent messages arrive.
class HostWindow {
public:
    // The thread starts in the body because run() uses members declared after thread_, which an
    // initialiser list would not have constructed yet. The wait then holds the caller until the
    // handles are set, so the getters can read them without a lock.
    HostWindow() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    // WM_QUIT ends the message loop in run(), which then destroys the window on the thread that
    // created it, as Windows requires. The join is needed because destroying a joinable
    // std::thread terminates the process.
    ~HostWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    // SendMessageW blocks until the window's thread handles the message, so this works only while
    // run() is pumping. PBM_GETRANGE fills both limits of the structure.
    std::pair<int, int> range() const {
        PBRANGE value{};
        SendMessageW(bar_, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&value));
        return {value.iLow, value.iHigh};
    }
    int position() const { return static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }
    // Returns a copy made under the lock, since the window's thread may be adding to the list at
    // the same moment.
    std::vector<int> positionsSent() const {
        std::lock_guard<std::mutex> lock(positionsMutex());
        return positions();
    }

private:
    // The recorded state is static because a window procedure receives no object pointer. All
    // instances share it, so only one HostWindow may exist at a time.
    static std::mutex& positionsMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<int>& positions() {
        static std::vector<int> sent;
        return sent;
    }
    static WNDPROC& barProcedure() {
        static WNDPROC procedure = nullptr;
        return procedure;
    }
    // Notes each requested position and then passes every message on to the bar's own procedure,
    // so the bar keeps working and position() reports its real state.
    static LRESULT CALLBACK recordPositions(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == PBM_SETPOS) {
            std::lock_guard<std::mutex> lock(positionsMutex());
            positions().push_back(static_cast<int>(wParam));
        }
        return CallWindowProcW(barProcedure(), window, message, wParam, lParam);
    }

    void run() {
        threadId_ = GetCurrentThreadId();
        // The progress bar class has to be registered before the bar is created below. The library
        // stays loaded because the class's code lives in it.
        if (HMODULE controls = LoadLibraryW(L"comctl32.dll")) {
            using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
            INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
            if (auto initialise = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")))) {
                initialise(&init);
            }
        }
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KvnPayloadHost";
        // The class outlives the window, so for a second HostWindow in the same process this call
        // fails. The result is ignored, as the name registered earlier is still usable.
        RegisterClassW(&windowClass);
        window_ = CreateWindowW(L"KvnPayloadHost", L"host installer", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
        bar_ = CreateWindowW(L"msctls_progress32", L"", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), windowClass.hInstance, nullptr);
        {
            // Drops what an earlier instance recorded, before the new bar's procedure is replaced
            // and can add to the list.
            std::lock_guard<std::mutex> lock(positionsMutex());
            positions().clear();
        }
        barProcedure() = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::recordPositions)));
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts to it
        {
            std::lock_guard<std::mutex> lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        DestroyWindow(window_);
    }

    std::thread thread_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
};

TEST(PayloadHostWindow, ProgressBarFollowsTheCheck) {
    struct Case {
        const char* label;
        bool verifyFlag;
        bool noCheck;
    };
    const Case cases[] = {
        {"checked", true, false},
        {"-nocheck", true, true},
        {"verify flag 0", false, false},
    };
    // Several check blocks, so the bar moves more than once.
    kvnpack::Manifest manifest = manifestWith({payloadFile("big.bin", content("HOSTBIG", 9 * 1024 * 1024))});
    const std::wstring root = testFolder();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        manifest.verify = c.verifyFlag;
        Installer installer = makeInstaller(root + L"\\" + std::to_wstring(index++), manifest);
        // Lives inside the loop, so each case's window is gone before the next one resets the
        // shared list.
        HostWindow host;
        ASSERT_NE(host.window(), nullptr);
        // The launcher gets the window handle as a decimal number attached to the argument: handle
        // 0x10052 gives "__kvn_msi65618".
        const std::wstring marker = L"__kvn_msi" + std::to_wstring(reinterpret_cast<uintptr_t>(host.window()));
        std::vector<std::wstring> args = {marker, L"-q", L"-splash"};
        if (c.noCheck) args.push_back(L"-nocheck");

        RunResult result = runInstaller(installer, args);
        expectExtracted(result, readOnlyLog(installer.temp));
        const std::vector<int> sent = host.positionsSent();
        if (c.verifyFlag && !c.noCheck) {
            ASSERT_FALSE(sent.empty());
            EXPECT_GE(sent.size(), 2u);
            // Strictly rising whole numbers from 0 to 100 allow at most 101 messages, so a larger
            // count would mean repeated updates.
            EXPECT_LE(sent.size(), 101u);
            for (size_t i = 1; i < sent.size(); ++i) EXPECT_LT(sent[i - 1], sent[i]) << "at " << i;
            EXPECT_EQ(sent.back(), 100);
            EXPECT_EQ(host.position(), 100);
        } else {
            // A new progress bar has the range 0 to 100, so these values show that the launcher
            // reached the window even though no check ran.
            EXPECT_EQ(host.range(), std::make_pair(100, 400));
            EXPECT_EQ(host.position(), 101);
        }
    }
}

}  // namespace
