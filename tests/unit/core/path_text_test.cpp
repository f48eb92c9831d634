#include "core/path_text.h"

#include <gtest/gtest.h>

namespace {

struct CollapseCase {
    const char* input;
    const char* expected;
};

TEST(PathText, CollapsesRunsOfBackslashesAndKeepsANetworkPrefix) {
    // A run at the very start shrinks to two backslashes, a run elsewhere to one: three before
    // server become two, three before b become one. Forward slashes stay as they are.
    const CollapseCase cases[] = {
        {"c:\\\\a\\\\\\b\\c", "c:\\a\\b\\c"},
        {"c:\\a\\\\", "c:\\a\\"},
        {"\\\\server\\\\share\\\\\\x", "\\\\server\\share\\x"},
        {"\\\\\\server", "\\\\server"},
        {"\\a\\\\b", "\\a\\b"},
        {"\\", "\\"},
        {"a/b//c", "a/b//c"},
        {"", ""},
    };
    for (const CollapseCase& c : cases) {
        EXPECT_EQ(kvn::collapseBackslashesA(c.input), c.expected) << c.input;
        const std::string in(c.input);
        const std::string out(c.expected);
        EXPECT_EQ(kvn::collapseBackslashes(std::wstring(in.begin(), in.end())), std::wstring(out.begin(), out.end()))
            << c.input;
    }
}

TEST(PathText, DriveRootsInTheirThreeSpellings) {
    // A root may be followed by one or two dot steps, but not by a closing backslash after them,
    // and the drive's own backslash is required.
    const std::pair<const char*, bool> cases[] = {
        {"c:\\", true},     {"Z:\\.", true},   {"c:\\.\\.", true}, {"c:", false},    {"c:\\..", false},
        {"c:\\.\\", false}, {"c:\\x", false},  {"c:\\.\\.\\", false}, {"\\\\", false}, {"", false},
    };
    for (const auto& [text, root] : cases) {
        EXPECT_EQ(kvn::isDriveRoot(std::string_view(text)), root) << text;
        const std::string narrow(text);
        EXPECT_EQ(kvn::isDriveRoot(std::wstring(narrow.begin(), narrow.end())), root) << text;
    }
}

TEST(PathText, RelativePaths) {
    // After an optional opening quote, only a drive with a backslash or two leading backslashes
    // make a path absolute; \temp and c:/temp therefore count as relative.
    const std::pair<const char*, bool> cases[] = {
        {"c:\\temp", false},
        {"\\\\server\\share", false},
        {"\"c:\\temp\"", false},
        {"\"\\\\server\"", false},
        {"\\temp", true},
        {"temp\\x", true},
        {"c:temp", true},
        {"c:/temp", true},
        {"c:\\", false},
        {"c:", true},
        {"\"c:\\", false},
        {"\"c:", true},
        {"", true},
        {"\"", true},
    };
    for (const auto& [text, relative] : cases) {
        EXPECT_EQ(kvn::isRelativePath(std::string_view(text)), relative) << text;
        const std::string narrow(text);
        // The temporary wstring lives until the call has returned its bool, so the view stays
        // valid.
        EXPECT_EQ(kvn::isRelativePath(std::wstring_view(std::wstring(narrow.begin(), narrow.end()))), relative)
            << text;
    }
}

TEST(PathText, ExeSuffix) {
    EXPECT_TRUE(kvn::hasExeSuffix("a.exe"));
    EXPECT_TRUE(kvn::hasExeSuffix("C:\\X\\SETUP.EXE"));
    EXPECT_TRUE(kvn::hasExeSuffix("a.ExE"));
    // The suffix alone is no file name; something must come before it.
    EXPECT_FALSE(kvn::hasExeSuffix(".exe"));
    EXPECT_FALSE(kvn::hasExeSuffix("a.exe "));
    EXPECT_FALSE(kvn::hasExeSuffix("a.ex"));
    EXPECT_FALSE(kvn::hasExeSuffix(""));
}

TEST(PathText, LowerCasingTouchesOnlyAsciiLetters) {
    // @ and [ are the ASCII neighbours of A and Z, so they catch a letter range that is one too
    // wide.
    EXPECT_EQ(kvn::asciiLowerCase(std::string_view("C:\\Program Files\\ÄB@[Z")), "c:\\program files\\Äb@[z");
    EXPECT_EQ(kvn::asciiLowerCase(std::wstring_view(L"AZ\u00C4\u0130az")), L"az\u00C4\u0130az");
}

TEST(PathText, TrailingSeparatorAndDirectoryPart) {
    EXPECT_EQ(kvn::withTrailingSeparator(std::string_view("c:\\t")), "c:\\t\\");
    EXPECT_EQ(kvn::withTrailingSeparator(std::string_view("c:\\t\\")), "c:\\t\\");
    // A forward slash already counts as a separator, so no backslash is added.
    EXPECT_EQ(kvn::withTrailingSeparator(std::string_view("c:/t/")), "c:/t/");
    EXPECT_EQ(kvn::withTrailingSeparator(std::wstring_view(L"c:\\t")), L"c:\\t\\");
    EXPECT_EQ(kvn::directoryPart(std::string_view("c:\\a\\b.exe")), "c:\\a\\");
    EXPECT_EQ(kvn::directoryPart(std::wstring_view(L"c:/a/b")), L"c:/a/");
    EXPECT_EQ(kvn::directoryPart(std::string_view("b.exe")), "");
}

TEST(PathText, InsideAFolderMeansBelowIt) {
    const std::string folder = "c:\\temp\\ovx1.tmp_dir1";
    EXPECT_TRUE(kvn::isInsideFolder("c:\\temp\\ovx1.tmp_dir1\\jre\\bin\\java.exe", folder));
    EXPECT_TRUE(kvn::isInsideFolder("C:\\TEMP\\OVX1.TMP_DIR1\\java.exe", folder));
    EXPECT_TRUE(kvn::isInsideFolder("c:\\temp\\ovx1.tmp_dir1\\java.exe", folder + "\\"));
    EXPECT_FALSE(kvn::isInsideFolder("c:\\temp\\ovx1.tmp_dir12\\jre\\bin\\java.exe", folder));
    EXPECT_FALSE(kvn::isInsideFolder("c:\\temp\\ovx1.tmp_dir1", folder));
    EXPECT_FALSE(kvn::isInsideFolder("c:\\temp\\ovx1.tmp_dir1\\", folder));
    EXPECT_FALSE(kvn::isInsideFolder("c:\\program files\\java\\bin\\java.exe", folder));
    EXPECT_FALSE(kvn::isInsideFolder("c:\\java.exe", ""));
}

// The one splitter of ";"-separated lists: native-library directories,
// installation lists, class-path entries, the search sequence and PATH.
TEST(PathText, ListEntriesLeaveEmptyEntriesOut) {
    struct Case {
        const char* list;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"", {}},
        {";", {}},
        {";;", {}},
        {"lib", {"lib"}},
        {"lib;;c:\\native;", {"lib", "c:\\native"}},
        {"C:\\app1;C:\\app2", {"C:\\app1", "C:\\app2"}},
        {";;C:\\app one;;C:\\app2;", {"C:\\app one", "C:\\app2"}},
        {";a.jar;;lib\\b.jar;", {"a.jar", "lib\\b.jar"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string_view> narrow = kvn::listEntries(std::string_view(c.list));
        EXPECT_EQ(std::vector<std::string>(narrow.begin(), narrow.end()), c.entries) << c.list;
        const std::string list(c.list);
        const std::wstring wide(list.begin(), list.end());
        std::vector<std::wstring> wideEntries;
        for (const std::string& entry : c.entries) wideEntries.emplace_back(entry.begin(), entry.end());
        const std::vector<std::wstring_view> wideViews = kvn::listEntries(std::wstring_view(wide));
        EXPECT_EQ(std::vector<std::wstring>(wideViews.begin(), wideViews.end()), wideEntries) << c.list;
    }
}

}  // namespace
