// The per-user version cache as other launchers of the family and damaged
// entries leave it: the last-write time must match exactly, the text always
// ends inside its buffer, and the marks that are no versions are refused.
#include "jvm/version_cache.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/runtime_registry.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "runtime_test_support.h"

namespace {

// Puts version cache entries into the current user's registry, either value by value or through
// writeCachedVersion, and checks what readCachedVersion makes of them. An entry is a key below
// kVersionCacheKey, named by registryNameForPath from the executable's path, with a binary
// LastWriteTime and a text Version. Both tests use this time as the one stored, and both delete
// their key at the end because the registry outlives the test run.
constexpr FILETIME kWritten = {0x89abcdef, 0x01d2f3a4};

struct CacheCase {
    const char* name;
    std::string stored;     // the bytes of "Version"
    DWORD type;             // of "Version"
    // A FILETIME has 8 bytes. With 7 the stored bytes all agree with kWritten, yet the entry must
    // miss because the value is incomplete.
    DWORD timeBytes;        // how much of kWritten "LastWriteTime" holds
    bool hit;
    std::string version;    // read on a hit
    // Separates damaged entries, of a wrong type or too long, from ordinary misses such as an old
    // marker or an empty text, which are not reported as errors.
    bool loggedAsError;
};

class CachedVersion : public testing::TestWithParam<CacheCase> {};

TEST_P(CachedVersion, IsTrustedOnlyWhenWhole) {
    const CacheCase& c = GetParam();
    const std::wstring folder = pathtest::testFolder();
    startLog(folder, pathExistsWide);
    const std::string executable = runtimetest::narrow(folder + L"\\jre\\bin\\java.exe");
    const std::string key = std::string(kVersionCacheKey) + "\\" + kvn::registryNameForPath(executable);
    // Clears what an interrupted earlier run may have left. The result is ignored, as the key is
    // normally absent here.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    HKEY written = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &written, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(written, "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&kWritten), c.timeBytes);
    // The size is the row's own byte count and includes a terminator only where the row holds one,
    // as in the seven bytes of "11.0.2\0".
    RegSetValueExA(written, "Version", 0, c.type, reinterpret_cast<const BYTE*>(c.stored.data()),
                   static_cast<DWORD>(c.stored.size()));
    RegCloseKey(written);

    // The starting text shows that a miss leaves the caller's string untouched.
    std::string version = "unchanged";
    EXPECT_EQ(readCachedVersion(executable, kWritten, version), c.hit);
    EXPECT_EQ(version, c.hit ? c.version : "unchanged");
    EXPECT_EQ(runtimetest::loggedContaining("ERROR: "), c.loggedAsError)
        << testing::PrintToString(logtest::loggedLines());
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

const CacheCase kCacheCases[] = {
    {"AsTheFamilyStoresIt", "1.8.0_251", REG_SZ, 8, true, "1.8.0_251", false},
    {"WithTerminator", std::string("11.0.2\0", 7), REG_SZ, 8, true, "11.0.2", false},
    {"LongestThatFits", std::string(kVersionCapacity - 1, '1'), REG_SZ, 8, true, std::string(kVersionCapacity - 1, '1'),
     false},
    {"FillsTheBufferWithoutTerminator", std::string(kVersionCapacity, '1'), REG_SZ, 8, false, "", true},
    {"LongerThanTheBuffer", std::string(kVersionCapacity + 10, '1'), REG_SZ, 8, false, "", true},
    {"FailedRunMarkIsReadForTheCheckToRefuse", "1.0.0", REG_SZ, 8, true, "1.0.0", false},
    {"OldMarker", "1.6.", REG_SZ, 8, false, "", false},
    {"EmptyIsTheEmptyText", "", REG_SZ, 8, true, "", false},
    {"ShortTime", "11.0.2", REG_SZ, 7, false, "", false},
    {"NotAText", std::string("\x0b\0\0\0", 4), REG_DWORD, 8, false, "", true},
};

INSTANTIATE_TEST_SUITE_P(Table, CachedVersion, testing::ValuesIn(kCacheCases),
                         [](const testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.name); });

TEST(VersionCache, ADifferentLastWriteTimeMisses) {
    const std::string executable = runtimetest::narrow(pathtest::testFolder() + L"\\jre\\bin\\java.exe");
    writeCachedVersion(executable, kWritten, "11.0.2");
    std::string version;
    EXPECT_TRUE(readCachedVersion(executable, kWritten, version));
    EXPECT_EQ(version, "11.0.2");
    FILETIME later = kWritten;
    // The low part counts units of 100 nanoseconds, so this is the smallest difference a FILETIME
    // can express. It must miss, which rules out any tolerance in the comparison.
    later.dwLowDateTime += 1;
    EXPECT_FALSE(readCachedVersion(executable, later, version));
    RegDeleteTreeA(HKEY_CURRENT_USER,
                   (std::string(kVersionCacheKey) + "\\" + kvn::registryNameForPath(executable)).c_str());
}

}  // namespace
