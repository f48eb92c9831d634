// The search sequence's steps that read fixed registry keys: the registry
// entry's retry over runtimes whose library fails, the pass over the vendors'
// own keys after everything else found nothing, and the trace a failed search
// leaves of every kind of candidate.
#include "jvm/search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "jvm/discovery_steps.h"
#include "jvm/version_cache.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/canonical_path.h"
#include "platform/tables.h"
#include "runtime_test_support.h"
#include "win_test_support.h"

namespace {

using runtimetest::layOutRuntime;
using runtimetest::narrow;
using runtimetest::reporting;
using standin::HomeSetup;

// Runs the whole JVM search against registry keys and runtime homes that each test sets up itself.
// A test lays out homes in its own folder, points keys at them, installs a search sequence, and
// then judges searchForJvm by the version it returns and by the log. Registry keys outlive a
// process, so the fixture deletes them before and after every test. The log grows through a whole
// test, so a check that something was not logged has to come before the search that logs it.
constexpr const wchar_t* kVendorRoots[] = {L"SOFTWARE\\Eclipse Adoptium", L"SOFTWARE\\Microsoft\\JDK",
                                           L"SOFTWARE\\Azul Systems"};

constexpr const char* kInstallations = "SOFTWARE\\quellmark\\kelvane\\installations";
constexpr const char* kApplicationId = "allinstdirs1234123412341234";

void clearKeys() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft");
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegDeleteTreeA(hive, kLocatedRuntimesKey);
        RegDeleteTreeA(hive, kInstallations);
        for (const wchar_t* root : kVendorRoots) {
            // Each view's tree, or a 32-bit key of one test is found by the next.
            for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
                HKEY opened = nullptr;
                if (RegOpenKeyExW(hive, root, 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS) continue;
                RegDeleteTreeW(opened, nullptr);
                RegCloseKey(opened);
                RegDeleteKeyExW(hive, root, view, 0);
            }
        }
    }
}

// RegCreateKeyExW also creates the missing keys along the path. A failing ASSERT leaves only this
// helper, so the calling test goes on without the value.
void setText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text, REGSAM view = 0) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: a text of 3 characters is written as
    // (3 + 1) * 2 = 8 bytes.
    EXPECT_EQ(RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(created);
}

class SearchRegistry : public testing::Test {
protected:
    void SetUp() override {
        clearKeys();
        folder_ = pathtest::testFolder();
        startLog(folder_, pathExistsWide);
        // No variable of the machine's may take part.
        for (const wchar_t* name : {L"ORVIX_JAVA_HOME", L"KELVANE_JAVA_HOME"}) {
            variables_.push_back(std::make_unique<testsupport::ScopedVariable>(name, L""));
            SetEnvironmentVariableW(name, nullptr);
        }
    }
    void TearDown() override { clearKeys(); }

    void configure(const std::string& sequence, kvn::ConfigTable extra = {}) {
        extra[kvn::config::searchSequence] = sequence;
        extra[kvn::config::minimumJavaVersion] = "1.8";
        installTables(std::move(extra), {});
    }

public:
    std::wstring folder() const { return folder_; }
    // Set for the rest of the test.
    void variable(const std::wstring& name, const std::wstring& value) {
        variables_.push_back(std::make_unique<testsupport::ScopedVariable>(name, value));
    }
    std::string homeReporting(const std::wstring& name, const std::string& version, bool libraryLoads = true) {
        HomeSetup setup = reporting(version);
        if (!libraryLoads) setup.jvmLibrary = standin::JvmLibrary::notALibrary;
        return narrow(home(name, setup));
    }

protected:
    std::wstring home(const std::wstring& name, const HomeSetup& setup) {
        const std::wstring path = folder_ + L"\\" + name;
        layOutRuntime(path, setup);
        return path;
    }

    std::wstring folder_;
    std::string executable_;
    std::string version_;
    bool candidate_ = false;
    std::vector<std::unique_ptr<testsupport::ScopedVariable>> variables_;
};

TEST_F(SearchRegistry, RegistryRuntimeWhoseLibraryFailsGivesWayToTheNextBest) {
    HomeSetup broken = reporting("11.0.9");
    // java.exe still reports 11.0.9, so this home passes the version check as the highest one and
    // fails only when its library is loaded.
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    const std::wstring newest = home(L"newest", broken);
    const std::wstring next = home(L"next", reporting("11.0.2"));
    setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JRE\\11.0.9", L"JavaHome", newest);
    setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\JavaSoft\\JRE\\11.0.2", L"JavaHome", next);
    configure("Y;");
    ASSERT_NE(searchForJvm(executable_, version_, candidate_), nullptr);
    EXPECT_EQ(version_, "11.0.2");
    EXPECT_TRUE(runtimetest::loggedContaining("add non-working java "));
}

TEST_F(SearchRegistry, VendorKeysAreReadOnlyWhenNothingElseWasFound) {
    const std::wstring vendor = home(L"vendor", reporting("17.0.8"));
    const std::wstring sequence = home(L"sequence", reporting("11.0.2"));
    setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.8.7\\hotspot\\MSI", L"Path", vendor + L"\\",
            KEY_WOW64_64KEY);

    configure("A" + narrow(sequence) + ";");
    ASSERT_NE(searchForJvm(executable_, version_, candidate_), nullptr);
    EXPECT_EQ(version_, "11.0.2");
    // Must stay before the second search, which does log a vendor key.
    EXPECT_FALSE(runtimetest::loggedContaining("vendor registry")) << "a search that found a runtime reads no vendor key";

    configure("");
    ASSERT_NE(searchForJvm(executable_, version_, candidate_), nullptr);
    EXPECT_EQ(version_, "17.0.8");
    EXPECT_TRUE(runtimetest::loggedContaining("vendor registry candidate SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.8.7"));
}

TEST_F(SearchRegistry, VendorKeysOfBothViewsAndBothHivesAreTried) {
    struct Case {
        const char* what;
        HKEY hive;
        const wchar_t* key;
        const wchar_t* value;
        REGSAM view;
    };
    const Case cases[] = {
        {"another vendor, user hive", HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\JDK\\17.0.2.8\\hotspot\\MSI", L"Path",
         KEY_WOW64_64KEY},
        {"a named installation, 32-bit view", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Azul Systems\\Zulu\\zulu-17",
         L"InstallationPath", KEY_WOW64_32KEY},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases report 17.0.2, so the version alone would not show that the key of the case
        // before had answered.
        clearKeys();
        // A home of its own: the library of the one before stays loaded.
        const std::wstring vendor = home(L"vendor" + std::to_wstring(++number), reporting("17.0.2"));
        setText(c.hive, c.key, c.value, vendor, c.view);
        configure("");
        ASSERT_NE(searchForJvm(executable_, version_, candidate_), nullptr);
        EXPECT_EQ(version_, "17.0.2");
    }
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string javaExeOf(const std::string& home) { return home + "\\bin\\java.exe"; }

// One failed search: the sequence and configuration it ran with, and the
// lines its trace must hold, in order and without their numbers.
struct TraceScenario {
    std::string sequence;
    kvn::ConfigTable config;
    std::vector<std::string> trace;
};

struct TraceRow {
    const char* name;
    TraceScenario (*arrange)(SearchRegistry& test);
};

class SearchTraceOfEveryKind : public SearchRegistry, public testing::WithParamInterface<TraceRow> {};

TEST_P(SearchTraceOfEveryKind, NamesEachCandidateOnceWithItsOwnSourceAndReason) {
    const TraceScenario scenario = GetParam().arrange(*this);
    configure(scenario.sequence, scenario.config);
    EXPECT_EQ(searchForJvm(executable_, version_, candidate_), nullptr);
    std::vector<std::string> expected;
    for (const std::string& line : scenario.trace) expected.push_back(lower(line));
    std::vector<std::string> traced;
    for (const std::string& line : runtimetest::lastSearchTrace()) traced.push_back(lower(line));
    // Every failed search reads the two variables, which this fixture unsets.
    for (const char* name : {"ORVIX_JAVA_HOME", "KELVANE_JAVA_HOME"}) {
        const std::string unset = lower("environment variable " + std::string(name) + " (not set)");
        EXPECT_EQ(std::count(traced.begin(), traced.end(), unset), 1) << unset;
        traced.erase(std::remove(traced.begin(), traced.end(), unset), traced.end());
    }
    EXPECT_EQ(traced, expected);
}

const TraceRow kTraceRows[] = {
    {"DirectoryEntryA",
     [](SearchRegistry& test) {
         const std::string old = test.homeReporting(L"old", "1.6.0_45");
         const std::string missing = narrow(test.folder() + L"\\missing");
         return TraceScenario{"A" + old + ";A" + missing + ";",
                              {},
                              {"location entry A: " + old + " (version out of range)",
                               "location entry A: " + missing + " (no Java executable)"}};
     }},
    {"RelativeEntryRAndItsFallback",
     [](SearchRegistry& test) {
         const std::string early = test.homeReporting(L"early", "17-ea", false);
         const std::string relative = runtimetest::relativeToLauncher(early);
         return TraceScenario{"R" + relative + ";",
                              {},
                              {"location entry R: " + relative + " (pre-release)",
                               "fallback entry R: " + relative + " (library failed to load)"}};
     }},
    {"FallbackWithoutJavaExecutable",
     [](SearchRegistry& test) {
         const std::string missing = narrow(test.folder() + L"\\missing");
         return TraceScenario{"B" + missing + ";",
                              {},
                              {"location entry B: " + missing + " (no Java executable)",
                               "fallback entry B: " + missing + " (no Java executable)"}};
     }},
    {"EnvironmentEntries",
     [](SearchRegistry& test) {
         // An unset and an over-long variable after a candidate that was
         // looked at: neither may be traced with what that one left behind.
         const std::string old = test.homeReporting(L"old", "1.6.0_45");
         const std::string older = test.homeReporting(L"older", "1.7.0_80");
         std::string slashed = older;
         for (char& c : slashed) c = c == '\\' ? '/' : c;
         test.variable(L"KVN_TRACE_SLASHED", testsupport::fromUtf8(slashed));
         test.variable(L"KVN_TRACE_LONG", testsupport::fromUtf8(old) + std::wstring(kvn::kTextCapacity, L'\\'));
         return TraceScenario{"A" + old + ";EKVN_TRACE_UNSET;EKVN_TRACE_LONG;EKVN_TRACE_SLASHED;",
                              {},
                              {"location entry A: " + old + " (version out of range)",
                               "environment variable KVN_TRACE_UNSET (not set)",
                               "environment variable KVN_TRACE_LONG (too long)",
                               "environment variable KVN_TRACE_SLASHED: " + older + " (version out of range)"}};
     }},
    {"SearchPathEntry",
     [](SearchRegistry& test) {
         // A java.exe is found and refused for its version.
         const std::string old = test.homeReporting(L"old", "1.6.0_45");
         test.variable(L"PATH", testsupport::environment(L"PATH") + L";" + testsupport::fromUtf8(old) + L"\\bin");
         return TraceScenario{"S;", {}, {"search path: " + javaExeOf(old) + " (version out of range)"}};
     }},
    {"RegistryEntry",
     [](SearchRegistry& test) {
         const std::string failing = test.homeReporting(L"failing", "11.0.9", false);
         const std::string old = test.homeReporting(L"old", "1.7.0_99");
         const std::string located = test.homeReporting(L"located", "1.6.0_45");
         const std::string never = test.homeReporting(L"never", "1.7.0_80");
         const wchar_t* jre = L"SOFTWARE\\JavaSoft\\JRE\\";
         setText(HKEY_LOCAL_MACHINE, std::wstring(jre) + L"1.7.0_80", L"JavaHome", testsupport::fromUtf8(never));
         setText(HKEY_LOCAL_MACHINE, std::wstring(jre) + L"11.0.9", L"JavaHome", testsupport::fromUtf8(failing));
         setText(HKEY_LOCAL_MACHINE, std::wstring(jre) + L"11.0.2", L"JavaHome", testsupport::fromUtf8(old));
         const std::string locatedKey = std::string(kLocatedRuntimesKey) + "\\" +
                                        kvn::registryNameForPath(javaExeOf(located));
         HKEY created = nullptr;
         EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, locatedKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &created, nullptr),
                   ERROR_SUCCESS);
         RegCloseKey(created);
         // 11.0.9 passes and its library fails; the retry then refuses it
         // as non-working, which is the same candidate and not listed again.
         return TraceScenario{
             "Y;",
             {},
             {"registry key HKLM\\SOFTWARE\\JavaSoft\\JRE\\1.7.0_80 (version out of range)",
              "registry key HKCU\\" + std::string(kLocatedRuntimesKey) + ": " + javaExeOf(located) +
                  " (version out of range)",
              "registry key HKLM\\SOFTWARE\\JavaSoft\\JRE\\11.0.9: " + failing + " (library failed to load)",
              "registry key HKLM\\SOFTWARE\\JavaSoft\\JRE\\11.0.2: " + old + " (version out of range)"}};
     }},
    {"RegistryEntryWithNothingRegistered",
     [](SearchRegistry&) { return TraceScenario{"Y;", {}, {"registry (no runtime registered)"}}; }},
    {"EarlierInstallation",
     [](SearchRegistry& test) {
         const std::string first = narrow(test.folder() + L"\\app1");
         const std::string second = narrow(test.folder() + L"\\app2");
         test.homeReporting(L"app1\\jre", "1.6.0_45");
         setText(HKEY_CURRENT_USER, testsupport::fromUtf8(kInstallations), testsupport::fromUtf8(kApplicationId).c_str(),
                 testsupport::fromUtf8(first + ";" + second));
         return TraceScenario{"",
                              {{kvn::config::applicationId, kApplicationId}},
                              {"previous installation (user): " + first + "\\jre (version out of range)",
                               "previous installation (user): " + second + "\\jre (no Java executable)"}};
     }},
    {"VendorKey",
     [](SearchRegistry& test) {
         const std::string old = test.homeReporting(L"vendor", "1.7.0_80");
         setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JRE\\17.0.9.9\\hotspot\\MSI", L"Path",
                 testsupport::fromUtf8(old), KEY_WOW64_64KEY);
         return TraceScenario{
             "",
             {},
             {"vendor key HKLM\\SOFTWARE\\Eclipse Adoptium\\JRE\\17.0.9.9\\hotspot\\MSI: " + old +
                  " (version out of range)"}};
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, SearchTraceOfEveryKind, testing::ValuesIn(kTraceRows),
                         [](const testing::TestParamInfo<TraceRow>& info) { return std::string(info.param.name); });

// The vendor pass: the version model orders the names under a key, the
// machine's keys come before the user's, and the range rules hold.
struct VendorKeyEntry {
    HKEY hive;
    const wchar_t* key;
    const wchar_t* home;  // below the test's folder
    const char* reports;
};

struct VendorRow {
    const char* name;
    std::vector<VendorKeyEntry> keys;
    const wchar_t* used;  // the home that is loaded
};

class VendorPass : public SearchRegistry, public testing::WithParamInterface<VendorRow> {};

TEST_P(VendorPass, TriesTheKeysInTheirOrderWithTheRangeRules) {
    for (const VendorKeyEntry& entry : GetParam().keys) {
        const std::string runtime = homeReporting(entry.home, entry.reports);
        setText(entry.hive, entry.key, L"Path", testsupport::fromUtf8(runtime), KEY_WOW64_64KEY);
    }
    configure("");
    ASSERT_NE(searchForJvm(executable_, version_, candidate_), nullptr);
    const std::string used = narrow(folder_ + L"\\" + GetParam().used);
    EXPECT_EQ(lower(executable_), lower(javaExeOf(used)));
}

const VendorRow kVendorRows[] = {
    {"GreatestVersionFirstByTheVersionModel",
     {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", L"nine", "17.0.9"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.10.7\\hotspot\\MSI", L"ten", "17.0.10"}},
     L"ten"},
    {"MachineBeforeUser",
     {{HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\JDK\\21.0.2.13\\hotspot\\MSI", L"user", "21.0.2"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\JDK\\17.0.1.12\\hotspot\\MSI", L"machine", "17.0.1"}},
     L"machine"},
    {"ARuntimeOutOfRangeIsRefused",
     {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", L"old", "1.7.0_80"},
      {HKEY_CURRENT_USER, L"SOFTWARE\\Eclipse Adoptium\\JDK\\11.0.22.7\\hotspot\\MSI", L"user", "11.0.22"}},
     L"user"},
    {"TheRuntimeKey",
     {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eclipse Adoptium\\JRE\\11.0.22.7\\hotspot\\MSI", L"jre", "11.0.22"}},
     L"jre"},
};

INSTANTIATE_TEST_SUITE_P(Table, VendorPass, testing::ValuesIn(kVendorRows),
                         [](const testing::TestParamInfo<VendorRow>& info) { return std::string(info.param.name); });

}  // namespace
