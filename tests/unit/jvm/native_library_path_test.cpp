// The native-library directories of config key 10004 in front of PATH: made
// absolute against the launcher directory, PATH kept in UTF-16, and a PATH
// that would not fit left as it is.
#include "jvm/native_library_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/module_path.h"
#include "platform/tables.h"

namespace {

using testsupport::ScopedVariable;

// Every case here ends in addNativeLibraryPath() changing or keeping the PATH of the test process
// itself, so each one first puts a known PATH in place.
class NativeLibraryPath : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
    }
    static std::wstring path() { return testsupport::environment(L"PATH"); }
    static std::wstring launcherDirectory() { return getLauncherDirectory().wide; }

    std::wstring folder_;
};

TEST_F(NativeLibraryPath, DirectoriesGoInFrontAndPathKeepsItsUtf16) {
    const std::wstring& folder = folder_;
    // PATH has to be read and written as wide text: a round trip through the ANSI code page could
    // turn this name into question marks.
    const std::wstring japanese = folder + L"\\" + pathtest::kJapaneseName;
    const ScopedVariable previous(L"PATH", japanese + L";C:\\windows\\system32");
    // The value is split at semicolons. The absolute folder is taken as it is, "native" gets the
    // launcher directory in front, and the two empty entries add nothing to PATH.
    installTables({{kvn::config::nativeLibraryDirectory, pathtest::ansi(folder) + ";native;;"}}, {});
    addNativeLibraryPath();
    EXPECT_EQ(path(), folder + L";" + launcherDirectory() + L"native;" + japanese + L";C:\\windows\\system32");
    EXPECT_TRUE(logtest::logged("native lib dir is " + pathtest::ansi(folder) + ";native;;"));
    EXPECT_TRUE(logtest::logged("Adding DLL directory " + pathtest::ansi(folder)));
}

TEST_F(NativeLibraryPath, EmptyKeySetsPathAgainUnchanged) {
    const ScopedVariable previous(L"PATH", L"C:\\windows\\system32;C:\\windows");
    installTables({}, {});
    addNativeLibraryPath();
    EXPECT_EQ(path(), L"C:\\windows\\system32;C:\\windows");
    EXPECT_TRUE(logtest::logged("Setting PATH (native libs) C:\\windows\\system32;C:\\windows"));
}

TEST_F(NativeLibraryPath, PathThatWouldNotFitIsLeftUnchanged) {
    // The added directory has 19 characters and its semicolon makes 20, so the result would be 10
    // over the capacity.
    const std::wstring full(kvn::kEnvironmentValueCapacity - 10, L'p');
    const ScopedVariable previous(L"PATH", full);
    installTables({{kvn::config::nativeLibraryDirectory, "C:\\native\\libraries"}}, {});
    addNativeLibraryPath();
    EXPECT_EQ(path(), full);
    bool reported = false;
    for (const std::string& line : logtest::loggedLines()) {
        // rfind from position 0 matches only at the start of the line, so the lengths reported
        // after this text stay open.
        reported |= line.rfind("ERROR: Setting PATH (native libs): C:\\native\\libraries in front would make PATH longer", 0) == 0;
    }
    EXPECT_TRUE(reported);
}

}  // namespace
