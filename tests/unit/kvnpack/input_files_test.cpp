// What kvnpack reads and writes: regular input files only, an output that
// replaces no input, and a failed build that leaves the output path as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "files/files.h"
#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

// Puts a stub, a payload file and, through loadSeed, a manifest into one folder. entries() then
// shows whether a failed build has left a temporary file or a partial output there.
class InputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(stubPath, fakePe());
        writeFile(folder.path("a.jar"), "jar");
    }
    // Loads the seed as the folder's manifest.json.
    kvnpack::Status loadSeed(const std::string& name, kvnpack::Manifest& manifest) {
        writeFile(manifestPath, seed("manifest/" + name));
        return kvnpack::loadManifest(manifestPath, manifest);
    }
    kvnpack::Status buildFromSeed(const std::string& name) {
        kvnpack::Manifest manifest;
        kvnpack::Status status = loadSeed(name, manifest);
        // A manifest that does not load ends here with its own status, so a case sees one error
        // whether loading or building refused the input.
        return status ? kvnpack::buildInstaller(stubPath, manifest, outPath) : status;
    }
    // The folder's entries: a failed build leaves none of its own behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder.path(""))))
            names.push_back(entry.path().filename().u8string());
        // directory_iterator promises no order, so the names are sorted before the tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Declared before the paths because their initialisers call folder.path().
    TestFolder folder;
    std::string stubPath = folder.path("launcher.exe");
    std::string manifestPath = folder.path("manifest.json");
    std::string outPath = folder.path("setup.exe");
};

void expectError(const kvnpack::Status& status, const std::string& part) {
    // ASSERT leaves this helper, not the test that called it. It keeps the next line from
    // searching the error text of a build that succeeded.
    ASSERT_FALSE(status);
    EXPECT_NE(status.error.find(part), std::string::npos) << status.error;
}

// The special files of each platform; the seeds name those of POSIX systems.
TEST_F(InputFiles, InputsThatAreNoRegularFilesAreRefusedByName) {
#ifndef _WIN32
    // A named pipe once blocked the build for ever, and /dev/zero made an empty payload.
    ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* seed;
        std::string error;
    };
    // The expected text follows the manifest's path, so it also pins the manifest field that is
    // blamed.
    const Case cases[] = {
        {"input_device.json", ": payload[0].file: is a device, not a file: /dev/zero"},
        {"input_named_pipe.json", ": payload[0].file: is a named pipe, not a file: " + folder.path("fifo")},
        {"archive_named_pipe.json", ": archive: is a named pipe, not a file: " + folder.path("fifo")},
        // A regular file by its type, whose size says nothing of its content.
        {"input_proc_file.json", ": payload[0].file: /proc/self/status: grew while it was read (it had 0 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const auto status = buildFromSeed(c.seed);
        expectError(status, manifestPath + c.error);
        EXPECT_FALSE(fileExists(outPath));
    }

    std::string report;
    // The same special files now stand in for the stub and for the installer to inspect. The
    // manifest is empty, so the refusal must come from the path itself.
    for (const auto& special : {folder.path("fifo"), std::string("/dev/zero")}) {
        SCOPED_TRACE(special);
        expectError(kvnpack::buildInstaller(special, {}, outPath), "not a file: " + special);
        expectError(kvnpack::inspect(special, report), "not a file: " + special);
    }
    expectError(kvnpack::buildInstaller(folder.path(""), {}, outPath), "is a folder, not a file");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jar", "fifo", "launcher.exe", "manifest.json"}));
#else
    // The process id keeps test runs side by side from using the same pipe name.
    const std::wstring pipeName = L"\\\\.\\pipe\\kvnpack-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 512, 512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::string pipePath = "\\\\.\\pipe\\kvnpack-test-" + std::to_string(GetCurrentProcessId());

    const auto status = buildFromSeed("input_windows_device.json");
    expectError(status, manifestPath + ": payload[0].file: is a device, not a file: ");
    std::string report;
    expectError(kvnpack::buildInstaller(pipePath, {}, outPath), "is a named pipe, not a file: " + pipePath);
    expectError(kvnpack::inspect(pipePath, report), "is a named pipe, not a file: " + pipePath);
    expectError(kvnpack::buildInstaller(folder.path(""), {}, outPath), "is a folder, not a file");
    // The pipe exists as long as a handle to it is open, so it is closed after the last check that
    // names it.
    CloseHandle(pipe);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jar", "launcher.exe", "manifest.json"}));
#endif
}

TEST_F(InputFiles, OutputThatIsAnInputIsRefusedAndLeftIntact) {
    writeFile(folder.path("installer.dat"), "ARCHIVE");
    writeFile(manifestPath, R"({"payload": [{"name": "a.jar", "file": "a.jar"}], "archive": "installer.dat"})");
    kvnpack::Manifest manifest;
    ASSERT_TRUE(kvnpack::loadManifest(manifestPath, manifest));
    // The path as given, and spelt another way.
    const std::string inputs[] = {stubPath, manifestPath, folder.path("a.jar"), folder.path("installer.dat")};
    // The manifest file counts as an input too, although buildInstaller is given the loaded
    // Manifest and not its path.
    for (const auto& input : inputs) {
        const std::filesystem::path native = std::filesystem::u8path(input);
        // Turns "folder/a.jar" into "folder/./a.jar": the same file under another text, which a
        // plain comparison of strings would let through.
        const std::string dotted = (native.parent_path() / "." / native.filename()).u8string();
        for (const auto& out : {input, dotted}) {
            SCOPED_TRACE(out);
            const std::string before = readFile(input);
            expectError(kvnpack::buildInstaller(stubPath, manifest, out), out + ": the output is one of the inputs (");
            // The refusal alone is not enough: opening the output for writing before the check
            // would already have emptied the input.
            EXPECT_EQ(readFile(input), before);
        }
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jar", "installer.dat", "launcher.exe", "manifest.json"}));
}

enum class LinkKind { hard, symbolic };

// Builds with an output path that is a link to the input; false when the file
// system makes no such links.
bool expectLinkedOutputRefused(const TestFolder& folder, const std::string& stub, const std::string& input,
                               LinkKind kind) {
    writeFile(folder.path("manifest.json"), R"({"payload": [{"name": "a.jar", "file": "a.jar"}]})");
    kvnpack::Manifest manifest;
    EXPECT_TRUE(kvnpack::loadManifest(folder.path("manifest.json"), manifest));
    const std::string link = folder.path("link.exe");
    std::error_code error;
    if (kind == LinkKind::hard) {
        std::filesystem::create_hard_link(std::filesystem::u8path(input), std::filesystem::u8path(link), error);
    } else {
        std::filesystem::create_symlink(std::filesystem::u8path(input), std::filesystem::u8path(link), error);
    }
    // An error of whatever kind counts as a file system without such links, and the callers then
    // skip the test.
    if (error) return false;
    const std::string before = readFile(input);
    // The message names the input by its own path, not by the link that was given as the output.
    expectError(kvnpack::buildInstaller(stub, manifest, link), "the output is one of the inputs (" + input + ")");
    EXPECT_EQ(readFile(input), before);
    return true;
}

TEST_F(InputFiles, OutputHardLinkedToAnInputIsRefused) {
    // Neither name of a hard-linked file points to the other, so tidying up the paths does not
    // reveal the match; the identity of the file has to be compared.
    if (!expectLinkedOutputRefused(folder, stubPath, manifestPath, LinkKind::hard)) {
        GTEST_SKIP() << "this file system makes no hard links";
    }
}

TEST_F(InputFiles, OutputThatIsASymbolicLinkToAnInputIsRefused) {
    // Windows may refuse to make a symbolic link for want of a privilege, which ends in the skip
    // as well.
    if (!expectLinkedOutputRefused(folder, stubPath, folder.path("a.jar"), LinkKind::symbolic)) {
        GTEST_SKIP() << "this file system makes no symbolic links";
    }
}

TEST_F(InputFiles, FailedBuildLeavesTheOutputPathAsItWas) {
    writeFile(manifestPath, R"({"payload": [{"name": "a.jar", "file": "a.jar"}, {"name": "b.jar", "file": "b.jar"}]})");
    writeFile(folder.path("b.jar"), "b");
    kvnpack::Manifest manifest;
    ASSERT_TRUE(kvnpack::loadManifest(manifestPath, manifest));
    // The second payload file cannot be read once the build has started.
#ifdef _WIN32
    const HANDLE locked = CreateFileW(std::filesystem::u8path(folder.path("b.jar")).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    // Share mode 0 makes further attempts to open b.jar fail until this handle is closed.
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const char* failure = "payload[1].file: cannot open ";
#else
    // The source is swapped after loading, for a file that reports 0 bytes and yields more when it
    // is read.
    manifest.payload[1].sourcePath = "/proc/self/status";
    const char* failure = "payload[1].file: /proc/self/status: grew while it was read";
#endif
    // "" stands for no earlier output. It has to come first, since the second round leaves its own
    // file at outPath.
    for (const char* before : {"", "EARLIER INSTALLER"}) {
        SCOPED_TRACE(before);
        if (*before) writeFile(outPath, before);
        expectError(kvnpack::buildInstaller(stubPath, manifest, outPath), failure);
        EXPECT_EQ(fileExists(outPath), *before != 0);
        if (*before) {
            EXPECT_EQ(readFile(outPath), before);
        }
    }
#ifdef _WIN32
    CloseHandle(locked);
#endif
    // setup.exe is the earlier installer that the loop wrote, not something the failed builds
    // made.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jar", "b.jar", "launcher.exe", "manifest.json", "setup.exe"}));

    // Without the unreadable second file the same manifest builds, and "MZ" at the front shows
    // that the earlier text was replaced.
    manifest.payload.pop_back();
    ASSERT_TRUE(kvnpack::buildInstaller(stubPath, manifest, outPath));
    EXPECT_EQ(readFile(outPath).substr(0, 2), "MZ");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jar", "b.jar", "launcher.exe", "manifest.json", "setup.exe"}));
}

}  // namespace

namespace {


}  // namespace
