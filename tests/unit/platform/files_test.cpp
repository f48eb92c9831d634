// The one-level emptying of a directory, over real folders.
#include <gtest/gtest.h>

#include <string>

#include "path_test_support.h"
#include "platform/files.h"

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

}  // namespace
