// The search sequence with stand-in runtimes: the sequence and fallback
// passes, the location files, the environment entries and variables, the
// candidate flag and the trace a failed search leaves in the log.
#include "jvm/search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "jvm/discovery_steps.h"
#include "jvm/jvm_home.h"
#include "jvm/jvm_loader.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/module_path.h"
#include "platform/tables.h"
#include "runtime_test_support.h"
#include "win_test_support.h"

namespace {

using runtimetest::layOutRuntime;
using runtimetest::loggedContaining;
using runtimetest::narrow;
using runtimetest::reporting;
using standin::HomeSetup;

class SearchSequence : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        startLog(folder_, pathExistsWide);
        // No variable of the machine's may take part.
        for (const wchar_t* name : {L"ORVIX_JAVA_HOME", L"KELVANE_JAVA_HOME"}) {
            saved_.emplace_back(name, testsupport::environment(name));
            SetEnvironmentVariableW(name, nullptr);
        }
    }
    void TearDown() override {
        // A variable that was not set was saved as an empty text; passing nullptr removes it again
        // instead of leaving it defined but empty.
        for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }

    // The sequence, a minimum of 1.8, the location base in the test's folder.
    void configure(const std::string& sequence, kvn::ConfigTable extra = {}) {
        // Assigned after extra was filled by the caller, so these three settings win over the same
        // keys in extra.
        extra[kvn::config::searchSequence] = sequence;
        extra[kvn::config::minimumJavaVersion] = "1.8";
        extra[kvn::config::preferredRuntimeBase] = narrow(folder_);
        installTables(extra, {});
    }

    std::string home(const std::wstring& name, const HomeSetup& setup) {
        const std::wstring path = folder_ + L"\\" + name;
        layOutRuntime(path, setup);
        return narrow(path);
    }

    std::string relative(const std::string& absolute) const { return runtimetest::relativeToLauncher(absolute); }

    // The search finds the file only after configure has made the test's folder the location base.
    // The line is written as given, so the caller supplies its line ending. A failing
    // CreateDirectoryW is ignored because the folder may already exist.
    void writeLocationFile(const std::wstring& name, const std::string& line) {
        CreateDirectoryW((folder_ + L"\\.kelvane").c_str(), nullptr);
        testsupport::writeFile(folder_ + L"\\.kelvane\\" + name, line);
    }

    struct Outcome {
        HMODULE library;
        std::string executable;
        std::string version;
        bool candidate;
    };
    // Starts from empty outputs each time, so a result left by an earlier search in the same test
    // cannot satisfy a check.
    Outcome search() {
        Outcome outcome{nullptr, "", "", false};
        outcome.library = searchForJvm(outcome.executable, outcome.version, outcome.candidate);
        return outcome;
    }

    // A plain prefix comparison that ignores case: the home C:\t\jre would also match
    // C:\t\jre2\bin\java.exe, so no home in a test may have a name that begins with another's. An
    // empty executable never matches.
    static bool usedHome(const Outcome& outcome, const std::string& home) {
        return _strnicmp(outcome.executable.c_str(), home.c_str(), home.size()) == 0;
    }

    std::wstring folder_;
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

// 1.6.0_45 lies below the minimum of 1.8, so the sequence pass refuses the home and the fallback
// pass then takes it. The two "Testing" lines checked below come from these two passes.
TEST_F(SearchSequence, TooOldRuntimeIsRefusedBySequenceButUsedByFallback) {
    const std::string old = home(L"jre", reporting("1.6.0_45"));
    configure("R" + relative(old) + ";");
    const Outcome outcome = search();
    ASSERT_NE(outcome.library, nullptr);
    EXPECT_TRUE(usedHome(outcome, old)) << outcome.executable;
    EXPECT_TRUE(logtest::logged("Testing location " + relative(old) + " (type R)"));
    EXPECT_TRUE(loggedContaining("Testing relative location " + relative(old)));
    EXPECT_TRUE(loggedContaining(" exists"));
}

TEST_F(SearchSequence, FallbackRetriesAnAbsoluteBEntryButNotAnAbsoluteA) {
    const std::string old = home(L"jre", reporting("1.7.0_80"));
    configure("A" + old + ";");
    EXPECT_EQ(search().library, nullptr);
    // Checked before the B entry is searched, because the fallback's line would stay in the log
    // from then on.
    EXPECT_FALSE(loggedContaining("Testing relative location"));

    configure("B" + old + ";");
    const Outcome outcome = search();
    ASSERT_NE(outcome.library, nullptr);
    EXPECT_TRUE(usedHome(outcome, old));
}

TEST_F(SearchSequence, EnvironmentEntryTakesSlashSeparatedHomes) {
    const std::string runtime = home(L"jre", reporting("11.0.2"));
    std::string slashed = runtime;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    testsupport::ScopedVariable variable(L"KVN_TEST_RUNTIME", testsupport::fromUtf8(slashed));
    configure("EKVN_TEST_RUNTIME;");
    const Outcome outcome = search();
    ASSERT_NE(outcome.library, nullptr);
    EXPECT_EQ(outcome.version, "11.0.2");
    // The home compared here has backslashes, so this also shows that the slashes of the
    // variable's value were converted.
    EXPECT_TRUE(usedHome(outcome, runtime)) << outcome.executable;
}

TEST_F(SearchSequence, PreferredLocationAcceptsAPreReleaseThatTheSequenceRefuses) {
    const std::string early = home(L"early", reporting("17-ea"));
    configure("A" + early + ";");
    EXPECT_EQ(search().library, nullptr) << "a sequence entry refuses pre-release runtimes";

    // Written only after the first search, which had to fail on the sequence alone. The home is
    // found only if the line ending is not taken as part of the path.
    writeLocationFile(L"pref_jre.cfg", early + "\r\n");
    const Outcome outcome = search();
    ASSERT_NE(outcome.library, nullptr);
    EXPECT_EQ(outcome.version, "17-ea");
    EXPECT_TRUE(logtest::logged("Using preferred location"));
}

TEST_F(SearchSequence, EmptyLocationLineNamesTheLaunchersDirectory) {
    configure("");
    // An empty line still counts as a location, unlike a file that is not there; its empty path
    // stands for the launcher's directory.
    writeLocationFile(L"pref_jre.cfg", "\r\n");
    EXPECT_EQ(search().library, nullptr);
    EXPECT_TRUE(logtest::logged("Has preferred location "));
    // The launcher's own directory was looked at as a runtime home.
    const std::string launcher = getLauncherDirectory().narrow;
    bool lookedThere = false;
    for (const std::string& executable : runtimetest::checkedExecutables()) {
        // One character less than the directory's length leaves its trailing backslash out of the
        // comparison.
        lookedThere = lookedThere || _strnicmp(executable.c_str(), launcher.c_str(), launcher.size() - 1) == 0;
    }
    EXPECT_TRUE(lookedThere);
}

TEST_F(SearchSequence, InstallerLocationInTheExtractionDirectoryComesBeforeTheSequence) {
    // The installer's runtime is older than the sequence's, so its choice shows the order of the
    // steps and not a preference for the higher version.
    const std::string installer = home(L"installer", reporting("1.8.0_251"));
    const std::string sequence = home(L"sequence", reporting("11.0.2"));
    configure("A" + sequence + ";");
    CreateDirectoryW((folder_ + L"\\extraction").c_str(), nullptr);
    testsupport::writeFile(folder_ + L"\\extraction\\inst_jre.cfg", installer + "\n");
    setExtractionDirectory(narrow(folder_ + L"\\extraction"));
    const Outcome outcome = search();
    ASSERT_NE(outcome.library, nullptr);
    EXPECT_TRUE(usedHome(outcome, installer)) << outcome.executable;
    EXPECT_TRUE(logtest::logged("Using installer location"));
}

TEST_F(SearchSequence, TheTwoVariablesComeLastAndInTheirOrder) {
    const std::string orvix = home(L"orvix", reporting("11.0.2"));
    // The newer of the two variables' runtimes is the one that must lose, which separates their
    // order from a choice by version.
    const std::string kelvane = home(L"kelvane", reporting("11.0.3"));
    const std::string sequence = home(L"sequence", reporting("1.8.0_251"));
    testsupport::ScopedVariable first(L"ORVIX_JAVA_HOME", testsupport::fromUtf8(orvix));
    testsupport::ScopedVariable second(L"KELVANE_JAVA_HOME", testsupport::fromUtf8(kelvane));

    configure("A" + sequence + ";");
    EXPECT_TRUE(usedHome(search(), sequence)) << "the sequence comes before the variables";

    configure("");
    const Outcome outcome = search();
    EXPECT_TRUE(usedHome(outcome, orvix)) << outcome.executable;
    const auto lines = logtest::loggedLines();
    const auto finished = std::find(lines.rbegin(), lines.rend(), "Search sequence finished");
    EXPECT_NE(finished, lines.rend()) << "the variables are read after the sequence is finished";
}

// Both searches return no library; only the flag differs. A runtime that passed its check sets it
// even though loading fails, while a folder that does not exist leaves it false.
TEST_F(SearchSequence, CandidateFlagTellsAPassedCheckFromNothingFound) {
    HomeSetup broken = reporting("11.0.2");
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    const std::string runtime = home(L"broken", broken);

    configure("A" + runtime + ";");
    Outcome outcome = search();
    EXPECT_EQ(outcome.library, nullptr);
    EXPECT_TRUE(outcome.candidate) << "the runtime passed its check; only its library failed";

    configure("A" + narrow(folder_ + L"\\missing") + ";");
    outcome = search();
    EXPECT_EQ(outcome.library, nullptr);
    EXPECT_FALSE(outcome.candidate);
}

TEST_F(SearchSequence, FailedSearchLeavesATraceOfEveryCandidate) {
    HomeSetup broken = reporting("11.0.2");
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    const std::string old = home(L"old", reporting("1.6.0_45"));
    const std::string early = home(L"early", reporting("17-ea"));
    const std::string failing = home(L"failing", broken);
    testsupport::ScopedVariable variable(L"KELVANE_JAVA_HOME", testsupport::fromUtf8(narrow(folder_ + L"\\none")));
    configure("A" + old + ";A" + early + ";A" + failing + ";");

    EXPECT_EQ(search().library, nullptr);
    const std::vector<std::string> lines = logtest::loggedLines();
    const auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("search trace: ", 0) == 0;
    });
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(*heading, "search trace: 5 candidate(s), none usable");
    ASSERT_GE(lines.end() - heading, 6);
    EXPECT_EQ(heading[1], "  1. location entry A: " + old + " (version out of range)");
    EXPECT_EQ(heading[2], "  2. location entry A: " + early + " (pre-release)");
    EXPECT_EQ(heading[3], "  3. location entry A: " + failing + " (library failed to load)");
    EXPECT_EQ(heading[4], "  4. environment variable ORVIX_JAVA_HOME (not set)");
    EXPECT_EQ(heading[5], "  5. environment variable KELVANE_JAVA_HOME: " + narrow(folder_ + L"\\none") +
                              " (no Java executable)");
}

TEST_F(SearchSequence, TraceNamesAMissingDevelopmentKitAndAMissingWindowlessExecutable) {
    HomeSetup windowless = reporting("11.0.2");
    windowless.javaw = false;
    const std::string runtime = home(L"plain", windowless);
    // The home lacks both tools.jar and javaw.exe. Each of the two searches sets only one of the
    // requirements, so each has a single reason to refuse it.
    configure("A" + runtime + ";", {{kvn::config::requireJdk, "1"}});
    EXPECT_EQ(search().library, nullptr);
    EXPECT_TRUE(loggedContaining("  1. location entry A: " + runtime + " (no tools.jar)"));

    configure("A" + runtime + ";", {{kvn::config::executableKind, "1"}});
    EXPECT_EQ(search().library, nullptr);
    EXPECT_TRUE(loggedContaining(runtime + " (missing javaw.exe)"));
}

TEST_F(SearchSequence, AnOverLongVariableIsLoggedOnceAndNotUsed) {
    // Read in part, the value would name the runtime: its backslashes fold into one.
    const std::string runtime = home(L"jre", reporting("11.0.2"));
    testsupport::ScopedVariable variable(L"KELVANE_JAVA_HOME",
                                         testsupport::fromUtf8(runtime) + std::wstring(kvn::kTextCapacity, L'\\'));
    configure("");
    const Outcome outcome = search();
    EXPECT_EQ(outcome.library, nullptr);
    EXPECT_FALSE(outcome.candidate);
    EXPECT_EQ(runtimetest::runCount(testsupport::fromUtf8(runtime)), 0u);
    size_t reported = 0;
    for (const std::string& line : logtest::loggedLines()) {
        reported += line.find("environment variable KELVANE_JAVA_HOME is longer than") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reported, 1u);
}

TEST_F(SearchSequence, LoadingWithoutALocationSearchesAndRecordsTheRuntime) {
    const std::string runtime = home(L"jre", reporting("11.0.2"));
    configure("A" + runtime + ";");
    ASSERT_TRUE(loadJvm(ShowErrors::no, std::nullopt, LocationKind::runtimeHome));
    EXPECT_NE(createJavaVmEntry(), nullptr);
    EXPECT_EQ(getRuntimeVersion(), "11.0.2");
    // The recorded home is the executable's directory followed by "..": jre\bin\java.exe gives
    // jre\bin\.. and not jre.
    EXPECT_EQ(_stricmp(getJvmHome().c_str(), (runtime + "\\bin\\..").c_str()), 0) << getJvmHome();
}

TEST(SystemSearchPath, LooksInTheSystemDirectoriesAndAbsolutePathEntriesOnly) {
    const std::wstring folder = pathtest::testFolder();
    startLog(folder, pathExistsWide);
    installTables({{kvn::config::minimumJavaVersion, "1.8"}}, {});
    // A java.exe in the current directory and behind a relative PATH entry
    // must not be run; the one behind the absolute entry is.
    const std::wstring decoy = folder + L"\\decoy";
    const std::wstring absolute = folder + L"\\absolute";
    runtimetest::layOutRuntime(decoy, reporting("11.0.1"));
    runtimetest::layOutRuntime(absolute, reporting("11.0.2"));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW((decoy + L"\\bin").c_str());
    const std::wstring path = testsupport::environment(L"PATH");
    testsupport::ScopedVariable changed(L"PATH", L"bin;" + path + L";" + absolute + L"\\bin");
    std::string executable;
    std::string version;
    const bool found = checkSearchPath(executable, version, readVersionBounds());
    // Restored before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // later tests would then run in the decoy's folder.
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(found);
    EXPECT_EQ(version, "11.0.2");
    // Stronger than the version check: the decoy's executables were not even started.
    EXPECT_EQ(runtimetest::runCount(decoy), 0u);
}

}  // namespace
