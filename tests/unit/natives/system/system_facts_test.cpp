// Misc's natives for the system as a whole: the reboot request (observed
// through the system-call table, never made), the environment broadcast,
// memory, free space, the environment block and moves at the next reboot,
// which a restart of the prefix carries out.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "jni_host.h"
#include "natives_test_support.h"
#include "platform/system_calls.h"

namespace {

// Holds the flags and reason of each call in order. It outlives a single test, so a test clears it
// before counting.
std::vector<std::pair<UINT, DWORD>> rebootRequests;
BOOL WINAPI recordReboot(UINT flags, DWORD reason) {
    rebootRequests.emplace_back(flags, reason);
    return TRUE;
}

// AdjustTokenPrivileges returns TRUE even when it grants nothing; only the last error tells. This
// replacement reproduces that pair, so a caller that looked at the return value alone would go on
// to request the reboot.
BOOL WINAPI privilegeNotHeld(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) {
    SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

TEST(Reboot, RequestsAPlainRebootOnceTheShutdownPrivilegeIsOn) {
    jnihost::Host host;
    rebootRequests.clear();
    // Must be in place before the native runs: the real ExitWindowsEx would restart the machine
    // running the tests.
    sys::ScopedSystemCall exitWindows(sys::user32().ExitWindowsEx, &recordReboot);
    Java_com_kelvane_runtime_installer_platform_win32_Misc_reboot0(host.env(), nullptr);
    ASSERT_EQ(rebootRequests.size(), 1u);
    EXPECT_EQ(rebootRequests[0].first, static_cast<UINT>(EWX_REBOOT));
    EXPECT_EQ(rebootRequests[0].second, 0u);

    // The recorder is still installed and its list is not cleared, so a size that stays at 1 shows
    // the second call stopped before ExitWindowsEx.
    sys::ScopedSystemCall adjust(sys::advapi32().AdjustTokenPrivileges, &privilegeNotHeld);
    Java_com_kelvane_runtime_installer_platform_win32_Misc_reboot0(host.env(), nullptr);
    EXPECT_EQ(rebootRequests.size(), 1u);
}

std::vector<std::wstring> settingChanges;
// The lParam of WM_SETTINGCHANGE points to the name of what changed and is good only during the
// call, so the text is copied. A null pointer is recorded as "<null>", which fails the comparison
// instead of crashing.
LRESULT CALLBACK recordSettingChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE) {
        settingChanges.push_back(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"<null>");
        return 0;
    }
    // Creation messages need the default handling: a zero answer to WM_NCCREATE would make
    // CreateWindowExW fail.
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SettingChange, EveryTopLevelWindowHearsOfTheEnvironment) {
    jnihost::Host host;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordSettingChange;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KvnSettingChangeListener";
    ASSERT_TRUE(RegisterClassW(&windowClass));
    // Without a parent the window is top-level, and a broadcast reaches it although it is never
    // shown.
    const HWND listener = CreateWindowExW(0, windowClass.lpszClassName, L"listener", WS_OVERLAPPEDWINDOW, 0, 0, 10,
                                          10, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(listener, nullptr);
    settingChanges.clear();
    // The test pumps no messages, so the record is filled on return only if the broadcast is sent,
    // not posted: a sent message runs the procedure of a window on the same thread directly. A
    // second broadcast would add an entry and fail the comparison.
    Java_com_kelvane_runtime_installer_platform_win32_Misc_broadcastSettingChange0(host.env(), nullptr);
    EXPECT_EQ(settingChanges, std::vector<std::wstring>{L"Environment"});
    DestroyWindow(listener);
}

BOOL WINAPI failingMemoryStatus(MEMORYSTATUSEX*) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

TEST(PhysicalMemory, TheTotalWithAndWithoutTheExtendedStatus) {
    jnihost::Host host;
    MEMORYSTATUSEX extended{};
    extended.dwLength = sizeof extended;
    ASSERT_TRUE(GlobalMemoryStatusEx(&extended));
    // The reference for the fallback. The older call can report a different total on machines with
    // much memory, so each path is compared with its own source.
    MEMORYSTATUS plain{};
    plain.dwLength = sizeof plain;
    GlobalMemoryStatus(&plain);
    const auto memory = [&host] {
        return Java_com_kelvane_runtime_installer_platform_win32_Misc_getPhysicalMemory0(host.env(), nullptr);
    };
    EXPECT_EQ(memory(), static_cast<jlong>(extended.ullTotalPhys));
    EXPECT_GT(memory(), 0);
    {
        sys::ScopedSystemCall failing(sys::kernel32().GlobalMemoryStatusEx, &failingMemoryStatus);
        EXPECT_EQ(memory(), static_cast<jlong>(plain.dwTotalPhys));
    }
    // A null entry stands for a system without the function, unlike the case above, where it
    // exists and fails. Both must end in the older call.
    sys::ScopedSystemCall missing(sys::kernel32().GlobalMemoryStatusEx, nullptr);
    EXPECT_EQ(memory(), static_cast<jlong>(plain.dwTotalPhys));
}

TEST(FreeDiskSpace, BytesForTheCallerOrMinusOne) {
    jnihost::Host host;
    const auto freeSpace = [&host](const wchar_t* directory) {
        return Java_com_kelvane_runtime_installer_platform_win32_Misc_getFreeDiskSpace0(
            host.env(), nullptr, directory ? host.string(directory) : nullptr);
    };
    EXPECT_GT(freeSpace(L"C:\\"), 0);
    EXPECT_GT(freeSpace(testsupport::testFolder().c_str()), 0);
    // The lambda passes a null string on as null, and the native must still answer with a size.
    EXPECT_GT(freeSpace(nullptr), 0);
    EXPECT_EQ(freeSpace(L"Q:\\"), -1);
    // The drive exists but the folder does not, so the drive's own free space would be the wrong
    // answer.
    EXPECT_EQ(freeSpace(L"C:\\no such folder\\"), -1);
}

TEST(EnvironmentPairs, EveryEntryOfTheBlockInItsOrder) {
    jnihost::Host host;
    // The value holds an equals sign, a semicolon and Japanese characters, so an entry that is
    // split or converted through a narrow code page shows up.
    testsupport::ScopedVariable variable(L"KVN_NATIVES_ENVIRONMENT", L"a=b;\u65E5\u672C");
    std::vector<std::optional<std::wstring>> expected;
    wchar_t* block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    // The block is a run of terminated strings closed by an empty one. For "A=1", "B=2" the
    // pointer moves 3 + 1 characters twice, then meets the empty string and stops. Nothing is
    // filtered out.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) expected.emplace_back(entry);
    FreeEnvironmentStringsW(block);

    const auto pairs = host.strings(
        Java_com_kelvane_runtime_installer_platform_win32_Misc_getEnvVarPairs0(host.env(), nullptr));
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, expected);
    EXPECT_NE(std::find(pairs->begin(), pairs->end(), std::optional<std::wstring>(L"KVN_NATIVES_ENVIRONMENT=a=b;\u65E5\u672C")),
              pairs->end());
}

LPWCH WINAPI noEnvironment() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST(EnvironmentPairs, NullWithoutABlock) {
    jnihost::Host host;
    sys::ScopedSystemCall environment(sys::kernel32().GetEnvironmentStringsW, &noEnvironment);
    // A failed read has to give a null array, not an empty one.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_getEnvVarPairs0(host.env(), nullptr), nullptr);
}

// Without a target the native gets a null string, which asks for the source to be deleted at the
// restart.
jboolean moveAtReboot(jnihost::Host& host, const std::wstring& source, const std::optional<std::wstring>& target) {
    return Java_com_kelvane_runtime_installer_platform_win32_Misc_moveWithDelayUntilReboot0(
        host.env(), nullptr, host.string(source), target ? host.string(*target) : nullptr);
}

// Runs in a prefix of its own (see CMakeLists.txt): the restart carries out
// every pending operation of the prefix.
TEST(RebootMove, MovesAndDeletionsHappenAtTheRestart) {
    jnihost::Host host;
    // A folder on C:, where the prefix's own files are: pending operations
    // are carried out by the restart, which sees the prefix's drives.
    const std::wstring folder = L"C:\\kvn reboot move";
    testsupport::removeTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring moved = folder + L"\\moved.txt";
    const std::wstring target = folder + L"\\target.txt";
    const std::wstring deleted = folder + L"\\deleted.txt";
    testsupport::writeFile(moved, "moved");
    testsupport::writeFile(deleted, "deleted");

    EXPECT_TRUE(moveAtReboot(host, moved, target));
    EXPECT_TRUE(moveAtReboot(host, deleted, std::nullopt));
    EXPECT_TRUE(testsupport::fileExists(moved));
    EXPECT_TRUE(testsupport::fileExists(deleted));

    std::wstring command = L"wineboot.exe -r";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION restart{};
    ASSERT_TRUE(testsupport::createProcessRidingOutWine(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &restart))
        << "error " << GetLastError();
    UniqueHandle process(restart.hProcess);
    UniqueHandle thread(restart.hThread);
    ASSERT_EQ(WaitForSingleObject(restart.hProcess, 120000), WAIT_OBJECT_0);

    EXPECT_FALSE(testsupport::fileExists(moved));
    EXPECT_EQ(testsupport::readFile(target), "moved");
    EXPECT_FALSE(testsupport::fileExists(deleted));
    testsupport::removeTree(folder);
}

// Cut at its NUL, a path would schedule another file's move or deletion.
TEST(MoveAtReboot, PathsHoldingANulAreRefusedBeforeAnyCall) {
    using namespace std::string_literals;
    jnihost::Host host;
    static int calls = 0;
    calls = 0;
    sys::ScopedSystemCall counted(sys::kernel32().MoveFileExW, [](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
        ++calls;
        return TRUE;
    });
    const std::wstring folder = testsupport::testFolder();
    EXPECT_FALSE(moveAtReboot(host, folder + L"\0\\kept.txt"s, std::nullopt));
    EXPECT_FALSE(moveAtReboot(host, folder + L"\\a.txt", folder + L"\\b.txt\0.other"s));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_getFreeDiskSpace0(host.env(), nullptr,
                                                                                      host.string(L"C:\\\0x"s)),
              -1);
}

TEST(MoveAtReboot, FalseWithoutTheFunction) {
    jnihost::Host host;
    const std::wstring folder = testsupport::testFolder();
    testsupport::writeFile(folder + L"\\present.txt", "x");
    sys::ScopedSystemCall missing(sys::kernel32().MoveFileExW, nullptr);
    // The file exists, so the false result comes from the absent function and not from a bad path.
    EXPECT_FALSE(moveAtReboot(host, folder + L"\\present.txt", std::nullopt));
}

}  // namespace
