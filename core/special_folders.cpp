#include "core/special_folders.h"

namespace kvn {

namespace {

struct ShellFolderRow {
    int requestId;
    int perUser;
    int allUsers;
};

constexpr ShellFolderRow kShellFolders[] = {
    {1, 16, 25},  // desktop directory
    {2, 11, 22},  // start menu
    {3, 2, 23},   // programs
    {4, 7, 24},   // startup
    {5, 9, 9},    // send to
    {6, 20, 20},  // fonts
    {7, 26, 35},  // application data
    {8, 5, 46},   // documents
    {9, 21, 45},  // templates
    {10, 6, 31},  // favorites
    {11, 28, 28}, // local application data
};

constexpr int kDesktop = 0;

}  // namespace

int shellFolderId(int requestId, bool allUsers) {
    for (const ShellFolderRow& row : kShellFolders) {
        // With allUsers, request 8 gives 46 and without it 5, while request 5 gives 9 either way.
        if (row.requestId == requestId) return allUsers ? row.allUsers : row.perUser;
    }
    return kDesktop;
}

KnownFolder knownFolderFor(int requestId) {
    switch (requestId) {
    case 1001:
        return KnownFolder::downloads;
    case 1002:
        return KnownFolder::userProgramFiles;
    case 1003:
        return KnownFolder::userProgramFilesCommon;
    default:
        return KnownFolder::profile;
    }
}

}  // namespace kvn
