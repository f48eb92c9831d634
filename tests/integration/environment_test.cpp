// The start-up environment in whole runs: the log and temp switches, the PATH
// reduction, the Java option variables and the working directory, seen
// through the log, the boxes and the files of a quiet run.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "harness.h"

namespace {

using kvntest::extractionDirectories;
using kvntest::narrow;

// The manifest holds one small payload file and no runtime. Quiet runs built from it therefore
// extract and then end with kQuietRunWithoutRuntime, which is the expected code throughout this
// file.
kvnpack::Manifest smallInstaller(std::vector<std::pair<int32_t, std::string>> config = {}) {
    kvnpack::Manifest manifest;
    manifest.config = std::move(config);
    manifest.payload.push_back({"hello.txt", std::string("hello"), ""});
    manifest.archiveBytes = std::string("archive");
    return manifest;
}

// On success the call returns the length without the terminating null, which is why the string is
// built from the buffer and that count.
std::wstring windowsDirectory() {
    wchar_t buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

// A test folder with a temp folder for TEMP/TMP and the installer beside it.
class EnvironmentRun : public kvntest::RunFolders {
protected:
    // Adds no quiet switch by itself: the caller has to pass "-q" in args.
    kvntest::RunOptions quietOptions(std::vector<std::wstring> args) const {
        kvntest::RunOptions options;
        options.args = std::move(args);
        options.tempDir = temp_;
        // Blanks both log variables so that a setting on the test machine cannot switch logging
        // on. Tests that want a log append KELVANE_LOG again with "yes" and rely on the later
        // entry taking effect.
        options.env = {{L"KELVANE_LOG", L""}, {L"ORVIX_LOG", L""}};
        return options;
    }

};

struct TempCase {
    const char* name;
    // The folder handed to "-temp", made inside the test folder.
    std::function<std::wstring(const std::wstring& folder)> makeFolder;
    // True when the extraction must go to the folder from the switch, false when the launcher must
    // fall back to the normal temp folder.
    bool accepted;
};

class TempSwitchRun : public EnvironmentRun, public testing::WithParamInterface<TempCase> {};

TEST_P(TempSwitchRun, DecidesWhereTheExtractionGoes) {
    const TempCase& c = GetParam();
    // The folder is prepared before the run, because the launcher checks it while reading its
    // switches.
    const std::wstring manual = c.makeFolder(folder_);
    const std::wstring installer = kvntest::buildScenario(folder_, smallInstaller());
    kvntest::RunOptions options = quietOptions({L"-q", L"-temp", manual});
    options.env.push_back({L"KELVANE_LOG", L"yes"});
    kvntest::RunResult result = kvntest::runProgram(installer, options);
    ASSERT_FALSE(result.timedOut);
    // A refused folder does not end the run: both outcomes reach the same code, so only the log
    // and the folders tell them apart.
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;

    // The log was placed before the switch was read: it stays in the normal temp folder.
    const std::string log = kvntest::readOnlyLog(temp_);
    const std::wstring expectedRoot = c.accepted ? manual : temp_;
    // The place where nothing may have been extracted. A refused folder does not exist, so the
    // test folder around it is searched instead.
    const std::wstring otherRoot = c.accepted ? temp_ : folder_;
    if (c.accepted) {
        EXPECT_NE(log.find("Using manual temp dir " + narrow(manual) + " (" + narrow(manual) + ")"), std::string::npos)
            << log;
    } else {
        EXPECT_NE(log.find("Manual temp dir not usable " + narrow(manual)), std::string::npos) << log;
        // The launcher must not create a folder that it was handed but could not use.
        EXPECT_FALSE(kvntest::fileExists(manual));
    }
    const std::vector<std::wstring> extracted = extractionDirectories(expectedRoot);
    // Stops the test here unless there is exactly one directory, since the next line takes the
    // first element.
    ASSERT_EQ(extracted.size(), 1u) << log;
    // The extraction directory outlives the run, so the payload can still be read after the
    // process has ended.
    EXPECT_EQ(kvntest::readFile(extracted[0] + L"\\hello.txt"), "hello");
    EXPECT_TRUE(extractionDirectories(otherRoot).empty());
}

const TempCase kTempCases[] = {
    {"WritableFolder",
     [](const std::wstring& folder) {
         std::wstring manual = folder + L"\\manual";
         CreateDirectoryW(manual.c_str(), nullptr);
         return manual;
     },
     true},
    {"FolderBelowARegularFile",
     [](const std::wstring& folder) {
         // A regular file stands where a parent folder would have to be, so the path below it
         // cannot be a directory. This differs from the last row, where the parent exists and only
         // the folder itself is missing.
         kvntest::writeFile(folder + L"\\plain.txt", "not a folder");
         return folder + L"\\plain.txt\\below";
     },
     false},
    {"MissingFolder", [](const std::wstring& folder) { return folder + L"\\missing"; }, false},
};

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, TempSwitchRun, testing::ValuesIn(kTempCases),
                         [](const testing::TestParamInfo<TempCase>& info) { return std::string(info.param.name); });

struct LogSwitchCase {
    const char* name;
    std::vector<std::wstring> args;
    std::vector<std::pair<int32_t, std::string>> config;
    // Also decides which half of the test runs: null ends it after checking that neither box nor
    // log is left.
    const wchar_t* caption;  // null: no prompt expected, and the log goes at the normal end
};

class LogSwitchRun : public EnvironmentRun, public testing::WithParamInterface<LogSwitchCase> {};

// Logging is blank in the environment here, so a log that remains can only be due to the switch.
TEST_P(LogSwitchRun, PromptsAndKeepsTheLogOnlyInTheFirstPosition) {
    const LogSwitchCase& c = GetParam();
    const std::wstring installer = kvntest::buildScenario(folder_, smallInstaller(c.config));
    kvntest::RunOptions options = quietOptions(c.args);
    // Answers the prompt without a user; No keeps an Explorer window from being opened.
    options.boxAnswer = IDNO;
    kvntest::RunResult result = kvntest::runProgram(installer, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;

    const std::vector<std::wstring> logs = kvntest::logFiles(temp_);
    // Covers the switch in second place: it must neither prompt nor keep the log.
    if (!c.caption) {
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_TRUE(logs.empty()) << "the log survived a normal end";
        return;
    }
    ASSERT_EQ(logs.size(), 1u);
    // The prompt appears although "-q" is among the arguments, so a quiet run still shows this one
    // box.
    ASSERT_EQ(result.boxes.size(), 1u);
    EXPECT_EQ(result.boxes[0].caption, c.caption);
    // Compares the whole text, including the full path of the log actually found, so a prompt that
    // names a different file fails.
    EXPECT_EQ(narrow(result.boxes[0].text), "The following log file will be created:\n\n" + narrow(logs[0]) +
                                                 "\n\nDo you want to open an Explorer window?");
    // Answered with No: nothing was started.
    EXPECT_EQ(kvntest::logText(logs[0]).find("calling "), std::string::npos);
}

// The second row changes two things together: the product kind "e", which gives the other caption,
// and the switch written with a slash and "ovx".
const LogSwitchCase kLogSwitchCases[] = {
    {"FirstArgument", {L"-create-kvn-log", L"-q"}, {}, L"kelvane"},
    {"OrvixProductCaption", {L"/create-ovx-log", L"-q"}, {{kvn::config::productKind, "e"}}, L"orvix"},
    {"LaterArgumentHasNoEffect", {L"-q", L"-create-kvn-log"}, {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, LogSwitchRun, testing::ValuesIn(kLogSwitchCases),
                         [](const testing::TestParamInfo<LogSwitchCase>& info) { return std::string(info.param.name); });

struct CleaningCase {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> config;
    std::vector<std::pair<std::wstring, std::wstring>> env;
    // Log lines expected and lines that must not appear; "@L" stands for the
    // installer's folder.
    std::vector<std::string> present;
    // Keeps a row from passing when the launcher logs both outcomes of a decision, such as a
    // changed and an unchanged working directory.
    std::vector<std::string> absent;
};

class CleaningRun : public EnvironmentRun, public testing::WithParamInterface<CleaningCase> {
protected:
    // Fills in the folder at run time, because the tables are built before any test folder exists.
    std::string substituted(std::string text) const {
        const std::string folder = narrow(folder_);
        // The search resumes behind the inserted folder, not at its start. A folder whose own name
        // contained "@L" would otherwise be replaced inside itself without end.
        for (size_t at = text.find("@L"); at != std::string::npos; at = text.find("@L", at + folder.size())) {
            text.replace(at, 2, folder);
        }
        return text;
    }
};

TEST_P(CleaningRun, LogsEachDecision) {
    const CleaningCase& c = GetParam();
    const std::wstring installer = kvntest::buildScenario(folder_, smallInstaller(c.config));
    kvntest::RunOptions options = quietOptions({L"-q"});
    options.env.push_back({L"KELVANE_LOG", L"yes"});
    // The row's variables come last, after the blanked and the enabled log settings.
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    kvntest::RunResult result = kvntest::runProgram(installer, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;
    const std::string log = kvntest::readOnlyLog(temp_);
    // Each line is looked for on its own, so the order of the lines in the log is not checked.
    for (const std::string& line : c.present) {
        EXPECT_NE(log.find(substituted(line)), std::string::npos) << substituted(line) << "\n" << log;
    }
    for (const std::string& line : c.absent) {
        EXPECT_EQ(log.find(substituted(line)), std::string::npos) << substituted(line) << "\n" << log;
    }
}

// A line break at the end of an expected text pins the end of the log line: "change working
// directory to @L\n" does not match a folder below @L. In the placeholder row the variable expands
// to the folder with a trailing backslash, and the dot behind it names that same folder, so the
// directory logged is the plain @L.
const CleaningCase kCleaningCases[] = {
    {"JavaOptionVariablesIgnored",
     {{kvn::config::clearJavaOptions, "1"}},
     {{L"JAVA_TOOL_OPTIONS", L"-Duser.set=1"}},
     {"ignoring java options environment variables\n"},
     {}},
    {"JavaOptionVariablesKeptWithoutTheKey",
     {},
     {{L"JAVA_TOOL_OPTIONS", L"-Duser.set=1"}},
     {},
     {"ignoring java options environment variables"}},
    {"WorkingDirectoryDotIsTheLauncherDirectory",
     {{kvn::config::workingDirectory, "."}},
     {},
     {"change working directory to @L\n"},
     {"working directory unchanged"}},
    {"WorkingDirectoryWithAPlaceholder",
     {{kvn::config::workingDirectory, "%KELVANE_EXEDIR%."}},
     {},
     {"expanding2 %KELVANE_EXEDIR% to @L\\ in @L\\..\n", "change working directory to @L\n"},
     {"working directory unchanged"}},
    {"WorkingDirectoryUnset", {}, {}, {"working directory unchanged\n"}, {"change working directory"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, CleaningRun, testing::ValuesIn(kCleaningCases),
                         [](const testing::TestParamInfo<CleaningCase>& info) { return std::string(info.param.name); });

// The expected texts are built from the Windows directory of the machine that runs the test, so no
// drive or folder name is assumed.
TEST_F(EnvironmentRun, PathIsReducedToTheEntriesBelowTheWindowsDirectory) {
    const std::wstring windows = windowsDirectory();
    struct Case {
        std::wstring path;
        std::wstring kept;
    };
    // The first row mixes two entries to keep, a foreign one and an empty one; the kept entries
    // stay in order and the empty one vanishes. The second row has nothing to keep, so the result
    // is an empty PATH and not the old one.
    const Case cases[] = {
        {windows + L"\\system32;C:\\Program Files\\Java\\bin;;" + windows, windows + L"\\system32;" + windows},
        {L"D:\\tools;E:\\bin", L""},
    };
    const std::wstring installer =
        kvntest::buildScenario(folder_, smallInstaller({{kvn::config::reducePath, "1"}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        // Removes the log of the previous round, since readOnlyLog must find just the one of this
        // run.
        for (const std::wstring& log : kvntest::logFiles(temp_)) DeleteFileW(log.c_str());
        kvntest::RunOptions options = quietOptions({L"-q"});
        options.env.push_back({L"KELVANE_LOG", L"yes"});
        options.env.push_back({L"PATH", c.path});
        kvntest::RunResult result = kvntest::runProgram(installer, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;
        const std::string log = kvntest::readOnlyLog(temp_);
        // The line gives the length of the Windows directory, then the length of PATH plus one,
        // then PATH itself. With C:\windows the first row has 57 characters, so it reads "reducing
        // PATH 10 58" and the path.
        const std::string reducing = "reducing PATH " + std::to_string(windows.size()) + " " +
                                     std::to_string(c.path.size() + 1) + " " + narrow(c.path) + "\n";
        // Here the length is logged without the extra one. With C:\windows the first row keeps 19
        // + 1 + 10 = 30 characters, giving "reduced PATH 30 to C:\windows\system32;C:\windows";
        // the second row gives 0 and an empty text.
        const std::string reduced = "reduced PATH " + std::to_string(c.kept.size()) + " to " + narrow(c.kept) + "\n";
        EXPECT_NE(log.find(reducing), std::string::npos) << reducing << "\n" << log;
        EXPECT_NE(log.find(reduced), std::string::npos) << reduced << "\n" << log;
    }
}

TEST_F(EnvironmentRun, PathIsLeftAloneWithoutTheKey) {
    const std::wstring installer = kvntest::buildScenario(folder_, smallInstaller());
    kvntest::RunOptions options = quietOptions({L"-q"});
    options.env.push_back({L"KELVANE_LOG", L"yes"});
    // Contains D:\tools, an entry that the reduction would drop, so there is something to reduce
    // and only the missing key prevents it.
    options.env.push_back({L"PATH", windowsDirectory() + L"\\system32;D:\\tools"});
    kvntest::RunResult result = kvntest::runProgram(installer, options);
    EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;
    EXPECT_EQ(kvntest::readOnlyLog(temp_).find("reducing PATH"), std::string::npos);
}

}  // namespace
