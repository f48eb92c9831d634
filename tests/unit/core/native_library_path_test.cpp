#include "core/native_library_path.h"

#include <gtest/gtest.h>

#include "core/jvm_library_paths.h"

namespace {

TEST(NativeLibraryPath, DirectoriesGoInFront) {
    struct Case {
        const wchar_t* directories;
        const wchar_t* current;
        const wchar_t* path;
    } cases[] = {
        {L"", L"c:\\windows", L"c:\\windows"},
        {L"", L"", L""},
        {L"c:\\a;c:\\b", L"c:\\windows", L"c:\\a;c:\\b;c:\\windows"},
        {L"c:\\a;", L"c:\\windows", L"c:\\a;c:\\windows"},
        {L"c:\\a", L"", L"c:\\a;"},
    };
    // An empty list leaves PATH untouched, without a stray semicolon, and a list already ending in
    // one gets no second.
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::pathWithDirectoriesInFront(c.directories, c.current), std::wstring(c.path));
    }
}

TEST(NativeLibraryPath, PathBeyondTheLimitIsRefusedNotCut) {
    // "ab" and a semicolon add 3, giving capacity - 1; "abc" reaches the capacity and is refused.
    const std::wstring current(kvn::kEnvironmentValueCapacity - 4, L'p');
    EXPECT_TRUE(kvn::pathWithDirectoriesInFront(L"ab", current).has_value());
    EXPECT_FALSE(kvn::pathWithDirectoriesInFront(L"abc", current).has_value());
}

}  // namespace
