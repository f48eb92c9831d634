// Many copies of one installer started at once, all with the same temporary
// folder: without single instance each takes its own log, temporary file and
// extraction directory; with it exactly one runs and every other raises it
// and leaves with 0 before extracting anything.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config_ids.h"
#include "harness.h"

namespace {

constexpr int kCopies = 20;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of a log line "<what><value>\r\n"; empty when there is none.
std::string loggedValue(const std::string& log, const std::string& what) {
    const size_t at = log.find("] " + what);
    if (at == std::string::npos) return {};
    const size_t start = at + 2 + what.size();
    return log.substr(start, log.find_first_of("\r\n", start) - start);
}

class ManyCopies : public testing::Test {
protected:
    void SetUp() override {
        folder_ = kvntest::testFolder();
        temp_ = folder_ + L"\\temp";
        CreateDirectoryW(temp_.c_str(), nullptr);
        go_ = folder_ + L"\\go";
    }

    // Quiet, with the stand-in runtime shipped; main holds until the test
    // lets every copy go, so that all of them overlap.
    std::wstring installer(std::vector<std::pair<int32_t, std::string>> config, const std::string& steps) {
        const std::wstring scenario = folder_ + L"\\scenario.txt";
        kvntest::writeFile(scenario, steps + "wait-file 150000 " + kvntest::narrow(go_) + "\n");
        scenario_ = scenario;
        kvnpack::Manifest manifest;
        manifest.config = std::move(config);
        manifest.payload.push_back({"kvnruntime.jar", std::string("runtime jar"), ""});
        manifest.payload.push_back({"jre.tar.gz", kvntest::standinRuntimeArchive(folder_), ""});
        manifest.archiveBytes = std::string("archive");
        return kvntest::buildScenario(folder_, manifest);
    }

    // Starts every copy at once, each on a thread of its own; returns once
    // the condition holds (or after two minutes), then lets main go and
    // waits for all.
    template <typename Ready>
    std::vector<kvntest::RunResult> runAll(const std::wstring& exe, Ready ready) {
        std::vector<kvntest::RunResult> results(kCopies);
        std::vector<std::thread> copies;
        kvntest::RunOptions options;
        options.args = {L"-q"};
        options.tempDir = temp_;
        options.timeoutMs = 240000;
        options.env = {{L"KELVANE_LOG", L"yes"}, {L"ORVIX_LOG", L""}, {L"KELVANE_JAVA_HOME", L""},
                       {L"ORVIX_JAVA_HOME", L""}, {L"KVN_STANDIN_SCENARIO", scenario_}};
        for (int i = 0; i < kCopies; ++i) {
            copies.emplace_back([&results, &exe, options, i] { results[i] = kvntest::runProgram(exe, options); });
        }
        for (int i = 0; i < 1200 && !ready(); ++i) Sleep(100);
        kvntest::writeFile(go_, "");
        for (std::thread& copy : copies) copy.join();
        return results;
    }

    std::vector<std::string> logs() const {
        std::vector<std::string> texts;
        for (const std::wstring& path : kvntest::logFiles(temp_)) texts.push_back(kvntest::logText(path));
        return texts;
    }

    int logsWith(const std::string& line) const {
        const std::vector<std::string> texts = logs();
        return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                              [&line](const std::string& log) { return contains(log, "] " + line); }));
    }

    std::wstring folder_;
    std::wstring temp_;
    std::wstring go_;
    std::wstring scenario_;
};

TEST_F(ManyCopies, WithoutSingleInstanceEachHasItsOwnLogAndDirectories) {
    const std::wstring exe = installer({}, "");
    const std::vector<kvntest::RunResult> results =
        runAll(exe, [this] { return logsWith("calling main") == kCopies; });

    for (int i = 0; i < kCopies; ++i) {
        EXPECT_FALSE(results[i].timedOut) << "copy " << i;
        EXPECT_EQ(results[i].exitCode, 0u) << "copy " << i << ": " << results[i].err;
    }
    const std::vector<std::string> texts = logs();
    ASSERT_EQ(texts.size(), static_cast<size_t>(kCopies)) << "logs in the shared temporary folder";
    std::set<std::string> temporaryFiles, directories;
    for (const std::string& log : texts) {
        // One run per log: two copies writing into one file would show two starts.
        size_t starts = 0;
        for (size_t at = log.find("] Starting work"); at != std::string::npos; at = log.find("] Starting work", at + 1))
            ++starts;
        EXPECT_EQ(starts, 1u) << log;
        EXPECT_TRUE(contains(log, "] main returned")) << log;
        temporaryFiles.insert(loggedValue(log, "tempFile is "));
        directories.insert(loggedValue(log, "Temp dir3: "));
    }
    EXPECT_EQ(temporaryFiles.size(), static_cast<size_t>(kCopies));
    EXPECT_EQ(directories.size(), static_cast<size_t>(kCopies));
    EXPECT_EQ(temporaryFiles.count(""), 0u);
    EXPECT_EQ(directories.count(""), 0u);
}

TEST_F(ManyCopies, WithSingleInstanceOneRunsAndTheOthersRaiseItAndLeave) {
    const std::wstring exe =
        installer({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, "window Load test\n");
    // Main is held until every other copy has logged that it leaves.
    const std::vector<kvntest::RunResult> results =
        runAll(exe, [this] { return logsWith("exiting") == kCopies - 1 && logsWith("calling main") == 1; });

    for (const kvntest::RunResult& result : results) {
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0u) << result.err;
    }
    const std::vector<std::string> texts = logs();
    ASSERT_EQ(texts.size(), static_cast<size_t>(kCopies));
    std::string runningLog;
    for (const std::string& log : texts) {
        if (contains(log, "] calling main")) {
            EXPECT_TRUE(runningLog.empty()) << "a second copy ran main:\n" << log;
            runningLog = log;
        }
    }
    ASSERT_FALSE(runningLog.empty()) << "no copy ran main";
    // The one that ran is the process whose id the others name.
    std::set<std::string> named;
    for (const std::string& log : texts) {
        if (log == runningLog) continue;
        EXPECT_FALSE(contains(log, "] Temp dir3: ")) << "a leaving copy made an extraction directory:\n" << log;
        EXPECT_FALSE(contains(log, "] Starting work")) << log;
        named.insert(loggedValue(log, "other pid "));
    }
    ASSERT_EQ(named.size(), 1u) << "the leaving copies name different processes";
    const std::string pid = *named.begin();
    const bool oneOfOurs = std::any_of(results.begin(), results.end(), [&pid](const kvntest::RunResult& result) {
        return std::to_string(result.processId) == pid;
    });
    EXPECT_TRUE(oneOfOurs) << "other pid " << pid << " is none of the copies";
}

}  // namespace
