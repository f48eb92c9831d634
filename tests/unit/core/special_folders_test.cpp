#include "core/special_folders.h"

#include <gtest/gtest.h>

namespace {

TEST(SpecialFolders, RequestIdsUpTo1000NameShellFolders) {
    struct Case {
        int requestId;
        int perUser;
        int allUsers;
    };
    // Numbers without an entry, including 0, negative ones and 1000 itself, give 0 in both modes.
    // Requests 5, 6 and 11 give the same id for one user and for all.
    const Case cases[] = {
        {1, 16, 25}, {2, 11, 22}, {3, 2, 23},  {4, 7, 24},   {5, 9, 9},   {6, 20, 20},
        {7, 26, 35}, {8, 5, 46},  {9, 21, 45}, {10, 6, 31},  {11, 28, 28},
        {0, 0, 0},   {12, 0, 0},  {-1, 0, 0},  {1000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::shellFolderId(c.requestId, false), c.perUser) << c.requestId;
        EXPECT_EQ(kvn::shellFolderId(c.requestId, true), c.allUsers) << c.requestId;
    }
}

TEST(SpecialFolders, RequestIdsAbove1000NameKnownFolders) {
    EXPECT_EQ(kvn::knownFolderFor(1001), kvn::KnownFolder::downloads);
    EXPECT_EQ(kvn::knownFolderFor(1002), kvn::KnownFolder::userProgramFiles);
    EXPECT_EQ(kvn::knownFolderFor(1003), kvn::KnownFolder::userProgramFilesCommon);
    EXPECT_EQ(kvn::knownFolderFor(1004), kvn::KnownFolder::profile);
    // A number far beyond the others gives profile, the same result as 1004, and not an error.
    EXPECT_EQ(kvn::knownFolderFor(2000), kvn::KnownFolder::profile);
}

}  // namespace
