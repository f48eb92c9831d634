// The runtimes the registry names, with keys the tests write under
// SOFTWARE\JavaSoft, the located-runtimes keys and the installations key and
// stand-in runtimes behind them: which keys are read, in which order, and
// which runtime wins when several qualify. These key paths are fixed, so the
// cases run in a prefix of their own, one at a time, each from empty keys.
#include "jvm/registry_runtimes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/config_ids.h"
#include "core/runtime_registry.h"
#include "jvm/java_check.h"
#include "jvm/version_cache.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_test_support.h"

namespace {

using runtimetest::checkedExecutables;
using runtimetest::layOutRuntime;
using runtimetest::narrow;
using runtimetest::reporting;
using runtimetest::runCount;
using standin::HomeKind;
using standin::HomeSetup;

constexpr const char* kJre = "SOFTWARE\\JavaSoft\\JRE";
constexpr const char* kJdk = "SOFTWARE\\JavaSoft\\JDK";
constexpr const char* kInstallations = "SOFTWARE\\quellmark\\kelvane\\installations";
// Used as the name of a value under the installations key, and set as the application id in the
// configuration.
constexpr const char* kApplicationId = "allinstdirs1234123412341234";

// JavaSoft keys are written only in the machine hive by these cases, the other two in both hives.
// The results are not checked, because a key that does not exist is the normal state.
void clearRecords() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft");
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegDeleteTreeA(hive, kLocatedRuntimesKey);
        RegDeleteTreeA(hive, kInstallations);
    }
}

// A value of exactly these bytes (no terminator unless they hold one).
void setRawText(HKEY root, const std::string& key, const char* name, const std::string& bytes) {
    HKEY created = nullptr;
    // A failed assertion returns from this helper, so no value is set through a null key.
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS)
        << key;
    // The size is the exact byte count, and the registry stores what it is given, so a missing
    // terminator stays missing.
    EXPECT_EQ(RegSetValueExA(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(created);
}

void setText(HKEY root, const std::string& key, const char* name, const std::string& text) {
    // Takes one byte more than the text has, which is its terminating null: "1.8" is stored as
    // four bytes.
    setRawText(root, key, name, std::string(text.c_str(), text.size() + 1));
}

// Cases write keys with registerVersion(), locate() or setText(), build the runtimes behind them
// with home(), and then compare what the search left in executable_ and version_.
class RegistryRecords : public testing::Test {
protected:
    void SetUp() override {
        // Also done before each case, so that keys left by a run that broke off cannot be found by
        // this one.
        clearRecords();
        folder_ = pathtest::testFolder();
        startLog(folder_, pathExistsWide);
        configure({});
    }
    void TearDown() override { clearRecords(); }

    void configure(kvn::ConfigTable config) {
        // Without a minimum of its own a case gets 1.8, which is why runtimes reporting 1.7.0_99
        // are turned down throughout this fixture.
        if (!config.count(kvn::config::minimumJavaVersion)) config[kvn::config::minimumJavaVersion] = "1.8";
        installTables(std::move(config), {});
        // The bounds are read from the tables just installed, so this must come after
        // installTables(). A case that changes the version settings any other way would search
        // with old bounds.
        bounds_ = readVersionBounds();
    }

    std::wstring home(const std::wstring& name, const std::string& version, HomeKind kind = HomeKind::runtime) {
        HomeSetup setup = reporting(version);
        setup.kind = kind;
        const std::wstring path = folder_ + L"\\" + name;
        layOutRuntime(path, setup);
        return path;
    }

    // The executable a check leaves for a runtime's home (a kit's own runtime for a kit).
    static std::string checkedExe(const std::wstring& home, HomeKind kind = HomeKind::runtime) {
        // The searches hand back a canonical path in lower case, and the cases compare plain text,
        // so the expected path needs the same form.
        return canonicalPath(narrow(standin::runtimeBin(home, kind) + L"\\java.exe"), Case::lower);
    }

    // key\version with "JavaHome" naming home.
    static void registerVersion(const char* key, const std::string& version, const std::wstring& home) {
        setText(HKEY_LOCAL_MACHINE, std::string(key) + "\\" + version, "JavaHome", narrow(home));
    }

    static void locate(HKEY hive, const std::wstring& home) {
        // A located runtime is a key without values: the path of its java.exe is encoded in the
        // key's name, so creating the key is enough.
        const std::string key = std::string(kLocatedRuntimesKey) + "\\" +
                                kvn::registryNameForPath(narrow(home + L"\\bin\\java.exe"));
        HKEY created = nullptr;
        ASSERT_EQ(RegCreateKeyExA(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(created);
    }

    std::wstring folder_;
    VersionBounds bounds_;
    // A marker that is no path and no version, so a search that finds nothing but still writes its
    // results is noticed.
    std::string executable_ = "untouched";
    std::string version_ = "untouched";
};

TEST_F(RegistryRecords, VersionsUnderAKeyAreTriedInTextualDescendingOrder) {
    // Every runtime reports a version below the minimum, so each is tried.
    const std::vector<std::string> names = {"1.8.0_25", "1.8.0_251", "1.8.0_3", "1.7.0_80"};
    // All report 1.7.0_99, so none passes and the search has to go through the whole list. Textual
    // order puts 1.8.0_3 before 1.8.0_251 because '3' is greater than '2', and 1.8.0_25 last
    // because it is the beginning of 1.8.0_251.
    for (const std::string& name : names) registerVersion(kJre, name, home(L"jre" + testsupport::fromUtf8(name), "1.7.0_99"));
    EXPECT_FALSE(checkAllVersionsUnder(kJre, executable_, version_, bounds_));
    EXPECT_EQ(executable_, "untouched");
    const std::vector<std::string> expected = {narrow(folder_ + L"\\jre1.8.0_3\\bin\\java.exe"),
                                               narrow(folder_ + L"\\jre1.8.0_251\\bin\\java.exe"),
                                               narrow(folder_ + L"\\jre1.8.0_25\\bin\\java.exe")};
    EXPECT_EQ(checkedExecutables(), expected);
    // A name outside the lenient range is never opened.
    EXPECT_EQ(runCount(folder_ + L"\\jre1.7.0_80"), 0u);
}

TEST_F(RegistryRecords, TheGreatestVersionNameThatPassesWins) {
    registerVersion(kJre, "1.8.0_3", home(L"three", "1.7.0_99"));
    registerVersion(kJre, "1.8.0_251", home(L"twofiftyone", "1.8.0_251"));
    registerVersion(kJre, "1.8.0_25", home(L"twentyfive", "1.8.0_25"));
    // Textually the greatest name here, so it comes first and is passed over for lack of a
    // JavaHome. Then 1.8.0_3 fails on its reported 1.7.0_99, and 1.8.0_251 passes.
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\1.8.0_99", "Other", "no JavaHome");
    ASSERT_TRUE(checkAllVersionsUnder(kJre, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(folder_ + L"\\twofiftyone"));
    EXPECT_EQ(version_, "1.8.0_251");
    // The search stops at the first runtime that passes, so the smaller name is not run.
    EXPECT_EQ(runCount(folder_ + L"\\twentyfive"), 0u);
}

// One row of registry contents and settings, with the key that should win.
struct PairCase {
    const char* name;
    const char* kitVersion;      // CurrentVersion of JDK; null: absent
    const char* runtimeVersion;  // CurrentVersion of JRE; null: absent
    const char* requireKit;      // config key 131
    const char* maximum;         // config key 127
    bool kitChosen;
};

class CurrentVersionPair : public RegistryRecords, public testing::WithParamInterface<PairCase> {};

TEST_P(CurrentVersionPair, TakesTheNewerAndPrefersTheRuntimeKeyOnEqualVersions) {
    const PairCase& c = GetParam();
    configure({{kvn::config::requireJdk, c.requireKit}, {kvn::config::maximumJavaVersion, c.maximum}});
    // Both homes report 11.0.2, so the choice can come only from the CurrentVersion texts and the
    // settings, not from what the runtimes say.
    const std::wstring kit = home(L"jdk", "11.0.2", HomeKind::developmentKit);
    const std::wstring runtime = home(L"jre", "11.0.2");
    // A null leaves out both CurrentVersion and the version key, as if this kind had never been
    // installed.
    if (c.kitVersion) {
        setText(HKEY_LOCAL_MACHINE, kJdk, "CurrentVersion", c.kitVersion);
        registerVersion(kJdk, c.kitVersion, kit);
    }
    if (c.runtimeVersion) {
        setText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", c.runtimeVersion);
        registerVersion(kJre, c.runtimeVersion, runtime);
    }
    ASSERT_TRUE(checkCurrentVersionPair(kJdk, kJre, executable_, version_, bounds_));
    // For a kit the expected executable is that of the runtime inside the kit, hence the kind
    // passed along.
    EXPECT_EQ(executable_, c.kitChosen ? checkedExe(kit, HomeKind::developmentKit) : checkedExe(runtime));
}

// In "RuntimeOutsideTheRange" the runtime key names 17, above the maximum 11, so the older kit
// entry 1.8 wins although 17 is newer. In "KitRequiredIgnoresTheRuntimeKey" the newer 11 loses
// because only the kit key counts.
const PairCase kPairCases[] = {
    {"EqualVersions", "1.8", "1.8", "0", "", false},
    {"NewerKit", "11", "1.8", "0", "", true},
    {"NewerRuntime", "1.8", "11", "0", "", false},
    {"KitRequiredIgnoresTheRuntimeKey", "1.8", "11", "1", "", true},
    {"RuntimeOutsideTheRange", "1.8", "17", "0", "11", true},
    {"KitOnly", "1.8", nullptr, "0", "", true},
    {"RuntimeOnly", nullptr, "1.8", "0", "", false},
};

// The row's name becomes part of the test name, where GoogleTest takes only letters, digits and
// underscores and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(Table, CurrentVersionPair, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryRecords, ACurrentVersionFillingItsBufferIsUnreadable) {
    const std::wstring kit = home(L"jdk", "11.0.2", HomeKind::developmentKit);
    setText(HKEY_LOCAL_MACHINE, kJdk, "CurrentVersion", "1.8");
    registerVersion(kJdk, "1.8", kit);
    // Newer than the kit's if it were read: 11 followed by 98 more characters, no terminator.
    setRawText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", "11" + std::string(98, '1'));
    // The unreadable value counts as absent, not as a shortened version number, so the kit's 1.8
    // is left as the only candidate and the call still succeeds.
    ASSERT_TRUE(checkCurrentVersionPair(kJdk, kJre, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(kit, HomeKind::developmentKit));
    EXPECT_TRUE(runtimetest::loggedContaining("ERROR: registry value CurrentVersion is longer than its buffer"));
}

TEST_F(RegistryRecords, NoCurrentVersionReadsNoVersionKey) {
    // JavaHome lies directly in the JRE key. A search that went on with an empty version could end
    // up at this key and find a good runtime.
    setText(HKEY_LOCAL_MACHINE, kJre, "JavaHome", narrow(home(L"jre", "11.0.2")));
    EXPECT_FALSE(checkCurrentVersionPair(kJdk, kJre, executable_, version_, bounds_));
    EXPECT_TRUE(checkedExecutables().empty());
}

TEST_F(RegistryRecords, AJavaHomeStoredWithoutTerminatorIsRead) {
    const std::wstring runtime = home(L"jre", "11.0.2");
    setText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", "11");
    // The registry does not add a terminator on reading, so the reader has to end the text itself;
    // otherwise the path would run on into whatever follows in the buffer.
    setRawText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\11", "JavaHome", narrow(runtime));
    ASSERT_TRUE(checkCurrentVersionPair(kJdk, kJre, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(runtime));
}

TEST_F(RegistryRecords, AKitRequirementSkipsTheRuntimeKeys) {
    const std::wstring runtime = home(L"jre", "11.0.2");
    registerVersion(kJre, "11.0.2", runtime);
    registerVersion("SOFTWARE\\JavaSoft\\Java Runtime Environment", "11.0.2", runtime);
    ASSERT_TRUE(findJavaSoftRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(runtime));
    // The runtime is registered under the new and the old key but run only once, since the search
    // ends with the first hit.
    EXPECT_EQ(runCount(runtime), 1u);

    configure({{kvn::config::requireJdk, "1"}});
    EXPECT_FALSE(findJavaSoftRuntime(executable_, version_, bounds_));
    // Neither runtime key was enumerated: no check beyond the first one.
    EXPECT_EQ(checkedExecutables().size(), 1u);

    const std::wstring kit = home(L"jdk", "17.0.1", HomeKind::developmentKit);
    // Shows that the requirement leaves out the runtime keys only: a kit under the old-style key
    // is still found.
    registerVersion("SOFTWARE\\JavaSoft\\Java Development Kit", "17.0.1", kit);
    ASSERT_TRUE(findJavaSoftRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(kit, HomeKind::developmentKit));
}

TEST_F(RegistryRecords, TheOldStyleKeysComeAfterTheNewStyle) {
    // The old-style entry is the newer version on purpose. The order of the keys decides before
    // the versions do, so 1.8.0_251 wins and 17.0.1 is not even run.
    const std::wstring oldStyle = home(L"old", "17.0.1");
    const std::wstring newStyle = home(L"new", "1.8.0_251");
    registerVersion("SOFTWARE\\JavaSoft\\Java Runtime Environment", "17.0.1", oldStyle);
    registerVersion(kJdk, "1.8.0_251", newStyle);
    ASSERT_TRUE(findJavaSoftRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(newStyle));
    EXPECT_EQ(runCount(oldStyle), 0u);
}

TEST_F(RegistryRecords, ALocatedRuntimeOfTheMachineWinsOnEqualVersions) {
    const std::wstring user = home(L"user", "11.0.2");
    const std::wstring machine = home(L"machine", "11.0.2");
    locate(HKEY_CURRENT_USER, user);
    locate(HKEY_LOCAL_MACHINE, machine);
    // Both hives are searched, and on equal versions the machine's runtime is taken.
    ASSERT_TRUE(findLocatedRuntime(executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(machine));

    const std::wstring newer = home(L"newer", "17.0.1");
    locate(HKEY_CURRENT_USER, newer);
    // The user's hive wins once its version is strictly newer: 17.0.1 against 11.0.2.
    ASSERT_TRUE(findLocatedRuntime(executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(newer));
    EXPECT_EQ(version_, "17.0.1");
}

TEST_F(RegistryRecords, WithinAHiveTheFirstOfEqualVersionsStaysAndPreReleasesCount) {
    const std::wstring first = home(L"a_first", "11.0.2");
    const std::wstring second = home(L"b_second", "11.0.2");
    // The second is written first, so the result depends on the order in which the keys are
    // enumerated and not on the order in which they were made.
    locate(HKEY_LOCAL_MACHINE, second);
    locate(HKEY_LOCAL_MACHINE, first);
    ASSERT_TRUE(findLocatedRuntimeInHive(HKEY_LOCAL_MACHINE, executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(first));

    // "21-ea" is a pre-release, yet with LocatedRuntimes::all it competes by its number and beats
    // 11.0.2.
    const std::wstring earlyAccess = home(L"c_early", "21-ea");
    locate(HKEY_LOCAL_MACHINE, earlyAccess);
    ASSERT_TRUE(findLocatedRuntimeInHive(HKEY_LOCAL_MACHINE, executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(earlyAccess));
}

TEST_F(RegistryRecords, ALocatedRuntimeWinsOverAJavaSoftRuntimeUnlessThatIsNewer) {
    const std::wstring javaSoft = home(L"javasoft", "11.0.2");
    const std::wstring located = home(L"located", "11.0.2");
    registerVersion(kJre, "11.0.2", javaSoft);
    locate(HKEY_CURRENT_USER, located);
    // At equal versions the located runtime is preferred to the JavaSoft one.
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(located));
    // Both searches log their own result before the two are compared, so the loser appears in the
    // log too.
    EXPECT_TRUE(logtest::logged("found sun " + checkedExe(javaSoft) + " 11.0.2"));
    EXPECT_TRUE(logtest::logged("found located " + checkedExe(located) + " 11.0.2"));

    const std::wstring newer = home(L"newer", "17.0.1");
    // Now the JavaSoft side offers 17.0.1, which is newer than the located 11.0.2, and the
    // preference gives way.
    registerVersion(kJre, "17.0.1", newer);
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(newer));
}

TEST_F(RegistryRecords, TheProductFamilyRestrictionReadsOnlyItsOwnLocatedRuntimes) {
    const std::wstring javaSoft = home(L"javasoft", "21.0.1");
    const std::wstring foreign = home(L"foreign", "17.0.1");
    // Only the directory kvn_jres in its path sets this runtime apart from the foreign one; both
    // are located in the same hive.
    const std::wstring own = home(L"kvn_jres\\1.8", "1.8.0_401");
    registerVersion(kJre, "21.0.1", javaSoft);
    locate(HKEY_CURRENT_USER, foreign);
    locate(HKEY_CURRENT_USER, own);

    configure({{kvn::config::productFamilyOnly, "1"}});
    // The oldest of the three is chosen, 1.8.0_401 against 17.0.1 and 21.0.1, because the other
    // two are left out before any version is compared.
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(own));
    EXPECT_EQ(runCount(javaSoft), 0u);
    EXPECT_EQ(runCount(foreign), 0u);

    configure({{kvn::config::productFamilyOnly, "0"}});
    // The same keys without the restriction: now the newest version wins.
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(javaSoft));
}

TEST_F(RegistryRecords, NothingRegisteredFindsNothing) {
    EXPECT_FALSE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, "untouched");
    EXPECT_EQ(version_, "untouched");
}

TEST_F(RegistryRecords, AFailedRuntimeOnTheNonWorkingListGivesWayToTheNextBest) {
    const std::wstring best = home(L"best", "17.0.1");
    const std::wstring next = home(L"next", "11.0.2");
    registerVersion(kJre, "17.0.1", best);
    registerVersion(kJre, "11.0.2", next);
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(best));
    // The path goes onto the list in exactly the form the search returned it.
    addNonWorkingJava(executable_);
    ASSERT_TRUE(findRegisteredRuntime(executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(next));
}

TEST_F(RegistryRecords, TheInstallationsListIsTriedInItsOrder) {
    configure({{kvn::config::applicationId, kApplicationId}});
    const std::wstring first = folder_ + L"\\app1";
    const std::wstring second = folder_ + L"\\app2";
    home(L"app1\\jre", "1.7.0_80");
    home(L"app2\\jre", "11.0.2");
    // The value lists installation directories separated by semicolons; the search looks for a
    // runtime in the jre directory of each.
    setText(HKEY_CURRENT_USER, kInstallations, kApplicationId, narrow(first) + ";" + narrow(second));
    // The first entry reports 1.7.0_80, below the minimum 1.8, so the search goes on to the second
    // instead of giving up.
    ASSERT_TRUE(findPreviousInstallation(HKEY_CURRENT_USER, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(second + L"\\jre"));
    EXPECT_TRUE(logtest::logged("found installations: " + narrow(first) + ";" + narrow(second)));
    EXPECT_TRUE(logtest::logged("java version did not match in " + narrow(first) + "\\jre"));
    const std::vector<std::string> expected = {narrow(first + L"\\jre\\bin\\java.exe"),
                                               narrow(second + L"\\jre\\bin\\java.exe")};
    EXPECT_EQ(checkedExecutables(), expected);

    // Both qualify: the first listed wins.
    home(L"app1\\jre", "17.0.1");
    // The version 1.7.0_80 found above is cached for this path. Without forgetting it, the
    // replaced runtime would still be judged by its old version.
    runtimetest::forgetCachedVersion(narrow(first + L"\\jre\\bin\\java.exe"));
    ASSERT_TRUE(findPreviousInstallation(HKEY_CURRENT_USER, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(first + L"\\jre"));
    // The list was written in the user's hive only, and each call reads just the hive it is given.
    EXPECT_FALSE(findPreviousInstallation(HKEY_LOCAL_MACHINE, executable_, version_, bounds_));
}

TEST_F(RegistryRecords, AnInstallationsValueIsReadOnlyForAnApplicationId) {
    home(L"app\\jre", "11.0.2");
    setText(HKEY_LOCAL_MACHINE, kInstallations, kApplicationId, narrow(folder_ + L"\\app"));
    // The value exists and its runtime would pass, but without a configured application id there
    // is no value name to look up.
    EXPECT_FALSE(findPreviousInstallation(HKEY_LOCAL_MACHINE, executable_, version_, bounds_));
    EXPECT_TRUE(checkedExecutables().empty());

    configure({{kvn::config::applicationId, "allinstdirs0000000000000000"}});
    // The two log lines tell two failures apart: in the machine hive the key exists but holds no
    // value of this name, while in the user's hive the key itself is missing.
    EXPECT_FALSE(findPreviousInstallation(HKEY_LOCAL_MACHINE, executable_, version_, bounds_));
    EXPECT_TRUE(logtest::logged("could not query value node 0"));
    EXPECT_FALSE(findPreviousInstallation(HKEY_CURRENT_USER, executable_, version_, bounds_));
    EXPECT_TRUE(logtest::logged("could not open installation node 2"));

    configure({{kvn::config::applicationId, kApplicationId}});
    ASSERT_TRUE(findPreviousInstallation(HKEY_LOCAL_MACHINE, executable_, version_, bounds_));
    EXPECT_EQ(executable_, checkedExe(folder_ + L"\\app\\jre"));
}

LONG WINAPI refuseMachineKeys(HKEY root, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                              LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) {
    // Behaves as it does for a user without rights to write machine-wide keys; calls for other
    // hives go through to the real function.
    if (root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
    return RegCreateKeyExA(root, path, reserved, keyClass, options, access, security, key, disposition);
}

TEST_F(RegistryRecords, ARegisteredRuntimeIsFoundAsLocatedInEitherHive) {
    const std::wstring machine = home(L"machine", "11.0.2");
    // Registers through the launcher's own function instead of locate(), so the key name it writes
    // is checked against what the search reads.
    registerLocatedRuntime(narrow(machine + L"\\bin\\java.exe"));
    ASSERT_TRUE(findLocatedRuntimeInHive(HKEY_LOCAL_MACHINE, executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(machine));

    const std::wstring user = home(L"user", "11.0.2");
    {
        // The replacement ends with this block, so the search afterwards works with the real
        // function again.
        sys::ScopedSystemCall<decltype(&::RegCreateKeyExA)> machineRefused(sys::advapi32().RegCreateKeyExA,
                                                                           &refuseMachineKeys);
        registerLocatedRuntime(narrow(user + L"\\bin\\java.exe"));
    }
    // With the machine hive refused, the registration must have gone to the user's hive, which is
    // therefore searched by itself.
    ASSERT_TRUE(findLocatedRuntimeInHive(HKEY_CURRENT_USER, executable_, version_, bounds_, LocatedRuntimes::all));
    EXPECT_EQ(executable_, checkedExe(user));
}

}  // namespace
