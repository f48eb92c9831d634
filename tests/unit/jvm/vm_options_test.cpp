// VM option files and configured option tokens: what each line becomes,
// includes and where they are found, placeholders, long lines, files that
// include themselves; and the archive and path-list operations.
#include "jvm/vm_options.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/vm_option_lines.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/module_path.h"
#include "win_test_support.h"

namespace {

using pathtest::ansi;
using pathtest::writeFile;
using testsupport::ScopedVariable;

std::vector<std::string> optionsOf(const VmOptionRecord& record) {
    return std::vector<std::string>(record.options.begin(), record.options.end());
}

void readFile(const std::wstring& path, VmOptionRecord& record) {
    // Text mode turns CR LF into LF before the reader sees a line. UniqueFile takes ownership of
    // the handle, and the path goes along because relative includes are resolved against the
    // folder of the file being read.
    readVmOptionsFile(path, UniqueFile(_wfopen(path.c_str(), L"rt")), record);
}

// A file beside the test executable, removed again at the end of the test.
class FileBesideLauncher {
public:
    // The name is added straight to the launcher directory, so this relies on that directory
    // ending in a separator.
    FileBesideLauncher(const std::wstring& name, const std::string& text)
        : path_(getLauncherDirectory().wide + name) {
        writeFile(path_, text);
    }
    // Other tests share this directory. A leftover file with the default name, for example, would
    // break the check that openDefaultVmOptionsFile finds nothing at first.
    ~FileBesideLauncher() { DeleteFileW(path_.c_str()); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// Gives a test its folder, log and record. GoogleTest makes a new fixture object per test, so a
// test can read into record_ without clearing it first.
class VmOptionFiles : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
    }
    std::wstring write(const std::wstring& name, const std::string& text) {
        const std::wstring path = folder_ + L"\\" + name;
        writeFile(path, text);
        return path;
    }
    static size_t loggedCount(const std::string& part) {
        const auto lines = logtest::loggedLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }

    std::wstring folder_;
    VmOptionRecord record_;
};

TEST_F(VmOptionFiles, EachLineBecomesAnOptionOrSetsASlot) {
    // nullopt stands for a slot that no line has set, which is not the same as one set to an empty
    // text.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        std::optional<std::string> replacement, prepended, appended;
    };
    // In the first case "  -Xmx512m  " loses its spaces while "\t-Da=1\t" keeps its tabs, and '#'
    // makes a comment at the front of a line but is kept inside "-Db=x#y". In the second,
    // "-classpath" with nothing behind it is an ordinary option: the directive needs a blank and a
    // value.
    const Case cases[] = {
        {"blanks_and_comments", "  -Xmx512m  \r\n#-Xmx1g\r\n     \r\n\r\n\t-Da=1\t\n-Db=x#y\n# last",
         {"-Xmx512m", "\t-Da=1\t", "-Db=x#y"}, std::nullopt, std::nullopt, std::nullopt},
        {"classpath_without_blank", "-classpath\n-classpath/a\n-classpath/p\n",
         {"-classpath", "-classpath/a", "-classpath/p"}, std::nullopt, std::nullopt, std::nullopt},
        {"second_append_wins", "-classpath/a first.jar\n-Xss1m\n-classpath/a second.jar\n", {"-Xss1m"},
         std::nullopt, std::nullopt, "second.jar"},
        {"three_slots", "-classpath c:\\r.jar\n-classpath/p p.jar;q.jar\n-classpath/a a.jar", {},
         "c:\\r.jar", "p.jar;q.jar", "a.jar"},
        {"no_line_end", "-Dend", {"-Dend"}, std::nullopt, std::nullopt, std::nullopt},
        {"empty", "", {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmOptionRecord record;
        readFile(write(pathtest::fromUtf8(c.name) + L".vmoptions", c.text), record);
        EXPECT_EQ(optionsOf(record), c.options);
        EXPECT_EQ(record.replacementClassPath, c.replacement);
        EXPECT_EQ(record.prependedClassPath, c.prepended);
        EXPECT_EQ(record.appendedClassPath, c.appended);
        // The list of files in progress must be unwound after reading; an entry left in it would
        // make a later read of that file look like a cycle.
        EXPECT_TRUE(record.filesBeingRead.empty());
    }
}

TEST_F(VmOptionFiles, NoFileReadsNothing) {
    // An empty UniqueFile is what a failed _wfopen leads to, so the reader has to accept it and
    // leave the record alone.
    readVmOptionsFile(folder_ + L"\\missing.vmoptions", UniqueFile(), record_);
    EXPECT_TRUE(record_.options.empty());
}

TEST_F(VmOptionFiles, IncludeIsRelativeToTheIncludingFile) {
    CreateDirectoryW((folder_ + L"\\app").c_str(), nullptr);
    write(L"app\\more.vmoptions", "-Dmore=app\n");
    write(L"more.vmoptions", "-Dmore=outer\n");
    const std::wstring setup = write(L"app\\setup.vmoptions", "-Dfirst\n-include-options more.vmoptions\n-Dlast\n");
    readFile(setup, record_);
    // "app" and not "outer" shows which of the two files was opened. The included option lands
    // where the include line stood, between -Dfirst and -Dlast.
    EXPECT_EQ(optionsOf(record_), (std::vector<std::string>{"-Dfirst", "-Dmore=app", "-Dlast"}));
}

TEST_F(VmOptionFiles, ConfiguredIncludeIsRelativeToTheLauncherDirectory) {
    const FileBesideLauncher more(L"kvn_vm_options_more.vmoptions", "-Dmore=launcher\n");
    // Configured tokens come from no file, so the launcher directory is the base. The directive
    // takes the next token as its path, and -Xmx1g is then an option of its own.
    addVmOptionTokens({L"-include-options", L"kvn_vm_options_more.vmoptions", L"-Xmx1g"}, record_);
    EXPECT_EQ(optionsOf(record_), (std::vector<std::string>{"-Dmore=launcher", "-Xmx1g"}));
}

TEST_F(VmOptionFiles, TokenPairActsLikeOneIncludeLine) {
    const std::wstring x = write(L"x.vmoptions", "-Dx=1\n-classpath/p x.jar\n");
    VmOptionRecord fromLine;
    addVmOptionLine(nullptr, L"-include-options " + x, fromLine);
    // The last token is a directive with no path behind it; it stays among the options as it is.
    addVmOptionTokens({L"-Dbefore", L"-include-options", x, L"-include-options"}, record_);
    EXPECT_EQ(optionsOf(fromLine), (std::vector<std::string>{"-Dx=1"}));
    EXPECT_EQ(optionsOf(record_), (std::vector<std::string>{"-Dbefore", "-Dx=1", "-include-options"}));
    // Equality alone would also hold if neither route had set the slot, so the next line pins the
    // value.
    EXPECT_EQ(record_.prependedClassPath, fromLine.prependedClassPath);
    EXPECT_EQ(record_.prependedClassPath, "x.jar");
}

TEST_F(VmOptionFiles, IncludeThatDoesNotOpenIsSkipped) {
    const std::wstring setup = write(L"setup.vmoptions", "-include-options nothing.vmoptions\n-Dafter\n");
    readFile(setup, record_);
    EXPECT_EQ(optionsOf(record_), (std::vector<std::string>{"-Dafter"}));
    EXPECT_EQ(loggedCount("adding vmoptions from (0000000000000000) <" + ansi(folder_) + "\\nothing.vmoptions>"), 1u);
}

TEST_F(VmOptionFiles, PlaceholdersAreExpandedBeforeTheLineIsClassified) {
    const ScopedVariable directive(L"KVN_TEST_DIRECTIVE", L"-classpath/a");
    const ScopedVariable includeDir(L"KVN_TEST_INCLUDE_DIR", folder_);
    write(L"inner.vmoptions", "-Dinner\n");
    // The first line becomes "-classpath/a a.jar" through expansion. Classified before that, it
    // would begin with "${" and end up among the options.
    const std::wstring setup = write(L"setup.vmoptions",
                                     "${KVN_TEST_DIRECTIVE} a.jar\n"
                                     "-Dhome=${launcher:sys.launcherDirectory}lib\n"
                                     "-include-options ${KVN_TEST_INCLUDE_DIR}\\inner.vmoptions\n");
    readFile(setup, record_);
    EXPECT_EQ(record_.appendedClassPath, "a.jar");
    EXPECT_EQ(optionsOf(record_),
              (std::vector<std::string>{"-Dhome=" + getLauncherDirectory().narrow + "lib", "-Dinner"}));
}

TEST_F(VmOptionFiles, LongLinesKeepEveryCharacter) {
    // "-Dlong=" has 7 characters, the filler kOptionLineLength - 8 and the last byte is 1 more,
    // which makes exactly the limit. That last byte is not ASCII, so a loss at the border would
    // show.
    const std::string longest = "-Dlong=" + std::string(kvn::kOptionLineLength - 8, 'x') + "\xE9";
    ASSERT_EQ(longest.size(), kvn::kOptionLineLength);
    const std::string tooLong = "-Dlonger=" + std::string(kvn::kOptionLineLength, 'y');
    const std::wstring setup = write(L"long.vmoptions", longest + "\r\n" + tooLong + "\n-Dnext\n");
    readFile(setup, record_);
    // Three lines give four options: the too long line is cut at the limit, and its last 9
    // characters become an option of their own instead of being dropped.
    ASSERT_EQ(record_.options.size(), 3u + 1u);
    EXPECT_EQ(record_.options[0], longest);
    EXPECT_EQ(record_.options[1], tooLong.substr(0, kvn::kOptionLineLength));
    EXPECT_EQ(record_.options[2], tooLong.substr(kvn::kOptionLineLength));
    EXPECT_EQ(record_.options[3], "-Dnext");
}

TEST_F(VmOptionFiles, FileThatIncludesItselfStopsWithAnError) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::string>> files;  // the first is read
        std::vector<std::string> options;
    };
    // In the second case b.vmoptions names the first file in capitals and with ".\" in front, so
    // comparing the paths as written would miss the cycle. The order is a1, b1, refused include,
    // b2, a2: the include is dropped, but both files are read to their end.
    const Case cases[] = {
        {"direct", {{L"a.vmoptions", "-Da1\n-include-options a.vmoptions\n-Da2\n"}}, {"-Da1", "-Da2"}},
        {"through_another",
         {{L"a.vmoptions", "-Da1\n-include-options b.vmoptions\n-Da2\n"},
          {L"b.vmoptions", "-Db1\n-include-options .\\A.VMOPTIONS\n-Db2\n"}},
         {"-Da1", "-Db1", "-Db2", "-Da2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring caseFolder = folder_ + L"\\" + pathtest::fromUtf8(c.name);
        CreateDirectoryW(caseFolder.c_str(), nullptr);
        for (const auto& [name, text] : c.files) writeFile(caseFolder + L"\\" + name, text);
        // The log carries over from one case to the next, so the check below is on the increase.
        const size_t errorsBefore = loggedCount("includes itself; it is not read again");
        VmOptionRecord record;
        readFile(caseFolder + L"\\" + c.files[0].first, record);
        EXPECT_EQ(optionsOf(record), c.options);
        EXPECT_EQ(loggedCount("includes itself; it is not read again"), errorsBefore + 1);
        EXPECT_TRUE(record.filesBeingRead.empty());
    }
}

TEST_F(VmOptionFiles, SameFileTwiceInARowIsNoCycle) {
    write(L"common.vmoptions", "-Dcommon\n");
    const std::wstring setup =
        write(L"setup.vmoptions", "-include-options common.vmoptions\n-include-options common.vmoptions\n");
    readFile(setup, record_);
    // The first read has ended when the second include comes, so the file is no longer in
    // progress. It is read again and its option appears twice.
    EXPECT_EQ(optionsOf(record_), (std::vector<std::string>{"-Dcommon", "-Dcommon"}));
    EXPECT_EQ(loggedCount("includes itself"), 0u);
}

TEST_F(VmOptionFiles, NestingEndsAtTheDepthBound) {
    // A chain of distinct files, one deeper than the bound.
    const size_t files = kMaxOptionFileDepth + 1;
    // With a bound of 16 this writes f0 to f16. f0 to f15 are read and give 16 options, the last
    // being -Df15; f16 is refused, so the missing f17 that it names does not matter.
    for (size_t i = 0; i < files; ++i) {
        write(L"f" + std::to_wstring(i) + L".vmoptions",
              "-Df" + std::to_string(i) + "\n-include-options f" + std::to_string(i + 1) + ".vmoptions\n");
    }
    readFile(folder_ + L"\\f0.vmoptions", record_);
    EXPECT_EQ(record_.options.size(), kMaxOptionFileDepth);
    EXPECT_EQ(record_.options.back(), "-Df" + std::to_string(kMaxOptionFileDepth - 1));
    // The bound is written out in this text, so a change of kMaxOptionFileDepth needs a change
    // here too.
    EXPECT_EQ(loggedCount("is nested deeper than 16 files; it is not read"), 1u);
}

TEST(DefaultVmOptionsFile, NameWithoutSuffixFirstThenWithSuffix) {
    const std::wstring& module = getModulePathWide();
    const std::wstring directory = getLauncherDirectory().wide;
    const std::wstring stem = module.substr(directory.size(), module.size() - directory.size() - 4);
    EXPECT_FALSE(openDefaultVmOptionsFile());
    {
        const FileBesideLauncher withSuffix(stem + L".exe.vmoptions", "-Dwith\n");
        auto file = openDefaultVmOptionsFile();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, module + L".vmoptions");
        // From here on both files exist, so the next lookup shows which name is tried first.
        const FileBesideLauncher withoutSuffix(stem + L".vmoptions", "-Dwithout\n");
        file = openDefaultVmOptionsFile();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, directory + stem + L".vmoptions");
        VmOptionRecord record;
        // The open file is handed to the reader. withoutSuffix is destroyed before file, so a
        // handle kept in file would still be open when the destructor deletes the file.
        readVmOptionsFile(file->path, std::move(file->file), record);
        EXPECT_EQ(optionsOf(record), (std::vector<std::string>{"-Dwithout"}));
    }
}

class ArchivesAndPathLists : public testing::Test {
protected:
    void SetUp() override { folder_ = ansi(pathtest::testFolder()); }
    std::string folder_;
};

TEST_F(ArchivesAndPathLists, ArchivesOfADirectoryInListingOrder) {
    for (const char* name : {"b.jar", "a.jar", "notes.txt", "c.jar.bak"}) {
        writeFile(pathtest::fromUtf8(folder_ + "\\" + name), "x");
    }
    // A folder whose name ends in .jar is listed as well: the match is by name, not by kind.
    CreateDirectoryA((folder_ + "\\classes.jar").c_str(), nullptr);
    CreateDirectoryA((folder_ + "\\empty").c_str(), nullptr);

    const std::vector<std::string> names = listFilesWithExtension(folder_, "jar");
    // The file system decides the listing order, so a sorted copy checks the names and the
    // unsorted list serves for the expected text below.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a.jar", "b.jar", "classes.jar"}));
    EXPECT_EQ(listFilesWithExtension(folder_, ".jar"), names);

    std::string builder = "-Djava.class.path=";
    ASSERT_TRUE(appendArchivesOfDirectory(builder, folder_, "jar"));
    std::string expected = "-Djava.class.path=";
    for (const std::string& name : names) expected += folder_ + "\\" + name + ";";
    EXPECT_EQ(builder, expected);

    std::string unchanged = "x;";
    // An empty folder is a success that adds nothing, a missing one a failure. The plain listing
    // is empty for both and cannot tell them apart.
    EXPECT_TRUE(appendArchivesOfDirectory(unchanged, folder_ + "\\empty", "jar"));
    EXPECT_FALSE(appendArchivesOfDirectory(unchanged, folder_ + "\\missing", "jar"));
    EXPECT_EQ(unchanged, "x;");
    EXPECT_TRUE(listFilesWithExtension(folder_ + "\\missing", "jar").empty());
}

TEST_F(ArchivesAndPathLists, EveryEntryMadeAbsolute) {
    std::vector<std::string> seen;
    // Empty entries vanish, the relative one is joined to the launcher directory, and "sub\.." is
    // folded away although this test creates no such folder. The callback sees the finished
    // entries in list order, and the joined list has no ";" at its end.
    const std::string list = absolutePathList(";lib\\a.jar;;" + folder_ + "\\sub\\..\\b.jar;",
                                              [&](const std::string& entry) { seen.push_back(entry); });
    const std::vector<std::string> expected = {getLauncherDirectory().narrow + "lib\\a.jar", folder_ + "\\b.jar"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(list, expected[0] + ";" + expected[1]);
    EXPECT_EQ(absolutePathList(";;"), "");
}

}  // namespace
