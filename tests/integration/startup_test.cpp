// The launcher's own file, log and fatal path, seen from outside the process.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace {

using kvntest::RunOptions;
using kvntest::RunResult;

// The first line of a message, or the whole text when it has no line feed, since substr accepts
// npos as a length. It separates the error from the "Log:" part that follows.
std::wstring errorLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

// With key 107 at "0" the tests here expect fatal messages on standard error;
// TablesReachTheMessagesShown sets "1" and expects a message box. The {0} in message 1009 is
// filled in by the program, giving "Internal error 11." below.
kvnpack::Manifest consoleManifest() {
    kvnpack::Manifest m;
    m.config = {{107, "0"}};
    m.messages = {{1009, u"Internal error {0}."}};
    return m;
}

// A failed serialization is reported but does not stop the caller, which then goes on with
// whatever bytes were written.
std::string serialized(const kvnpack::Manifest& manifest) {
    std::string bytes;
    kvnpack::Status status = kvnpack::serializeDataFile(manifest, bytes);
    EXPECT_TRUE(status) << status.error;
    return bytes;
}

// Copies the value as it lies in memory, low byte first on Windows: -2 becomes FE FF FF FF.
std::string int32Bytes(int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// Each case breaks the data at another point of the reading order, and the message names the read
// that failed. The pieces show the layout: a 20-byte header, the number of config entries, each
// with key, length and text, then the number of messages, each with id and length. Cutting at 30
// leaves header, count and key (28 bytes) and two of the four length bytes, so readString fails.
TEST(DataFileRead, DamagedOrMissingDataEndsWithTheReadersMessage) {
    kvnpack::Manifest manifest = consoleManifest();
    const std::string good = serialized(manifest);
    const std::string header = good.substr(0, 20);
    struct Case {
        const char* name;
        std::string appended;
        const wchar_t* message;
    } cases[] = {
        {"none", "", L"Internal Error: readInt"},
        {"other", "this is no DataFile", L"Internal Error: magic"},
        {"header", good.substr(0, 12), L"Internal Error: readLong"},
        {"tables", good.substr(0, 30), L"Internal Error: readString"},
        {"negative", header + int32Bytes(-2), L"Internal Error: readInt"},
        {"toolong", header + int32Bytes(1) + int32Bytes(107) + int32Bytes(0x7FFFFFF0) + "0",
         L"Internal Error: readString"},
        {"message", header + int32Bytes(0) + int32Bytes(1) + int32Bytes(1000) + int32Bytes(-8),
         L"Internal Error: readWString"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, used for the program and as its temp directory, so the box and
        // log counts below belong to this run alone.
        const std::wstring folder = kvntest::testFolder() + L"\\" + kvntest::widen(c.name);
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring exe = folder + L"\\setup.exe";
        ASSERT_TRUE(kvnpack::appendRaw(kvntest::narrow(kvntest::launcherPath()), c.appended, kvntest::narrow(exe)));
        RunOptions options;
        options.tempDir = folder;
        options.args = {L"-q"};
        RunResult run = kvntest::runProgram(exe, options);
        EXPECT_EQ(run.exitCode, 1u);
        // The tables are not read yet: message boxes, without a caption.
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(errorLine(run.boxes[0].text), c.message);
        EXPECT_EQ(run.boxes[0].caption, L"");
        // The message names the log, which is therefore kept.
        std::vector<std::wstring> logs = kvntest::logFiles(folder);
        // Stops the test before logs[0] is used in the next check.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(run.boxes[0].text.find(L"\n\nLog: " + logs[0]), std::wstring::npos) << kvntest::narrow(run.boxes[0].text);
    }
}

TEST(DataFileRead, TablesReachTheMessagesShown) {
    // Caption from config key 1000 (no message 1000); message 1009 overridden by
    // the matching locale blocks in file order; a payload name with two
    // backslashes provokes message 1009 after the tables are read.
    kvnpack::Manifest manifest;
    manifest.config = {{107, "1"}, {1000, "Config Caption"}};
    manifest.messages = {{1009, u"base {0}"}};
    // "en" and "en_US" both fit the locale set through LC_ALL below and "fr" does not. The later
    // match replaces the earlier one, so the en_US text is the one shown.
    manifest.locales = {{"en", {{1009, u"en {0}"}}}, {"en_US", {{1009, u"en_US {0} and {0}"}}}, {"fr", {{1009, u"fr"}}}};
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = kvntest::buildDeepNameScenario(folder, manifest);
    RunOptions options;
    options.tempDir = folder;
    options.env = {{L"LC_ALL", L"en_US.UTF-8"}};
    RunResult run = kvntest::runProgram(exe, options);
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, L"Config Caption");
    // Only the first {0} is replaced, here by 11; the second stays in the text as it is.
    EXPECT_EQ(errorLine(run.boxes[0].text), L"en_US 11 and {0}");
}

TEST(FatalOutput, ConsoleOutputGoesToStandardErrorWhenRedirected) {
    kvnpack::Manifest manifest = consoleManifest();
    manifest.payload = {{"ok.txt", std::string("fine"), ""}};
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = kvntest::buildDeepNameScenario(folder, manifest);
    RunOptions options;
    options.tempDir = folder;

    // Both output streams are captured in this run. The complete text is compared, so an extra
    // line on either stream fails the test.
    RunResult piped = kvntest::runProgram(exe, options);
    EXPECT_EQ(piped.exitCode, 1u);
    EXPECT_TRUE(piped.boxes.empty());
    std::vector<std::wstring> logs = kvntest::logFiles(folder);
    ASSERT_EQ(logs.size(), 1u);
    // Standard error is a text-mode stream: each line end arrives as CR LF.
    const std::string expected = "Internal error 11.\r\n\r\nLog: " + kvntest::narrow(logs[0]) + "\r\n";
    EXPECT_EQ(piped.err, expected);
    EXPECT_EQ(piped.out, "");

    // Standard output on a character device: the console write, not standard error.
    options.stdoutToNul = true;
    RunResult toNul = kvntest::runProgram(exe, options);
    EXPECT_EQ(toNul.exitCode, 1u);
    EXPECT_EQ(toNul.err, "");
}

TEST(FatalOutput, ExitPathRemovesTheExtractionDirectory) {
    kvnpack::Manifest manifest = consoleManifest();
    // One file at the top and one in a subdirectory, so the cleanup has to delete files and also
    // remove a nested directory, which Windows allows only once it is empty.
    manifest.payload = {{"top.txt", std::string("1"), ""}, {"sub\\inner.txt", std::string("2"), ""}};
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = kvntest::buildDeepNameScenario(folder, manifest);
    RunOptions options;
    options.tempDir = folder;
    RunResult run = kvntest::runProgram(exe, options);
    EXPECT_EQ(run.exitCode, 1u);
    const std::string log = kvntest::readOnlyLog(folder);
    std::smatch match;
    // Takes the directory's path from the log, up to the first white space; a temp path with a
    // blank in it would be cut short.
    ASSERT_TRUE(std::regex_search(log, match, std::regex("Temp dir3: (\\S+)")));
    const std::wstring extraction = kvntest::widen(match[1].str());
    EXPECT_NE(log.find("attempting to delete " + match[1].str() + "\\top.txt"), std::string::npos);
    EXPECT_NE(log.find("attempting to remove " + match[1].str() + "\\sub (1)"), std::string::npos);
    EXPECT_FALSE(kvntest::fileExists(extraction)) << log;
}

// The value has to be exactly "yes", in lower case, and either variable will do. The run ends
// without a fatal message that names the log, so the variable alone decides whether it is kept.
TEST(Log, KeptOnlyWhenAskedForOrShown) {
    kvnpack::Manifest manifest = consoleManifest();
    manifest.payload = {{"a.txt", std::string("a"), ""}};
    struct Case {
        const wchar_t* variable;
        const wchar_t* value;
        bool kept;
    } cases[] = {
        {L"KELVANE_LOG", L"yes", true}, {L"KELVANE_LOG", L"Yes", false}, {L"KELVANE_LOG", L"1", false},
        {L"ORVIX_LOG", L"yes", true},   {L"KELVANE_LOG", L"", false},
    };
    const std::wstring root = kvntest::testFolder();
    const std::wstring exe = kvntest::buildScenario(root, manifest);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(kvntest::narrow(std::wstring(c.variable) + L"=" + c.value));
        // All cases share one program but get a numbered temp directory each, so a log kept by an
        // earlier case is not counted again.
        const std::wstring folder = root + L"\\" + std::to_wstring(n++);
        CreateDirectoryW(folder.c_str(), nullptr);
        RunOptions options;
        options.tempDir = folder;
        options.args = {L"-q"};
        // The case's pair comes last and may repeat a name from the defaults; the rows that expect
        // a log rely on the later pair winning.
        options.env = {{L"KELVANE_LOG", L""}, {L"ORVIX_LOG", L""}, {c.variable, c.value}};
        RunResult run = kvntest::runProgram(exe, options);
        EXPECT_EQ(run.exitCode, kvntest::kQuietRunWithoutRuntime) << run.err;
        EXPECT_EQ(kvntest::logFiles(folder).size(), c.kept ? 1u : 0u);
    }
}

TEST(Log, TakesTheFirstFreeNumberAndItsLayout) {
    kvnpack::Manifest manifest = consoleManifest();
    manifest.payload = {{"kvnruntime.jar", std::string("jar"), ""}};
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = kvntest::buildScenario(folder, manifest);
    // Takes the numbers 1 to 5, so the program has to move on to 6. The list then holds six logs,
    // with the new one expected at index 5.
    for (int i = 1; i <= 5; ++i) kvntest::writeFile(folder + L"\\kvn_nlog_" + std::to_wstring(i) + L".log", "old");
    RunOptions options;
    options.tempDir = folder;
    options.args = {L"-q"};
    options.env = {{L"KELVANE_LOG", L"yes"}};
    RunResult run = kvntest::runProgram(exe, options);
    EXPECT_EQ(run.exitCode, kvntest::kQuietRunWithoutRuntime) << run.err;
    std::vector<std::wstring> logs = kvntest::logFiles(folder);
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_EQ(logs[5], folder + L"\\kvn_nlog_6.log");
    // Reads the raw bytes, because the byte-order mark and the CR LF line ends are what is
    // checked. The patterns further down use logText instead and expect plain line feeds.
    const std::string raw = kvntest::readFile(logs[5]);
    EXPECT_EQ(raw.substr(0, 3), "\xEF\xBB\xBF");  // UTF-8 with a byte-order mark
    EXPECT_NE(raw.find("\r\n"), std::string::npos);
    const std::string log = kvntest::logText(logs[5]);
    // The first line has no time prefix and is followed by an empty line;
    // nothing logged while the log was being set up appears before it.
    const std::regex firstLines("^Started executable " + std::regex_replace(kvntest::narrow(exe), std::regex("\\\\"), "\\\\") +
                                " at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n"
                                "\\[[0-9]+:[0-9]+\\] restrict DLL directories\n");
    EXPECT_TRUE(std::regex_search(log, firstLines)) << log;
    // Wide ("%s") and 8-bit ("%S") arguments both arrive whole.
    EXPECT_NE(log.find("init file name " + kvntest::narrow(exe)), std::string::npos) << log;
    // The size is the length of the payload "jar", three bytes.
    EXPECT_TRUE(std::regex_search(log, std::regex("extracting \\S+\\\\kvnruntime\\.jar \\(size: 3\\)"))) << log;
}

}  // namespace
