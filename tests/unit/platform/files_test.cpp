// The one-level emptying of a directory, over real folders, and the exit
// path that empties the extraction directory with it: links planted inside
// are never followed.
#include <gtest/gtest.h>

#include <string>

#include "fault_support.h"
#include "host_shell.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/extraction_hold.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/run_flags.h"

namespace {

std::string scratch() { return pathtest::ansi(pathtest::testFolder()); }

void touch(const std::string& path) { pathtest::writeFile(pathtest::fromUtf8(path), ""); }

bool exists(const std::string& path) { return pathtest::fileExists(pathtest::fromUtf8(path)); }

TEST(EmptyDirectory, GoesOneLevelDeepAndKeepsDeeperTrees) {
    const std::string root = scratch();
    touch(root + "\\top.txt");
    CreateDirectoryA((root + "\\flat").c_str(), nullptr);
    touch(root + "\\flat\\a.txt");
    CreateDirectoryA((root + "\\deep").c_str(), nullptr);
    touch(root + "\\deep\\b.txt");
    CreateDirectoryA((root + "\\deep\\nested").c_str(), nullptr);
    touch(root + "\\deep\\nested\\c.txt");

    emptyDirectory(root + "\\", Descend::oneLevel);

    EXPECT_FALSE(exists(root + "\\top.txt"));
    EXPECT_FALSE(exists(root + "\\flat"));
    EXPECT_FALSE(exists(root + "\\deep\\b.txt"));
    EXPECT_TRUE(exists(root + "\\deep\\nested\\c.txt"));
    EXPECT_TRUE(exists(root + "\\deep"));
}

TEST(EmptyDirectory, NeverTouchesRelativeDotPathsOrNothing) {
    const std::string root = scratch();
    touch(root + "\\keep.txt");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(root.c_str());
    for (const char* path : {".", ".\\", "..", ".hidden", ""}) emptyDirectory(path, Descend::oneLevel);
    SetCurrentDirectoryA(previous);
    EXPECT_TRUE(exists(root + "\\keep.txt"));
}

// Another process of the user plants host links (Wine's stand-in for a
// junction) to a folder and to a file of an unrelated tree inside the
// extraction directory and in one of its subfolders, then provokes a fatal
// error: the exit path deletes nothing of that tree.
TEST(ExitPath, EmptiesTheExtractionDirectoryWithoutFollowingPlantedLinks) {
    const std::wstring folder = pathtest::testFolder();
    const std::string host = testsupport::hostPath(folder);
    if (host.empty()) GTEST_SKIP() << "the scratch folder is no host path";
    logtest::startInTestFolder();
    const std::string root = pathtest::ansi(folder);
    const std::string precious = root + "\\precious";
    CreateDirectoryA(precious.c_str(), nullptr);
    touch(precious + "\\keep.txt");
    touch(precious + "\\linked.txt");
    CreateDirectoryA((precious + "\\inner").c_str(), nullptr);
    touch(precious + "\\inner\\deep.txt");
    const std::string extraction = root + "\\ovx1.tmp_dir1700000000";
    CreateDirectoryA(extraction.c_str(), nullptr);
    touch(extraction + "\\kvnruntime.jar");
    CreateDirectoryA((extraction + "\\sub").c_str(), nullptr);
    touch(extraction + "\\sub\\own.txt");
    ASSERT_TRUE(testsupport::runHostShell("ln -s '" + host + "/precious' '" + host + "/ovx1.tmp_dir1700000000/link' && "
                                          "ln -s '" + host + "/precious' '" + host +
                                              "/ovx1.tmp_dir1700000000/sub/link' && "
                                              "ln -s '" + host + "/precious/linked.txt' '" + host +
                                              "/ovx1.tmp_dir1700000000/file-link'",
                                          folder + L"\\links.status"));
    ASSERT_TRUE(GetFileAttributesA((extraction + "\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_TRUE(holdExtractionDirectory(extraction));
    setExtractionDirectory(extraction);
    RunFlags flags;
    flags.guiOutput = false;
    setRunFlags(flags);
    {
        faults::ExitCatcher exitCatcher;
        EXPECT_THROW(exitLauncher(1), faults::ProcessExit);
    }
    releaseExtractionDirectory();
    clearExtractionDirectory();

    for (const char* kept : {"\\keep.txt", "\\linked.txt", "\\inner\\deep.txt", "\\inner"}) {
        EXPECT_TRUE(exists(precious + kept)) << kept;
    }
    // The run's own files go as before, and the emptying is logged as before.
    EXPECT_FALSE(exists(extraction + "\\kvnruntime.jar"));
    EXPECT_FALSE(exists(extraction + "\\sub\\own.txt"));
    EXPECT_TRUE(logtest::logged("emptying " + extraction));
    EXPECT_TRUE(logtest::logged("attempting to remove " + extraction + "\\sub (1)"));
    EXPECT_TRUE(logtest::logged("attempting to delete " + extraction + "\\kvnruntime.jar"));
}

}  // namespace
