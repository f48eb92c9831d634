// The entry's own steps in-process: the console, the reboot request, the
// switches and the choice of where the run goes.
#include "launcher/entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

using Arguments = std::vector<std::wstring>;

// What the replaced console calls answer, and what they were asked.
struct ConsolePlan {
    bool attachMissing = false;
    BOOL attachResult = FALSE;
    // The defaults describe a process whose parent has no console: attaching fails with
    // ERROR_INVALID_HANDLE, while allocating would succeed. A case only sets what differs from
    // that.
    DWORD attachError = ERROR_INVALID_HANDLE;
    BOOL allocResult = TRUE;
    int attachCalls = 0;
    int allocCalls = 0;
    DWORD attachedTo = 0;
};
// The replacements are plain function pointers and cannot carry state of their own, so plan and
// counters live in this one object. ConsoleCalls overwrites it, which also clears the counters.
ConsolePlan consolePlan;

// The last error matters as much as the result: it is how a caller tells a process that already
// has a console (ERROR_ACCESS_DENIED) from one whose parent has none.
BOOL WINAPI plannedAttach(DWORD process) {
    ++consolePlan.attachCalls;
    consolePlan.attachedTo = process;
    SetLastError(consolePlan.attachResult ? ERROR_SUCCESS : consolePlan.attachError);
    return consolePlan.attachResult;
}

BOOL WINAPI plannedAlloc() {
    ++consolePlan.allocCalls;
    return consolePlan.allocResult;
}

// Replaces both console calls for one test.
class ConsoleCalls {
public:
    // A plan with attachMissing puts a null pointer into the table instead of plannedAttach, which
    // is how a system without the function looks to the code under test.
    explicit ConsoleCalls(const ConsolePlan& planned)
        : attach_(sys::kernel32().AttachConsole, planned.attachMissing ? nullptr : &plannedAttach),
          alloc_(sys::kernel32().AllocConsole, &plannedAlloc) {
        consolePlan = planned;
    }

private:
    sys::ScopedSystemCall<BOOL(WINAPI*)(DWORD)> attach_;
    sys::ScopedSystemCall<decltype(&::AllocConsole)> alloc_;
};

// Success means that some console is there, not that the parent's was joined. Allocation is the
// fallback for a failed or impossible attach, and is skipped when the process turns out to own a
// console already.
TEST(AttachConsole, JoinsTheParentsConsoleElseAllocatesOne) {
    struct Case {
        const char* what;
        ConsolePlan plan;
        bool expected;
        int allocCalls;
    };
    ConsolePlan attached;
    attached.attachResult = TRUE;
    ConsolePlan alreadyOwn;
    // Windows gives this error when the calling process is already attached to a console, so the
    // failed attach still counts as success and nothing is allocated.
    alreadyOwn.attachError = ERROR_ACCESS_DENIED;
    ConsolePlan noParent;  // started from a shortcut or Explorer
    ConsolePlan neither;
    neither.allocResult = FALSE;
    ConsolePlan missing;
    missing.attachMissing = true;
    const Case cases[] = {
        {"parent console", attached, true, 0},
        {"a console of its own already", alreadyOwn, true, 0},
        {"no parent console", noParent, true, 1},
        {"no console to be had", neither, false, 1},
        {"a system without AttachConsole", missing, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCalls calls(c.plan);
        EXPECT_EQ(attachConsole(), c.expected);
        EXPECT_EQ(consolePlan.allocCalls, c.allocCalls);
        // With AttachConsole missing nothing was called, and attachedTo still holds its initial 0,
        // so there is no process id to compare.
        if (consolePlan.attachCalls) {
            EXPECT_EQ(consolePlan.attachedTo, ATTACH_PARENT_PROCESS);
        }
    }
}

// The first row shows the defaults: guiOutput and integrityCheck are on, the rest off. "-q" turns
// quiet on and guiOutput off, and "-c" does the same and also attaches a console. The last row
// shows that matching is case-sensitive and that "/q" is no spelling of "-q", although "/manual"
// is one of "-manual".
TEST(Switches, EachSetsItsFlagsAndTheRestAreTheJavaSides) {
    ConsolePlan attached;
    attached.attachResult = TRUE;
    ConsoleCalls calls(attached);
    struct Case {
        Arguments arguments;
        bool quiet, guiOutput, consoleAttached, showDialog, integrityCheck, manual;
        int attachCalls;
    };
    const Case cases[] = {
        {{L"x.exe"}, false, true, false, false, true, false, 0},
        {{L"x.exe", L"-q"}, true, false, false, false, true, false, 0},
        {{L"x.exe", L"-console"}, false, true, true, false, true, false, 1},
        {{L"x.exe", L"-splash"}, false, true, false, true, true, false, 0},
        {{L"x.exe", L"-nocheck"}, false, true, false, false, false, false, 0},
        {{L"x.exe", L"-c"}, true, false, true, false, true, false, 1},
        // "-console" attached already: "-c" does not attach again.
        {{L"x.exe", L"-console", L"-c"}, true, false, true, false, true, false, 1},
        {{L"x.exe", L"-manual"}, false, true, false, false, true, true, 0},
        {{L"x.exe", L"/manual"}, false, true, false, false, true, true, 0},
        {{L"x.exe", L"-MANUAL", L"-Q", L"/q", L"-C"}, false, true, false, false, true, false, 0},
    };
    for (const Case& c : cases) {
        std::wstring joined;
        for (const std::wstring& argument : c.arguments) joined += argument + L" ";
        // The trace text is narrow. The switches are plain ASCII, so copying them character by
        // character loses nothing.
        SCOPED_TRACE(std::string(joined.begin(), joined.end()));
        // One ConsoleCalls object serves all rows, so the counter has to be cleared here for
        // attachCalls to count this row alone.
        consolePlan.attachCalls = 0;
        const Arguments before = c.arguments;
        // Fresh flags for each row keep a switch of one row from showing up in the next.
        RunFlags flags;
        applySwitches(c.arguments, flags);
        EXPECT_EQ(flags.quiet, c.quiet);
        EXPECT_EQ(flags.guiOutput, c.guiOutput);
        EXPECT_EQ(flags.consoleAttached, c.consoleAttached);
        EXPECT_EQ(flags.showDialogWhenQuiet, c.showDialog);
        EXPECT_EQ(flags.integrityCheck, c.integrityCheck);
        EXPECT_EQ(flags.manualRuntime, c.manual);
        EXPECT_EQ(consolePlan.attachCalls, c.attachCalls);
    }
}

TEST(Switches, QuietConsoleWithoutAnyConsoleEndsTheRun) {
    ConsolePlan neither;
    neither.allocResult = FALSE;
    ConsoleCalls calls(neither);
    faults::ExitCatcher exits;
    faults::BoxRecorder boxes;
    RunFlags flags;
    try {
        applySwitches({L"x.exe", L"-c"}, flags);
        ADD_FAILURE() << "the run went on without a console";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, L"kelvane");
    EXPECT_EQ(boxes.boxes()[0].text, L"Error: Could not allocate console.");
    EXPECT_TRUE(boxes.boxes()[0].windowsPrepared);
}

// Each row goes through the steps in a fixed order: markers, then the quiet and splash flags, then
// key 155, and last the choice. Quiet decides the shape only while showDialogWhenQuiet is off;
// with it on, the run goes to host or dialog as if it were not quiet.
TEST(RunShape, HostModeFromTheMarkerOrConfigKey155) {
    struct Case {
        const char* what;
        const char* key155;
        bool msi;
        bool quiet, splash;
        RunShape expected;
        bool hostWindow;
    };
    const Case cases[] = {
        {"plain start", nullptr, false, false, false, RunShape::dialog, false},
        {"key 155", "1", false, false, false, RunShape::host, false},
        {"key 155 zero", "0", false, false, false, RunShape::dialog, false},
        {"msi marker", nullptr, true, false, false, RunShape::host, true},
        {"msi marker and key 155 keep the window", "1", true, false, false, RunShape::host, true},
        {"quiet beats key 155", "1", false, true, false, RunShape::quiet, false},
        {"quiet with splash takes the host path", "1", false, true, true, RunShape::host, false},
        {"quiet with splash takes the dialog", nullptr, false, true, true, RunShape::dialog, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvn::ConfigTable config;
        // A null key155 leaves the key out of the table, which is a different input from "0",
        // though both lead to the dialog.
        if (c.key155) config[kvn::config::hostMode] = c.key155;
        installTables(config, {});
        kvn::Markers markers;
        markers.msi = c.msi;
        // The number is never used as a real window. It only has to be nonzero, so that the flag's
        // window handle can be told from null below.
        markers.hostWindow = c.msi ? 4242 : 0;
        RunFlags flags;
        applyMarkers(markers, flags);
        flags.quiet = c.quiet;
        flags.showDialogWhenQuiet = c.splash;
        applyConfiguredHostMode(flags);
        EXPECT_EQ(chooseRunShape(flags), c.expected);
        // Host mode from key 155 alone has no window; a window comes from the markers only, and
        // key 155 must not clear it.
        EXPECT_EQ(flags.hostWindow != nullptr, c.hostWindow);
        EXPECT_EQ(flags.msiMode, c.msi);
    }
}

// What the reboot request asked of the system.
struct RebootRecord {
    DWORD adjustError = ERROR_SUCCESS;  // the error AdjustTokenPrivileges leaves
    BOOL openResult = TRUE;
    DWORD slept = 0;
    std::wstring privilege;
    DWORD privilegeCount = 0;
    DWORD privilegeAttributes = 0;
    int exitCalls = 0;
    UINT exitFlags = 0;
    // Starts at a value other than 0, so the later check for reason 0 passes only if the call
    // really handed over 0.
    DWORD exitReason = ~0u;
};
// Global because the lambdas below become plain function pointers and so cannot capture anything.
RebootRecord reboot;

// Five system calls are replaced, so that the request runs to its end without a wait, a change of
// privileges or a restart. The table then varies the two points of failure: opening the token and
// being granted the privilege.
TEST(RebootRequest, EnablesTheShutdownPrivilegeThenRestarts) {
    // Notes the requested wait and returns at once, which saves five seconds per case.
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep(sys::kernel32().Sleep, [](DWORD ms) { reboot.slept = ms; });
    sys::ScopedSystemCall<decltype(&::OpenProcessToken)> open(
        sys::advapi32().OpenProcessToken, [](HANDLE process, DWORD access, PHANDLE token) -> BOOL {
            if (!reboot.openResult) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            // Opening succeeds through the table's default function, so the code under test goes
            // on with a token of this process.
            return sys::advapi32().OpenProcessToken.defaultFunction()(process, access, token);
        });
    sys::ScopedSystemCall<decltype(&::LookupPrivilegeValueW)> lookup(
        sys::advapi32().LookupPrivilegeValueW, [](LPCWSTR system, LPCWSTR name, PLUID luid) -> BOOL {
            reboot.privilege = name;
            return sys::advapi32().LookupPrivilegeValueW.defaultFunction()(system, name, luid);
        });
    sys::ScopedSystemCall<decltype(&::AdjustTokenPrivileges)> adjust(
        sys::advapi32().AdjustTokenPrivileges,
        [](HANDLE, BOOL, PTOKEN_PRIVILEGES wanted, DWORD, PTOKEN_PRIVILEGES, PDWORD) -> BOOL {
            reboot.privilegeCount = wanted->PrivilegeCount;
            reboot.privilegeAttributes = wanted->Privileges[0].Attributes;
            // AdjustTokenPrivileges returns TRUE even if it could not assign the privilege; only
            // the last error, ERROR_NOT_ALL_ASSIGNED, tells. The replacement therefore varies the
            // error and keeps the result TRUE.
            SetLastError(reboot.adjustError);
            return TRUE;
        });
    // Must stay replaced while requestReboot runs, since the real call could restart the machine
    // that runs the tests.
    sys::ScopedSystemCall<decltype(&::ExitWindowsEx)> exitWindows(sys::user32().ExitWindowsEx,
                                                                  [](UINT flags, DWORD reason) -> BOOL {
                                                                      ++reboot.exitCalls;
                                                                      reboot.exitFlags = flags;
                                                                      reboot.exitReason = reason;
                                                                      return TRUE;
                                                                  });
    struct Case {
        const char* what;
        BOOL openResult;
        DWORD adjustError;
        int exitCalls;
    };
    const Case cases[] = {
        {"privilege granted", TRUE, ERROR_SUCCESS, 1},
        {"privilege not held", TRUE, ERROR_NOT_ALL_ASSIGNED, 0},
        {"token cannot be opened", FALSE, ERROR_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reboot = RebootRecord();
        reboot.openResult = c.openResult;
        reboot.adjustError = c.adjustError;
        requestReboot();
        // Expected in all three cases, so the wait does not depend on getting the token or the
        // privilege.
        EXPECT_EQ(reboot.slept, 5000u);
        EXPECT_EQ(reboot.exitCalls, c.exitCalls);
        // Without a token no privilege is asked for: the count keeps its initial 0, and the checks
        // of name and attributes below would have nothing to look at.
        if (!c.openResult) {
            EXPECT_EQ(reboot.privilegeCount, 0u);
            continue;
        }
        EXPECT_EQ(reboot.privilege, SE_SHUTDOWN_NAME);
        EXPECT_EQ(reboot.privilegeCount, 1u);
        EXPECT_EQ(reboot.privilegeAttributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
        if (c.exitCalls) {
            EXPECT_EQ(reboot.exitFlags, static_cast<UINT>(EWX_REBOOT));
            EXPECT_EQ(reboot.exitReason, 0u);
        }
    }
}

}  // namespace
