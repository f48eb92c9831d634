// Whole starts of an installer that ships no runtime, on a machine without
// one: the runtime archive comes from a server of the test's own on
// 127.0.0.1, at once (config key 157) or after the runtime choice dialog was
// answered, is checked against its configured SHA-256, untarred and loaded,
// and its main is called. A wrong digest and Cancel end the run as they
// should. The cases run one at a time: they read and clear the start flags,
// whose global value every start shares.
#include "local_http_server.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/config_ids.h"
#include "core/sha256.h"
#include "download_messages.h"
#include "harness.h"
#include "runtime_home.h"
#include "standin_archive.h"

namespace {

using kvntest::narrow;

constexpr int kDownloadButton = 1004;
constexpr int kStatusLine = 1002;
constexpr const char* kArchivePath = "/jre.tar.gz";
constexpr const wchar_t* kFlagsKey = L"SOFTWARE\\quellmark\\orvix";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The log lines in this order; names the first that is missing or out of place.
void expectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t previous = 0;
    for (const std::string& line : lines) {
        const size_t at = log.find("] " + line, previous);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        previous = at;
    }
}

// The start flags' values in HKCU ("InstallStarted" and "InstallStarted_<pid>").
std::vector<std::wstring> startFlags() {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kFlagsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (std::wstring(name, length).rfind(L"InstallStarted", 0) == 0) names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

void clearStartFlags() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kFlagsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    for (const std::wstring& name : startFlags()) RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

// How the start begins: its switches or marker, and what it is configured with.
struct Start {
    const char* name;
    std::vector<std::wstring> args;
    std::vector<std::pair<int32_t, std::string>> config;
    // The runtime choice dialog shows and is answered with this button; 0: it must not show.
    int choice;
    // A language restart in an earlier, complete extraction without a runtime.
    bool languageRestart;
};

void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

const std::vector<std::pair<int32_t, std::string>> kWithoutAsking = {{kvn::config::downloadWithoutAsking, "1"}};

class DownloadRun : public kvntest::RunFolders {
protected:
    void SetUp() override {
        RunFolders::SetUp();
        earlier_ = folder_ + L"\\earlier";
        transcript_ = folder_ + L"\\transcript.txt";
        archive_ = tartest::standinRuntimeArchive(folder_ + L"\\staging", standin::HomeSetup());
        server_.answer(kArchivePath, {200, archive_});
        clearStartFlags();
    }

    std::string digest() const { return kvn::toHex(kvn::sha256(archive_)); }

    kvnpack::Manifest installer(const Start& start, const std::string& sha256) const {
        kvnpack::Manifest manifest;
        manifest.config = {{kvn::config::downloadUrl, narrow(server_.url(kArchivePath))},
                           {kvn::config::downloadSha256, sha256}};
        manifest.config.insert(manifest.config.end(), start.config.begin(), start.config.end());
        manifest.messages = downloadtest::messages();
        manifest.messages.emplace_back(kvn::message::preparingInstaller, u"Preparing the installer...");
        manifest.payload.push_back({"kvnruntime.jar", std::string("runtime jar"), ""});
        manifest.payload.push_back({"kvnparams.conf", std::string("params"), ""});
        manifest.archiveBytes = std::string("archive");
        return manifest;
    }

    kvntest::RunResult run(const Start& start, const std::string& sha256) {
        const std::wstring exe = kvntest::buildScenario(folder_, installer(start, sha256));
        kvntest::RunOptions options;
        options.args = start.args;
        options.tempDir = temp_;
        options.env = {{L"KELVANE_LOG", L"yes"}, {L"ORVIX_LOG", L""}, {L"KELVANE_JAVA_HOME", L""},
                       {L"ORVIX_JAVA_HOME", L""}, {L"KVN_STANDIN_TRANSCRIPT", transcript_}};
        options.boxAnswer = start.choice ? start.choice : IDOK;
        if (start.languageRestart) {
            CreateDirectoryW(earlier_.c_str(), nullptr);
            kvntest::writeFile(earlier_ + L"\\kvnruntime.jar", "earlier jar");
            kvntest::writeFile(earlier_ + L"\\kvnparams.conf", "earlier params");
            options.workingDir = earlier_;
        }
        kvntest::RunResult result = kvntest::runProgram(exe, options);
        EXPECT_FALSE(result.timedOut);
        return result;
    }

    // Where the run put its files: the earlier extraction, or its own new one.
    std::wstring extraction(const Start& start) const {
        if (start.languageRestart) return earlier_;
        const std::vector<std::wstring> directories = kvntest::extractionDirectories(temp_);
        EXPECT_EQ(directories.size(), 1u);
        return directories.empty() ? std::wstring() : directories.front();
    }

    std::string log() const { return kvntest::readOnlyLog(temp_); }

    httptest::LocalHttpServer server_;
    std::wstring earlier_;
    std::wstring transcript_;
    std::string archive_;
};

class DownloadedRuntime : public DownloadRun, public testing::WithParamInterface<Start> {};

INSTANTIATE_TEST_SUITE_P(
    Starts, DownloadedRuntime,
    testing::Values(Start{"QuietWithoutAsking", {L"-q"}, kWithoutAsking, 0, false},
                    Start{"DialogAnsweredDownload", {}, {}, kDownloadButton, false},
                    Start{"HostModeAnsweredDownload", {}, {{kvn::config::hostMode, "1"}}, kDownloadButton, false},
                    Start{"LanguageRestartWithoutAsking", {L"__kvn_lang_restart"}, kWithoutAsking, 0, true}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

TEST_P(DownloadedRuntime, IsCheckedUntarredLoadedAndRunsMain) {
    const Start& start = GetParam();
    const kvntest::RunResult result = run(start, digest());
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    expectInOrder(text, {"No JRE included", "Download location: " + narrow(server_.url(kArchivePath)),
                         "Downloading JRE", "file size: " + std::to_string(archive_.size()),
                         "SHA-256 of the download matches: " + digest(), "download successful", "Done",
                         "extracting JRE", "untaring JRE was successful", "JRE dir: ", "calling main", "launch done"});
    // The search before has failed; from the download on nothing may.
    EXPECT_FALSE(contains(text.substr(std::min(text.find("] Downloading JRE"), text.size())), "] ERROR: ")) << text;
    EXPECT_EQ(server_.requests(kArchivePath), 1);
    const std::wstring directory = extraction(start);
    EXPECT_FALSE(kvntest::fileExists(directory + L"\\jre.tar.gz"));
    EXPECT_TRUE(kvntest::fileExists(directory + L"\\jre\\bin\\server\\jvm.dll"));
    const std::string calls = standin::transcriptText(transcript_);
    EXPECT_TRUE(contains(calls, "main returns")) << calls;
    // The global flag stays set after a start; a language restart touches none.
    const std::vector<std::wstring> flags = startFlags();
    EXPECT_EQ(std::find(flags.begin(), flags.end(), L"InstallStarted") != flags.end(), !start.languageRestart);

    if (start.choice) {
        ASSERT_EQ(result.boxes.size(), 1u);
        EXPECT_EQ(result.boxes[0].caption, L"Sample Setup");
    } else {
        EXPECT_TRUE(result.boxes.empty()) << narrow(result.boxes.front().caption);
        EXPECT_TRUE(contains(result.out, "No JRE found. Trying to download.")) << result.out;
    }
}

class WrongDigest : public DownloadRun, public testing::WithParamInterface<Start> {};

// Message boxes (config key 107) where a window is shown, the console otherwise.
INSTANTIATE_TEST_SUITE_P(
    Starts, WrongDigest,
    testing::Values(Start{"QuietWithoutAsking", {L"-q"}, kWithoutAsking, 0, false},
                    Start{"DialogAnsweredDownload", {}, {{kvn::config::executableKind, "1"}}, kDownloadButton, false},
                    Start{"LanguageRestartWithoutAsking", {L"__kvn_lang_restart"}, kWithoutAsking, 0, true}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

TEST_P(WrongDigest, FailsEveryAttemptAndEndsTheRunWithoutAnArchive) {
    const Start& start = GetParam();
    const std::string expected(64, 'a');
    const kvntest::RunResult result = run(start, expected);
    EXPECT_EQ(result.exitCode, 1u) << result.err;
    const std::string text = log();
    EXPECT_EQ(countOf(text, "] ERROR: the downloaded file's SHA-256 is " + digest() + ", expected " + expected), 3u)
        << text;
    EXPECT_EQ(countOf(text, "] ERROR: Retry JRE download"), 2u) << text;
    EXPECT_FALSE(contains(text, "download successful")) << text;
    EXPECT_FALSE(contains(text, "calling main")) << text;
    EXPECT_EQ(server_.requests(kArchivePath), 3);
    // The fatal end removes a new extraction directory; the earlier one of a
    // language restart stays, and no archive may be left in it.
    if (start.languageRestart) {
        EXPECT_FALSE(kvntest::fileExists(earlier_ + L"\\jre.tar.gz"));
        EXPECT_EQ(kvntest::readFile(earlier_ + L"\\kvnruntime.jar"), "earlier jar");
    } else {
        EXPECT_TRUE(kvntest::extractionDirectories(temp_).empty());
    }

    const std::wstring message = L"The Java runtime could not be downloaded.";
    if (start.choice) {
        ASSERT_EQ(result.boxes.size(), 2u);
        EXPECT_EQ(result.boxes[0].caption, L"Sample Setup");
        EXPECT_EQ(result.boxes[1].text.rfind(message, 0), 0u) << narrow(result.boxes[1].text);
    } else {
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_TRUE(contains(result.err, narrow(message))) << result.err;
    }
}

// Existing installers may name a plain http location without a digest: the
// start works, and the log says that nothing checked the runtime.
TEST_F(DownloadRun, UncheckedPlainHttpDownloadIsWarnedAndUsed) {
    const kvntest::RunResult result = run(Start{"QuietUnchecked", {L"-q"}, kWithoutAsking, 0, false}, "");
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    expectInOrder(text, {"Downloading JRE", "WARNING: the download location uses plain http and no SHA-256 digest",
                         "download successful", "untaring JRE was successful", "calling main"});
    EXPECT_FALSE(contains(text, "SHA-256 of the download matches")) << text;
}

TEST_F(DownloadRun, CancelInTheChoiceClearsTheStartFlagsAndEndsWithOne) {
    const Start start{"DialogAnsweredCancel", {}, {}, IDCANCEL, false};
    const kvntest::RunResult result = run(start, digest());
    EXPECT_EQ(result.exitCode, 1u) << result.err;
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, L"Sample Setup");
    const std::string text = log();
    EXPECT_TRUE(contains(text, "] Download location: ")) << text;
    EXPECT_FALSE(contains(text, "Downloading JRE")) << text;
    EXPECT_EQ(server_.requests(kArchivePath), 0);
    EXPECT_TRUE(startFlags().empty()) << narrow(startFlags().front());
    EXPECT_TRUE(kvntest::extractionDirectories(temp_).empty());
}

// True when an extraction directory below root holds a "jre.tar.gz".
bool archiveInAnExtraction(const std::wstring& root) {
    for (const std::wstring& directory : kvntest::extractionDirectories(root)) {
        if (kvntest::fileExists(directory + L"\\jre.tar.gz")) return true;
    }
    return false;
}

// Presses Cancel in the start-up dialog once the download has begun to write
// its archive into an extraction directory below root. The cases run one at
// a time, so the dialog of the run's caption is the run's own.
class CancelDuringDownload {
public:
    explicit CancelDuringDownload(std::wstring root) : root_(std::move(root)), thread_([this] { watch(); }) {}
    ~CancelDuringDownload() {
        stop_ = true;
        thread_.join();
    }
    CancelDuringDownload(const CancelDuringDownload&) = delete;
    CancelDuringDownload& operator=(const CancelDuringDownload&) = delete;
    bool pressed() const { return pressed_; }

private:
    void watch() {
        while (!stop_) {
            HWND dialog = FindWindowW(L"MyDialogClass", L"Sample Setup");
            if (dialog && archiveInAnExtraction(root_)) {
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                pressed_ = true;
                return;
            }
            Sleep(20);
        }
    }

    const std::wstring root_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pressed_{false};
    std::thread thread_;
};

// Where the download runs behind the start-up dialog, and how Cancel there ends the run.
struct CancelledDownload {
    Start start;
    DWORD exitCode;
    // The run's end removes its extraction directory (else only the archive must be gone).
    bool extractionRemoved;
};

void PrintTo(const CancelledDownload& row, std::ostream* out) { *out << row.start.name; }

class CancelWhileADownloadRuns : public DownloadRun, public testing::WithParamInterface<CancelledDownload> {};

// Host mode (config key 155) shows the start-up dialog for the download
// alone, and its Cancel ends the run with 1 instead of letting it go on
// without the download; the normal start-up dialog's Cancel ends it with 0.
// Either way the download stops and leaves no partial archive.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, CancelWhileADownloadRuns,
    testing::Values(CancelledDownload{{"HostMode", {}, {{kvn::config::hostMode, "1"}}, kDownloadButton, false}, 1, true},
                    CancelledDownload{{"StartupDialog", {}, {}, kDownloadButton, false}, 0, false}),
    [](const testing::TestParamInfo<CancelledDownload>& info) { return std::string(info.param.start.name); });

TEST_P(CancelWhileADownloadRuns, StopsTheDownloadAndLeavesNoArchive) {
    const CancelledDownload& row = GetParam();
    httptest::Answer slow(200, archive_);
    slow.pieceSize = 4096;
    slow.pieceDelayMs = 200;
    server_.answer(kArchivePath, slow);
    CancelDuringDownload cancel(temp_);
    const kvntest::RunResult result = run(row.start, digest());
    ASSERT_TRUE(cancel.pressed());
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    const std::string text = log();
    expectInOrder(text, {"Downloading JRE", "Canceled installer", "JRE download cancelled"});
    EXPECT_FALSE(contains(text, "download successful")) << text;
    EXPECT_FALSE(contains(text, "calling main")) << text;
    EXPECT_TRUE(startFlags().empty()) << narrow(startFlags().front());
    EXPECT_FALSE(archiveInAnExtraction(temp_));
    // A partial archive held open would keep the run's directory from being removed.
    if (row.extractionRemoved) {
        EXPECT_TRUE(kvntest::extractionDirectories(temp_).empty());
    }
}

}  // namespace
