// The instance semaphore, the process id record and the window hand-over,
// within this test process: a semaphore the test holds stands for a copy
// that runs, and this process's own windows stand for that copy's.
#include "coordination/single_instance.h"

#include <gtest/gtest.h>

#include "coordination/process_windows.h"
#include "core/config_ids.h"
#include "core/instance_names.h"
#include "fault_support.h"
#include "log_test_support.h"
#include "platform/canonical_path.h"
#include "platform/console_window.h"
#include "platform/handles.h"
#include "platform/module_path.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

// Runs the instance check inside the test process, against real named semaphores, a registry
// record under the current user and real windows. The tests build the expected semaphore name from
// the lower-case module path. Holding that name makes checkSingleInstance see another copy, and
// registering this process's id makes the test's own windows the ones to raise. Tables have to be
// installed before the check, since they choose its mode. Semaphore and record outlive a single
// test, so the fixture resets both.
std::string safeName() { return kvn::semaphoreSafeName(canonicalPath(getModulePath(), Case::lower)); }

// An empty index gives the one name shared by all copies in single instance mode; a number gives
// the name of one of several copies allowed side by side.
std::string nameFor(std::optional<int> index) {
    return kvn::instanceSemaphoreName(kvn::Namespace::local, safeName(), index);
}

struct Instance : testing::Test {
    void SetUp() override {
        logtest::startInTestFolder();
        resetInstanceSemaphore();
        // The record stays in the registry after a run, and a leftover id would break the tests
        // that expect to read 0 at first.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, "SOFTWARE\\quellmark\\orvix\\pids", canonicalPath(getModulePath(), Case::lower).c_str());
    }
    void TearDown() override { resetInstanceSemaphore(); }
};

bool loggedWithPrefix(const std::string& prefix) {
    for (const std::string& line : logtest::loggedLines()) {
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// A copy of the launcher that runs, as far as the semaphore can tell.
UniqueHandle holdSemaphore(const std::string& name) {
    // The named object exists as long as a handle to it is open, so the scope of the returned
    // handle decides how long the pretended copy runs.
    UniqueHandle held(CreateSemaphoreA(nullptr, 1, 1, name.c_str()));
    EXPECT_TRUE(held.valid());
    return held;
}

TEST_F(Instance, ProcessIdRecordRoundTripsAndRejectsOtherSizes) {
    EXPECT_EQ(readInstancePid(), 0u);
    EXPECT_EQ(registerInstancePid(), ERROR_SUCCESS);
    EXPECT_EQ(readInstancePid(), GetCurrentProcessId());
    const std::string key = canonicalPath(getModulePath(), Case::lower);
    // 77 would fit in a process id, so reading 0 shows that the eight-byte record is refused and
    // not cut down to size.
    const uint64_t wide = 77;
    RegSetKeyValueA(HKEY_CURRENT_USER, "SOFTWARE\\quellmark\\orvix\\pids", key.c_str(), REG_QWORD, &wide, sizeof wide);
    EXPECT_EQ(readInstancePid(), 0u);
}

TEST_F(Instance, SeveralCopiesTakeTheFirstFreeIndex) {
    installTables({{kvn::config::singleInstance, "0"}}, {});
    checkSingleInstance();
    EXPECT_EQ(instanceSemaphoreName(), nameFor(0));
    {
        // Index 0 is taken by a copy that runs: this one gets 1.
        UniqueHandle first = holdSemaphore(nameFor(0));
        // The test opened its handle on index 0 before this reset, so the name stays taken without
        // a gap when the check gives up its own.
        resetInstanceSemaphore();
        checkSingleInstance();
        EXPECT_EQ(instanceSemaphoreName(), nameFor(1));
    }
    // That copy has ended: 0 is free again.
    resetInstanceSemaphore();
    checkSingleInstance();
    EXPECT_EQ(instanceSemaphoreName(), nameFor(0));
    // The rest of the line after "value " is left open, hence the comparison by prefix.
    EXPECT_TRUE(loggedWithPrefix("semaphore name " + nameFor(1) + ", code 0, value "));
}

TEST_F(Instance, GlobalNamespaceFromConfigKey158) {
    installTables({{kvn::config::globalSingleInstance, "1"}, {kvn::config::singleInstance, "1"}}, {});
    checkSingleInstance();
    EXPECT_EQ(instanceSemaphoreName(), kvn::instanceSemaphoreName(kvn::Namespace::global, safeName(), std::nullopt));
    EXPECT_TRUE(logtest::logged("single instance mode"));
}

TEST_F(Instance, FirstCopyRegistersItsId) {
    installTables({{kvn::config::singleInstance, "1"}}, {});
    checkSingleInstance();
    EXPECT_EQ(instanceSemaphoreName(), nameFor(std::nullopt));
    // SetUp removed the record, so this id can only come from the check itself.
    EXPECT_EQ(readInstancePid(), GetCurrentProcessId());
}

// A visible top-level window of this process, minimized when asked.
struct TestWindow {
    explicit TestWindow(bool minimized) {
        window = CreateWindowExW(0, L"STATIC", L"running copy", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        // A minimized window still counts as visible to Windows, so both variants can be found as
        // windows of this process.
        ShowWindow(window, minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    }
    ~TestWindow() { DestroyWindow(window); }
    HWND window;
};

// A second copy's check ends the process with 0.
void checkLeavesWithZero() {
    // Turns the process exit into a ProcessExit exception, so the test program survives and can
    // read the code. A check that simply returns is reported as a failure.
    faults::ExitCatcher exits;
    try {
        checkSingleInstance();
        ADD_FAILURE() << "the second copy went on";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0u);
    }
}

TEST_F(Instance, SecondStartRaisesTheRunningCopyAndExitsWithZero) {
    installTables({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, {});
    TestWindow runningCopy(true);
    // Without this precondition the final IsIconic check would prove nothing.
    ASSERT_TRUE(IsIconic(runningCopy.window));
    UniqueHandle first = holdSemaphore(nameFor(std::nullopt));
    ASSERT_EQ(registerInstancePid(), ERROR_SUCCESS);
    checkLeavesWithZero();
    EXPECT_TRUE(logtest::logged("other pid " + std::to_string(GetCurrentProcessId())));
    EXPECT_TRUE(logtest::logged("restore"));
    EXPECT_TRUE(logtest::logged("foreground"));
    EXPECT_TRUE(logtest::logged("exiting"));
    EXPECT_FALSE(IsIconic(runningCopy.window));
}

TEST_F(Instance, SecondStartWaitsForTheIdThenLeavesWithoutRaising) {
    installTables({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, {});
    UniqueHandle first = holdSemaphore(nameFor(std::nullopt));
    // Static because the replacement for Sleep is a plain function pointer and its lambda cannot
    // capture; it is set to 0 apart from its definition so that a repeated run starts afresh.
    static int sleeps;
    sleeps = 0;
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep(sys::kernel32().Sleep, [](DWORD ms) {
        EXPECT_EQ(ms, 100u);
        ++sleeps;
    });
    checkLeavesWithZero();
    // No id was registered, so the check asks again until it gives up: 50 sleeps of 100 ms would
    // be 5 seconds, but the replacement returns at once.
    EXPECT_EQ(sleeps, 50);
    EXPECT_TRUE(logtest::logged("other pid 0"));
    EXPECT_FALSE(logtest::logged("foreground"));
}

TEST_F(Instance, RaisingRestoresOnlyWhenAsked) {
    TestWindow window(true);
    bringProcessWindowsToFront(GetCurrentProcessId(), RestoreMinimized::no);
    EXPECT_TRUE(IsIconic(window.window));
    bringProcessWindowsToFront(GetCurrentProcessId(), RestoreMinimized::yes);
    EXPECT_FALSE(IsIconic(window.window));
}

TEST(ProcessWindows, CountsVisibleTopLevelWindowsOfTheProcess) {
    resetOwnConsoleWindow();
    // Counted first, so that windows which are already open do not disturb the result; of the two
    // new ones only the shown one adds to it.
    const int before = countVisibleProcessWindows(GetCurrentProcessId());
    {
        TestWindow shown(false);
        TestWindow hidden(false);
        ShowWindow(hidden.window, SW_HIDE);
        EXPECT_EQ(countVisibleProcessWindows(GetCurrentProcessId()), before + 1);
    }
    EXPECT_EQ(countVisibleProcessWindows(GetCurrentProcessId()), before);
}

TEST(ProcessWindows, NoConsoleLookupForExecutableKindOne) {
    resetOwnConsoleWindow();
    installTables({{kvn::config::executableKind, "1"}}, {});
    static int titles;
    titles = 0;
    sys::ScopedSystemCall<decltype(&::SetConsoleTitleW)> title(sys::kernel32().SetConsoleTitleW, [](LPCWSTR) -> BOOL {
        ++titles;
        return TRUE;
    });
    findOwnConsoleWindow();
    EXPECT_EQ(ownConsoleWindow(), nullptr);
    // A null window could also mean a search that found nothing; zero title changes show that no
    // search by title was tried.
    EXPECT_EQ(titles, 0);
}

}  // namespace
