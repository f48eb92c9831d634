// The "__kvn_windel" mode as a process: it waits for the semaphore of the
// process that wrote the list, deletes files and folders, and leaves a file
// that stays held on disk (logged) where another account could redirect its
// deletion at the next reboot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness.h"

namespace {

kvntest::RunResult runMode(const std::wstring& folder, const std::wstring& list, int boxAnswer = IDOK) {
    kvntest::RunOptions options;
    options.args = {L"__kvn_windel", list};
    options.tempDir = folder;
    options.boxAnswer = boxAnswer;
    options.timeoutMs = 120000;
    // The log stays for the test to read.
    options.env = {{L"KELVANE_LOG", L"yes"}};
    return kvntest::runProgram(kvntest::launcherPath(), options);
}

// Paths waiting for the next reboot, as the system records them.
std::wstring pendingOperations() {
    wchar_t data[32768] = {};
    // The size is in bytes and keeps two characters back, so the zeroed buffer stays terminated
    // however much is read.
    DWORD size = sizeof data - 2 * sizeof(wchar_t);
    // Any failure, a missing value or one too large for the buffer included, yields an empty
    // string, which then matches no path.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring joined(data, size / sizeof(wchar_t));
    // Each terminating null turns into a bar, so the entries "A", "B" read as "a|b|" plus the
    // list's own end. Lower case makes the later search ignore case.
    for (wchar_t& c : joined) c = c ? static_cast<wchar_t>(towlower(c)) : L'|';
    return joined;
}

bool pendingFor(const std::wstring& path) {
    std::wstring lower = path;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    // The bar pins the match to the end of an entry: "ide1" is not found in "ide12|". The start
    // stays open because the system puts a prefix before the path.
    return pendingOperations().find(lower + L"|") != std::wstring::npos;
}

TEST(DeferredDeletionMode, WaitsForTheInstallerThenRemovesItsExtractionDirectory) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring extraction = folder + L"\\ovx1234.tmp_dir1700000000";
    CreateDirectoryW(extraction.c_str(), nullptr);
    CreateDirectoryW((extraction + L"\\jre").c_str(), nullptr);
    CreateDirectoryW((extraction + L"\\jre\\bin").c_str(), nullptr);
    const std::vector<std::wstring> files = {extraction + L"\\kvnruntime.jar", extraction + L"\\jre\\bin\\jvm.dll"};
    for (const std::wstring& file : files) kvntest::writeFile(file, "x");
    const std::wstring semaphore = L"Local\\kvn_windel_test_" + std::to_wstring(GetCurrentProcessId());
    HANDLE installer = CreateSemaphoreW(nullptr, 1, 1, semaphore.c_str());
    ASSERT_NE(installer, nullptr);
    const std::wstring list = folder + L"\\windel.txt";
    kvntest::writeDeletionList(list, {semaphore, L"other", L"EOSMARKER", L"EOSMARKER", files[0], files[1], L"",
                     extraction + L"\\jre\\bin", extraction + L"\\jre", extraction});

    // The installer ends a while after it started the mode; nothing may go before.
    std::atomic<bool> untouchedWhileHeld{false};
    std::thread installerProcess([&] {
        Sleep(2000);
        untouchedWhileHeld = kvntest::fileExists(files[0]) && kvntest::fileExists(files[1]) && kvntest::fileExists(list);
        CloseHandle(installer);
    });
    const kvntest::RunResult run = runMode(folder, list);
    installerProcess.join();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(untouchedWhileHeld);
    EXPECT_FALSE(kvntest::fileExists(extraction));
    EXPECT_FALSE(kvntest::fileExists(list));
    EXPECT_TRUE(run.boxes.empty());
}

// All 60 passes, half a minute: the one test that waits them out. Wine gives
// every folder to its user, who could swap one for a link before the reboot,
// so nothing is left to the reboot: the file stays, and the log says so.
TEST(DeferredDeletionMode, FileHeldThroughEveryPassStaysWhereTheRebootCouldBeRedirected) {
    const std::wstring folder = kvntest::testFolder();
    const std::wstring held = folder + L"\\held.dll";
    kvntest::writeFile(held, "x");
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\kelvane", L"RebootCheckFile");
    const std::wstring list = folder + L"\\windel.txt";
    kvntest::writeDeletionList(list, {L"", L"reboot_deletion", L"Restart the computer now?", L"EOSMARKER",
                     L"Please restart the computer.", L"EOSMARKER", held});
    const kvntest::RunResult run = runMode(folder, list, IDNO);
    CloseHandle(holder);
    EXPECT_EQ(run.exitCode, 0u);
    // Nothing waits for the reboot, so there is nothing to restart for.
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(kvntest::fileExists(held));
    EXPECT_FALSE(pendingFor(held)) << kvntest::narrow(pendingOperations());
    wchar_t marker[4096] = {};
    DWORD size = sizeof marker - sizeof(wchar_t);
    EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\kelvane", L"RebootCheckFile", RRF_RT_REG_SZ,
                           nullptr, marker, &size),
              ERROR_SUCCESS);
    const std::string log = kvntest::readOnlyLog(folder);
    EXPECT_NE(log.find("ERROR: not deleting " + kvntest::narrow(held) + " at the next reboot"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: " + kvntest::narrow(held) + " could not be deleted and stays"), std::string::npos)
        << log;
}

}  // namespace
