// Markers and switches of the entry, seen through the log and the output.
#include <gtest/gtest.h>

#include "harness.h"
#include "runtime_home.h"

namespace {

using kvntest::RunOptions;
using kvntest::RunResult;

// A message-box installer whose extraction fails after the tables are read
// (two backslashes in a payload name), so the output channel shows.
std::wstring failingInstaller(const std::wstring& folder) {
    // An extraction that fails shows itself on one output channel. Key 107 set to 1 makes that
    // channel a box unless the run is quiet, so the tests can read the quiet decision from where
    // the message appears.
    kvnpack::Manifest manifest;
    manifest.config = {{107, "1"}};
    // The launcher puts an error number in place of {0}. The switch tests look for the finished
    // text "Internal error 11.", so changing this wording means changing it there too.
    manifest.messages = {{1009, u"Internal error {0}."}};
    return kvntest::buildDeepNameScenario(folder, manifest);
}

// The log is copied out as text because its file is deleted before the outcome is returned. It is
// empty when the run wrote no log.
struct Outcome {
    RunResult run;
    std::string log;
};

// Runs the installer once and collects its result and log. Tests call this repeatedly on one
// folder, so each call has to leave no log behind for the next one to pick up.
Outcome runWith(const std::wstring& exe, const std::wstring& folder, std::vector<std::wstring> args,
               std::vector<std::pair<std::wstring, std::wstring>> env = {}) {
    RunOptions options;
    options.tempDir = folder;
    options.args = std::move(args);
    options.env = {{L"KELVANE_LOG", L"yes"}};
    // The caller's variables follow the log setting, so an entry here adds to the environment and
    // does not replace the list.
    options.env.insert(options.env.end(), env.begin(), env.end());
    Outcome outcome{kvntest::runProgram(exe, options), ""};
    std::vector<std::wstring> logs = kvntest::logFiles(folder);
    if (!logs.empty()) outcome.log = kvntest::logText(logs.back());
    // Deletes every log found, not just the one that was read. Otherwise a later run in the same
    // folder that logs nothing would be judged by an old log.
    for (const std::wstring& log : logs) DeleteFileW(log.c_str());
    return outcome;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a label for failure messages. Each argument is followed by a space, and an empty list
// gives an empty label.
std::string joined(const std::vector<std::wstring>& args) {
    std::wstring text;
    for (const std::wstring& a : args) text += a + L" ";
    return kvntest::narrow(text);
}

TEST(Switches, QuietSwitchesDecideTheOutputAndTheDispatch) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = failingInstaller(folder);
    // The two flags are separate expectations: with "-q" and "-splash" the box is suppressed, yet
    // the quiet dispatch line must not be logged. The "-Q" row pins that the switch is
    // case-sensitive, and the "x" row that it also counts behind another argument.
    struct Case {
        std::vector<std::wstring> args;
        bool box;
        bool quietDispatch;
    } cases[] = {
        {{}, true, false},
        {{L"-q"}, false, true},
        {{L"-Q"}, true, false},
        {{L"x", L"-q"}, false, true},
        {{L"-q", L"-splash"}, false, false},
        {{L"-nocheck", L"-q"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Outcome outcome = runWith(exe, folder, c.args);
        // The payload name breaks the extraction whatever the switches are, so the code is 1 in
        // every row and only the channel differs.
        EXPECT_EQ(outcome.run.exitCode, 1u);
        EXPECT_EQ(outcome.run.boxes.size(), c.box ? 1u : 0u);
        // The message has to appear in exactly one place. With "-q" there are 0 boxes and the text
        // is on the error output; with no arguments there is 1 box and the error output lacks it.
        EXPECT_EQ(contains(outcome.run.err, "Internal error 11."), !c.box) << outcome.run.err;
        EXPECT_EQ(contains(outcome.log, "Quiet installer."), c.quietDispatch) << outcome.log;
        // Shows that the run got through its start-up, so the failure seen above is the later one
        // in the extraction.
        EXPECT_TRUE(contains(outcome.log, "Init done"));
    }
}

TEST(Switches, NoCheckSkipsTheIntegrityCheck) {
    const std::wstring folder = kvntest::testFolder();
    kvnpack::Manifest manifest;
    const std::wstring checked = kvntest::buildScenario(folder, manifest);
    // The run without the switch comes first as the control: it proves that the line is logged at
    // all, which gives its absence in the second run a meaning.
    EXPECT_TRUE(contains(runWith(checked, folder, {L"-q"}).log, "verifying integrity length"));
    EXPECT_FALSE(contains(runWith(checked, folder, {L"-q", L"-nocheck"}).log, "verifying integrity length"));
}

TEST(Markers, RecognisedOnlyAtTheStartOfTheTail) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = failingInstaller(folder);
    // The logged text is the trace of a recognised marker. Rows that put "x" or "-q" in front
    // expect it to be missing, since a marker counts only as the first argument. The bare
    // "__kvn_msi" row shows that the marker is recognised without a number behind it.
    struct Case {
        std::vector<std::wstring> args;
        const char* logged;
        bool expected;
    } cases[] = {
        {{L"__kvn_lang_restart"}, "language restart", true},
        {{L"-q", L"__kvn_lang_restart"}, "language restart", false},
        {{L"__kvn_extract_and_exit"}, "extract and exit mode", true},
        {{L"x", L"__kvn_extract_and_exit"}, "extract and exit mode", false},
        {{L"__kvn_msi123456"}, "1e240", true},  // the host window's handle value, 123456, in hex
        {{L"__kvn_msi"}, "msi wrapper", true},
        {{L"-q", L"__kvn_msi5"}, "msi wrapper", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        Outcome outcome = runWith(exe, folder, c.args);
        EXPECT_EQ(contains(outcome.log, c.logged), c.expected) << outcome.log;
    }
}

TEST(Markers, LanguageRestartRunsQuietly) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = failingInstaller(folder);
    // No quiet switch is passed here, so the quiet line can only come from the marker itself.
    Outcome outcome = runWith(exe, folder, {L"__kvn_lang_restart"});
    EXPECT_TRUE(contains(outcome.log, "Quiet installer.")) << outcome.log;
}

// Counting the program's own name as the first entry, the marker is the second and the list the
// third. Further arguments, such as "more", do not change the mode.
TEST(Markers, DeferredDeletionTakesItsListFromTheThirdEntry) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring exe = failingInstaller(folder);
    struct Case {
        std::vector<std::wstring> args;
        bool deletionMode;
    } cases[] = {
        {{L"__kvn_windel", L"list.txt"}, true},
        {{L"__kvn_windel", L"list.txt", L"more"}, true},
        // Without a list the marker is left to the ordinary run.
        {{L"__kvn_windel"}, false},
        {{L"x", L"__kvn_windel", L"list.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Outcome outcome = runWith(exe, folder, c.args);
        EXPECT_FALSE(outcome.run.timedOut);
        // The mode's own result: 0, also for a list that is not there.
        EXPECT_EQ(outcome.run.exitCode, c.deletionMode ? 0u : 1u);
        // No list.txt is ever created, so the failed opening is expected. The name in the message
        // proves that the argument behind the marker was taken as the list.
        EXPECT_EQ(contains(outcome.log, "deletion list list.txt cannot be opened"), c.deletionMode) << outcome.log;
        // Deletion mode finishes before the ordinary start-up logs this line, so its presence
        // tells the two paths apart.
        EXPECT_EQ(contains(outcome.log, "Init done"), !c.deletionMode) << outcome.log;
        // The ordinary run reaches the failing extraction and shows it.
        EXPECT_EQ(outcome.run.boxes.size(), c.deletionMode ? 0u : 1u);
    }
}

// The call below detaches the test process itself, and nothing here attaches a console again, so
// tests that run later in this process start without one too.
TEST(Switches, QuietConsoleWithoutAParentConsoleGetsOneOfItsOwn) {
    // As when started from Explorer: the launcher's parent has no console.
    FreeConsole();
    const std::wstring folder = kvntest::testFolder();
    // A runtime on the machine: every run gets as far as the launch, where a
    // console that could not be had would have ended the quiet ones with 1.
    const std::wstring home = folder + L"\\installed";
    standin::layOutHome(home, standin::HomeSetup());
    kvnpack::Manifest manifest;
    const std::wstring exe = kvntest::buildScenario(folder, manifest);
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"-c"}, std::vector<std::wstring>{L"-console", L"-c"},
          std::vector<std::wstring>{L"-console"}}) {
        // Two of the rows begin with "-console", so the argument count is added to tell them
        // apart: "-console 2" and "-console 1".
        SCOPED_TRACE(kvntest::narrow(args.front()) + " " + std::to_string(args.size()));
        Outcome outcome = runWith(exe, folder, args, {{L"KELVANE_JAVA_HOME", home}});
        EXPECT_FALSE(outcome.run.timedOut);
        EXPECT_TRUE(contains(outcome.log, "Included files: 0")) << outcome.log;
        // The streamed text is evaluated only when the check fails, that is when there is a first
        // box, so front() is never called on an empty list.
        EXPECT_TRUE(outcome.run.boxes.empty()) << kvntest::narrow(outcome.run.boxes.front().text);
        // Together with exit code 0 this shows that the launch was carried through, not merely
        // reached.
        EXPECT_TRUE(contains(outcome.log, "launch done")) << outcome.log;
        EXPECT_EQ(outcome.run.exitCode, 0u) << outcome.run.err;
    }
}

}  // namespace
