// kvnruntime.jar on the host's OpenJDK, one java process per case: a small
// harness stands in for the launcher (it sets what the launcher sets before
// main and records the start signal), the fixture applications record what
// they get, and a script stands in for the deletion mode and keeps a copy of
// the list it was started with. The list is then carried out with the
// deletion mode's own passes over the host's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/deletion_list.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSemaphore = "Local\\kvn-test-instance";
// Generous bounds for a loaded machine; reaching one fails the case by name.
constexpr auto kProcessLimit = std::chrono::seconds(60);

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out.push_back(static_cast<char>(c));
    return out;
}

struct Finished {
    bool exited = false;  // false: it had to be killed at the limit
    int code = -1;
};

// Runs argv with standard output and error in files; waits at most kProcessLimit.
Finished runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const fs::path& output, const fs::path& error) {
    std::vector<char*> args, env;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& setting : environment) env.push_back(const_cast<char*>(setting.c_str()));
    env.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The deletion mode's passes over the host's files: what a list leaves.
class HostDeletion : public kvn::DeletionActions {
public:
    void waitForSemaphoreRelease(const std::wstring& name) override { semaphores.push_back(narrow(name)); }
    kvn::RemoveOutcome remove(const std::wstring& path, kvn::EntryKind) override {
        std::error_code error;
        fs::remove(narrow(path), error);
        return fs::symlink_status(narrow(path), error).type() == fs::file_type::not_found
                   ? kvn::RemoveOutcome::done
                   : kvn::RemoveOutcome::stillThere;
    }
    bool scheduleAtReboot(const std::wstring&) override { return false; }
    void unscheduleAtReboot(const std::wstring&) override {}
    void reportLeftOver(const std::wstring& path, bool) override { leftOver.push_back(narrow(path)); }
    void pause() override {}
    void skipOverlongEntry(const std::wstring&) override {}

    std::vector<std::string> semaphores;
    std::vector<std::string> leftOver;
};

// One start of the jar: an extraction directory laid out as the launcher
// leaves it (the jars, a runtime folder), the harness's and the stand-in's
// records beside it.
class KvnRuntime : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(KVN_TEST_WORK) / (std::string(test->test_suite_name()) + "." + test->name());
        fs::remove_all(root_);
        extraction_ = root_ / "ovx1A2B.tmp_dir1700000000";
        record_ = root_ / "record";
        fs::create_directories(record_);
        fs::create_directories(extraction_);
        fs::copy_file(KVN_RUNTIME_JAR, extraction_ / "kvnruntime.jar");
        writeFile(extraction_ / "kvnparams.conf", "params");
        fs::copy_file(KVN_FIXTURES_JAR, extraction_ / "app.jar");
        writeFile(extraction_ / "jre" / "bin" / "server" / "jvm.dll", "jvm");
        writeFile(extraction_ / "jre" / "lib" / "modules", "modules");
        fs::create_directories(extraction_ / "empty");
    }

    // The launcher's main arguments by index: console kind, main class, the two
    // log files, append, the launcher's path as typed, then the application's.
    static std::vector<std::string> mainArguments(const std::string& mainClass,
                                                  const std::vector<std::string>& application = {},
                                                  const std::string& errorLog = "", const std::string& outputLog = "",
                                                  bool append = false) {
        std::vector<std::string> args = {"false", mainClass, errorLog, outputLog, append ? "true" : "false",
                                         "setup.exe"};
        args.insert(args.end(), application.begin(), application.end());
        return args;
    }

    // The launcher's class path: the extraction directory's jars.
    std::vector<std::string> classPath() const {
        return {"-cp", (extraction_ / "kvnruntime.jar").string() + ":" + (extraction_ / "app.jar").string()};
    }

    Finished start(const std::string& launcherKind, const std::vector<std::string>& mainArgs,
                   const std::vector<std::string>& extraProperties = {}) {
        return start(launcherKind, mainArgs, extraProperties, classPath());
    }

    Finished start(const std::string& launcherKind, const std::vector<std::string>& mainArgs,
                   const std::vector<std::string>& extraProperties, const std::vector<std::string>& paths) {
        std::vector<std::string> argv = {KVN_JAVA, "-Djava.awt.headless=true",
                                         "-Dorvix.tempDir=" + extraction_.string(),
                                         std::string("-Dorvix.semaphoreName=") + kSemaphore,
                                         "-Dharness.windel=" + std::string(KVN_WINDEL_STANDIN),
                                         "-Dharness.signals=" + (record_ / "signals").string(),
                                         "-Dapp.record=" + (record_ / "app").string()};
        argv.insert(argv.end(), extraProperties.begin(), extraProperties.end());
        argv.insert(argv.end(), paths.begin(), paths.end());
        argv.push_back("kvntest.RuntimeHarness");
        argv.push_back(launcherKind);
        argv.insert(argv.end(), mainArgs.begin(), mainArgs.end());
        const std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin",
                                                      "KVN_WINDEL_RECORD=" + record_.string()};
        const Finished finished = runProcess(argv, environment, root_ / "java.out", root_ / "java.err");
        EXPECT_TRUE(finished.exited) << "java did not end within the limit:\n" << readFile(root_ / "java.err");
        return finished;
    }

    // The stand-in's record, once it is complete (it runs on after java ends).
    bool awaitDeletionMode() {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        while (!fs::exists(record_ / "done")) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::vector<std::string> listLines() {
        std::vector<std::string> out;
        for (const std::wstring& line : kvn::parseDeletionList(readFile(record_ / "list"))) out.push_back(narrow(line));
        return out;
    }

    // Carries out the recorded list as the deletion mode does; true when
    // nothing of the extraction directory is left.
    void expectListLeavesNothing() {
        HostDeletion deletion;
        std::vector<std::wstring> entries = kvn::parseDeletionList(readFile(record_ / "list"));
        const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(entries, deletion);
        EXPECT_FALSE(outcome.reboot);
        EXPECT_TRUE(outcome.question.empty() && outcome.warning.empty());
        EXPECT_EQ(deletion.semaphores, std::vector<std::string>{kSemaphore});
        EXPECT_TRUE(deletion.leftOver.empty()) << deletion.leftOver.front();
        EXPECT_FALSE(fs::exists(extraction_)) << "left: " << extraction_;
    }

    std::vector<std::string> applicationRecord() { return lines(readFile(record_ / "app")); }

    fs::path root_, extraction_, record_;
};

TEST_F(KvnRuntime, HandsTheApplicationItsArgumentsForEitherLauncherClass) {
    for (const char* kind : {"kelvane", "orvix"}) {
        SCOPED_TRACE(kind);
        SetUp();
        const std::vector<std::string> application = {"-q", "a b", "", "-Dx=1", "\xC3\xBCn\xC3\xAF"};
        const Finished finished = start(kind, mainArguments("kvntest.RecordingApp", application));
        EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
        EXPECT_EQ(applicationRecord(),
                  (std::vector<std::string>{"signalled=true", "splash=none", "arg=-q", "arg=a b", "arg=",
                                            "arg=-Dx=1", "arg=\xC3\xBCn\xC3\xAF"}));
        EXPECT_EQ(readFile(record_ / "signals"), "started\n");
        ASSERT_TRUE(awaitDeletionMode());
        expectListLeavesNothing();
    }
}

// Module mode, as the launcher sets it up for the orvix kind: the jars on the
// module path, the application's package opened to the jar's module.
TEST_F(KvnRuntime, StartsTheMainClassOfAModuleInModuleMode) {
    fs::copy_file(KVN_MODULAR_FIXTURE_JAR, extraction_ / "modular.jar");
    const std::vector<std::string> paths = {
        "--module-path", (extraction_ / "kvnruntime.jar").string() + ":" + (extraction_ / "modular.jar").string(),
        "--add-opens=kvntest.modular/kvntest.modular=com.orvix.runtime",
        "--add-modules=kvntest.modular,com.orvix.runtime", "-cp", (extraction_ / "app.jar").string()};
    const Finished finished =
        start("orvix", mainArguments("/kvntest.modular/kvntest.modular.ModularApp", {"x", "y z"}), {}, paths);
    EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
    EXPECT_EQ(applicationRecord(), (std::vector<std::string>{"module=kvntest.modular", "arg=x", "arg=y z"}));
    ASSERT_TRUE(awaitDeletionMode()) << readFile(root_ / "java.err");
    expectListLeavesNothing();
}

TEST_F(KvnRuntime, SendsStandardOutputAndErrorToTheConfiguredLogs) {
    struct Case {
        bool append;
        const char* expectedError;
    };
    const Case cases[] = {{false, "to standard error\n"}, {true, "before\nto standard error\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.append ? "append" : "replace");
        SetUp();
        const fs::path errorLog = root_ / "logs" / "error.log";
        const fs::path outputLog = root_ / "logs" / "output.log";
        writeFile(errorLog, "before\n");
        const Finished finished = start(
            "kelvane", mainArguments("kvntest.RecordingApp", {}, errorLog.string(), outputLog.string(), c.append));
        EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
        EXPECT_EQ(readFile(errorLog), c.expectedError);
        EXPECT_EQ(readFile(outputLog), "to standard output\n");
        EXPECT_EQ(readFile(root_ / "java.out"), "");
    }
}

TEST_F(KvnRuntime, PassesOnTheSplashSettings) {
    start("orvix", mainArguments("kvntest.RecordingApp"), {"-Dharness.splash=1"});
    const std::vector<std::string> record = applicationRecord();
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(record[1], "splash=Loading@10,20 1.4.2 255,0,0");
}

// The list the jar writes: where it lies, and that it names every entry of
// the extraction directory, each after what it holds.
TEST_F(KvnRuntime, WritesTheDeletionListInsideTheExtractionDirectory) {
    const Finished finished = start("kelvane", mainArguments("kvntest.RecordingApp"));
    EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
    ASSERT_TRUE(awaitDeletionMode()) << readFile(root_ / "java.err");
    const std::vector<std::string> args = lines(readFile(record_ / "args"));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "__kvn_windel");
    const fs::path list = args[1];
    EXPECT_EQ(list.parent_path(), extraction_);
    EXPECT_TRUE(fs::exists(list)) << "the list is the deletion mode's to delete";
    // Started from the launcher's folder, never from the directory that is to go.
    EXPECT_EQ(fs::path(lines(readFile(record_ / "cwd")).at(0)), fs::path(KVN_WINDEL_STANDIN).parent_path());

    const std::vector<std::string> entries = listLines();
    ASSERT_GE(entries.size(), 6u);
    EXPECT_EQ(entries[0], kSemaphore);
    EXPECT_EQ(entries[2], "EOSMARKER");
    EXPECT_EQ(entries[3], "EOSMARKER");
    const auto blank = std::find(entries.begin() + 4, entries.end(), "");
    ASSERT_NE(blank, entries.end());
    std::vector<std::string> files(entries.begin() + 4, blank), folders(blank + 1, entries.end());
    std::vector<std::string> expectedFiles, expectedFolders;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(extraction_)) {
        (entry.is_directory() ? expectedFolders : expectedFiles).push_back(entry.path().string());
    }
    expectedFolders.push_back(extraction_.string());
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(files), sorted(expectedFiles));
    EXPECT_EQ(sorted(folders), sorted(expectedFolders));
    EXPECT_NE(std::find(files.begin(), files.end(), list.string()), files.end()) << "the list names itself";
    for (size_t i = 0; i < folders.size(); ++i) {
        for (size_t j = i + 1; j < folders.size(); ++j) {
            EXPECT_NE(folders[j].rfind(folders[i] + "/", 0), 0u)
                << folders[i] << " comes before " << folders[j] << ", which it holds";
        }
    }
    EXPECT_EQ(folders.back(), extraction_.string());
    expectListLeavesNothing();
}

TEST_F(KvnRuntime, WaitsForTheLastNonDaemonThreadAndNotForDaemons) {
    const Finished finished = start("kelvane", mainArguments("kvntest.WorkerApp"));
    EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
    ASSERT_TRUE(awaitDeletionMode()) << readFile(root_ / "java.err");
    const std::vector<std::string> entries = listLines();
    EXPECT_NE(std::find(entries.begin(), entries.end(), (extraction_ / "late.txt").string()), entries.end())
        << "the list was written before the worker ended";
    expectListLeavesNothing();
}

TEST_F(KvnRuntime, AnApplicationThatEndsTheProcessStillHandsOver) {
    const Finished finished = start("orvix", mainArguments("kvntest.ExitingApp"));
    EXPECT_EQ(finished.code, 7);
    ASSERT_TRUE(awaitDeletionMode()) << readFile(root_ / "java.err");
    expectListLeavesNothing();
}

// What escapes main is what the launcher reports: the application's own
// exception, or one that names the main class that cannot be started.
TEST_F(KvnRuntime, AFailedStartEscapesMainAndStillHandsOver) {
    struct Case {
        const char* mainClass;
        const char* reported;
        bool signalled;
    };
    const Case cases[] = {
        {"kvntest.ThrowingApp", "java.lang.IllegalStateException: broken on purpose", true},
        {"kvntest.NoSuchApp", "the main class kvntest.NoSuchApp is not on the class path", false},
        {"kvntest.BrokenInitApp", "java.lang.ExceptionInInitializerError", false},
        {"", "the launcher named no main class", false},
        {"/no.such.module/kvntest.ThrowingApp", "the module no.such.module is not on the module path", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainClass);
        SetUp();
        const Finished finished = start("kelvane", mainArguments(c.mainClass));
        EXPECT_EQ(finished.code, 1);
        const std::string error = readFile(root_ / "java.err");
        EXPECT_NE(error.find(c.reported), std::string::npos) << error;
        EXPECT_EQ(error.find("InvocationTargetException"), std::string::npos) << error;
        EXPECT_EQ(fs::exists(record_ / "signals"), c.signalled);
        ASSERT_TRUE(awaitDeletionMode()) << error;
        expectListLeavesNothing();
    }
}

TEST_F(KvnRuntime, NothingIsHandedOverWithoutTheLaunchersExecutable) {
    const Finished finished = start("kelvane", mainArguments("kvntest.RecordingApp"), {"-Dharness.windel="});
    EXPECT_EQ(finished.code, 0) << readFile(root_ / "java.err");
    EXPECT_FALSE(fs::exists(record_ / "args"));
    EXPECT_TRUE(fs::exists(extraction_ / "kvnruntime.jar"));
}

}  // namespace
