// The search sequence's steps that read fixed registry keys: the registry
// entry's retry over runtimes whose library fails, and the pass over the
// vendors' own keys after everything else found nothing.
#include "search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config_ids.h"
#include "discovery_steps.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "runtime_test_support.h"
#include "tables.h"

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

// Results are ignored because a key that does not exist makes the call fail, which is the usual
// state before a test. JavaSoft is deleted in the machine hive only, since no test here writes it
// for the user.
void clearKeys() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\JavaSoft");
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const wchar_t* root : kVendorRoots) {
            for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) RegDeleteKeyExW(hive, root, view, 0);
            RegDeleteTreeW(hive, root);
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
    }
    void TearDown() override { clearKeys(); }

    void configure(const std::string& sequence) {
        installTables({{kvn::config::searchSequence, sequence}, {kvn::config::minimumJavaVersion, "1.8"}}, {});
    }
    std::wstring home(const std::wstring& name, const HomeSetup& setup) {
        const std::wstring path = folder_ + L"\\" + name;
        layOutRuntime(path, setup);
        return path;
    }

    std::wstring folder_;
    std::string executable_;
    std::string version_;
    bool candidate_ = false;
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

}  // namespace
