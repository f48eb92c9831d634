// Loading the stand-in runtime's JVM library: where it is looked for, what
// the process's PATH and DLL directories look like afterwards, what a
// provided location must pass, and what a failed load reports.
#include "jvm/jvm_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "fault_support.h"
#include "jvm/discovery_steps.h"
#include "jvm/jvm_home.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_home.h"

namespace {

using kvn::widenBytes;
using pathtest::ansi;
using pathtest::utf8;

// Asks Windows twice: the first call gives the size with the terminator, the second the length
// without it. An unset PATH comes back as nullopt and an empty one as an empty string, a
// difference the tests about undoing a change depend on.
std::optional<std::wstring> processPath() {
    // A successful call need not clear the last error, so an ERROR_ENVVAR_NOT_FOUND left by an
    // earlier call could otherwise make an empty PATH look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(L"PATH", buffer.data(), size);
    return std::wstring(buffer.data(), length);
}

// Reads the copy of the environment that this executable's own C runtime keeps.
// SetEnvironmentVariableW does not update that copy, so it can differ from processPath() and is
// checked separately.
std::optional<std::wstring> runtimeLibraryPath() {
    const wchar_t* value = _wgetenv(L"PATH");
    return value ? std::optional<std::wstring>(value) : std::nullopt;
}

// The universal runtime's copy, the one a JVM library reads.
std::optional<std::wstring> universalRuntimePath() {
    using GetEnvironmentFunction = wchar_t*(__cdecl*)(const wchar_t*);
    // GetModuleHandleW finds the DLL if the process already has it and loads nothing. The result
    // is therefore nullopt both when the DLL is not loaded and when its copy has no PATH.
    HMODULE universal = GetModuleHandleW(L"ucrtbase.dll");
    if (!universal) return std::nullopt;
    auto get = reinterpret_cast<GetEnvironmentFunction>(reinterpret_cast<void*>(GetProcAddress(universal, "_wgetenv")));
    const wchar_t* value = get ? get(L"PATH") : nullptr;
    return value ? std::optional<std::wstring>(value) : std::nullopt;
}

// Brings the process environment and the runtime copies to one value. With nullopt the variable is
// removed: Windows takes a null value as removal, the runtimes take an empty string.
void setPathEverywhere(const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(L"PATH", value ? value->c_str() : nullptr);
    const wchar_t* text = value ? value->c_str() : L"";
    _wputenv_s(L"PATH", text);
    using PutEnvironmentFunction = errno_t(__cdecl*)(const wchar_t*, const wchar_t*);
    // This copy is written only if ucrtbase.dll is in the process already. Tests that want it
    // compared load the DLL before they call this function.
    if (HMODULE universal = GetModuleHandleW(L"ucrtbase.dll")) {
        auto put = reinterpret_cast<PutEnvironmentFunction>(
            reinterpret_cast<void*>(GetProcAddress(universal, "_wputenv_s")));
        if (put) put(L"PATH", text);
    }
}

// PATH in the process and in both runtime copies, put back at the end.
class PathGuard {
public:
    // The value is taken at construction, so a guard has to exist before the first load that may
    // put a folder in front of PATH.
    PathGuard() : saved_(processPath()) {}
    ~PathGuard() { setPathEverywhere(saved_); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    // nullopt when PATH was unset; the destructor then removes the variable instead of leaving it
    // empty.
    std::optional<std::wstring> saved_;
};

// The buffer has room for the longest path Windows supports, so no retry for a truncated name is
// needed. A null module would give the path of the test executable itself, which is why callers
// assert the handle first.
std::wstring moduleFile(HMODULE module) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

// rfind with position 0 can match at the very start only, so the rest of a long line is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The log lines since the mark that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& prefix, size_t mark = 0) {
    std::vector<std::string> found;
    const std::vector<std::string> lines = logtest::loggedLines();
    // mark is an index into the whole log, normally its line count just before the action under
    // test. Lines of earlier passes are thereby left out; a mark of 0 takes in the full log.
    for (size_t i = mark; i < lines.size(); ++i) {
        if (startsWith(lines[i], prefix)) found.push_back(lines[i]);
    }
    return found;
}

// The errors a load reports about its outcome (a folder that cannot be a DLL
// directory is reported on the way).
std::vector<std::string> outcomeErrors(size_t mark) {
    // The errors keep the order in which they were logged, so a caller can compare the result with
    // an exact list.
    std::vector<std::string> errors;
    for (const std::string& line : linesStartingWith("ERROR: ", mark)) {
        if (!startsWith(line, "ERROR: Adding DLL directory")) errors.push_back(line);
    }
    return errors;
}

// DLL directories added and removed through the system-call table.
struct DllDirectoryRecord {
    // added and cookies are filled together: cookies[i] is what Windows returned for added[i], and
    // it is null when Windows refused the folder.
    std::vector<std::wstring> added;
    std::vector<DLL_DIRECTORY_COOKIE> cookies;
    // Cookies in the order of their removal, comparable with the entries of cookies.
    std::vector<DLL_DIRECTORY_COOKIE> removed;
};
// Global because the replacements below are plain functions without a context argument. The
// fixture empties it before a test, and tests that loop empty it again for each pass.
DllDirectoryRecord dllDirectories;

// Really adds the directory and then notes it, refused ones included. It calls the default
// function because the table's current entry is this very function while a test runs, so going
// through the table would recurse.
DLL_DIRECTORY_COOKIE WINAPI recordedAdd(PCWSTR directory) {
    DLL_DIRECTORY_COOKIE cookie = sys::kernel32().AddDllDirectory.defaultFunction()(directory);
    dllDirectories.added.push_back(directory);
    dllDirectories.cookies.push_back(cookie);
    return cookie;
}

// Notes the cookie and passes it on to the default function, so the directory really leaves the
// process and cannot influence later loads.
BOOL WINAPI recordedRemove(DLL_DIRECTORY_COOKIE cookie) {
    dllDirectories.removed.push_back(cookie);
    return sys::kernel32().RemoveDllDirectory.defaultFunction()(cookie);
}

// Base for tests that load a library into the test process. Google Test makes a new fixture object
// per test; its members are set up before SetUp and undone in reverse order after the test, so the
// system calls go back first and PATH last.
class JvmLoading : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        // The record outlives the fixture object, so entries of the previous test have to be
        // dropped here.
        dllDirectories = DllDirectoryRecord();
    }

    // A stand-in home below the test folder; its 8-bit path.
    std::string layOut(const std::wstring& name, const standin::HomeSetup& setup) {
        const std::wstring home = folder_ + L"\\" + name;
        standin::layOutHome(home, setup);
        return ansi(home);
    }

    std::wstring folder_;
    PathGuard path_;
    // From here to the end of the test, directory calls made through the table land in the
    // recording functions; calls made directly to Windows do not.
    sys::ScopedSystemCall<DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR)> add_{sys::kernel32().AddDllDirectory, &recordedAdd};
    sys::ScopedSystemCall<BOOL(WINAPI*)(DLL_DIRECTORY_COOKIE)> remove_{sys::kernel32().RemoveDllDirectory,
                                                                       &recordedRemove};
};

// With no subdirectory configured, client is tried before server. With server configured, the
// first attempt already hits, and the client line must not appear at all.
TEST_F(JvmLoading, ServerLibraryIsFoundAfterClientOrFirstWhenConfigured) {
    const std::string home = layOut(L"jre", {});
    const std::string bin = home + "\\bin";
    const struct {
        const char* configured;
        std::vector<std::string> tried;
    } cases[] = {
        {"", {"Trying " + bin + "\\client\\jvm.dll (exists 0)", "Trying " + bin + "\\server\\jvm.dll (exists 1)"}},
        {"server", {"Trying " + bin + "\\server\\jvm.dll (exists 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        installTables({{kvn::config::jvmSubdirectory, c.configured}}, {});
        const size_t mark = logtest::loggedLines().size();
        HMODULE library = loadJvmFromBinDir(bin + "\\java.exe");
        // An assertion rather than an expectation, because moduleFile(nullptr) would name the test
        // executable and blur the failure.
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(ansi(moduleFile(library)), bin + "\\server\\jvm.dll");
        // Comparing the whole list also proves that the search stops at the first library that
        // loads.
        EXPECT_EQ(linesStartingWith("Trying ", mark), c.tried);
    }
}

// The kit has its library under jre\bin, not under its own bin. The first attempt in bin therefore
// finds nothing and is undone, and the retry in bin\..\jre\bin succeeds.
TEST_F(JvmLoading, DevelopmentKitLoadsThroughTheRuntimeInsideIt) {
    standin::HomeSetup kit;
    kit.kind = standin::HomeKind::developmentKit;
    const std::string home = layOut(L"jdk", kit);
    const std::optional<std::wstring> before = processPath();

    HMODULE library = loadJvmFromExe(home + "\\bin\\java.exe");
    ASSERT_NE(library, nullptr);
    // The loader keeps the path with its ".." part in the log and in PATH, whereas Windows reports
    // the loaded module with that part resolved, hence the two spellings below.
    const std::string kitBin = home + "\\bin\\..\\jre\\bin";
    EXPECT_EQ(ansi(moduleFile(library)), home + "\\jre\\bin\\server\\jvm.dll");
    EXPECT_TRUE(logtest::logged("Trying " + kitBin + "\\server\\jvm.dll (exists 1)"));
    // The kit's own bin folder went back out of PATH and the DLL directories.
    EXPECT_EQ(processPath(), widenBytes(kitBin) + L";" + before.value_or(L""));
    // Two additions are expected: first the kit's bin, then the bin of the runtime inside it. The
    // size is asserted because cookies[0] is read next.
    ASSERT_EQ(dllDirectories.added.size(), 2u);
    ASSERT_NE(dllDirectories.cookies[0], nullptr);
    // Just the first cookie was given back; the second folder stays registered because its library
    // is now loaded.
    EXPECT_EQ(dllDirectories.removed, std::vector<DLL_DIRECTORY_COOKIE>{dllDirectories.cookies[0]});
}

// Only the folder part of the executable's path decides where the library is looked for, so both
// file names must lead to the same module, DLL directory and PATH entry.
TEST_F(JvmLoading, JavawAndJavaGiveTheSameBinDirectory) {
    const std::string home = layOut(L"jre", {});
    const std::string bin = home + "\\bin";
    const std::wstring wideBin = widenBytes(bin);
    for (const char* exe : {"java.exe", "javaw.exe"}) {
        SCOPED_TRACE(exe);
        // A guard of its own for each pass puts PATH back before the next one, so the second
        // executable does not start with bin already in front.
        PathGuard path;
        const std::optional<std::wstring> before = processPath();
        dllDirectories = DllDirectoryRecord();
        HMODULE library = loadJvmFromBinDir(bin + "\\" + exe);
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(ansi(moduleFile(library)), bin + "\\server\\jvm.dll");
        EXPECT_EQ(dllDirectories.added, std::vector<std::wstring>{wideBin});
        EXPECT_EQ(processPath(), wideBin + L";" + before.value_or(L""));
    }
}

// A folder name that the Western code page cannot hold, in PATH.
const std::wstring kForeignEntry = L"C:\\" + pathtest::kJapaneseName;

// Checks the three places where PATH is kept after a successful load. The entry with Japanese
// characters would be damaged by any detour through the ANSI code page, so equal wide strings show
// that it was carried over unchanged.
TEST_F(JvmLoading, PathAndItsRuntimeCopiesKeepForeignEntriesAfterALoad) {
    // Brings the universal runtime into the process so that its copy can be compared. Should that
    // fail, the check further down is skipped.
    LoadLibraryW(L"ucrtbase.dll");
    const std::wstring before = kForeignEntry + L";" + processPath().value_or(L"");
    // All copies have to start from the same value, otherwise a difference after the load would
    // say nothing about the loader.
    setPathEverywhere(before);
    const std::string bin = layOut(L"jre", {}) + "\\bin";

    ASSERT_NE(loadJvmFromBinDir(bin + "\\java.exe"), nullptr);
    const std::wstring expected = widenBytes(bin) + L";" + before;
    EXPECT_EQ(processPath(), expected);
    EXPECT_EQ(runtimeLibraryPath(), expected);
    if (GetModuleHandleW(L"ucrtbase.dll")) {
        EXPECT_EQ(universalRuntimePath(), expected);
    }
    // A load that succeeds keeps its DLL directory registered.
    EXPECT_TRUE(dllDirectories.removed.empty());
}

// Runs two homes that cannot give a library against two starting values of PATH. After the failed
// load, PATH, its runtime copies and the DLL directories must be as they were.
TEST_F(JvmLoading, NothingLoadedLeavesPathAndDllDirectoriesAsBefore) {
    LoadLibraryW(L"ucrtbase.dll");
    standin::HomeSetup withoutLibrary;
    withoutLibrary.jvmFolder = standin::JvmFolder::none;
    standin::HomeSetup brokenLibrary;
    brokenLibrary.jvmLibrary = standin::JvmLibrary::notALibrary;
    // The second value is an unset PATH: undoing the change must remove the variable again, and an
    // empty one left behind would fail the comparison.
    const std::optional<std::wstring> paths[] = {kForeignEntry + L";" + processPath().value_or(L""), std::nullopt};
    const struct {
        const wchar_t* name;
        standin::HomeSetup setup;
        bool loadFails;  // a file that is there but does not load
    } homes[] = {{L"empty", withoutLibrary, false}, {L"broken", brokenLibrary, true}};
    for (const auto& home : homes) {
        const std::string exe = layOut(home.name, home.setup) + "\\bin\\java.exe";
        for (const std::optional<std::wstring>& before : paths) {
            SCOPED_TRACE(utf8(std::wstring(home.name) + L" with PATH " + before.value_or(L"unset")));
            setPathEverywhere(before);
            dllDirectories = DllDirectoryRecord();
            const size_t mark = logtest::loggedLines().size();

            EXPECT_EQ(loadJvmFromExe(exe), nullptr);
            EXPECT_EQ(processPath(), before);
            EXPECT_EQ(runtimeLibraryPath(), before ? std::optional<std::wstring>(*before) : std::nullopt);
            if (GetModuleHandleW(L"ucrtbase.dll")) {
                EXPECT_EQ(universalRuntimePath(), before);
            }
            // The bin folder and the kit retry: each added once, each that was added removed once.
            ASSERT_EQ(dllDirectories.added.size(), 2u);
            std::vector<DLL_DIRECTORY_COOKIE> added;
            // A folder that Windows refused has a null cookie and needs no removal, so the
            // expected removals are the non-null cookies in their order of addition.
            for (DLL_DIRECTORY_COOKIE cookie : dllDirectories.cookies) {
                if (cookie) added.push_back(cookie);
            }
            // Without this check, two empty lists would count as a match in the next comparison.
            EXPECT_FALSE(added.empty());
            EXPECT_EQ(dllDirectories.removed, added);
            // The sum is 1 + 5 + 5 = 11 for both homes, so a file that is present but does not
            // load does not end the search.
            EXPECT_EQ(linesStartingWith("Trying ", mark).size(), 11u);  // "Trying to load" and 5 twice
            // The broken home has one library file, which is tried and fails once; in the empty
            // home no attempt gets as far as loading a file.
            EXPECT_EQ(linesStartingWith("Failed with error code", mark).size(), home.loadFails ? 1u : 0u);
        }
    }
}

// PATH is filled so far that adding the bin folder would exceed the limit. The change has to be
// skipped as a whole, not cut short, and the library must load regardless.
TEST_F(JvmLoading, PathThatWouldPassItsLimitStaysUnchangedAndTheLibraryStillLoads) {
    const std::string bin = layOut(L"jre", {}) + "\\bin";
    // Filled with entries of 11 characters as long as the result stays below the final size, so
    // the resize after the loop can only append.
    std::wstring full;
    while (full.size() + 12 < 32767 - bin.size()) full += L"c:\\filling;";
    // With a bin of 60 characters, full gets 32706; bin, a semicolon and full would make 60 + 1 +
    // 32706 = 32767, one above the 32766 that still fit.
    full.resize(32766 - bin.size(), L'x');  // one more character than PATH can gain
    setPathEverywhere(full);

    EXPECT_NE(loadJvmFromBinDir(bin + "\\java.exe"), nullptr);
    EXPECT_EQ(processPath(), full);
    // No mark is needed, since this test does a single load and expects a single error in its
    // whole log.
    const std::vector<std::string> errors = linesStartingWith("ERROR: Setting PATH");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("PATH left unchanged"), std::string::npos) << errors[0];
}

// PATH changes through the system-call table; the one numbered failingCall fails.
int pathCalls = 0;
// Counted from 1. With 0 no call fails, because pathCalls is raised before it is compared.
int failingCall = 0;
// Fails one chosen change of PATH and lets the others through. The name is compared without regard
// to case, as Windows does, and since the name test comes first, other variables do not advance
// the counter.
BOOL WINAPI plannedSetVariable(LPCWSTR name, LPCWSTR value) {
    if (_wcsicmp(name, L"PATH") == 0 && ++pathCalls == failingCall) {
        // This error has the value 8, which is the number in the expected log lines.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return sys::kernel32().SetEnvironmentVariableW.defaultFunction()(name, value);
}

// The home has no library, so a load first adds bin to PATH and then takes it back. If call 1
// fails, nothing was added and no undo may follow. If call 2 fails, the undo itself is lost, and
// PATH keeps the added folder.
TEST_F(JvmLoading, PathChangeThatFailsIsLoggedAndNeverUndoneBlindly) {
    standin::HomeSetup withoutLibrary;
    withoutLibrary.jvmFolder = standin::JvmFolder::none;
    const std::string bin = layOut(L"jre", withoutLibrary) + "\\bin";
    const std::wstring before = processPath().value_or(L"");
    const std::string changed = pathtest::utf8(widenBytes(bin) + L";" + before);
    const struct {
        int failing;
        std::vector<std::string> lines;  // "Setting PATH" lines, errors included
        std::wstring after;
    } cases[] = {
        {1, {"ERROR: Setting PATH " + changed + " failed with error 8"}, before},
        {2,
         {"Setting PATH " + std::to_string(before.size() + 1) + " " + changed,
          "ERROR: Setting PATH " + pathtest::utf8(before) + " failed with error 8"},
         widenBytes(bin) + L";" + before},
    };
    sys::ScopedSystemCall<decltype(&::SetEnvironmentVariableW)> set(sys::kernel32().SetEnvironmentVariableW,
                                                                    &plannedSetVariable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // This helper calls Windows directly and not through the table, so resetting PATH neither
        // fails nor counts; pathCalls sees the loader's changes alone.
        setPathEverywhere(before);
        pathCalls = 0;
        failingCall = c.failing;
        const size_t mark = logtest::loggedLines().size();
        EXPECT_EQ(loadJvmFromBinDir(bin + "\\java.exe"), nullptr);
        std::vector<std::string> lines;
        const std::vector<std::string> logged = logtest::loggedLines();
        // Both kinds of line are gathered in one pass because their order relative to each other
        // is part of the expectation.
        for (size_t i = mark; i < logged.size(); ++i) {
            if (startsWith(logged[i], "Setting PATH") || startsWith(logged[i], "ERROR: Setting PATH")) {
                lines.push_back(logged[i]);
            }
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(processPath(), c.after);
    }
}

TEST_F(JvmLoading, LongPathsAreTakenWholeOrRefusedWithALoggedError) {
    // A Java executable of the given length in a folder that does not exist.
    const auto exeOfLength = [](size_t length) {
        // The name has 13 characters and the drive part 3, so a length of 2500 is made up with
        // 2484 letters.
        const std::string name = "\\bin\\java.exe";
        return "c:\\" + std::string(length - 3 - name.size(), 'd') + name;
    };
    // The file name takes 9 characters off and \client\jvm.dll adds 15. A length of 5990 gives
    // library paths of 5981 + 15 = 5996 characters, which are still tried; 5999 gives 5990 + 15 =
    // 6005, which are refused. The 6 refusals there are five library paths and the kit retry.
    const struct {
        size_t length;
        size_t tried;    // libraries looked for, the kit retry included
        size_t refused;  // paths that did not fit
    } cases[] = {
        {2500, 10, 0},  // beyond the 2000 characters of the old bin-directory buffer
        {5990, 5, 1},   // the kit retry no longer fits
        {5999, 0, 6},   // neither do the library paths
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string exe = exeOfLength(c.length);
        // Cuts off "\java.exe", which is 9 characters long.
        const std::string bin = exe.substr(0, exe.size() - 9);
        const size_t mark = logtest::loggedLines().size();
        EXPECT_EQ(loadJvmFromExe(exe), nullptr);
        // The prefix covers the kit retry as well, since its path also begins with bin and a
        // backslash. The general "Trying to load" line does not match.
        const std::vector<std::string> tried = linesStartingWith("Trying " + bin + "\\", mark);
        EXPECT_EQ(tried.size(), c.tried);
        if (!tried.empty()) {
            EXPECT_EQ(tried[0], "Trying " + bin + "\\client\\jvm.dll (exists 0)");
        }
        const std::vector<std::string> errors = linesStartingWith("ERROR: The ", mark);
        EXPECT_EQ(errors.size(), c.refused);
    }
}

TEST_F(JvmLoading, UniversalRuntimeIsPreloadedBeforeVersion64Only) {
    // Static so that the lambda below can read it without a capture; a lambda with captures would
    // not convert to the plain function pointer the table takes.
    static OSVERSIONINFOW reported;
    sys::ScopedSystemCall<LONG(WINAPI*)(OSVERSIONINFOW*)> version(sys::ntdll().RtlGetVersion,
                                                                  [](OSVERSIONINFOW* info) -> LONG {
                                                                      info->dwMajorVersion = reported.dwMajorVersion;
                                                                      info->dwMinorVersion = reported.dwMinorVersion;
                                                                      return 0;
                                                                  });
    const std::wstring withCrt = folder_ + L"\\with";
    const std::wstring withoutCrt = folder_ + L"\\without";
    CreateDirectoryW(withCrt.c_str(), nullptr);
    CreateDirectoryW(withoutCrt.c_str(), nullptr);
    // Text is enough as content, because the cases turn on whether a file of this name is in the
    // folder.
    pathtest::writeFile(withCrt + L"\\ucrtbase.dll", "a copy of the universal runtime");
    // Preloading needs both a version below 6.4 and the file: 6.3 and 6.1 with the file do it,
    // 10.0 does not, and 6.1 without the file does nothing and logs no error.
    const struct {
        DWORD major, minor;
        const std::wstring& bin;
        bool preloaded;
    } cases[] = {{10, 0, withCrt, false}, {6, 3, withCrt, true}, {6, 1, withCrt, true}, {6, 1, withoutCrt, false}};
    const auto currentDirectory = [] {
        std::vector<wchar_t> buffer(32768);
        return std::wstring(buffer.data(), GetCurrentDirectoryW(32768, buffer.data()));
    };
    // The current directory belongs to the whole process, so the preload must leave it as it found
    // it; it is compared after each case.
    const std::wstring current = currentDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " " + utf8(c.bin));
        reported.dwMajorVersion = c.major;
        reported.dwMinorVersion = c.minor;
        const size_t mark = logtest::loggedLines().size();
        preloadUniversalCrt(ansi(c.bin));
        EXPECT_EQ(linesStartingWith("Preloading ucrtbase.dll 4", mark).size(), c.preloaded ? 1u : 0u);
        EXPECT_TRUE(linesStartingWith("Could not preload", mark).empty());
        EXPECT_EQ(currentDirectory(), current);
    }
}

// What the discovery steps were asked, and what they answer.
struct StepRecord {
    // Lets a test prove that exactly one discovery step was asked.
    int calls = 0;
    // The executable for fakeCheckJavaExe, the given location for fakeCheckDirectoryLocation. The
    // search has no location and leaves it empty.
    std::string location;
    VersionBounds bounds;
    kvn::PreRelease preRelease = kvn::PreRelease::refuse;
    // Recorded by the check of an executable alone, as unchecked is by the check of a directory;
    // for the other steps both keep their defaults.
    VersionCache cache = VersionCache::use;
    UncheckedHome unchecked = UncheckedHome::refuse;
    // The answer: the executable and version written back, the result.
    std::string answerExe;
    std::string answerVersion;
    bool answer = false;
    // Used by the search, which reports through it whether it came upon a runtime, independent of
    // whether that one's library loads.
    bool candidate = false;
};
StepRecord step;

// exe is input and output at once, so the incoming path has to be noted before the answer
// overwrites it.
bool fakeCheckJavaExe(std::string& exe, std::string& version, const VersionBounds& bounds, kvn::PreRelease preRelease,
                      VersionCache cache) {
    ++step.calls;
    step.location = exe;
    step.bounds = bounds;
    step.preRelease = preRelease;
    step.cache = cache;
    exe = step.answerExe;
    version = step.answerVersion;
    return step.answer;
}

// Here the input is location, and exe is purely an output. Executable and version are written even
// when the answer is false, which the test of a home out of range builds on.
bool fakeCheckDirectoryLocation(std::string& exe, std::string& version, const std::string& location,
                                const VersionBounds& bounds, kvn::PreRelease preRelease, UncheckedHome unchecked) {
    ++step.calls;
    step.location = location;
    step.bounds = bounds;
    step.preRelease = preRelease;
    step.unchecked = unchecked;
    exe = step.answerExe;
    version = step.answerVersion;
    return step.answer;
}

// As the search does: the candidate's library loaded from its executable.
HMODULE fakeSearchForJvm(std::string& exe, std::string& version, bool& candidateFound) {
    // The outputs are filled in even without a candidate, so the tests can see that loadJvm does
    // not record a version for a search that found nothing.
    ++step.calls;
    candidateFound = step.candidate;
    exe = step.answerExe;
    version = step.answerVersion;
    return step.candidate ? loadJvmFromExe(exe) : nullptr;
}

// Replaces the discovery steps with the fakes above, so a test decides what the checks answer
// while the loading itself stays real.
class JvmLoadingSteps : public JvmLoading {
protected:
    void SetUp() override {
        // The base set-up comes first: it provides the folder and the log, and empties the DLL
        // directory record.
        JvmLoading::SetUp();
        step = StepRecord();
        discoverySteps().checkJavaExe = &fakeCheckJavaExe;
        discoverySteps().checkDirectoryLocation = &fakeCheckDirectoryLocation;
        discoverySteps().searchForJvm = &fakeSearchForJvm;
        installTables({{kvn::config::minimumJavaVersion, "1.8"}, {kvn::config::maximumJavaVersion, "11"}},
                      {{kvn::message::noJvmForBitness, u"No {0}-bit JVM found."},
                       {kvn::message::locatedRuntimeDamaged, u"The JVM at {0} is damaged."}});
    }

    // Text of the first message box without the log path at its end. If that ending is absent,
    // find returns npos and substr keeps the whole text; without a box the result is empty.
    static std::wstring shown(const faults::BoxRecorder& boxes) {
        if (boxes.boxes().empty()) return L"";
        const std::wstring text = boxes.boxes()[0].text;
        return text.substr(0, text.find(L"\n\nLog: "));
    }

    faults::BoxRecorder boxes_;
};

// A home given by the caller is used even when the check says no: the loader asks for pre-releases
// and unchecked homes to be let through, and goes on with the executable the check wrote back.
TEST_F(JvmLoadingSteps, ProvidedHomeOutOfRangeIsStillLoaded) {
    const std::string home = layOut(L"jre", {});
    step.answerExe = home + "\\bin\\java.exe";
    step.answerVersion = "1.6.0_45";
    step.answer = false;  // below the minimum

    EXPECT_TRUE(loadJvm(ShowErrors::yes, home, LocationKind::runtimeHome));
    EXPECT_EQ(step.calls, 1);
    EXPECT_EQ(step.location, home);
    // The configured texts arrive split into their parts, "1.8" as {1, 8} and "11" as {11}.
    EXPECT_EQ(step.bounds.minimum, (kvn::VersionParts{1, 8}));
    EXPECT_EQ(step.bounds.maximum, (kvn::VersionParts{11}));
    EXPECT_EQ(step.preRelease, kvn::PreRelease::allow);
    EXPECT_EQ(step.unchecked, UncheckedHome::accept);
    // The home is derived from the executable's folder by appending "\..", and is kept in that
    // unresolved form.
    EXPECT_EQ(getJvmHome(), home + "\\bin\\..");
    EXPECT_EQ(getRuntimeVersion(), "1.6.0_45");
    EXPECT_NE(createJavaVmEntry(), nullptr);
    EXPECT_TRUE(logtest::logged("Got JRE location " + home + " (java exe: 0)"));
    EXPECT_TRUE(logtest::logged("Loading of JVM-DLL successful"));
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Unlike a home, an executable has to pass: after a refusal no load is attempted, a message is
// shown and no home is recorded.
TEST_F(JvmLoadingSteps, ProvidedExecutableMustPassItsCheck) {
    standin::HomeSetup windowless;
    windowless.javaw = true;
    const std::string home = layOut(L"jre", windowless);
    const std::string exe = home + "\\bin\\java.exe";
    const struct {
        bool passes;
        bool loaded;
        const wchar_t* message;
        std::string recordedHome;
    } cases[] = {
        {true, true, L"", home + "\\bin\\.."},
        {false, false, L"No 64-bit JVM found.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        // Otherwise the home recorded by the passing case would still be there when the failing
        // case expects none.
        resetJvmHome();
        step = StepRecord();
        step.answerExe = home + "\\bin\\javaw.exe";  // the check may rewrite the path
        step.answerVersion = "11.0.2";
        step.answer = c.passes;
        // A recorder per case, so that shown() does not pick up a box of the case before.
        faults::BoxRecorder boxes;
        const size_t mark = logtest::loggedLines().size();

        EXPECT_EQ(loadJvm(ShowErrors::yes, exe, LocationKind::javaExecutable), c.loaded);
        EXPECT_EQ(step.location, exe);
        EXPECT_EQ(step.preRelease, kvn::PreRelease::allow);
        EXPECT_EQ(step.cache, VersionCache::skip);
        EXPECT_EQ(getJvmHome(), c.recordedHome);
        // The number in the message is the bitness put in for {0}, so this expectation holds for a
        // 64-bit build.
        EXPECT_EQ(shown(boxes), c.message);
        EXPECT_EQ(linesStartingWith("ERROR: Provided JVM unusable", mark).size(), c.passes ? 0u : 1u);
        // The load starts from the path the check wrote back, javaw.exe, and not from the java.exe
        // that was passed in.
        EXPECT_EQ(linesStartingWith("Trying to load JVM-DLL from " + home + "\\bin\\javaw.exe", mark).size(),
                  c.passes ? 1u : 0u);
    }
}

// The file loads as a DLL but does not export the function that creates a JVM. So the handle is
// there, and the error about the functions appears without the one about the handle.
TEST_F(JvmLoadingSteps, LibraryWithoutCreateEntryIsAFailedLoad) {
    standin::HomeSetup withoutCreate;
    withoutCreate.jvmLibrary = standin::JvmLibrary::withoutCreate;
    const std::string home = layOut(L"jre", withoutCreate);
    step.answerExe = home + "\\bin\\java.exe";
    step.answerVersion = "11.0.2";
    step.answer = true;

    EXPECT_FALSE(loadJvm(ShowErrors::yes, home, LocationKind::runtimeHome));
    EXPECT_EQ(createJavaVmEntry(), nullptr);
    EXPECT_TRUE(logtest::logged("ERROR: Could not load functions"));
    EXPECT_FALSE(logtest::logged("ERROR: Could not get DLL-Handle."));
    // {0} is filled with the location the caller gave, not with the path of the library.
    EXPECT_EQ(shown(boxes_), L"The JVM at " + widenBytes(home) + L" is damaged.");
    EXPECT_EQ(getJvmHome(), home + "\\bin\\..") << "recorded also when the load failed";
}

TEST_F(JvmLoadingSteps, SearchOutcomes) {
    const std::string home = layOut(L"jre", {});
    standin::HomeSetup withoutLibrary;
    withoutLibrary.jvmFolder = standin::JvmFolder::none;
    const std::string empty = layOut(L"empty", withoutLibrary);
    // A home is recorded as soon as the search has a candidate, even if its library then fails to
    // load; just the case without a candidate leaves it empty.
    const struct {
        const char* name;
        bool candidate;
        std::string exe;
        bool loaded;
        std::vector<std::string> errors;
        std::string recordedHome;
    } cases[] = {
        {"nothing found", false, "", false, {"ERROR: No JVM found"}, ""},
        {"library missing", true, empty + "\\bin\\java.exe", false,
         {"ERROR: Could not get DLL-Handle.", "ERROR: Could not load functions"}, empty + "\\bin\\.."},
        {"loaded", true, home + "\\bin\\java.exe", true, {}, home + "\\bin\\.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetJvmHome();
        step = StepRecord();
        step.candidate = c.candidate;
        step.answerExe = c.exe;
        step.answerVersion = "1.8.0_251";
        const size_t mark = logtest::loggedLines().size();

        // Without a location the loader turns to the search step.
        EXPECT_EQ(loadJvm(ShowErrors::no, std::nullopt, LocationKind::runtimeHome), c.loaded);
        EXPECT_EQ(step.calls, 1);
        // The exact list matters: with nothing found there is one error, while a candidate without
        // a library gives the handle error followed by the function error.
        EXPECT_EQ(outcomeErrors(mark), c.errors);
        EXPECT_EQ(getJvmHome(), c.recordedHome);
        EXPECT_EQ(getRuntimeVersion(), c.recordedHome.empty() ? "" : "1.8.0_251");
        EXPECT_EQ(createJavaVmEntry() != nullptr, c.loaded);
    }
    EXPECT_TRUE(logtest::logged("LoadDLL (0, (null), 0)"));
    EXPECT_TRUE(boxes_.boxes().empty()) << "a search shows no message";
}

}  // namespace
