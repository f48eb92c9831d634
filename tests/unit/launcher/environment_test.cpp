// The steps of the start-up environment, one by one, over the real process
// environment and real folders of the test's scratch area.
#include "launcher/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "path_test_support.h"
#include "platform/code_page.h"
#include "platform/extraction_directory.h"
#include "platform/handles.h"
#include "platform/module_path.h"
#include "platform/run_flags.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"

namespace {

using Arguments = std::vector<std::wstring>;

// Installs a config table together with an empty message table.
void installConfig(kvn::ConfigTable config) { installTables(std::move(config), {}); }

// The first call returns the size with the terminating null, the second the length without it, so
// the resize cuts the null off: for "abc" that is 4, then 3. A variable that is set but empty
// gives 1, then 0, and comes back as an empty string, distinct from "<unset>".
std::wstring variable(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return L"<unset>";
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::wstring windowsDirectory() {
    wchar_t buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, length);
}

std::wstring upperCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The buffer is far larger than MAX_PATH, so a deep scratch folder still fits. The returned length
// leaves out the terminating null.
std::wstring currentDirectory() {
    wchar_t buffer[6000];
    DWORD length = GetCurrentDirectoryW(6000, buffer);
    return std::wstring(buffer, length);
}

// Removes a single backslash at the end, so "C:\app\" becomes "C:\app", the form in which Windows
// reports a current directory that is not a drive root.
std::wstring withoutTrailingBackslash(std::wstring path) {
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// A fresh folder per test below the group's scratch folder (a Unix path, reached through Z:).
class ScratchFolder : public testing::Test {
protected:
    void SetUp() override { folder_ = pathtest::testFolder(); }

    std::wstring path(const std::wstring& name) const { return folder_ + L"\\" + name; }

    // Leaves an empty file behind, emptying one that exists. The handle is closed when the helper
    // returns, so the file is not held open during the test.
    void writeFile(const std::wstring& name) const {
        UniqueHandle file(CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.valid());
    }

    std::wstring folder_;
};

// The name becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits.
struct LogSwitchCase {
    const char* name;
    Arguments arguments;
    Arguments expected;
};

class LogSwitch : public testing::TestWithParam<LogSwitchCase> {};

// The list is changed in place. Only the element at index 1 is looked at, after the program path,
// and at most that one is removed: in the SlashKvn row the second switch moves up to index 1 and
// still stays.
TEST_P(LogSwitch, IsTakenOnlyAsTheFirstArgument) {
    Arguments list = GetParam().arguments;
    applyLogSwitch(list);
    EXPECT_EQ(list, GetParam().expected);
}

const LogSwitchCase kLogSwitchCases[] = {
    {"DashKvn", {L"x.exe", L"-create-kvn-log", L"a"}, {L"x.exe", L"a"}},
    {"DashOvx", {L"x.exe", L"-create-ovx-log"}, {L"x.exe"}},
    {"SlashKvn", {L"x.exe", L"/create-kvn-log", L"-create-kvn-log"}, {L"x.exe", L"-create-kvn-log"}},
    {"SlashOvx", {L"x.exe", L"/create-ovx-log", L"b"}, {L"x.exe", L"b"}},
    {"LaterPositionStays", {L"x.exe", L"-q", L"-create-kvn-log"}, {L"x.exe", L"-q", L"-create-kvn-log"}},
    {"CaseMatters", {L"x.exe", L"-Create-kvn-log"}, {L"x.exe", L"-Create-kvn-log"}},
    {"ProgramPathIsNotTheSwitch", {L"-create-kvn-log"}, {L"-create-kvn-log"}},
    {"EmptyList", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, LogSwitch, testing::ValuesIn(kLogSwitchCases),
                         [](const testing::TestParamInfo<LogSwitchCase>& info) { return std::string(info.param.name); });

class TempSwitch : public ScratchFolder {};

// An accepted folder is used but not taken out of the list, unlike the log switch, which
// disappears once it is read. The wide root, the narrow root and new temp file names must then all
// follow the folder.
TEST_F(TempSwitch, WritableFolderStaysInTheListAndBecomesBothTempRoots) {
    Arguments list{L"x.exe", L"a", L"-temp", folder_, L"b"};
    const Arguments before = list;
    applyTempSwitch(list);
    EXPECT_EQ(list, before);
    EXPECT_EQ(getTempRootWide(WhenNoFolder::returnEmpty), folder_);
    bool failed = false;
    EXPECT_EQ(getTempRoot(), toFileCodePage(folder_, failed));
    const std::string tempFile = makeTempFileName();
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // file name begins with the temp root.
    EXPECT_EQ(tempFile.rfind(getTempRoot(), 0), 0u) << tempFile;
}

TEST_F(TempSwitch, SlashSpellingIsAccepted) {
    Arguments list{L"x.exe", L"/temp", folder_};
    applyTempSwitch(list);
    EXPECT_EQ(list, (Arguments{L"x.exe", L"/temp", folder_}));
    EXPECT_EQ(getTempRootWide(WhenNoFolder::returnEmpty), folder_);
}

// A rejected folder takes its switch with it, so the five arguments shrink to "x.exe", "a" and
// "b", and the temp root does not become that folder.
TEST_F(TempSwitch, UnusableFoldersAreRemovedWithTheSwitch) {
    // Tests may run as an administrator or as root, so a folder that cannot be
    // written is one that cannot exist: below a regular file, or missing.
    writeFile(L"plain.txt");
    for (const std::wstring& unusable : {path(L"plain.txt\\below"), path(L"missing")}) {
        SCOPED_TRACE(std::string(unusable.begin(), unusable.end()));
        Arguments list{L"x.exe", L"a", L"-temp", unusable, L"b"};
        applyTempSwitch(list);
        EXPECT_EQ(list, (Arguments{L"x.exe", L"a", L"b"}));
        EXPECT_NE(getTempRootWide(WhenNoFolder::returnEmpty), unusable);
        // The path still does not exist, which shows that the switch does not create a missing
        // folder.
        EXPECT_EQ(GetFileAttributesW(unusable.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// The temp root also exists as a narrow path, so a folder whose name the file code page cannot
// express is turned down even though it exists.
TEST_F(TempSwitch, FolderOutsideTheCodePageIsRemovedWithTheSwitch) {
    const std::wstring unrepresentable = path(L"\u65e5\u672c");
    bool failed = false;
    toFileCodePage(unrepresentable, failed);
    // Where the code page can hold these characters, the folder would be a valid one and the test
    // would have nothing to show.
    if (!failed) GTEST_SKIP() << "the file code page holds the folder name";
    // The folder really exists, which leaves its name as the reason for the rejection rather than
    // a missing path.
    ASSERT_TRUE(CreateDirectoryW(unrepresentable.c_str(), nullptr));
    Arguments list{L"x.exe", L"-temp", unrepresentable};
    applyTempSwitch(list);
    EXPECT_EQ(list, (Arguments{L"x.exe"}));
    EXPECT_NE(getTempRootWide(WhenNoFolder::returnEmpty), unrepresentable);
}

// An empty argument after the switch counts as no folder: only the switch goes and the empty text
// stays in its place, so "-temp", "", "b" becomes "", "b".
TEST_F(TempSwitch, SwitchWithoutFolderIsRemovedAlone) {
    struct Case {
        Arguments arguments;
        Arguments expected;
    };
    const Case cases[] = {
        {{L"x.exe", L"a", L"-temp"}, {L"x.exe", L"a"}},
        {{L"x.exe", L"-temp", L"", L"b"}, {L"x.exe", L"", L"b"}},
        // Only the first switch is looked at: the second one is left alone.
        {{L"x.exe", L"/temp", L"", L"-temp", folder_}, {L"x.exe", L"", L"-temp", folder_}},
    };
    for (const Case& c : cases) {
        Arguments list = c.arguments;
        applyTempSwitch(list);
        EXPECT_EQ(list, c.expected);
    }
    // The last row names a usable folder behind its second switch, and it must not have become the
    // temp root.
    EXPECT_NE(getTempRootWide(WhenNoFolder::returnEmpty), folder_);
}

// The switch must match as a whole and in lower case: a longer word, one without the dash and
// "-TEMP" are all passed over, even with a usable folder behind them.
TEST_F(TempSwitch, NoSwitchLeavesTheListAlone) {
    Arguments list{L"-temp-like", L"temp", L"-TEMP", folder_};
    const Arguments before = list;
    applyTempSwitch(list);
    EXPECT_EQ(list, before);
}

// These tests change the PATH of the test process itself, so it is saved before each test and put
// back afterwards.
class PathReduction : public testing::Test {
protected:
    void SetUp() override { saved_ = variable(L"PATH"); }
    void TearDown() override { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

    // Runs one reduction from start to end: installs the key, sets PATH, reduces it and reads the
    // result back from the process environment.
    std::wstring reduced(const std::wstring& path, const char* keyValue) {
        installConfig({{kvn::config::reducePath, keyValue}});
        EXPECT_TRUE(SetEnvironmentVariableW(L"PATH", path.c_str()));
        reducePath();
        return variable(L"PATH");
    }

    std::wstring saved_;
};

// Entries are compared with the Windows directory without regard to case, but are kept in their
// own spelling and order. The directory itself counts as well as what lies below it. The empty
// entry from ";;" and the final ";" disappear, so three entries joined by two semicolons remain.
TEST_F(PathReduction, KeepsOnlyEntriesBelowTheWindowsDirectoryInAnyCase) {
    const std::wstring windows = windowsDirectory();
    const std::wstring system = windows + L"\\system32";
    const std::wstring shouted = upperCase(windows) + L"\\SYSTEM32\\Wbem";
    const std::wstring path = L"C:\\Program Files\\Java\\bin;" + system + L";;" + shouted +
                              L";D:\\tools;" + windows + L";";
    EXPECT_EQ(reduced(path, "1"), system + L";" + shouted + L";" + windows);
}

// If no entry would survive, PATH is not emptied but left as it was, down to the trailing
// semicolons.
TEST_F(PathReduction, WithoutSystemEntriesPathStaysUnchanged) {
    const std::wstring path = L"C:\\Program Files\\Java\\bin;D:\\tools;;";
    EXPECT_EQ(reduced(path, "1"), path);
}

TEST_F(PathReduction, KeyOffLeavesPathAlone) {
    const std::wstring path = L"C:\\Program Files\\Java\\bin;" + windowsDirectory() + L"\\system32";
    EXPECT_EQ(reduced(path, "0"), path);
}

// For a Windows directory of "C:\Windows" the first entry is "C:\Window": one character short of
// the prefix, it must neither match nor be read past its end.
TEST_F(PathReduction, EntryShorterThanTheWindowsDirectoryGoes) {
    const std::wstring windows = windowsDirectory();
    const std::wstring path = windows.substr(0, windows.size() - 1) + L";" + windows + L"\\system32";
    EXPECT_EQ(reduced(path, "1"), windows + L"\\system32");
}

// The tests set these variables for the whole test process, so TearDown removes them; giving
// _putenv_s an empty value deletes the variable.
class JavaOptionVariables : public testing::Test {
protected:
    static constexpr const char* kNames[] = {"_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS"};

    // Set through the runtime library, so that both its copy and the process environment hold them.
    void setAll() {
        for (const char* name : kNames) ASSERT_EQ(_putenv_s(name, "-Duser.set=1"), 0);
    }

    void TearDown() override {
        for (const char* name : kNames) _putenv_s(name, "");
    }
};

// The variables exist twice: GetEnvironmentVariableA reads the process environment and getenv the
// C runtime's own copy. Both must be cleared, since clearing the process environment directly
// would leave getenv with the old values.
TEST_F(JavaOptionVariables, AreRemovedFromTheProcessAndTheRuntimeCopy) {
    setAll();
    installConfig({{kvn::config::clearJavaOptions, "1"}});
    clearJavaOptionVariables();
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetEnvironmentVariableA(name, nullptr, 0), 0u);
        EXPECT_EQ(getenv(name), nullptr);
    }
}

TEST_F(JavaOptionVariables, StayWhenTheKeyIsOff) {
    setAll();
    installConfig({{kvn::config::clearJavaOptions, "0"}});
    clearJavaOptionVariables();
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_GT(GetEnvironmentVariableA(name, nullptr, 0), 0u);
        ASSERT_NE(getenv(name), nullptr);
        EXPECT_STREQ(getenv(name), "-Duser.set=1");
    }
}

// A process can hold more than one C runtime, each with its own copy of the environment. Here the
// functions of ucrtbase.dll are called through their addresses, to check that its copy is cleared
// along with that of the runtime the test is linked to.
TEST_F(JavaOptionVariables, AreRemovedFromAnAlreadyLoadedUniversalRuntime) {
    using PutEnvironment = int(__cdecl*)(const char*, const char*);
    using GetEnvironment = char*(__cdecl*)(const char*);
    // Loaded after the variables are set, so its own copy of the environment holds them.
    setAll();
    UniqueLibrary universal(LoadLibraryW(L"ucrtbase.dll"));
    if (!universal) GTEST_SKIP() << "no ucrtbase.dll on this system";
    auto universalPut = reinterpret_cast<PutEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(universal.get(), "_putenv_s")));
    auto universalGet = reinterpret_cast<GetEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(universal.get(), "getenv")));
    ASSERT_NE(universalPut, nullptr);
    ASSERT_NE(universalGet, nullptr);
    // Set once more through the library itself: if it was already in the process before setAll,
    // its copy could have been made too early to hold the values.
    for (const char* name : kNames) ASSERT_EQ(universalPut(name, "-Duser.set=1"), 0);
    // Shows that the copy holds a value before the clearing; otherwise the null checks below could
    // pass without anything having been removed.
    ASSERT_NE(universalGet("JAVA_TOOL_OPTIONS"), nullptr);

    installConfig({{kvn::config::clearJavaOptions, "1"}});
    clearJavaOptionVariables();
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(universalGet(name), nullptr);
        EXPECT_EQ(getenv(name), nullptr);
    }
}

struct ProductCase {
    const char* name;
    const char* value;  // null: key absent
    char kind;
    const char* product;
};

class ProductKind : public testing::TestWithParam<ProductCase> {};

// Only the first character counts, so "exe" gives the same product as "e". The kind is reported as
// it stands, even for a letter that selects nothing: "E" yields 'E' but the name "kelvane". An
// empty value and an absent key both give the null character.
TEST_P(ProductKind, FollowsTheFirstCharacterOfTheKey) {
    const ProductCase& c = GetParam();
    kvn::ConfigTable config;
    if (c.value) config[kvn::config::productKind] = c.value;
    installConfig(config);
    readProductKind();
    EXPECT_EQ(getProductKind(), c.kind);
    EXPECT_EQ(getProductName(), c.product);
    const std::string product = c.product;
    EXPECT_EQ(getProductNameWide(), std::wstring(product.begin(), product.end()));
}

const ProductCase kProductCases[] = {
    {"Orvix", "e", 'e', "orvix"},
    {"OrvixLongerValue", "exe", 'e', "orvix"},
    {"Installer", "i", 'i', "kelvane"},
    {"UpperCaseIsNotOrvix", "E", 'E', "kelvane"},
    {"Empty", "", '\0', "kelvane"},
    {"Absent", nullptr, '\0', "kelvane"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProductKind, testing::ValuesIn(kProductCases),
                         [](const testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

// Each test starts inside its scratch folder. TearDown goes back to the earlier directory, which
// also matters for cleaning up, as Windows does not remove a folder that is a process's current
// directory.
class WorkingDirectory : public ScratchFolder {
protected:
    void SetUp() override {
        // Has to come first, because it fills folder_, which is used two lines further down.
        ScratchFolder::SetUp();
        saved_ = currentDirectory();
        SetCurrentDirectoryW(folder_.c_str());
    }
    void TearDown() override {
        SetCurrentDirectoryW(saved_.c_str());
    }

    std::wstring saved_;
};

TEST_F(WorkingDirectory, DotIsTheLauncherDirectory) {
    installConfig({{kvn::config::workingDirectory, "."}});
    changeWorkingDirectory();
    // Compared without regard to case, because the two paths come from different sources and may
    // differ in the spelling of the same folder.
    EXPECT_EQ(_wcsicmp(currentDirectory().c_str(),
                       withoutTrailingBackslash(getLauncherDirectory().widened).c_str()), 0)
        << std::string(currentDirectory().begin(), currentDirectory().end());
}

TEST_F(WorkingDirectory, AbsoluteFolderWithDotsIsCanonical) {
    CreateDirectoryW(path(L"sub").c_str(), nullptr);
    // Leaves the scratch folder first, so that ending up in "sub" can only be the work of
    // changeWorkingDirectory.
    SetCurrentDirectoryW(saved_.c_str());
    // The configured path goes into "sub", back out and in again over a doubled backslash; the
    // current directory must read as the plain path to "sub".
    const std::wstring configured = folder_ + L"\\sub\\..\\\\sub";
    installConfig({{kvn::config::workingDirectory, std::string(configured.begin(), configured.end())}});
    changeWorkingDirectory();
    EXPECT_EQ(currentDirectory(), path(L"sub"));
}

TEST_F(WorkingDirectory, PlaceholdersAreExpandedFirst) {
    CreateDirectoryW(path(L"sub").c_str(), nullptr);
    SetCurrentDirectoryW(saved_.c_str());
    const std::string folder(folder_.begin(), folder_.end());
    // Must be set before the cases run: it supplies the folder that the first two placeholders
    // stand for.
    setExtractionDirectory(folder);
    const std::wstring launcherDirectory = withoutTrailingBackslash(getLauncherDirectory().widened);
    const std::pair<const char*, std::wstring> cases[] = {
        {"%ORVIX_TEMPDIR%\\sub", path(L"sub")},
        {"${launcher:sys.launcherTempDirectory}\\sub\\..", folder_},
        {"${launcher:sys.launcherDirectory}.", launcherDirectory},
        {"%KELVANE_EXEDIR%", launcherDirectory},
    };
    // Each case starts from the saved directory, restored at the end of the loop body, so a change
    // that did not happen cannot pass on the result of the case before it.
    for (const auto& [configured, expected] : cases) {
        SCOPED_TRACE(configured);
        installConfig({{kvn::config::workingDirectory, configured}});
        changeWorkingDirectory();
        EXPECT_EQ(_wcsicmp(currentDirectory().c_str(), expected.c_str()), 0)
            << std::string(currentDirectory().begin(), currentDirectory().end());
        SetCurrentDirectoryW(saved_.c_str());
    }
}

TEST_F(WorkingDirectory, StaysWhenUnsetMissingOrInLanguageRestart) {
    const std::wstring missing = path(L"missing");
    struct Case {
        const char* value;
        bool languageRestart;
    };
    // The table keeps bare pointers into this string and the next one, so both must live as long
    // as the cases.
    const std::string dot = ".";
    const std::string missingNarrow(missing.begin(), missing.end());
    // The last row has a value that would otherwise lead to the launcher directory, so there only
    // languageRestart can be what keeps the current directory.
    const Case cases[] = {{nullptr, false}, {"", false}, {missingNarrow.c_str(), false}, {dot.c_str(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<absent>");
        kvn::ConfigTable config;
        if (c.value) config[kvn::config::workingDirectory] = c.value;
        installConfig(config);
        RunFlags flags;
        flags.languageRestart = c.languageRestart;
        // changeWorkingDirectory takes no arguments, so the flag has to be installed before the
        // call.
        setRunFlags(flags);
        changeWorkingDirectory();
        EXPECT_EQ(currentDirectory(), folder_);
    }
}

}  // namespace
