// Single instance with two processes: two copies of this test program play
// the running launcher and the second start. The child side is the
// "InstanceChild" suite, run only by its parent test.
#include <gtest/gtest.h>

#include <string>

#include "coordination/single_instance.h"
#include "core/config_ids.h"
#include "path_test_support.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/tables.h"

namespace {

// Starts this same executable twice, each time with a role and a folder in its environment, and
// checks what the second process does while the first one runs. The two children and the parent
// talk only through files in that folder: "ready" comes from the first child, "stop" from the
// parent, and "first_iconic" carries the window's final state back. The order matters: the second
// child starts only after "ready", and "stop" is written only after the second has ended.
constexpr const wchar_t* kRoleVariable = L"KVN_INSTANCE_ROLE";
constexpr const wchar_t* kFolderVariable = L"KVN_INSTANCE_FOLDER";

void installSingleInstanceTables() {
    installTables({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, {});
}

// The running copy: holds the semaphore, shows a minimized window, reports
// "ready" and stays until the parent writes "stop".
void runFirstCopy(const std::wstring& folder) {
    checkSingleInstance();
    HWND window = CreateWindowExW(0, L"STATIC", L"first copy", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOWMINIMIZED);
    pathtest::writeFile(folder + L"\\ready", "");
    // At most 1200 rounds of 50 ms, about a minute, so this child ends by itself even if the
    // parent fails before writing "stop".
    for (int i = 0; i < 1200 && !pathtest::fileExists(folder + L"\\stop"); ++i) {
        // The window belongs to this thread, so a restore asked for by another process takes
        // effect only while messages are handled here.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(50);
    }
    // Must come before DestroyWindow: IsIconic gives 0 for a dead handle, which would read as a
    // restored window.
    pathtest::writeFile(folder + L"\\first_iconic", IsIconic(window) ? "1" : "0");
    DestroyWindow(window);
}

TEST(InstanceChild, Run) {
    const std::wstring role = pathtest::environment(kRoleVariable);
    const std::wstring folder = pathtest::environment(kFolderVariable);
    if (role.empty()) GTEST_SKIP() << "run by its parent test only";
    // Each role logs to its own subfolder, which startChild creates beforehand, so the two logs
    // stay apart.
    startLog(folder + L"\\" + role, pathExistsWide);
    installSingleInstanceTables();
    if (role == L"first") {
        runFirstCopy(folder);
        return;
    }
    checkSingleInstance();
    // The second copy must have ended inside the check.
    ExitProcess(3);
}

struct Child {
    UniqueHandle process;
    DWORD id = 0;
};

Child startChild(const std::wstring& role, const std::wstring& folder) {
    CreateDirectoryW((folder + L"\\" + role).c_str(), nullptr);
    const std::wstring exe = pathtest::ownExecutable();
    std::wstring command = L"\"" + exe + L"\" --gtest_filter=InstanceChild.Run";
    std::vector<wchar_t> block =
        testsupport::environmentBlock({{kRoleVariable, role}, {kFolderVariable, folder}, {L"KELVANE_LOG", L"yes"}});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Child child;
    if (!testsupport::createProcessRidingOutWine(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), folder.c_str(), &startup, &info)) {
        ADD_FAILURE() << "CreateProcessW: error " << GetLastError();
        return child;
    }
    CloseHandle(info.hThread);
    child.process.reset(info.hProcess);
    child.id = info.dwProcessId;
    return child;
}

// Reads the first matching log only and gives an empty string when there is none.
std::string logOf(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\kvn_nlog_*.log").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return {};
    FindClose(find);
    return pathtest::readFile(folder + L"\\" + entry.cFileName);
}

TEST(InstanceProcesses, SecondStartRaisesTheFirstAndLeavesWithZero) {
    const std::wstring folder = pathtest::testFolder();
    Child first = startChild(L"first", folder);
    ASSERT_TRUE(first.process.valid());
    for (int i = 0; i < 600 && !pathtest::fileExists(folder + L"\\ready"); ++i) Sleep(50);
    ASSERT_TRUE(pathtest::fileExists(folder + L"\\ready"));

    Child second = startChild(L"second", folder);
    ASSERT_TRUE(second.process.valid());
    ASSERT_EQ(WaitForSingleObject(second.process.get(), 60000), WAIT_OBJECT_0);
    // 99 makes sure that a failed query cannot pass for exit code 0.
    DWORD secondCode = 99;
    GetExitCodeProcess(second.process.get(), &secondCode);
    pathtest::writeFile(folder + L"\\stop", "");
    ASSERT_EQ(WaitForSingleObject(first.process.get(), 60000), WAIT_OBJECT_0);

    EXPECT_EQ(secondCode, 0u);
    const std::string log = logOf(folder + L"\\second");
    EXPECT_NE(log.find("single instance mode"), std::string::npos) << log;
    // The line end closes the number: without it, id 123 would also match 1234.
    EXPECT_NE(log.find("other pid " + std::to_string(first.id) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("restore"), std::string::npos) << log;
    EXPECT_NE(log.find("exiting"), std::string::npos) << log;
    // The window began minimized, so "0" means that it was restored.
    EXPECT_EQ(pathtest::readFile(folder + L"\\first_iconic"), "0");
}

}  // namespace
