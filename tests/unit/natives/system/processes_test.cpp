// Misc's process and window natives and Win32Exec.launch0 against real
// child processes, with and without windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "jni_host.h"
#include "natives_test_support.h"
#include "platform/system_calls.h"

namespace {

using nativetest::Child;
using nativetest::lowerCase;
using Texts = std::vector<std::optional<std::wstring>>;

// The results of terminateProcesses0. Success is 1 here and zero is a failure, the reverse of
// launch0, where 0 means success.
constexpr jint kAllEnded = 1;
constexpr jint kNotTerminated = 0;
constexpr jint kWaitFailed = 2;
constexpr jint kTimedOut = 3;

// A null list and an empty one both give an empty vector. A test that expects null has to call the
// native itself.
std::vector<std::wstring> runningModules(jnihost::Host& host, bool withoutDebugPrivilege = false) {
    jobjectArray list = Java_com_kelvane_runtime_installer_platform_win32_Misc_getRunningModules0(
        host.env(), nullptr, withoutDebugPrivilege ? JNI_TRUE : JNI_FALSE);
    std::vector<std::wstring> entries;
    if (const auto texts = host.strings(list)) {
        for (const auto& text : *texts) entries.push_back(text.value_or(L"<null>"));
    }
    return entries;
}

// The entry of one process: its id, one blank, its executable's path.
std::wstring entryOf(const std::vector<std::wstring>& entries, DWORD processId) {
    // The blank belongs to the prefix: without it, process 12 would also match the entry of
    // process 123.
    const std::wstring prefix = std::to_wstring(processId) + L" ";
    for (const std::wstring& entry : entries) {
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    }
    return L"<missing>";
}

TEST(RunningModules, ListsEachProcessAsItsIdAndExecutable) {
    jnihost::Host host;
    Child child(L"");
    // The listing must hold with and without the debug privilege, since both processes looked up
    // belong to the user who runs the tests.
    for (const bool withoutDebugPrivilege : {false, true}) {
        const auto entries = runningModules(host, withoutDebugPrivilege);
        // Paths are compared in lower case because the system may spell them with other capitals
        // than the test does.
        EXPECT_EQ(lowerCase(entryOf(entries, child.id())), lowerCase(nativetest::childProgram()));
        EXPECT_EQ(lowerCase(entryOf(entries, GetCurrentProcessId())),
                  lowerCase(nativetest::besideTests(L"natives_system_tests.exe")));
        // Process 0 is the system's idle process, which has no executable to name.
        EXPECT_EQ(entryOf(entries, 0), L"<missing>");
    }
}

TEST(RunningModules, TheMainModuleNameWhenTheImageNameQueryIsMissing) {
    jnihost::Host host;
    Child child(L"");
    // With this function gone, the native has to find the path through the process's main module,
    // and the result must be the same.
    sys::ScopedSystemCall imageNames(sys::kernel32().QueryFullProcessImageNameW, nullptr);
    EXPECT_EQ(lowerCase(entryOf(runningModules(host), child.id())), lowerCase(nativetest::childProgram()));
}

TEST(RunningModules, ToolHelpListsThemWhenTheProcessStatusFunctionsAreMissing) {
    jnihost::Host host;
    Child child(L"");
    // Takes away the first way to list processes, so that the snapshot has to supply them.
    sys::ScopedSystemCall enumProcesses(sys::psapi().EnumProcesses, nullptr);
    EXPECT_EQ(lowerCase(entryOf(runningModules(host), child.id())), lowerCase(nativetest::childProgram()));

    // Both replacements are in force now, which leaves no way to list processes. The answer is
    // then null and not an empty array.
    sys::ScopedSystemCall snapshot(sys::kernel32().CreateToolhelp32Snapshot, nullptr);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_getRunningModules0(host.env(), nullptr, 0),
              nullptr);
}

// A temporary executable name is replaced by the main module's file name.
DWORD imageNameProcess = 0;
const wchar_t* imageName = L"";
// A replacement must be a plain function and cannot capture anything, so the process and its
// pretended name are passed in globals. Set both before calling the native.
BOOL WINAPI fakeImageName(HANDLE process, DWORD flags, LPWSTR name, PDWORD size) {
    // Other processes get their real names, so the pretended one affects a single entry.
    if (GetProcessId(process) != imageNameProcess) {
        return sys::kernel32().QueryFullProcessImageNameW.defaultFunction()(process, flags, name, size);
    }
    const std::wstring text = imageName;
    // The size counts the terminator on the way in: a name of 10 characters needs room for 11. On
    // the way out it is the length without the terminator, as the real function reports it.
    if (text.size() >= *size) return FALSE;
    wcscpy(name, text.c_str());
    *size = static_cast<DWORD>(text.size());
    return TRUE;
}

TEST(RunningModules, ATemporaryImageNameGivesWayToTheMainModule) {
    jnihost::Host host;
    Child child(L"");
    imageNameProcess = child.id();
    sys::ScopedSystemCall imageNames(sys::kernel32().QueryFullProcessImageNameW, &fakeImageName);
    // Only a name that ends in .tmp in lower case gives way to the main module. The same ending in
    // capitals stays, and so does a .tmp in the middle of the name.
    const std::pair<const wchar_t*, std::wstring> cases[] = {
        {L"C:\\setup\\installer.tmp", nativetest::childProgram()},
        {L"C:\\setup\\installer.exe", L"C:\\setup\\installer.exe"},
        {L"C:\\setup\\installer.TMP", L"C:\\setup\\installer.TMP"},
        {L"C:\\setup\\installer.tmp.exe", L"C:\\setup\\installer.tmp.exe"},
    };
    for (const auto& [name, expected] : cases) {
        // The replacement reads this global during the call in the next line, so it has to change
        // first.
        imageName = name;
        EXPECT_EQ(lowerCase(entryOf(runningModules(host), child.id())), lowerCase(expected)) << testsupport::utf8(name);
    }
}

// The timeout is in milliseconds. Ids are Java integers, hence the casts from DWORD at the
// callers.
jint terminate(jnihost::Host& host, const std::vector<jint>& ids, bool force, jint timeout) {
    return Java_com_kelvane_runtime_installer_platform_win32_Misc_terminateProcesses0(
        host.env(), nullptr, host.intArray(ids), force ? JNI_TRUE : JNI_FALSE, timeout);
}

TEST(TerminateProcesses, GracefullyClosesTheWindowsAndWaits) {
    jnihost::Host host;
    // The number counts visible windows only, so the hidden one is not waited for.
    Child first(L"v=First h=Hidden", 1);
    Child second(L"v=Second v=Another", 2);
    EXPECT_EQ(terminate(host, {static_cast<jint>(first.id()), static_cast<jint>(second.id())}, false, 60000),
              kAllEnded);
    // Asks without waiting: the native must have waited for the end of both processes before it
    // reported success.
    EXPECT_TRUE(first.endsWithin(0));
    EXPECT_TRUE(second.endsWithin(0));
    EXPECT_EQ(first.exitCode(), 0u);
}

TEST(TerminateProcesses, AProcessWithoutAVisibleWindowFailsAtOnce) {
    jnihost::Host host;
    Child windowless(L"");
    // This child has a window, but not a visible one, and must be treated like the child that has
    // none at all.
    Child hidden(L"h=Hidden");
    Child shown(L"v=Shown", 1);
    // A wait would take the whole minute; the call answers without one.
    EXPECT_EQ(terminate(host, {static_cast<jint>(windowless.id())}, false, 60000), kNotTerminated);
    EXPECT_EQ(terminate(host, {static_cast<jint>(hidden.id())}, false, 60000), kNotTerminated);
    EXPECT_TRUE(windowless.running());
    EXPECT_TRUE(hidden.running());
    // The window of the other process was still asked to close.
    EXPECT_EQ(terminate(host, {static_cast<jint>(shown.id()), static_cast<jint>(windowless.id())}, false, 60000),
              kNotTerminated);
    // The failing call returned without waiting, so this process gets time to react to its close
    // request.
    EXPECT_TRUE(shown.endsWithin(60000));
    EXPECT_TRUE(windowless.running());
}

TEST(TerminateProcesses, AWindowThatStaysOpenRunsIntoTheTimeout) {
    jnihost::Host host;
    Child stubborn(L"--stubborn v=Stays", 1);
    // A short timeout is enough, because this child does not end when its window is asked to
    // close.
    EXPECT_EQ(terminate(host, {static_cast<jint>(stubborn.id())}, false, 300), kTimedOut);
    EXPECT_TRUE(stubborn.running());
}

TEST(TerminateProcesses, MoreThanOneWaitCanCoverFails) {
    jnihost::Host host;
    Child child(L"--stubborn v=Many", 1);
    // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles, which is 64, so 65
    // entries are one too many. Repeating the id of a single child saves starting 65 of them, and
    // the expected result shows that duplicates are not merged. The child is a stubborn one so
    // that it is still there for each entry.
    const std::vector<jint> ids(MAXIMUM_WAIT_OBJECTS + 1, static_cast<jint>(child.id()));
    EXPECT_EQ(terminate(host, ids, false, 300), kWaitFailed);
}

// Sets an error code as the real function would when it may not post to the window.
BOOL WINAPI failingPost(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(TerminateProcesses, AFailedCloseRequestIsNoSuccess) {
    jnihost::Host host;
    Child child(L"v=Unreachable", 1);
    sys::ScopedSystemCall post(sys::user32().PostMessageW, &failingPost);
    // The child has a visible window, so the result comes from the refused request and not from a
    // missing window.
    EXPECT_EQ(terminate(host, {static_cast<jint>(child.id())}, false, 300), kNotTerminated);
    EXPECT_TRUE(child.running());
}

TEST(TerminateProcesses, ForceEndsProcessesWithOrWithoutWindows) {
    jnihost::Host host;
    Child windowless(L"");
    Child stubborn(L"--stubborn v=Forced", 1);
    EXPECT_EQ(terminate(host, {static_cast<jint>(windowless.id()), static_cast<jint>(stubborn.id())}, true, 0),
              kAllEnded);
    // TerminateProcess only starts the end of a process, and the timeout passed above is 0, so the
    // test does its own waiting.
    EXPECT_TRUE(windowless.endsWithin(60000));
    EXPECT_TRUE(stubborn.endsWithin(60000));
    // A forced end gives exit code 0 as well, so the code does not tell it from a normal exit. It
    // does differ from the 99 that the child's destructor uses.
    EXPECT_EQ(windowless.exitCode(), 0u);
    // An id that names no process: the others are still ended.
    Child another(L"");
    // The id without a process stands first, so a native that stopped at its first failure would
    // leave the other child running.
    EXPECT_EQ(terminate(host, {0x7FFFFFF0, static_cast<jint>(another.id())}, true, 0), kNotTerminated);
    EXPECT_TRUE(another.endsWithin(60000));
}

TEST(TerminateProcesses, NoIdsAndANullArray) {
    jnihost::Host host;
    // With nothing to end, the request counts as fulfilled, while the null array below is a
    // failure.
    EXPECT_EQ(terminate(host, {}, false, 100), kAllEnded);
    EXPECT_EQ(terminate(host, {}, true, 100), kAllEnded);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_terminateProcesses0(host.env(), nullptr, nullptr,
                                                                                       JNI_FALSE, 100),
              kNotTerminated);
    EXPECT_EQ(host.unreleased(), 0u);
    EXPECT_TRUE(host.refusedCalls().empty());
}

jstring windowTitle(jnihost::Host& host, DWORD processId) {
    return Java_com_kelvane_runtime_installer_platform_win32_Misc_getWindowTitle0(host.env(), nullptr,
                                                                                static_cast<jint>(processId));
}

// The titles of the process's hidden top-level windows: the child's own and
// those the system makes for a GUI thread (input method windows).
std::vector<std::wstring> hiddenTitlesOf(DWORD processId) {
    std::vector<std::wstring> titles;
    for (HWND window : nativetest::topLevelWindowsOf(processId)) {
        // Longer titles are cut to 255 characters. Windows without a title return length 0 and are
        // left out.
        wchar_t title[256] = {};
        if (!IsWindowVisible(window) && GetWindowTextW(window, title, 256) > 0) titles.emplace_back(title);
    }
    return titles;
}

TEST(WindowTitle, TheFirstVisibleTitledWindowBeforeHiddenAndUntitledOnes) {
    jnihost::Host host;
    // Two windows are there to mislead: one has a title but is hidden, the other is visible but
    // has no title. The number 2 counts the visible ones, titled or not.
    Child child(L"h=Hidden v= v=Shown", 2);
    EXPECT_EQ(host.text(windowTitle(host, child.id())), std::optional<std::wstring>(L"Shown"));
}

TEST(WindowTitle, AHiddenTitledWindowWhenNoneIsVisible) {
    jnihost::Host host;
    Child child(L"h=OnlyHidden");
    const std::optional<std::wstring> title = host.text(windowTitle(host, child.id()));
    ASSERT_TRUE(title);
    // The system may add titled hidden windows of its own, and their place in the enumeration is
    // not fixed. The test therefore accepts any hidden title of the process, after checking that
    // the child's own is among them.
    const auto hidden = hiddenTitlesOf(child.id());
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), L"OnlyHidden"), hidden.end());
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), *title), hidden.end()) << testsupport::utf8(*title);
}

TEST(WindowTitle, AnEmptyTextForAProcessWithoutWindows) {
    jnihost::Host host;
    Child windowless(L"");
    // A process without windows gives an empty text and not null, and so does an id that names no
    // process.
    EXPECT_EQ(host.text(windowTitle(host, windowless.id())), std::optional<std::wstring>(L""));
    EXPECT_EQ(host.text(windowTitle(host, 0x7FFFFFF0)), std::optional<std::wstring>(L""));
}

constexpr const char* kWindowInfo = "com/kelvane/api/windows/WindowInfo";
// The arguments are the window handle as a long, the style as an int, then the class name and the
// title. The checks below read them by these positions.
constexpr const char* kWindowInfoConstructor = "(JILjava/lang/String;Ljava/lang/String;)V";

jobjectArray topLevelWindows(jnihost::Host& host, DWORD processId) {
    return Java_com_kelvane_runtime_installer_platform_win32_Misc_getTopLevelWindows0(
        host.env(), nullptr, host.findClass(kWindowInfo), static_cast<jint>(processId));
}

TEST(TopLevelWindows, VisibleUnownedWindowsWithTitlesAndNullSlotsBehind) {
    jnihost::Host host;
    host.defineClass(kWindowInfo).constructor(kWindowInfoConstructor);
    // Four of these windows are visible: First, Owned, the untitled one and Second. Owned drops
    // out because it has an owner, which leaves three slots. First and Second fill the front two
    // in either order, and the slot of the untitled window stays null at the end.
    Child child(L"v=First o=Owned h=Hidden v= v=Second", 4);
    const auto infos = host.objects(topLevelWindows(host, child.id()));
    ASSERT_TRUE(infos);
    // Three windows qualify; the untitled one leaves its slot null at the end.
    ASSERT_EQ(infos->size(), 3u);
    EXPECT_EQ((*infos)[2], nullptr);
    std::vector<std::wstring> titles;
    // Covers the two filled slots; the third was found null above.
    for (size_t index = 0; index < 2; ++index) {
        ASSERT_NE((*infos)[index], nullptr);
        const auto arguments = host.constructorArguments((*infos)[index]);
        ASSERT_EQ(arguments.size(), 4u);
        const HWND window = reinterpret_cast<HWND>(arguments[0].v.j);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        EXPECT_EQ(owner, child.id());
        // The style is read from the live window again, so the child has to be running still.
        EXPECT_EQ(arguments[1].v.i, GetWindowLongW(window, GWL_STYLE));
        EXPECT_EQ(host.text(arguments[2].v.l), L"KvnTestChildWindow");
        titles.push_back(host.text(arguments[3].v.l).value_or(L"<null>"));
    }
    // Windows are enumerated in an order the test does not control, so the titles are sorted
    // before they are compared.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"First", L"Second"}));
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(TopLevelWindows, NullWithoutWindowsOrWithoutTheConstructor) {
    jnihost::Host host;
    host.defineClass(kWindowInfo).constructor(kWindowInfoConstructor);
    Child windowless(L"");
    Child hidden(L"h=Hidden");
    // No qualifying window gives null and not an empty array, whether the process has no window or
    // a hidden one only.
    EXPECT_EQ(topLevelWindows(host, windowless.id()), nullptr);
    EXPECT_EQ(topLevelWindows(host, hidden.id()), nullptr);
    EXPECT_FALSE(host.exceptionPending());

    // A visible window rules out the reason tested above, so the nulls below come from the class
    // argument.
    Child shown(L"v=Shown", 1);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_getTopLevelWindows0(host.env(), nullptr, nullptr,
                                                                                       shown.id()),
              nullptr);
    host.defineClass("test/OtherInfo");
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Misc_getTopLevelWindows0(
                  host.env(), nullptr, host.findClass("test/OtherInfo"), shown.id()),
              nullptr);
    // Here the exception is left pending for the Java caller, unlike the null for a process
    // without windows, which raises none.
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoSuchMethodError");
}

TEST(Foreground, AMinimizedWindowIsRestoredAndRaised) {
    jnihost::Host host;
    Child child(L"v=Raised", 1);
    // With at() an empty list throws and fails the test instead of reading past the end.
    const HWND window = nativetest::visibleWindowsOf(child.id()).at(0);
    ShowWindow(window, SW_MINIMIZE);
    // Makes sure that the window really is minimized; otherwise the checks below could pass
    // without any restoring.
    ASSERT_TRUE(IsIconic(window));
    Java_com_kelvane_runtime_installer_platform_win32_Misc_setForegroundWindow0(host.env(), nullptr,
                                                                              reinterpret_cast<jlong>(window));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), window);
}

TEST(Foreground, ToFrontRaisesTheOwnProcessesWindows) {
    jnihost::Host host;
    // Created visible by the test's own thread, since toFront0 takes no window and works on those
    // of the calling process.
    const HWND own = CreateWindowExW(0, L"STATIC", L"Own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    Child child(L"v=Other", 1);
    // Puts another process's window in front, so that toFront0 has something to change.
    SetForegroundWindow(nativetest::visibleWindowsOf(child.id()).at(0));
    Java_com_kelvane_runtime_installer_platform_win32_Misc_toFront0(host.env(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), own);
    DestroyWindow(own);
}

TEST(ProcessHandles, TheIdOfAProcessHandle) {
    jnihost::Host host;
    Child child(L"");
    const auto pidOf = [&host](HANDLE process) {
        return Java_com_kelvane_runtime_installer_platform_win32_Misc_getPidFromHandle0(
            host.env(), nullptr, reinterpret_cast<jlong>(process));
    };
    EXPECT_EQ(pidOf(child.handle()), static_cast<jint>(child.id()));
    // GetCurrentProcess returns the pseudo handle -1, which stands for the process itself and has
    // to be resolved here to the real id.
    EXPECT_EQ(pidOf(GetCurrentProcess()), static_cast<jint>(GetCurrentProcessId()));
    EXPECT_EQ(pidOf(nullptr), 0);
}

// The process handles that launch0 gets back, to see that it closed them.
PROCESS_INFORMATION launched{};
BOOL WINAPI recordingCreateProcess(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                                   LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                                   LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                   LPPROCESS_INFORMATION information) {
    const BOOL created = testsupport::createProcessRidingOutWine(
        application, command, processAttributes, threadAttributes, inherit, flags, environment, directory, startup,
        information);
    launched = *information;
    return created;
}

TEST(Launch, StartsTheProgramAndClosesItsHandles) {
    jnihost::Host host;
    sys::ScopedSystemCall create(sys::kernel32().CreateProcessW, &recordingCreateProcess);
    const std::wstring program = nativetest::childProgram();
    struct Case {
        bool withApplication;
        std::wstring commandLine;
    };
    // The program is named once as the application and once only inside the command line. There
    // the quotes keep a path with blanks together.
    const Case cases[] = {
        {true, L"\"" + program + L"\" v=Launched"},
        {false, L"\"" + program + L"\" v=Launched"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the id check below cannot pass on values from the case before.
        launched = {};
        const jint result = Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(
            host.env(), nullptr, c.withApplication ? host.string(program) : nullptr, host.string(c.commandLine));
        EXPECT_EQ(result, 0);
        ASSERT_NE(launched.dwProcessId, 0u);
        DWORD flags = 0;
        // A closed handle has no information, so the failing query shows that launch0 kept neither
        // of the two open.
        EXPECT_FALSE(GetHandleInformation(launched.hProcess, &flags));
        EXPECT_FALSE(GetHandleInformation(launched.hThread, &flags));
        // Opened only after the two checks above: a new handle may get the number of a closed one,
        // and the queries would then succeed. It is found by id because the handles from the
        // launch are gone.
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, launched.dwProcessId));
        ASSERT_TRUE(process);
        for (int attempt = 0; attempt < 300 && nativetest::visibleWindowsOf(launched.dwProcessId).empty(); ++attempt) {
            Sleep(100);
        }
        EXPECT_EQ(nativetest::visibleWindowsOf(launched.dwProcessId).size(), 1u);
        // No Child object owns this process, so the test ends it itself.
        TerminateProcess(process.get(), 0);
    }
}

TEST(Launch, FailuresGiveTheWindowsErrorCode) {
    jnihost::Host host;
    const std::wstring missing = testsupport::testFolder() + L"\\missing.exe";
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(host.env(), nullptr,
                                                                                 host.string(missing), nullptr),
              static_cast<jint>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(host.env(), nullptr, nullptr,
                                                                                 nullptr),
              static_cast<jint>(ERROR_INVALID_PARAMETER));
    // Cut at its NUL, the text would start another program than the one named.
    using namespace std::string_literals;
    static int starts = 0;
    starts = 0;
    sys::ScopedSystemCall counted(sys::kernel32().CreateProcessW,
                                  [](LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                     LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) -> BOOL {
                                      ++starts;
                                      SetLastError(ERROR_ACCESS_DENIED);
                                      return FALSE;
                                  });
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(
                  host.env(), nullptr, host.string(L"C:\\windows\\notepad.exe\0x"s), nullptr),
              static_cast<jint>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(
                  host.env(), nullptr, nullptr, host.string(L"notepad.exe\0 other"s)),
              static_cast<jint>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(starts, 0);
}

}  // namespace
