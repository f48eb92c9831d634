/*
 * Builds small folder trees below the system's temp folder, runs emptyDirectory on them and checks
 * which files are left. The helpers create a folder named after the test and process id, put empty
 * files into it and ask for a path's attributes to see whether it exists.
 */
#include <gtest/gtest.h>

#include <string>

#include "files.h"

namespace {

std::string scratch(const char* name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "kvn_fatal_" + name + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void touch(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "flat" is gone because it was empty after its file was deleted. "deep" loses b.txt but must
// stay, since "nested" lies one level too far down and is kept.
TEST(EmptyDirectory, GoesOneLevelDeepAndKeepsDeeperTrees) {
    const std::string root = scratch("tree");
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
    const std::string root = scratch("dot");
    touch(root + "\\keep.txt");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // Makes the relative paths point at the folder with keep.txt, so a wrong deletion would show.
    SetCurrentDirectoryA(root.c_str());
    for (const char* path : {".", ".\\", "..", ".hidden", ""}) emptyDirectory(path, Descend::oneLevel);
    SetCurrentDirectoryA(previous);
    EXPECT_TRUE(exists(root + "\\keep.txt"));
}

}  // namespace
