#include "core/jvm_library_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kvn::kTextCapacity;

TEST(JvmLibraryPaths, BinDirectoryOfEitherExecutable) {
    // Letter case and either slash are accepted, and the directory keeps its original spelling. A
    // lone separator before the name gives an empty directory, which is different from nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"c:\\jre\\bin\\java.exe", "c:\\jre\\bin"},
        {"c:\\jre\\bin\\javaw.exe", "c:\\jre\\bin"},
        {"C:\\JRE\\BIN\\JAVAW.EXE", "C:\\JRE\\BIN"},
        {"c:/jre/bin/java.exe", "c:/jre/bin"},
        {"\\java.exe", ""},
        // Too short to hold a directory, or no separator before the name.
        {"java.exe", std::nullopt},
        {"javaw.exe", std::nullopt},
        {"", std::nullopt},
        {"c:\\jre\\bin\\myjava.exe", std::nullopt},
        {"c:\\jre\\bin\\jre.exe", std::nullopt},
    };
    for (const auto& [exe, bin] : cases) EXPECT_EQ(kvn::binDirectoryOf(exe), bin) << exe;
}

TEST(JvmLibraryPaths, PathsThatDoNotFitTheirBufferAreRefused) {
    // The longest path a buffer holds, and one character more.
    const size_t longest = kTextCapacity - 1;
    const std::string suffix = "\\server\\jvm.dll";
    // Sized so that directory plus suffix is exactly the longest path; one more character tips it
    // over.
    const std::string fitting(longest - suffix.size(), 'b');
    EXPECT_EQ(kvn::jvmLibraryPath(fitting, "server"), fitting + suffix);
    EXPECT_EQ(kvn::jvmLibraryPath(fitting + "b", "server"), std::nullopt);
    EXPECT_EQ(kvn::jvmLibraryPath("c:\\jre\\bin", "client"), "c:\\jre\\bin\\client\\jvm.dll");

    const std::string kit = "..\\jre\\bin\\java.exe";
    // The subtractions leave room for "c:\", the closing backslash and the kit suffix, so folder +
    // kit has exactly the longest length. It is the result that is measured: the input with
    // "java.exe" is shorter than the limit even in the refused case.
    const std::string folder = "c:\\" + std::string(longest - 3 - kit.size() - 1, 'k') + "\\";
    EXPECT_EQ(kvn::developmentKitJavaExecutable(folder + "java.exe"), folder + kit);
    EXPECT_EQ(kvn::developmentKitJavaExecutable("c:\\k" + folder.substr(3) + "java.exe"), std::nullopt);
    EXPECT_EQ(kvn::developmentKitJavaExecutable("c:\\jdk\\bin\\javaw.exe"), "c:\\jdk\\bin\\..\\jre\\bin\\java.exe");

    // A bin directory of 5990 characters is taken whole: no 2000-character cut.
    const std::string deep = "c:\\" + std::string(5987, 'd');
    EXPECT_EQ(kvn::binDirectoryOf(deep + "\\java.exe"), deep);
    EXPECT_EQ(kvn::binDirectoryOf("c:\\" + std::string(longest, 'd') + "\\java.exe"), std::nullopt);
}

TEST(JvmLibraryPaths, PathGainsItsEntryInFrontUpToTheEnvironmentLimit) {
    EXPECT_EQ(kvn::pathWithEntryInFront(L"c:\\jre\\bin", L"c:\\windows;c:\\\u65E5\u672C"),
              L"c:\\jre\\bin;c:\\windows;c:\\\u65E5\u672C");
    // The separator stays even when the old PATH is empty.
    EXPECT_EQ(kvn::pathWithEntryInFront(L"c:\\jre\\bin", L""), L"c:\\jre\\bin;");

    const std::wstring entry = L"c:\\jre\\bin";
    // One place is kept for the terminator and one for the semicolon, so the joined value has
    // capacity - 1 characters.
    const std::wstring filling(kvn::kEnvironmentValueCapacity - 1 - entry.size() - 1, L'p');
    const std::optional<std::wstring> longest = kvn::pathWithEntryInFront(entry, filling);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->size(), kvn::kEnvironmentValueCapacity - 1);
    EXPECT_EQ(kvn::pathWithEntryInFront(entry, filling + L"p"), std::nullopt);
}

TEST(JvmLibraryPaths, UniversalRuntimePreloadBelowVersion64Only) {
    // The major number decides first: 7.0 needs no preload although its minor number is below 4.
    const struct {
        unsigned long major, minor;
        bool preload;
    } cases[] = {{5, 2, true}, {6, 0, true}, {6, 1, true}, {6, 3, true}, {6, 4, false}, {10, 0, false}, {7, 0, false}};
    for (const auto& c : cases) EXPECT_EQ(kvn::needsUniversalCrtPreload(c.major, c.minor), c.preload) << c.major << "." << c.minor;
}

}  // namespace
