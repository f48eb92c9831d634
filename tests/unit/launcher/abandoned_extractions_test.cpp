// The hold on the run's extraction directory and the removal of earlier
// starts' directories that nothing holds any more, over real folders: a
// directory held as another running start holds it, one of another name,
// a file of the pattern's name, the run's own, and a link inside one.
#include "coordination/abandoned_extractions.h"
#include "platform/extraction_hold.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/checked_removal.h"
#include "platform/extraction_directory.h"
#include "platform/handles.h"
#include "host_shell.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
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

// As another running start holds its directory; expected: whether it must succeed.
UniqueHandle holdAsAnotherStart(const std::wstring& directory, bool expected = true) {
    UniqueHandle held(CreateFileW(directory.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (expected) {
        EXPECT_TRUE(held.valid()) << GetLastError();
    }
    return held;
}

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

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

// The empty file whose name the system gave a directory goes with that
// directory, and only then: a running start's stays, and so does a file of
// that name that is not empty.
TEST_F(AbandonedExtractions, TheEmptyFileThatNamedADirectoryGoesWithIt) {
    const std::wstring killed = directory(L"ovx1A2B.tmp_dir1700000010");
    writeFile(root_ + L"\\ovx1A2B.tmp", "");
    const std::wstring running = directory(L"ovx3C4D.tmp_dir1700000011");
    writeFile(root_ + L"\\ovx3C4D.tmp", "");
    const UniqueHandle runningHold = holdAsAnotherStart(running);
    directory(L"ovx5E6F.tmp_dir1700000012");
    writeFile(root_ + L"\\ovx5E6F.tmp", "not ours");

    removeAbandonedExtractionDirectories();

    EXPECT_FALSE(fileExists(killed));
    EXPECT_FALSE(fileExists(root_ + L"\\ovx1A2B.tmp"));
    EXPECT_TRUE(fileExists(root_ + L"\\ovx3C4D.tmp"));
    EXPECT_EQ(pathtest::readFile(root_ + L"\\ovx5E6F.tmp"), "not ours");
}

// Probe folders of starts ended during their probe: an old empty one goes;
// one made a moment ago may be a running start's probe, and one with
// something in it is no probe of ours.
TEST_F(AbandonedExtractions, LeftProbeFoldersGoOnceOldAndEmpty) {
    const auto makeOld = [](const std::wstring& path) {
        UniqueHandle folder(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, kShareEverything, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(folder.valid()) << GetLastError();
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
        time.QuadPart -= 3600ULL * 10000000;  // an hour ago
        const FILETIME anHourAgo{time.LowPart, time.HighPart};
        ASSERT_TRUE(SetFileTime(folder.get(), nullptr, nullptr, &anHourAgo)) << GetLastError();
    };
    const std::wstring left = directory(L"ovxtw4711123");
    const std::wstring fresh = directory(L"ovxtw4712456");
    const std::wstring full = directory(L"ovxtw4713789");
    writeFile(full + L"\\data", "x");
    const std::wstring other = directory(L"ovxtwelve");
    for (const std::wstring& path : {left, full, other}) makeOld(path);

    removeAbandonedExtractionDirectories();

    EXPECT_FALSE(fileExists(left));
    EXPECT_TRUE(fileExists(fresh));
    EXPECT_TRUE(fileExists(full + L"\\data"));
    EXPECT_TRUE(fileExists(other));
}

// "in use" is what a sharing violation means; any other refusal is logged
// as what it is.
TEST_F(AbandonedExtractions, OnlyASharingViolationIsLoggedAsInUse) {
    static std::wstring refused;
    refused = directory(L"ovx7A7B.tmp_dir1700000013");
    writeFile(refused + L"\\kvnparams.conf", "x");
    sys::ScopedSystemCall<decltype(&::CreateFileW)> denied(
        sys::kernel32().CreateFileW,
        [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
           HANDLE model) -> HANDLE {
            if (samePath(path, refused)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            return CreateFileW(path, access, share, security, disposition, flags, model);
        });

    removeAbandonedExtractionDirectories();

    EXPECT_TRUE(fileExists(refused + L"\\kvnparams.conf"));
    EXPECT_FALSE(loggedContaining(pathtest::utf8(refused) + " is in use"));
    EXPECT_TRUE(loggedContaining("ERROR: extraction directory " + pathtest::utf8(refused) +
                                 " cannot be opened for its removal (error 5), kept"));
}

// A start that takes its hold while its directory is being removed (the
// moment the first entry inside is opened) either fails to hold it, and
// takes another name, or keeps its files.
TEST_F(AbandonedExtractions, AStartTakingItsHoldDuringTheRemovalFindsItClaimed) {
    static std::wstring claimed;
    static UniqueHandle startsHold;
    static bool tried;
    claimed = directory(L"ovx8A8B.tmp_dir1700000014");
    writeFile(claimed + L"\\kvnparams.conf", "the start's");
    tried = false;
    sys::ScopedSystemCall<decltype(&::CreateFileW)> racing(
        sys::kernel32().CreateFileW,
        [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
           HANDLE model) -> HANDLE {
            if (!tried && isBelow(path, claimed)) {
                tried = true;
                startsHold = holdAsAnotherStart(claimed, false);
            }
            return CreateFileW(path, access, share, security, disposition, flags, model);
        });

    removeAbandonedExtractionDirectories();

    EXPECT_TRUE(tried);
    EXPECT_FALSE(startsHold.valid());
    if (startsHold.valid()) {
        EXPECT_TRUE(fileExists(claimed + L"\\kvnparams.conf"));
    }
    startsHold.reset();
}

// The folder "sub" of an abandoned directory is swapped for a host link to
// an unrelated tree after the directory was listed, as another process of
// the user can do at any moment: that tree keeps its files and their
// read-only attributes.
TEST_F(AbandonedExtractions, AFolderSwappedAfterItWasListedIsNeverWalked) {
    static std::string host;
    host = testsupport::hostPath(folder_);
    if (host.empty()) GTEST_SKIP() << "the scratch folder is no host path";
    static std::wstring precious;
    precious = folder_ + L"\\precious";
    CreateDirectoryW(precious.c_str(), nullptr);
    writeFile(precious + L"\\keep.txt", "x");
    SetFileAttributesW((precious + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    static std::wstring killed;
    killed = directory(L"ovx9A9B.tmp_dir1700000015");
    writeFile(killed + L"\\a.txt", "first");
    CreateDirectoryW((killed + L"\\sub").c_str(), nullptr);
    writeFile(killed + L"\\sub\\own.txt", "x");
    static bool swapped;
    swapped = false;
    // The moment the first entry inside is opened, the listing is taken.
    sys::ScopedSystemCall<decltype(&::CreateFileW)> swapping(
        sys::kernel32().CreateFileW,
        [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
           HANDLE model) -> HANDLE {
            if (!swapped && isBelow(path, killed)) {
                swapped = MoveFileW((killed + L"\\sub").c_str(), (folder_of(killed) + L"\\sub.old").c_str()) &&
                          testsupport::runHostShell("ln -s '" + host + "/precious' '" +
                                                        testsupport::hostPath(killed + L"\\sub") + "'",
                                                    precious + L".status");
            }
            return CreateFileW(path, access, share, security, disposition, flags, model);
        });

    removeAbandonedExtractionDirectories();

    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fileExists(precious + L"\\keep.txt"));
    EXPECT_TRUE(GetFileAttributesW((precious + L"\\keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(fileExists(killed + L"\\a.txt"));
    SetFileAttributesW((precious + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The removal runs beside the start: the start goes on while the removal
// waits on a directory, and stopping it waits for it to end.
TEST_F(AbandonedExtractions, TheRemovalRunsOnAThreadOfItsOwn) {
    static std::wstring slow;
    static HANDLE reached;
    static HANDLE goOn;
    slow = directory(L"ovxAAAA.tmp_dir1700000016");
    writeFile(slow + L"\\kvnruntime.jar", "x");
    UniqueHandle reachedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle goOnEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    reached = reachedEvent.get();
    goOn = goOnEvent.get();
    sys::ScopedSystemCall<decltype(&::CreateFileW)> waiting(
        sys::kernel32().CreateFileW,
        [](LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
           HANDLE model) -> HANDLE {
            if (samePath(path, slow)) {
                SetEvent(reached);
                WaitForSingleObject(goOn, INFINITE);
            }
            return CreateFileW(path, access, share, security, disposition, flags, model);
        });

    // Returns while the removal waits: a removal on this thread would never return.
    startRemovingAbandonedExtractionDirectories();
    ASSERT_EQ(WaitForSingleObject(reached, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(fileExists(slow + L"\\kvnruntime.jar"));
    SetEvent(goOn);
    stopRemovingAbandonedExtractionDirectories();
    EXPECT_FALSE(fileExists(slow));
}

}  // namespace
