// Integration harness: builds scenario installers from the launcher with the
// kvnpack library and runs them as processes under Wine.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host_shell.h"
#include "kvnpack.h"
#include "runtime_home.h"
#include "win_test_support.h"

namespace kvntest {

// kvnlauncher.exe, beside the test executable.
std::wstring launcherPath();

// A fresh, empty folder for the running test (under the group's scratch folder).
std::wstring testFolder();

struct RunOptions {
    std::vector<std::wstring> args;  // behind the program path; quoted when they hold blanks
    // Environment changes; an empty value removes the variable.
    std::vector<std::pair<std::wstring, std::wstring>> env;
    // TEMP and TMP point here when set (the log and the temp root then land there).
    std::wstring tempDir;
    std::wstring workingDir;
    // A run still going after this long is ended, with every process it
    // started, and fails the test naming its command line. Well below
    // CTest's limit for a whole test, so that a hang names the run.
    DWORD timeoutMs = 60000;
    // Message boxes of the process are recorded and answered with this button
    // (IDOK when the box has no such button).
    bool answerBoxes = true;
    // Standard output goes to NUL (a character device without a console) instead of a pipe.
    bool stdoutToNul = false;
    int boxAnswer = IDOK;
    // Called with the process id as soon as the process runs, on the thread of runProgram.
    std::function<void(DWORD processId)> started;
};

struct Box {
    std::wstring caption;
    std::wstring text;
};

struct RunResult {
    DWORD exitCode = 0;
    std::string out;  // standard output (a pipe)
    std::string err;  // standard error (a pipe)
    bool timedOut = false;
    std::vector<Box> boxes;  // in the order they appeared
    DWORD processId = 0;     // of the program started
};

RunResult runProgram(const std::wstring& exe, const RunOptions& options);

// A fresh test folder with a temporary folder in it, for the runs' TEMP and TMP.
class RunFolders : public testing::Test {
protected:
    void SetUp() override {
        folder_ = testFolder();
        temp_ = folder_ + L"\\temp";
        CreateDirectoryW(temp_.c_str(), nullptr);
    }
    std::wstring folder_;
    std::wstring temp_;
};

// Builds <folder>\<name> from the launcher and the manifest; fails the test on error.
std::wstring buildScenario(const std::wstring& folder, const kvnpack::Manifest& manifest,
                           const std::wstring& name = L"setup.exe");

// A stand-in runtime laid out as setup says, as the gzip-compressed tar
// archive an installer ships as "jre.tar.gz" (staged in folder\staging).
std::string standinRuntimeArchive(const std::wstring& folder, const standin::HomeSetup& setup = {});

// A scenario whose payload name has two backslashes, which kvnpack refuses
// to write: built as "x_y_z.txt" and patched, without the integrity check.
std::wstring buildDeepNameScenario(const std::wstring& folder, kvnpack::Manifest manifest);
extern const char* const kDeepPayloadName;  // "x\\y\\z.txt"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

// A deletion list for "__kvn_windel": the lines in UTF-16, each ending in CR LF.
void writeDeletionList(const std::wstring& path, const std::vector<std::wstring>& lines);

// Extraction directories ("ovx<temp file>_dir<seconds>") directly inside a temp root.
std::vector<std::wstring> extractionDirectories(const std::wstring& root);

// kvn_nlog_*.log files in a folder, sorted by number.
std::vector<std::wstring> logFiles(const std::wstring& folder);
// The text of the single log in a folder (UTF-8, byte-order mark removed); fails the test unless exactly one.
std::string readOnlyLog(const std::wstring& folder);
// A log's text as above.
std::string logText(const std::wstring& path);

// The test prefixes hold no Java runtime: a quiet run that ships none ends,
// once its start-up is done, with the code of a quiet run without a runtime.
constexpr DWORD kQuietRunWithoutRuntime = 83;

inline std::string narrow(const std::wstring& text) { return testsupport::utf8(text); }
inline std::wstring widen(const std::string& text) { return testsupport::fromUtf8(text); }

using testsupport::hostPath;
using testsupport::runHostShell;
using testsupport::SmallTmpfs;

}  // namespace kvntest
