// The hold on the run's extraction directory and the removal of earlier
// starts' directories that nothing holds any more, over real folders: a
// directory held as another running start holds it, one of another name,
// a file of the pattern's name, the run's own, and a link inside one.
#include "coordination/abandoned_extractions.h"
#include "platform/extraction_hold.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/extraction_directory.h"
#include "platform/handles.h"
#include "host_shell.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/run_flags.h"
#include "platform/temp_dirs.h"

namespace {

using pathtest::fileExists;
using pathtest::writeFile;

bool loggedContaining(const std::string& part) {
    for (const std::string& line : logtest::loggedLines()) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// As another running start holds its directory.
UniqueHandle holdAsAnotherStart(const std::wstring& directory) {
    UniqueHandle held(CreateFileW(directory.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_TRUE(held.valid()) << GetLastError();
    return held;
}

class AbandonedExtractions : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        startLog(folder_, pathExistsWide);
        root_ = folder_ + L"\\temp";
        CreateDirectoryW(root_.c_str(), nullptr);
        const std::string narrowRoot = pathtest::ansi(root_);
        ASSERT_FALSE(narrowRoot.empty()) << "the scratch folder must be ANSI";
        setManualTempFolder(root_, narrowRoot);
        RunFlags flags;
        flags.guiOutput = false;
        setRunFlags(flags);
    }
    void TearDown() override {
        releaseExtractionDirectory();
        clearExtractionDirectory();
        resetTempFolders();
    }

    std::wstring directory(const std::wstring& name) {
        const std::wstring path = root_ + L"\\" + name;
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
        return path;
    }

    std::wstring folder_;
    std::wstring root_;
};

TEST_F(AbandonedExtractions, OnlyUnheldDirectoriesOfThePatternGoEachLogged) {
    createExtractionDirectory();
    const std::wstring own = pathtest::fromUtf8(extractionDirectory());
    writeFile(own + L"\\kvnparams.conf", "own");
    const std::wstring killed = directory(L"ovx1A2B.tmp_dir1700000000");
    writeFile(killed + L"\\kvnruntime.jar", "partial");
    CreateDirectoryW((killed + L"\\jre").c_str(), nullptr);
    CreateDirectoryW((killed + L"\\jre\\bin").c_str(), nullptr);
    writeFile(killed + L"\\jre\\bin\\java.exe", "x");
    SetFileAttributesW((killed + L"\\jre\\bin\\java.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::wstring running = directory(L"ovx3C4D.tmp_dir1700000001");
    writeFile(running + L"\\kvnparams.conf", "running");
    const UniqueHandle runningHold = holdAsAnotherStart(running);
    const std::wstring foreign = directory(L"someone_else.tmp_dir5");
    writeFile(foreign + L"\\data", "x");
    const std::wstring fileOfThePattern = root_ + L"\\ovx5E6F.tmp_dir1700000002";
    writeFile(fileOfThePattern, "x");

    removeAbandonedExtractionDirectories();

    EXPECT_FALSE(fileExists(killed));
    EXPECT_TRUE(loggedContaining("removing abandoned extraction directory " + pathtest::utf8(killed)));
    EXPECT_TRUE(fileExists(running + L"\\kvnparams.conf"));
    EXPECT_TRUE(loggedContaining("extraction directory " + pathtest::utf8(running) + " is in use, kept"));
    EXPECT_TRUE(fileExists(own + L"\\kvnparams.conf"));
    EXPECT_TRUE(fileExists(foreign + L"\\data"));
    EXPECT_TRUE(fileExists(fileOfThePattern));
}

// The system lets go of a hold when its holder closes it, as it does when
// the holder's process ends, however it ends.
TEST_F(AbandonedExtractions, ADirectoryGoesOnceItsHolderHasLetGo) {
    const std::wstring running = directory(L"ovx7A8B.tmp_dir1700000003");
    writeFile(running + L"\\kvnparams.conf", "running");
    {
        const UniqueHandle hold = holdAsAnotherStart(running);
        removeAbandonedExtractionDirectories();
        EXPECT_TRUE(fileExists(running + L"\\kvnparams.conf"));
    }
    removeAbandonedExtractionDirectories();
    EXPECT_FALSE(fileExists(running));
}

// The run's own hold keeps everyone from removing its directory, and
// released, the run can remove the directory itself (as its exit path does).
TEST_F(AbandonedExtractions, TheRunsOwnDirectoryIsHeldUntilReleased) {
    createExtractionDirectory();
    const std::wstring own = pathtest::fromUtf8(extractionDirectory());
    EXPECT_FALSE(RemoveDirectoryW(own.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    releaseExtractionDirectory();
    EXPECT_TRUE(RemoveDirectoryW(own.c_str())) << GetLastError();
}

// A link inside an abandoned directory goes as a link or stays; what it
// points to is never touched. Wine opens a host link's target even when
// asked for the link itself, so there the link and its directory stay.
TEST_F(AbandonedExtractions, NothingIsRemovedThroughALinkInside) {
    const std::string host = testsupport::hostPath(folder_);
    if (host.empty()) GTEST_SKIP() << "the scratch folder is no host path";
    const std::wstring precious = folder_ + L"\\precious";
    CreateDirectoryW(precious.c_str(), nullptr);
    writeFile(precious + L"\\keep.txt", "x");
    CreateDirectoryW((precious + L"\\empty").c_str(), nullptr);
    const std::wstring killed = directory(L"ovx9C0D.tmp_dir1700000004");
    writeFile(killed + L"\\kvnruntime.jar", "partial");
    const std::wstring link = killed + L"\\linked";
    ASSERT_TRUE(testsupport::runHostShell("ln -s '" + host + "/precious' '" + testsupport::hostPath(link) + "'",
                                          folder_ + L"\\link.status"));
    ASSERT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);

    removeAbandonedExtractionDirectories();

    EXPECT_TRUE(fileExists(precious + L"\\keep.txt"));
    EXPECT_TRUE(fileExists(precious + L"\\empty"));
    EXPECT_FALSE(fileExists(killed + L"\\kvnruntime.jar"));
    EXPECT_EQ(fileExists(killed), fileExists(link));
    EXPECT_EQ(fileExists(killed),
              loggedContaining("abandoned extraction directory " + pathtest::utf8(killed) + " could not be removed"));
}

}  // namespace
