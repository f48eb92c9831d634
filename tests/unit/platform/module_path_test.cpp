// The module path, the launcher directory and the path forms, over real files.
#include "platform/module_path.h"

#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/shell_short_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/path_text.h"
#include "path_test_support.h"

namespace {

using pathtest::ansi;
using pathtest::fromUtf8;
using pathtest::resultValue;
using pathtest::utf8;

using pathtest::kJapaneseName;

class PathForms : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        folderA_ = ansi(folder_);
        ASSERT_FALSE(folderA_.empty());
    }
    std::wstring folder_;
    std::string folderA_;
};

TEST_F(PathForms, ModulePathOfAnAnsiLocationIsItsLongForm) {
    const std::wstring expected = pathtest::longPath(pathtest::ownExecutable());
    EXPECT_EQ(getModulePathWide(), expected);
    EXPECT_EQ(getModulePath(), ansi(expected));

    const LauncherDirectory& directory = getLauncherDirectory();
    const std::wstring expectedDirectory = kvn::directoryPart(std::wstring_view(expected));
    EXPECT_EQ(directory.wide, expectedDirectory);
    EXPECT_EQ(directory.narrow, ansi(expectedDirectory));
    EXPECT_EQ(directory.widened, std::wstring(directory.narrow.begin(), directory.narrow.end()));
}

TEST(ModulePathChild, Report) {
    const std::wstring resultFile = pathtest::childResultFile();
    if (resultFile.empty()) GTEST_SKIP() << "runs only as a child of the module path scenario";
    const LauncherDirectory& directory = getLauncherDirectory();
    pathtest::writeFile(resultFile, "narrow=" + getModulePath() + "\nwide=" + utf8(getModulePathWide()) +
                                        "\nnarrowDirectory=" + directory.narrow + "\nwideDirectory=" +
                                        utf8(directory.wide) + "\n");
}

TEST_F(PathForms, LauncherUnderAnUnrepresentableFolderGetsAShortNarrowPath) {
    ASSERT_EQ(GetACP(), 1252u) << "the Japanese name must be outside the ANSI code page";
    const std::wstring japanese = folder_ + L"\\" + kJapaneseName;
    ASSERT_TRUE(CreateDirectoryW(japanese.c_str(), nullptr));
    const std::wstring copy = japanese + L"\\copy.exe";
    ASSERT_TRUE(CopyFileW(pathtest::ownExecutable().c_str(), copy.c_str(), FALSE));

    const pathtest::ChildRun run = pathtest::runChild(copy, "ModulePathChild.Report", folder_, {});
    ASSERT_EQ(run.exitCode, 0u);
    const std::string report = pathtest::readFile(run.resultFile);

    EXPECT_EQ(fromUtf8(resultValue(report, "wide")), copy);
    const std::string narrow = resultValue(report, "narrow");
    EXPECT_EQ(narrow, ansi(pathtest::shortPath(copy)));
    EXPECT_TRUE(kvn::hasExeSuffix(narrow));
    EXPECT_EQ(narrow.find('?'), std::string::npos);
    EXPECT_TRUE(pathExists(narrow));
    EXPECT_EQ(resultValue(report, "narrowDirectory"), kvn::directoryPart(std::string_view(narrow)));
    EXPECT_EQ(fromUtf8(resultValue(report, "wideDirectory")), japanese + L"\\");
}

// Wine's interpreter shortens only the parent folders and turns characters
// outside the OEM code page into "?", so only the folder it names is checked.
TEST_F(PathForms, ShellAnswerNamesTheSameFolder) {
    const std::wstring parent = folder_ + L"\\A Long Folder Name";
    ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    const std::wstring folder = parent + L"\\Another Long Name";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::optional<std::string> answer = shortPathByShell(folder);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(pathtest::longPath(fromUtf8(*answer)), folder) << *answer;
}

TEST_F(PathForms, FileCodePageConversionReportsLostCharacters) {
    bool failed = true;
    EXPECT_EQ(toFileCodePage(L"C:\\Gr\u00FC\u00DFe\\a.exe", failed), "C:\\Gr\xFC\xDF" "e\\a.exe");
    EXPECT_FALSE(failed);
    EXPECT_EQ(toFileCodePage(L"", failed), "");
    EXPECT_FALSE(failed);
    toFileCodePage(L"C:\\" + kJapaneseName, failed);
    EXPECT_TRUE(failed);
    // No best fit: a character the code page only resembles is lost as well.
    toFileCodePage(L"C:\\\u0100", failed);
    EXPECT_TRUE(failed);
}

TEST_F(PathForms, LowerCasingChangesOnlyAsciiLetters) {
    EXPECT_EQ(lowerCasePath("C:\\Program Files\\\xC4rger\\X.EXE"), "c:\\program files\\\xC4rger\\x.exe");
    EXPECT_EQ(lowerCasePath(""), "");
}

TEST_F(PathForms, RelativePathsResolveAgainstTheLauncherOrABaseFile) {
    const LauncherDirectory& directory = getLauncherDirectory();
    EXPECT_EQ(resolvePath("\\temp"), directory.narrow + "temp");
    EXPECT_EQ(resolvePath("sub\\\\x.txt"), directory.narrow + "sub\\x.txt");
    EXPECT_EQ(resolvePath("d:\\\\abs"), "d:\\abs");
    EXPECT_EQ(resolvePath("\\\\server\\\\share"), "\\\\server\\share");
    EXPECT_EQ(resolvePath("x.txt", "c:\\base\\file.vmoptions"), "c:\\base\\x.txt");

    EXPECT_EQ(resolvePathWide(L"\\temp", Base::longForm), directory.wide + L"temp");
    EXPECT_EQ(resolvePathWide(L"\\temp", Base::widenedNarrow), directory.widened + L"temp");
    EXPECT_EQ(resolvePathWide(L"x.txt", Base::longForm, L"c:\\base\\\\file"), L"c:\\base\\x.txt");
    EXPECT_EQ(resolvePathWide(L"d:\\abs", Base::widenedNarrow), L"d:\\abs");
}

TEST_F(PathForms, CanonicalPathOfDifferentSpellingsIsTheSame) {
    const std::wstring sub = folder_ + L"\\Sub Folder";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    pathtest::writeFile(sub + L"\\File.TXT", "x");

    const std::string spellings[] = {
        folderA_ + "\\Sub Folder\\File.TXT",
        folderA_ + "\\SUB FOLDER\\file.txt",
        folderA_ + "\\\\Sub Folder\\\\\\File.TXT",
        folderA_ + "\\other\\..\\Sub Folder\\.\\File.TXT",
    };
    const std::string expected = canonicalPath(spellings[0], Case::lower);
    EXPECT_EQ(expected, lowerCasePath(folderA_ + "\\Sub Folder\\File.TXT"));
    for (const std::string& spelling : spellings) {
        EXPECT_EQ(canonicalPath(spelling, Case::lower), expected) << spelling;
        const std::wstring wide = fromUtf8(spelling);
        EXPECT_EQ(canonicalPathWide(wide, Base::longForm, Case::lower), fromUtf8(expected)) << spelling;
    }
    EXPECT_EQ(canonicalPath(folderA_ + "\\x\\..\\\\Sub Folder\\File.TXT", Case::keep), folderA_ + "\\Sub Folder\\File.TXT");
    EXPECT_EQ(canonicalPathWide(folder_ + L"\\x\\..\\Sub Folder\\File.TXT", Base::longForm, Case::keep),
              folder_ + L"\\Sub Folder\\File.TXT");
    EXPECT_EQ(canonicalPath("A.TXT", Case::lower), lowerCasePath(getLauncherDirectory().narrow + "A.TXT"));
}

TEST_F(PathForms, ExistenceOfDriveRootsFilesAndFolders) {
    pathtest::writeFile(folder_ + L"\\file.txt", "x");
    const std::pair<std::string, bool> cases[] = {
        {"c:\\", true},
        {"c:\\.", true},
        {"c:\\.\\.", true},
        {"q:\\", true},  // the spelling alone makes a root
        {"c:", false},
        {folderA_, true},
        {folderA_ + "\\file.txt", true},
        {folderA_ + "\\missing.txt", false},
        {folderA_ + "\\file.txt\\below", false},
    };
    for (const auto& [path, exists] : cases) {
        EXPECT_EQ(pathExists(path), exists) << path;
        EXPECT_EQ(pathExistsWide(fromUtf8(path)), exists) << path;
    }
    const std::wstring japanese = folder_ + L"\\" + kJapaneseName;
    ASSERT_TRUE(CreateDirectoryW(japanese.c_str(), nullptr));
    EXPECT_TRUE(pathExistsWide(japanese));
}

TEST_F(PathForms, FindFileReportsTheLastWriteTime) {
    const std::wstring file = folder_ + L"\\stamped.txt";
    pathtest::writeFile(file, "x");
    FILETIME stamp = {0x12345678, 0x01D00000};
    {
        UniqueHandle handle(CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(handle.valid());
        ASSERT_TRUE(SetFileTime(handle.get(), nullptr, nullptr, &stamp));
    }
    FILETIME narrow = {};
    FILETIME wide = {};
    ASSERT_TRUE(findFile(ansi(file), &narrow));
    ASSERT_TRUE(findFileWide(file, &wide));
    EXPECT_EQ(CompareFileTime(&narrow, &stamp), 0);
    EXPECT_EQ(CompareFileTime(&wide, &stamp), 0);
    EXPECT_TRUE(findFile(ansi(file), nullptr));
    EXPECT_FALSE(findFileWide(folder_ + L"\\missing", &wide));
}

}  // namespace
