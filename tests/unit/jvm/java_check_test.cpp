// The candidate check with stand-in runtimes: the executable a home names,
// the version from execution and from the per-user cache, the child's
// environment and command line, failing and hanging children, the
// windowless executable and the non-working list.
#include "jvm/java_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "jvm/version_cache.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/handles.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_test_support.h"

namespace {

using runtimetest::countLogged;
using runtimetest::layOutRuntime;
using runtimetest::loggedContaining;
using runtimetest::narrow;
using runtimetest::reporting;
using runtimetest::runCount;
using standin::HomeKind;
using standin::HomeSetup;

// Gives each test a folder, a log and a default configuration, and keeps what the last check left
// behind, so that a test can compare the path and version after the call.
class JavaCheck : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        startLog(folder_, pathExistsWide);
        configure({});
    }

    // Supplies 1.8 as the minimum version unless the test sets its own. The bounds are read after
    // the tables are installed, since they come from the configuration; a test that calls this
    // again gets fresh bounds as well.
    void configure(kvn::ConfigTable config) {
        if (!config.count(kvn::config::minimumJavaVersion)) config[kvn::config::minimumJavaVersion] = "1.8";
        installTables(std::move(config), {});
        bounds_ = readVersionBounds();
    }

    // A runtime home in the test's folder, and its bin\java.exe in 8-bit.
    std::wstring home(const std::wstring& name, const HomeSetup& setup) {
        const std::wstring path = folder_ + L"\\" + name;
        layOutRuntime(path, setup);
        return path;
    }
    static std::string javaExe(const std::wstring& home) { return narrow(home + L"\\bin\\java.exe"); }

    // checkJavaExe rewrites the path it is given, so it works on checked_ and the caller's string
    // stays as it was. version_ is emptied first, so text found there afterwards comes from this
    // check and not from an earlier one.
    bool check(std::string executable, VersionCache cache = VersionCache::use) {
        checked_ = executable;
        version_.clear();
        return checkJavaExe(checked_, version_, bounds_, kvn::PreRelease::refuse, cache);
    }

    // Returns a zero time, and records a failure, when the file is not found.
    static FILETIME lastWriteOf(const std::string& executable) {
        FILETIME lastWrite = {};
        EXPECT_TRUE(findFile(executable, &lastWrite)) << executable;
        return lastWrite;
    }

    std::wstring folder_;
    VersionBounds bounds_;
    std::string checked_;  // the executable as checkJavaExe left it
    std::string version_;
};

TEST_F(JavaCheck, RunsTheExecutableOnceThenTrustsTheCache) {
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    ASSERT_TRUE(check(javaExe(runtime)));
    EXPECT_EQ(version_, "11.0.2");
    // On success the path is left in its canonical lower-case form, which other tests use to look
    // up the cache entry.
    EXPECT_EQ(checked_, canonicalPath(javaExe(runtime), Case::lower));
    EXPECT_TRUE(logtest::logged("got version from execution 11.0.2"));
    EXPECT_TRUE(logtest::logged("checkJavaExe returning 1"));
    ASSERT_EQ(runCount(runtime), 1u);
    // The child got exactly its own file, quoted, and the option.
    const std::wstring shortForm = pathtest::shortPath(testsupport::fromUtf8(checked_));
    ASSERT_FALSE(shortForm.empty());
    // The command line carries the short form of the path where there is one, still in quotes.
    EXPECT_EQ(standin::runsIn(runtime + L"\\bin").front().commandLine,
              testsupport::utf8(L"\"" + shortForm + L"\" -version"));

    ASSERT_TRUE(check(javaExe(runtime)));
    // The version was emptied before this check and the run count stays at 1, so the text can only
    // have come from the cache.
    EXPECT_EQ(version_, "11.0.2");
    EXPECT_TRUE(logtest::logged("got version from registry 11.0.2"));
    EXPECT_EQ(runCount(runtime), 1u);

    // Without the cache the executable always runs.
    ASSERT_TRUE(check(javaExe(runtime), VersionCache::skip));
    EXPECT_EQ(runCount(runtime), 2u);
}

// The shipped runtime lies in the run's extraction directory, which goes when
// the run ends, and the next run unpacks it at another path: it gets no cache
// entry. A runtime beside that directory keeps its entry.
TEST_F(JavaCheck, ARuntimeInTheRunsExtractionDirectoryIsNotCached) {
    const std::wstring extraction = folder_ + L"\\ovx1.tmp_dir1";
    ASSERT_TRUE(CreateDirectoryW(extraction.c_str(), nullptr));
    setExtractionDirectory(narrow(extraction));
    const std::wstring shipped = home(L"ovx1.tmp_dir1\\jre", reporting("11.0.2"));
    const std::wstring beside = home(L"ovx1.tmp_dir12", reporting("17.0.1"));
    const auto cached = [](const std::string& executable) {
        std::string version;
        return readCachedVersion(executable, lastWriteOf(executable), version);
    };
    ASSERT_TRUE(check(javaExe(shipped)));
    EXPECT_EQ(version_, "11.0.2");
    EXPECT_FALSE(cached(checked_));
    EXPECT_TRUE(loggedContaining("not caching the version of "));
    ASSERT_TRUE(check(javaExe(shipped)));
    EXPECT_EQ(runCount(shipped), 2u) << "run again, as a new path would be";

    ASSERT_TRUE(check(javaExe(beside)));
    EXPECT_TRUE(cached(checked_));
}

TEST_F(JavaCheck, AChangedLastWriteTimeRunsItAgainAndRewritesTheEntry) {
    const std::wstring runtime = home(L"jre", reporting("1.8.0_251"));
    ASSERT_TRUE(check(javaExe(runtime)));

    HomeSetup updated = reporting("1.8.0_401");
    // The home now reports another version, but a check would still be answered from the cache
    // while the file's time is unchanged.
    standin::configureHome(runtime, updated);
    {
        // Setting a file's times needs no more than the right to write its attributes.
        UniqueHandle file(CreateFileW((runtime + L"\\bin\\java.exe").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.valid());
        FILETIME later = lastWriteOf(javaExe(runtime));
        // One step of the high half is 2^32 units of 100 ns, about seven minutes, far more than
        // the rounding of file times on any common file system.
        later.dwHighDateTime += 1;
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &later));
    }
    ASSERT_TRUE(check(javaExe(runtime)));
    EXPECT_EQ(version_, "1.8.0_401");
    EXPECT_EQ(runCount(runtime), 2u);

    // The third check shows that the entry was rewritten: it gives the new version while the run
    // count stays at 2.
    ASSERT_TRUE(check(javaExe(runtime)));
    EXPECT_EQ(version_, "1.8.0_401");
    EXPECT_TRUE(logtest::logged("got version from registry 1.8.0_401"));
    EXPECT_EQ(runCount(runtime), 2u);
}

TEST_F(JavaCheck, PathsDifferingInLetterCaseShareOneCacheEntry) {
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    // The cache is looked up by the canonical lower-case path, so this spelling writes the entry
    // that the next check finds.
    ASSERT_TRUE(check(narrow(runtime + L"\\BIN\\Java.EXE")));
    ASSERT_TRUE(check(javaExe(runtime)));
    EXPECT_TRUE(logtest::logged("got version from registry 11.0.2"));
    EXPECT_EQ(runCount(runtime), 1u);
}

TEST_F(JavaCheck, ExitCodeOneCachesTheFailedMarkWhichIsNeverTrusted) {
    HomeSetup failing = reporting("11.0.2");
    failing.config.javaExitCode = 1;
    const std::wstring runtime = home(L"jre", failing);
    EXPECT_FALSE(check(javaExe(runtime)));
    EXPECT_TRUE(logtest::logged("Exit Code 1"));
    EXPECT_TRUE(logtest::logged("couldn't get version"));
    std::string cached;
    // Read under the canonical path and the current time, as the check itself would, to show that
    // the mark was really stored.
    ASSERT_TRUE(readCachedVersion(checked_, lastWriteOf(checked_), cached));
    EXPECT_EQ(cached, kFailedRunVersion);

    EXPECT_FALSE(check(javaExe(runtime)));
    // The second check ran the executable again instead of taking the mark as a version.
    EXPECT_EQ(runCount(runtime), 2u);
}

// The wait for the version: the limit it is given is recorded, and the minute
// passes as soon as the child has started, which then hangs on past it.
DWORD versionWaitLimit = 0;
std::wstring hangingHome;
DWORD WINAPI limitPassesOnceStarted(HANDLE object, DWORD milliseconds) {
    const auto wait = sys::kernel32().WaitForSingleObject.defaultFunction();
    if (milliseconds != kVersionQueryTimeoutMs) return wait(object, milliseconds);
    versionWaitLimit = milliseconds;
    constexpr DWORD kStep = 20;
    for (DWORD waited = 0; runCount(hangingHome) == 0 && waited < milliseconds; waited += kStep) {
        if (wait(object, kStep) != WAIT_TIMEOUT) break;
    }
    return wait(object, 0);
}

TEST_F(JavaCheck, AHangingChildIsEndedAfterTheLimitAndNothingIsCached) {
    HomeSetup hanging = reporting("11.0.2");
    hanging.config.javaDelayMs = 10 * kVersionQueryTimeoutMs;
    const std::wstring runtime = home(L"jre", hanging);
    versionWaitLimit = 0;
    hangingHome = runtime;
    {
        sys::ScopedSystemCall<decltype(&::WaitForSingleObject)> wait(sys::kernel32().WaitForSingleObject,
                                                                     &limitPassesOnceStarted);
        EXPECT_FALSE(check(javaExe(runtime)));
    }
    EXPECT_EQ(versionWaitLimit, kVersionQueryTimeoutMs);
    EXPECT_TRUE(logtest::logged("Exit Code 259"));
    EXPECT_TRUE(logtest::logged("Terminating process"));
    EXPECT_TRUE(logtest::logged("couldn't get version"));
    std::string cached;
    EXPECT_FALSE(readCachedVersion(checked_, lastWriteOf(checked_), cached));
    EXPECT_EQ(runCount(runtime), 1u);
}

struct FirstLineCase {
    const char* name;
    const char* firstLine;
    bool accepted;
    const char* version;  // the text judged; empty when none was read
};

class JavaCheckFirstLine : public JavaCheck, public testing::WithParamInterface<FirstLineCase> {};

TEST_P(JavaCheckFirstLine, TakesBothFormsAndNothingElse) {
    const FirstLineCase& c = GetParam();
    HomeSetup setup;
    setup.config.javaFirstLine = c.firstLine;
    const std::wstring runtime = home(L"jre", setup);
    EXPECT_EQ(check(javaExe(runtime)), c.accepted);
    EXPECT_EQ(version_, c.version);
    std::string cached;
    // Caching depends on whether a version was read, not on whether it was accepted: 1.7.0_80 is
    // refused for being below 1.8 but has an entry all the same.
    EXPECT_EQ(readCachedVersion(checked_, lastWriteOf(checked_), cached), *c.version != '\0');
}

// Both the openjdk and the java form are read, and the text between the quotes is the version. A
// line that ends right after the opening quote counts as no version.
const FirstLineCase kFirstLineCases[] = {
    {"OpenJdk", "openjdk version \"11.0.2\" 2019-01-15", true, "11.0.2"},
    {"Java", "java version \"1.8.0_251\"", true, "1.8.0_251"},
    {"TooOld", "java version \"1.7.0_80\"", false, "1.7.0_80"},
    {"PrefixOnly", "java version \"", false, ""},
    {"OtherLine", "Error: could not open `jvm.cfg'", false, ""},
    {"NoOutput", "", false, ""},
};

// The case names become parts of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, JavaCheckFirstLine, testing::ValuesIn(kFirstLineCases),
                         [](const testing::TestParamInfo<FirstLineCase>& info) { return std::string(info.param.name); });

TEST_F(JavaCheck, TheOptionVariablesAreHiddenFromTheChildAndPutBack) {
    const std::wstring toolOptions = L"-Dhttp.proxyPassword=s3cret -Duser.dir=C:\\" + pathtest::kJapaneseName;
    testsupport::ScopedVariable tool(L"JAVA_TOOL_OPTIONS", toolOptions);
    testsupport::ScopedVariable underscore(L"_JAVA_OPTIONS", L"-Xmx64m");
    // The test needs this variable unset in its own environment, because it later checks that the
    // launcher does not create it.
    ASSERT_EQ(testsupport::environment(L"JDK_JAVA_OPTIONS"), L"");
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));

    // The stand-in announces the variables it sees before its version line.
    EXPECT_TRUE(check(javaExe(runtime)));
    // Put back with the full value, password included; masking concerns the log alone.
    EXPECT_EQ(testsupport::environment(L"JAVA_TOOL_OPTIONS"), toolOptions);
    EXPECT_EQ(testsupport::environment(L"_JAVA_OPTIONS"), L"-Xmx64m");
    // A result of 0 for a null buffer means the variable does not exist, which differs from being
    // set to an empty text.
    EXPECT_EQ(GetEnvironmentVariableW(L"JDK_JAVA_OPTIONS", nullptr, 0), 0u);
    EXPECT_TRUE(logtest::logged("_JAVA_OPTIONS is -Xmx64m"));
    // Only the password's value is masked. The option after it, with its non-ASCII folder name, is
    // logged in full.
    EXPECT_TRUE(logtest::logged(testsupport::utf8(L"JAVA_TOOL_OPTIONS is -Dhttp.proxyPassword=*** -Duser.dir=C:\\" +
                                                  pathtest::kJapaneseName)))
        << testing::PrintToString(logtest::loggedLines());
    EXPECT_FALSE(loggedContaining("s3cret"));
    EXPECT_FALSE(loggedContaining("JDK_JAVA_OPTIONS"));
}

TEST_F(JavaCheck, TakingAVariableRemovesIt) {
    testsupport::ScopedVariable set(L"KVN_TAKEN", L"value");
    EXPECT_EQ(takeEnvironmentVariable("KVN_TAKEN"), std::optional<std::wstring>(L"value"));
    EXPECT_EQ(GetEnvironmentVariableW(L"KVN_TAKEN", nullptr, 0), 0u);
    // The first call removed the variable, so the second finds nothing.
    EXPECT_EQ(takeEnvironmentVariable("KVN_TAKEN"), std::nullopt);
    EXPECT_TRUE(logtest::logged("KVN_TAKEN is value"));
}

// The variable grows between the question for its size and the read.
DWORD WINAPI growingVariable(LPCWSTR, LPWSTR buffer, DWORD size) {
    // Six characters are "value" and its terminator, the size the first question gets for an
    // answer.
    constexpr DWORD kFirstSize = 6;
    if (!buffer) return kFirstSize;
    if (size > 0) buffer[0] = L'\0';
    // A result above the buffer's size is how Windows says that the value did not fit.
    return 2 * kFirstSize;
}

TEST_F(JavaCheck, AVariableThatChangesSizeWhileReadIsDroppedAndStaysRemoved) {
    testsupport::ScopedVariable set(L"KVN_GROWING", L"value");
    {
        // The replacement lasts to the end of this block.
        sys::ScopedSystemCall<decltype(&::GetEnvironmentVariableW)> growing(sys::kernel32().GetEnvironmentVariableW,
                                                                            &growingVariable);
        EXPECT_EQ(takeEnvironmentVariable("KVN_GROWING"), std::nullopt);
    }
    EXPECT_TRUE(logtest::logged("error reading KVN_GROWING"));
    // Although the value could not be read, the variable is not put back, so a child cannot see it
    // either.
    EXPECT_EQ(GetEnvironmentVariableW(L"KVN_GROWING", nullptr, 0), 0u);
}

// Fails as GetShortPathNameW may on a volume without short names.
DWORD WINAPI noShortForm(LPCWSTR, LPWSTR, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

TEST_F(JavaCheck, WithoutAShortFormTheQuotedPathRunsTheRightFile) {
    sys::ScopedSystemCall<decltype(&::GetShortPathNameW)> shortForms(sys::kernel32().GetShortPathNameW, &noShortForm);
    const std::wstring runtime = home(L"my jre", reporting("11.0.2"));
    // What an unquoted "...\my jre\bin\java.exe -version" would start first.
    ASSERT_TRUE(CopyFileW((standin::standinBinaries() + L"java.exe").c_str(), (folder_ + L"\\my.exe").c_str(), FALSE));

    ASSERT_TRUE(check(javaExe(runtime)));
    EXPECT_TRUE(logtest::logged("Could not get short path name for " + checked_));
    ASSERT_EQ(runCount(runtime), 1u);
    // Without a short form the command line falls back to the canonical long path.
    EXPECT_EQ(standin::runsIn(runtime + L"\\bin").front().commandLine, "\"" + checked_ + "\" -version");
    EXPECT_TRUE(standin::runsIn(folder_).empty());
}

BOOL WINAPI refuseToStart(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                          LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The version output file the check logged last.
std::wstring loggedOutputFile() {
    const std::string tempFilePrefix = "tempFile is ";
    std::string tempFile;
    for (const std::string& line : logtest::loggedLines()) {
        if (line.compare(0, tempFilePrefix.size(), tempFilePrefix) == 0) tempFile = line.substr(tempFilePrefix.size());
    }
    return testsupport::fromUtf8(tempFile);
}

TEST_F(JavaCheck, AChildThatCannotStartFailsAndLeavesNoFileBehind) {
    testsupport::ScopedVariable underscore(L"_JAVA_OPTIONS", L"-Xmx64m");
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    sys::ScopedSystemCall<decltype(&::CreateProcessW)> start(sys::kernel32().CreateProcessW, &refuseToStart);
    EXPECT_FALSE(check(javaExe(runtime)));
    EXPECT_TRUE(loggedContaining("(error 5)"));
    EXPECT_TRUE(logtest::logged("couldn't get version"));
    EXPECT_EQ(testsupport::environment(L"_JAVA_OPTIONS"), L"-Xmx64m");
    const std::wstring tempFile = loggedOutputFile();
    ASSERT_FALSE(tempFile.empty());
    EXPECT_FALSE(pathtest::fileExists(tempFile));
}

// The output file after the child has ended: on a loaded system the child's
// copy of its handle (or a console's) can stay open for a while, and the
// file must go once the last of them lets go, without waits or retries.
std::atomic<HANDLE> lateHolder{nullptr};
std::atomic<bool> holdLate{false};
std::atomic<int> pauses{0};

BOOL WINAPI startWithALateHolder(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                 LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
    HANDLE held = nullptr;
    if (holdLate) DuplicateHandle(GetCurrentProcess(), startup->hStdError, GetCurrentProcess(), &held, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS);
    lateHolder = held;
    return sys::kernel32().CreateProcessW.defaultFunction()(application, commandLine, process, thread, inherit, flags,
                                                            environment, directory, startup, started);
}

void WINAPI countPause(DWORD) { ++pauses; }

struct HeldOutputCase {
    const char* name;
    bool heldAfterTheChild;
};

class JavaCheckHeldOutput : public JavaCheck, public testing::WithParamInterface<HeldOutputCase> {};

const HeldOutputCase kHeldOutputCases[] = {
    {"ReleasedWithTheChild", false},
    {"HeldAfterTheChildGoesWithItsLastHolder", true},
};

TEST_P(JavaCheckHeldOutput, TheOutputFileGoesWhenTheLastHolderLetsGo) {
    const HeldOutputCase& row = GetParam();
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    holdLate = row.heldAfterTheChild;
    lateHolder = nullptr;
    pauses = 0;
    sys::ScopedSystemCall<decltype(&::CreateProcessW)> start(sys::kernel32().CreateProcessW, &startWithALateHolder);
    sys::ScopedSystemCall<decltype(&::Sleep)> pause(sys::kernel32().Sleep, &countPause);
    EXPECT_TRUE(check(javaExe(runtime), VersionCache::skip));
    EXPECT_EQ(version_, "11.0.2");
    const std::wstring output = loggedOutputFile();
    ASSERT_FALSE(output.empty());
    UniqueHandle holder(lateHolder.exchange(nullptr));
    EXPECT_EQ(holder.valid(), row.heldAfterTheChild);
    holder.reset();
    EXPECT_FALSE(pathtest::fileExists(output));
    EXPECT_FALSE(loggedContaining("could not delete the version output file"));
    EXPECT_EQ(pauses.load(), 0) << "no waits for the file's release";
    if (pathtest::fileExists(output)) DeleteFileW(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, JavaCheckHeldOutput, testing::ValuesIn(kHeldOutputCases),
                         [](const testing::TestParamInfo<HeldOutputCase>& info) { return info.param.name; });

// Set on the checking thread and polled by the test's thread, hence atomic.
std::atomic<HANDLE> versionChild{nullptr};

BOOL WINAPI startAndKeepChild(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                              LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                              LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
    const BOOL result = sys::kernel32().CreateProcessW.defaultFunction()(application, commandLine, process, thread, inherit,
                                                                         flags, environment, directory, startup, started);
    HANDLE child = nullptr;
    if (result) DuplicateHandle(GetCurrentProcess(), started->hProcess, GetCurrentProcess(), &child,
                                SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, 0);
    versionChild = child;
    return result;
}

// A handle the launcher was started with (a host's pipe for its output, say)
// must not reach java.exe: a runtime that hangs, or crashes into the system's
// debugger, would hold it and keep the pipe's reader waiting after the
// launcher has gone.
TEST_F(JavaCheck, TheChildInheritsItsOutputFileAndNothingElse) {
    HomeSetup slow = reporting("11.0.2");
    // Ten seconds lie within the minute the check allows, so the version is still accepted, yet
    // leave time to look at the pipe while the child runs.
    slow.config.javaDelayMs = 10000;
    const std::wstring runtime = home(L"jre", slow);
    // Makes both pipe ends inheritable, so a child started with plain inheritance would receive
    // them.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    UniqueHandle reader(readEnd);
    versionChild = nullptr;
    sys::ScopedSystemCall<decltype(&::CreateProcessW)> start(sys::kernel32().CreateProcessW, &startAndKeepChild);
    bool accepted = false;
    // The check blocks until its child has ended, so it runs on another thread while this one
    // examines the pipe.
    std::thread checking([&] { accepted = check(javaExe(runtime)); });
    // Looks every 10 ms for the child, for about a minute at most.
    for (int waited = 0; !versionChild && waited < 60000; waited += 10) Sleep(10);
    UniqueHandle child(versionChild.load());
    // With the test's own write end closed, only a copy held by another process can keep the pipe
    // open.
    CloseHandle(writeEnd);
    // The read ends at once when no other process holds the write end, else when the child has ended.
    char byte = 0;
    DWORD got = 0;
    // Nothing is ever written, so the read fails once the last write end is gone.
    EXPECT_FALSE(ReadFile(readEnd, &byte, 1, &got, nullptr));
    ASSERT_TRUE(child.valid());
    // A wait of zero that times out means the child is still alive, so the read ended without the
    // child's help.
    EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the pipe stayed open until java.exe ended";
    // Joined before accepted and version_ are read, because the other thread writes both.
    checking.join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(version_, "11.0.2");
}

// The child runs in the job that ends the start's children with the start;
// one that cannot join it still gives its version, and the failure is logged.
TEST_F(JavaCheck, TheChildRunsInTheStartsJob) {
    for (const bool joins : {true, false}) {
        HomeSetup slow = reporting("11.0.2");
        slow.config.javaDelayMs = 2000;
        const std::wstring runtime = home(joins ? L"joining" : L"not-joining", slow);
        versionChild = nullptr;
        sys::ScopedSystemCall<decltype(&::CreateProcessW)> start(sys::kernel32().CreateProcessW, &startAndKeepChild);
        std::optional<sys::ScopedSystemCall<decltype(&::AssignProcessToJobObject)>> refused;
        if (!joins) {
            refused.emplace(sys::kernel32().AssignProcessToJobObject, [](HANDLE, HANDLE) -> BOOL {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            });
        }
        bool accepted = false;
        std::thread checking([&] { accepted = check(javaExe(runtime), VersionCache::skip); });
        for (int waited = 0; !versionChild && waited < 60000; waited += 10) Sleep(10);
        UniqueHandle child(versionChild.load());
        BOOL inJob = FALSE;
        const bool asked = child.valid() && IsProcessInJob(child.get(), nullptr, &inJob);
        const DWORD askError = GetLastError();
        checking.join();
        ASSERT_TRUE(asked) << "no answer on the child's job, error " << askError;
        EXPECT_EQ(inJob != FALSE, joins);
        EXPECT_TRUE(accepted) << joins;
        EXPECT_EQ(version_, "11.0.2");
        EXPECT_EQ(loggedContaining("in the job that ends it with this process (error 5)"), !joins);
    }
}

TEST_F(JavaCheck, AnEmptyCachedVersionIsJudgedWithoutRunningTheExecutable) {
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    const std::string executable = canonicalPath(javaExe(runtime), Case::lower);
    writeCachedVersion(executable, lastWriteOf(executable), "");
    // The empty text is all zeros: no bounds accept it, a minimum refuses it.
    configure({{kvn::config::minimumJavaVersion, ""}});
    EXPECT_TRUE(check(javaExe(runtime)));
    EXPECT_EQ(version_, "");
    configure({});
    EXPECT_FALSE(check(javaExe(runtime)));
    EXPECT_EQ(runCount(runtime), 0u);
}

TEST_F(JavaCheck, AMissingFileFails) {
    EXPECT_FALSE(check(narrow(folder_ + L"\\absent\\bin\\java.exe")));
    EXPECT_TRUE(logtest::logged("file doesn't exist"));
    EXPECT_TRUE(logtest::logged("checkJavaExe returning 0"));
}

struct HomeCase {
    const char* name;
    HomeKind kind;
    bool toolsJar;
    const char* requireKit;  // config key 131
    bool qualifies;
    const wchar_t* executable;  // relative to the home
};

class JavaExeForHome : public JavaCheck, public testing::WithParamInterface<HomeCase> {};

TEST_P(JavaExeForHome, NamesTheRuntimeOfAKitOrOfTheHome) {
    const HomeCase& c = GetParam();
    configure({{kvn::config::requireJdk, c.requireKit}});
    HomeSetup setup;
    setup.kind = c.kind;
    setup.toolsJar = c.toolsJar;
    const std::wstring laidOut = home(L"home", setup);
    std::string executable;
    EXPECT_EQ(javaExeForHome(narrow(laidOut), executable), c.qualifies);
    // The path is compared only for homes that qualify.
    if (c.qualifies) {
        EXPECT_EQ(executable, narrow(laidOut + c.executable));
    }
}

// A kit gives the runtime in its jre folder whether or not key 131 asks for a kit. With the key at
// "1", a plain runtime and a kit without tools.jar are both refused.
const HomeCase kHomeCases[] = {
    {"Runtime", HomeKind::runtime, false, "0", true, L"\\bin\\java.exe"},
    {"Kit", HomeKind::developmentKit, true, "0", true, L"\\jre\\bin\\java.exe"},
    {"KitRequired", HomeKind::developmentKit, true, "1", true, L"\\jre\\bin\\java.exe"},
    {"KitWithoutToolsJar", HomeKind::developmentKit, false, "1", false, L""},
    {"RuntimeWhereAKitIsRequired", HomeKind::runtime, false, "1", false, L""},
};

INSTANTIATE_TEST_SUITE_P(Table, JavaExeForHome, testing::ValuesIn(kHomeCases),
                         [](const testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

TEST_F(JavaCheck, AKitWithoutToolsJarFailsWhereAKitIsRequired) {
    configure({{kvn::config::requireJdk, "1"}});
    HomeSetup setup = reporting("11.0.2");
    setup.kind = HomeKind::developmentKit;
    setup.toolsJar = false;
    const std::wstring kit = home(L"jdk", setup);
    std::string executable, version;
    EXPECT_FALSE(checkJavaHome(narrow(kit), executable, version, bounds_, kvn::PreRelease::refuse));
    // No run was recorded, so the home was refused before its executable was started.
    EXPECT_EQ(runCount(kit, HomeKind::developmentKit), 0u);
}

TEST_F(JavaCheck, HomesTooLongForTheirSuffixFailWithALoggedError) {
    // Nothing of these homes exists: without key 131 the home's own bin\java.exe is named untested.
    const std::string suffix = "\\bin\\java.exe";
    // The home is chosen so that home and suffix come to one below the capacity. The capacity is
    // 6000 and the suffix has 13 characters, so the longest home has 5986, and one more h gives
    // the 5987 in the logged error.
    const std::string longest = "c:\\" + std::string(kvn::kTextCapacity - 1 - suffix.size() - 3, 'h');
    std::string executable;
    EXPECT_TRUE(javaExeForHome(longest, executable));
    EXPECT_EQ(executable, longest + suffix);
    EXPECT_FALSE(javaExeForHome(longest + "h", executable));
    // The failing call also empties the path left by the successful one before it.
    EXPECT_TRUE(executable.empty());
    EXPECT_TRUE(loggedContaining("ERROR: runtime home of 5987 characters too long"));

    configure({{kvn::config::requireJdk, "1"}});
    EXPECT_FALSE(javaExeForHome(std::string(kvn::kTextCapacity + 100, 'h'), executable));
    EXPECT_TRUE(loggedContaining("ERROR: runtime home of 6100 characters too long"));

    // An executable path beyond the text capacity fails its check.
    EXPECT_FALSE(check(std::string(kvn::kTextCapacity + 100, 'j') + ".exe"));
    EXPECT_TRUE(loggedContaining("ERROR: Java executable path of"));
}

TEST_F(JavaCheck, KeyOneHundredSevenWantsTheWindowlessExecutable) {
    configure({{kvn::config::executableKind, "1"}});
    HomeSetup withWindowless = reporting("11.0.2");
    withWindowless.javaw = true;
    const std::wstring complete = home(L"complete", withWindowless);
    ASSERT_TRUE(check(javaExe(complete)));
    // The check starts from java.exe but leaves the path of javaw.exe in the same folder.
    EXPECT_EQ(checked_, canonicalPath(narrow(complete + L"\\bin\\javaw.exe"), Case::lower));

    const std::wstring consoleOnly = home(L"console", reporting("11.0.2"));
    // Without a javaw.exe the home fails, even though its java.exe reports a good version.
    EXPECT_FALSE(check(javaExe(consoleOnly)));
    // The version passed first.
    EXPECT_EQ(version_, "11.0.2");
    EXPECT_TRUE(logtest::logged("got version from execution 11.0.2"));
}

TEST_F(JavaCheck, ANonWorkingExecutableFailsAfterItsVersionWasRead) {
    const std::wstring runtime = home(L"jre", reporting("11.0.2"));
    ASSERT_TRUE(check(javaExe(runtime)));
    // The entry is added in the canonical form that the check left in checked_.
    EXPECT_TRUE(addNonWorkingJava(checked_));
    EXPECT_TRUE(logtest::logged("add non-working java " + checked_));

    EXPECT_FALSE(check(javaExe(runtime)));
    EXPECT_EQ(version_, "11.0.2");
    // The one line comes from the first check. A check refused because of the list logs neither
    // result line.
    EXPECT_EQ(countLogged("checkJavaExe returning 1"), 1u);
    EXPECT_EQ(countLogged("checkJavaExe returning 0"), 0u);

    // Another spelling of the same path is the same entry once canonical.
    EXPECT_FALSE(check(narrow(runtime + L"\\Bin\\JAVA.exe")));
}

TEST_F(JavaCheck, TheNonWorkingListReportsFullFromItsFiftiethEntry) {
    // Entries 1 to 49 are accepted and the fiftieth already reports a full list. The count holds
    // only if the list is empty when the test starts.
    for (size_t entry = 1; entry < kNonWorkingCapacity; ++entry) {
        EXPECT_TRUE(addNonWorkingJava("c:\\jre" + std::to_string(entry) + "\\bin\\java.exe")) << entry;
    }
    EXPECT_FALSE(addNonWorkingJava("c:\\jre50\\bin\\java.exe"));
    EXPECT_FALSE(addNonWorkingJava("c:\\jre51\\bin\\java.exe"));
    // After the reset an earlier path can be added again, with room for it.
    resetNonWorkingJavaList();
    EXPECT_TRUE(addNonWorkingJava("c:\\jre1\\bin\\java.exe"));
}

}  // namespace
