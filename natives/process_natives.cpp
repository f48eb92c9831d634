// Misc's natives for other processes and windows, and Win32Exec.launch0.
#include <windows.h>
#include <tlhelp32.h>

#include <jni.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "natives/jni_support.h"
#include "platform/handles.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"

namespace {

using natives::newJavaString;
using natives::newStringArray;

// A process list entry: "%d ", then the executable's path in the room left.
constexpr DWORD kEntryCapacity = 4096;
// The buffer has room for 32784 / 4 = 8196 process ids in one EnumProcesses call.
constexpr DWORD kProcessIdBufferBytes = 32784;
constexpr int kWindowTextCapacity = 4096;
constexpr wchar_t kTemporarySuffix[] = L".tmp";

// Yields 0 for a window that has been destroyed in the meantime, because the call then leaves the
// variable as it was.
DWORD processOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

// The visitor travels by address through the LPARAM. EnumWindows calls back before it returns, so
// a lambda on the caller's stack lives long enough. A visitor returns TRUE to go on and FALSE to
// stop. An early stop makes EnumWindows report FALSE just as an error does, so its result is not
// used.
template <typename Visit>
void forEachTopLevelWindow(Visit& visit) {
    EnumWindows([](HWND window, LPARAM context) -> BOOL { return (*reinterpret_cast<Visit*>(context))(window); },
                reinterpret_cast<LPARAM>(&visit));
}

// The length covers the whole entry including the id prefix, and the entry must be terminated
// there. For "12 a.tmp" the length is 8 and the comparison starts at index 4. It is
// case-sensitive, so ".TMP" does not match.
bool endsWithTemporarySuffix(const wchar_t* entry, std::size_t length) {
    const std::size_t suffixLength = std::wcslen(kTemporarySuffix);
    return length > suffixLength && std::wcscmp(entry + length - suffixLength, kTemporarySuffix) == 0;
}

// The main module's file name, for executables that the image name shows
// under a temporary name; the image name stays when it cannot be read.
void replaceByMainModuleName(DWORD processId, wchar_t* room, DWORD roomSize) {
    if (!sys::psapi().GetModuleFileNameExW) return;
    UniqueHandle process(sys::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return;
    std::vector<wchar_t> moduleName(roomSize);
    const DWORD length = sys::GetModuleFileNameExW(process.get(), nullptr, moduleName.data(), roomSize);
    if (length == 0 || length >= roomSize) return;
    std::wmemcpy(room, moduleName.data(), length + 1);
}

std::vector<std::wstring> listWithProcessStatus() {
    std::vector<std::wstring> entries;
    const bool fullImageName = static_cast<bool>(sys::kernel32().QueryFullProcessImageNameW);
    const bool moduleName = static_cast<bool>(sys::psapi().GetModuleFileNameExW);
    if (!sys::psapi().EnumProcesses || (!fullImageName && !moduleName)) return entries;
    std::vector<DWORD> ids(kProcessIdBufferBytes / sizeof(DWORD));
    DWORD used = 0;
    if (!sys::EnumProcesses(ids.data(), kProcessIdBufferBytes, &used)) return entries;
    const DWORD access = PROCESS_QUERY_INFORMATION | (fullImageName ? 0 : PROCESS_VM_READ);
    for (DWORD index = 0; index < used / sizeof(DWORD); ++index) {
        const DWORD processId = ids[index];
        if (processId == 0) continue;
        UniqueHandle process(sys::OpenProcess(access, FALSE, processId));
        if (!process) continue;
        wchar_t entry[kEntryCapacity];
        const int prefix = std::swprintf(entry, kEntryCapacity, L"%lu ", static_cast<unsigned long>(processId));
        if (prefix <= 0) continue;
        wchar_t* room = entry + prefix;
        const DWORD roomSize = kEntryCapacity - static_cast<DWORD>(prefix);
        DWORD length = roomSize;
        if (fullImageName) {
            if (!sys::QueryFullProcessImageNameW(process.get(), 0, room, &length)) continue;
            if (endsWithTemporarySuffix(entry, prefix + length)) replaceByMainModuleName(processId, room, roomSize);
        } else {
            length = sys::GetModuleFileNameExW(process.get(), nullptr, room, roomSize);
            if (length == 0 || length >= roomSize) continue;
            room[length] = L'\0';
        }
        entries.emplace_back(entry);
    }
    return entries;
}

// Walks a process snapshot and takes each path from the first entry of that process's module
// snapshot, which is the executable itself. The entries have the same "id path" form as those of
// listWithProcessStatus. Processes whose modules cannot be read are skipped.
std::vector<std::wstring> listWithToolHelp() {
    std::vector<std::wstring> entries;
    auto& kernel32 = sys::kernel32();
    if (!kernel32.CreateToolhelp32Snapshot || !kernel32.Process32FirstW || !kernel32.Process32NextW) {
        std::printf("could not load functions %p %p %p %p %p %d\n",
                    reinterpret_cast<void*>(GetModuleHandleW(L"kernel32.dll")),
                    reinterpret_cast<void*>(kernel32.CreateToolhelp32Snapshot.get()),
                    reinterpret_cast<void*>(kernel32.Process32FirstW.get()),
                    reinterpret_cast<void*>(kernel32.Process32NextW.get()),
                    reinterpret_cast<void*>(kernel32.Module32FirstW.get()), static_cast<int>(GetLastError()));
        return entries;
    }
    UniqueHandle processes(sys::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes) return entries;
    PROCESSENTRY32W process{};
    // The size must be set before the first call, or Process32FirstW fails. The same holds for the
    // module entry below.
    process.dwSize = sizeof process;
    for (BOOL more = sys::Process32FirstW(processes.get(), &process); more;
         more = sys::Process32NextW(processes.get(), &process)) {
        // A module snapshot for id 0 would describe the calling process, so this entry would carry
        // the wrong path. Without Module32FirstW every process is skipped and the list stays
        // empty.
        if (process.th32ProcessID == 0 || !kernel32.Module32FirstW) continue;
        UniqueHandle modules(sys::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID));
        if (!modules) continue;
        MODULEENTRY32W module{};
        module.dwSize = sizeof module;
        if (!sys::Module32FirstW(modules.get(), &module)) continue;
        entries.push_back(std::to_wstring(process.th32ProcessID) + L" " + module.szExePath);
    }
    return entries;
}

// What a graceful termination found: which ids own a visible window, and
// the result so far.
struct GracefulRequest {
    // Held by reference, so the caller's ids must outlive the request. The flags in found run
    // parallel to them by index.
    const std::vector<DWORD>& processIds;
    std::vector<bool> found;
    jint result;
};

jint terminateForcibly(const std::vector<DWORD>& processIds) {
    jint result = 1;
    for (const DWORD processId : processIds) {
        UniqueHandle process(sys::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
        if (!process || !TerminateProcess(process.get(), 0)) result = 0;
    }
    return result;
}

jint waitForAll(const std::vector<DWORD>& processIds, DWORD timeout) {
    std::vector<UniqueHandle> processes;
    std::vector<HANDLE> handles;
    for (const DWORD processId : processIds) {
        processes.emplace_back(sys::OpenProcess(SYNCHRONIZE, FALSE, processId));
        if (!processes.back()) return 2;
        handles.push_back(processes.back().get());
    }
    if (handles.empty()) return 1;
    // More than MAXIMUM_WAIT_OBJECTS handles make the wait fail: result 2.
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, timeout);
    if (waited == WAIT_TIMEOUT) return 3;
    return waited < WAIT_OBJECT_0 + handles.size() ? 1 : 2;
}

// Asks the windows to close, then waits. The result is 0 when an id owns no visible window or a
// message could not be posted; otherwise it is that of waitForAll.
jint terminateGracefully(const std::vector<DWORD>& processIds, DWORD timeout) {
    GracefulRequest request{processIds, std::vector<bool>(processIds.size(), false), 1};
    auto closeWindow = [&request](HWND window) -> BOOL {
        if (!IsWindowVisible(window)) return TRUE;
        const DWORD owner = processOf(window);
        // The loop does not stop at the first match, so an id given twice is marked at both places
        // and neither is later taken for missing.
        for (std::size_t index = 0; index < request.processIds.size(); ++index) {
            if (request.processIds[index] != owner) continue;
            request.found[index] = true;
            // Posting returns without waiting for the window to react, so a hung process cannot
            // block the enumeration.
            if (!sys::PostMessageW(window, WM_CLOSE, 0, 0)) request.result = 0;
        }
        return TRUE;
    };
    forEachTopLevelWindow(closeWindow);
    for (const bool found : request.found) {
        if (!found) request.result = 0;
    }
    // Windows found so far have already been sent WM_CLOSE at this point; a result of 0 does not
    // mean that nothing was asked to close.
    if (request.result != 1) return request.result;
    return waitForAll(processIds, timeout);
}

struct WindowSummary {
    HWND window;
    LONG style;
    std::wstring className;
    std::wstring title;
    bool readable;
};

// One buffer serves both texts, so the class name is copied out before the title overwrites it. A
// window counts as readable when it has a title, a class name and a nonzero style;
// getTopLevelWindows0 drops the others.
WindowSummary summaryOf(HWND window) {
    WindowSummary summary{window, GetWindowLongW(window, GWL_STYLE), {}, {}, false};
    wchar_t text[kWindowTextCapacity];
    const int classLength = GetClassNameW(window, text, kWindowTextCapacity);
    if (classLength > 0) summary.className.assign(text, static_cast<std::size_t>(classLength));
    const int titleLength = GetWindowTextW(window, text, kWindowTextCapacity);
    if (titleLength > 0) summary.title.assign(text, static_cast<std::size_t>(titleLength));
    summary.readable = !summary.title.empty() && classLength > 0 && summary.style != 0;
    return summary;
}

}  // namespace

extern "C" {

// The flag is inverted: true disables the debug privilege, false enables it. This comes before the
// listing because the privilege decides which processes OpenProcess can reach. The result is null
// when both ways of listing find nothing.
JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getRunningModules0(
    JNIEnv* env, jclass, jboolean withoutDebugPrivilege) {
    enablePrivilege(L"SeDebugPrivilege",
                    natives::isTrue(withoutDebugPrivilege) ? PrivilegeChange::disable : PrivilegeChange::enable);
    std::vector<std::wstring> entries = listWithProcessStatus();
    if (entries.empty()) entries = listWithToolHelp();
    if (entries.empty()) return nullptr;
    return newStringArray(env, entries);
}

// Returns 0 when the ids are missing or unreadable, otherwise the code of the chosen way of
// ending. The timeout has no effect with force, which does not wait for the processes to end.
JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_terminateProcesses0(
    JNIEnv* env, jclass, jintArray ids, jboolean force, jint timeout) {
    if (!ids) return 0;
    const jsize count = env->GetArrayLength(ids);
    jint* elements = env->GetIntArrayElements(ids, nullptr);
    if (!elements) return 0;
    const std::vector<DWORD> processIds(elements, elements + count);
    // The ids have been copied, so the elements can go back now, and JNI_ABORT skips writing
    // unchanged values into the Java array.
    env->ReleaseIntArrayElements(ids, elements, JNI_ABORT);
    if (natives::isTrue(force)) return terminateForcibly(processIds);
    // A timeout of -1 becomes 0xFFFFFFFF, which is INFINITE, so the wait then has no limit.
    return terminateGracefully(processIds, static_cast<DWORD>(timeout));
}

// Gives 0 when the handle is invalid or lacks query access. The handle stays open and remains the
// caller's.
JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getPidFromHandle0(JNIEnv*, jclass,
                                                                                                jlong process) {
    return static_cast<jint>(GetProcessId(reinterpret_cast<HANDLE>(process)));
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_setForegroundWindow0(JNIEnv*, jclass,
                                                                                                  jlong handle) {
    const HWND window = reinterpret_cast<HWND>(handle);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Restoring is limited to minimized windows, since SW_RESTORE would also shrink a maximized
    // one to its normal size.
    if (GetWindowPlacement(window, &placement) && placement.showCmd == SW_SHOWMINIMIZED) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_toFront0(JNIEnv*, jclass) {
    const DWORD self = GetCurrentProcessId();
    auto raise = [self](HWND window) -> BOOL {
        if (IsWindowVisible(window) && processOf(window) == self) {
            SetForegroundWindow(window);
            // An open dialog should end up in front of its owner. Without such a popup the call
            // returns the window itself, and the second request changes nothing.
            SetForegroundWindow(GetLastActivePopup(window));
        }
        return TRUE;
    };
    forEachTopLevelWindow(raise);
}

// The title of the process's first visible titled window, else of its last
// titled one, else "". The search keeps its state on the stack, so calls
// from two threads cannot mix their titles.
JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getWindowTitle0(JNIEnv* env, jclass,
                                                                                                jint processId) {
    std::wstring title;
    auto consider = [&title, processId](HWND window) -> BOOL {
        if (processOf(window) != static_cast<DWORD>(processId)) return TRUE;
        wchar_t text[kWindowTextCapacity];
        const int length = GetWindowTextW(window, text, kWindowTextCapacity);
        if (length <= 0) return TRUE;
        // Overwrites the title of an earlier hidden window. With hidden "A" and "B" before a
        // visible "C" the result is "C"; with just "A" and "B" it is "B".
        title.assign(text, static_cast<std::size_t>(length));
        return IsWindowVisible(window) ? FALSE : TRUE;
    };
    forEachTopLevelWindow(consider);
    return newJavaString(env, title);
}

// Collects the handles first and creates Java objects after the enumeration, so no JNI call runs
// inside the window callback. Returns null when the process has no matching window or a Java
// object cannot be made.
JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getTopLevelWindows0(
    JNIEnv* env, jclass, jclass windowInfoClass, jint processId) {
    std::vector<HWND> windows;
    auto collect = [&windows, processId](HWND window) -> BOOL {
        // Owned windows such as dialogs are left out; their owner stands for them.
        if (processOf(window) == static_cast<DWORD>(processId) && !GetWindow(window, GW_OWNER) &&
            IsWindowVisible(window)) {
            windows.push_back(window);
        }
        return TRUE;
    };
    forEachTopLevelWindow(collect);
    if (windows.empty() || !windowInfoClass) return nullptr;
    // The constructor takes the window handle as long, the style as int, then the class name and
    // the title, in the order NewObject passes them below.
    const jmethodID constructor =
        env->GetMethodID(windowInfoClass, "<init>", "(JILjava/lang/String;Ljava/lang/String;)V");
    if (!constructor) {
        std::fputs("window info constructor not found\n", stderr);
        return nullptr;
    }
    // Sized for all collected windows, before it is known which are readable. With five windows
    // and three readable ones, slots 0 to 2 are filled and the last two stay null, so the Java
    // side must expect nulls at the end.
    jobjectArray infos = env->NewObjectArray(static_cast<jsize>(windows.size()), windowInfoClass, nullptr);
    if (!infos) {
        std::fputs("could not create window info array\n", stderr);
        return nullptr;
    }
    jsize slot = 0;
    for (const HWND window : windows) {
        const WindowSummary summary = summaryOf(window);
        if (!summary.readable) continue;
        jstring className = newJavaString(env, summary.className);
        jstring title = newJavaString(env, summary.title);
        if (!className || !title) return nullptr;
        jobject info = env->NewObject(windowInfoClass, constructor, reinterpret_cast<jlong>(window),
                                      static_cast<jint>(summary.style), className, title);
        if (!info) return nullptr;
        env->SetObjectArrayElement(infos, slot++, info);
        // Each window creates three local references. Releasing them per round keeps their number
        // constant however many windows there are; the array keeps the info object alive.
        env->DeleteLocalRef(info);
        env->DeleteLocalRef(title);
        env->DeleteLocalRef(className);
    }
    return infos;
}

// The handles of the new process are closed at once: nothing waits for it,
// and kept handles would hold its process object until the installer ends.
JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Exec_launch0(JNIEnv* env, jclass,
                                                                                          jstring application,
                                                                                          jstring commandLine) {
    // Without either there is nothing to start; the system would read through the null command line.
    if (!application && !commandLine) return ERROR_INVALID_PARAMETER;
    natives::WideCopy applicationName = natives::javaStringToWide(env, application);
    natives::WideCopy command = natives::javaStringToWide(env, commandLine);
    if (!natives::allWhole(applicationName, command)) return natives::kCutStringError;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!sys::CreateProcessW(applicationName.get(), command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                             nullptr, nullptr, &startup, &process)) {
        return static_cast<jint>(GetLastError());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // extern "C"
