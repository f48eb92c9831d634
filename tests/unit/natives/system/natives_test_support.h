// Helpers of the tests of the process, window, folder and system natives:
// the programs built beside the tests, a child process that is always ended,
// and the natives' declarations.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "win_test_support.h"

namespace nativetest {

inline std::wstring besideTests(const std::wstring& name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

inline std::wstring childProgram() { return besideTests(L"natives_window_child.exe"); }

// Every top-level window of the process, visible or not.
inline std::vector<HWND> topLevelWindowsOf(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            // EnumWindows calls back before it returns, so a pointer to the local search object
            // stays valid throughout.
            auto& s = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.processId) s.found.push_back(window);
            // TRUE continues the enumeration; FALSE would stop it at this window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Shows one moment only. Callers that wait for a window have to ask again.
inline std::vector<HWND> visibleWindowsOf(DWORD processId) {
    std::vector<HWND> visible;
    for (HWND window : topLevelWindowsOf(processId))
        if (IsWindowVisible(window)) visible.push_back(window);
    return visible;
}

// The window child (window_child.cpp) with its window arguments; ended by
// the destructor when a test leaves it running.
class Child {
public:
    explicit Child(const std::wstring& arguments, size_t visibleWindows = 0) {
        std::wstring command = L"\"" + childProgram() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!testsupport::createProcessRidingOutWine(childProgram().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            ADD_FAILURE() << "the child did not start: error " << GetLastError();
            return;
        }
        CloseHandle(started.hThread);
        process_.reset(started.hProcess);
        id_ = started.dwProcessId;
        // A child without windows has no message loop to become idle in.
        if (arguments.find(L'=') != std::wstring::npos) WaitForInputIdle(started.hProcess, 30000);
        // Windows appear asynchronously to the other processes: wait for them.
        for (int attempt = 0; attempt < 300 && visibleWindowsOf(id_).size() < visibleWindows; ++attempt) Sleep(100);
        EXPECT_GE(visibleWindowsOf(id_).size(), visibleWindows) << "the child's windows did not appear";
    }
    ~Child() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    bool endsWithin(DWORD milliseconds) const {
        return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
    }
    bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // Meaningful only after the process has ended; while it runs, Windows reports STILL_ACTIVE,
    // which is 259.
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
    DWORD id_ = 0;
};

// Works on its own copy and keeps the length, so lowered texts can be compared position by
// position. An empty text stays empty.
inline std::wstring lowerCase(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace nativetest

// The natives under test, as the launcher exports them.
extern "C" {
// Pastes the class and method onto the package prefix, so Misc_reboot0 becomes the full exported
// name that ends in win32_Misc_reboot0. C linkage leaves the parameter types out of the symbol: a
// declaration here that differs from the definition still links, and the call then passes wrong
// arguments. Both must be changed together.
#define KVN_NATIVE(result, name) JNIEXPORT result JNICALL Java_com_kelvane_runtime_installer_platform_win32_##name
KVN_NATIVE(void, Misc_reboot0)(JNIEnv*, jclass);
KVN_NATIVE(jobjectArray, Misc_getRunningModules0)(JNIEnv*, jclass, jboolean);
KVN_NATIVE(jobjectArray, Misc_getEnvVarPairs0)(JNIEnv*, jclass);
KVN_NATIVE(void, Misc_broadcastSettingChange0)(JNIEnv*, jclass);
KVN_NATIVE(jlong, Misc_getPhysicalMemory0)(JNIEnv*, jclass);
KVN_NATIVE(jlong, Misc_getFreeDiskSpace0)(JNIEnv*, jclass, jstring);
KVN_NATIVE(jboolean, Misc_moveWithDelayUntilReboot0)(JNIEnv*, jclass, jstring, jstring);
KVN_NATIVE(void, Misc_toFront0)(JNIEnv*, jclass);
KVN_NATIVE(jint, Misc_terminateProcesses0)(JNIEnv*, jclass, jintArray, jboolean, jint);
KVN_NATIVE(jstring, Misc_getWindowTitle0)(JNIEnv*, jclass, jint);
KVN_NATIVE(void, Misc_setForegroundWindow0)(JNIEnv*, jclass, jlong);
KVN_NATIVE(jobjectArray, Misc_getTopLevelWindows0)(JNIEnv*, jclass, jclass, jint);
KVN_NATIVE(jint, Misc_getPidFromHandle0)(JNIEnv*, jclass, jlong);
KVN_NATIVE(jint, Win32Exec_launch0)(JNIEnv*, jclass, jstring, jstring);
KVN_NATIVE(jobjectArray, Win32Handle_list0)(JNIEnv*, jclass);
KVN_NATIVE(jboolean, Win32Handle_close0)(JNIEnv*, jclass, jint);
KVN_NATIVE(jstring, Win32Handle_getDeviceName0)(JNIEnv*, jclass, jstring);
KVN_NATIVE(jobject, WinGuiHelper_getPeer0)(JNIEnv*, jclass, jobject, jclass);
KVN_NATIVE(jlong, WinGuiHelper_getHwnd0)(JNIEnv*, jclass, jobject, jobject);
KVN_NATIVE(jint, FileVersion_compare0)(JNIEnv*, jclass, jstring, jstring);
KVN_NATIVE(jstring, FolderInfo_getSpecialFolder0)(JNIEnv*, jclass, jint, jboolean);
KVN_NATIVE(jstring, FolderInfo_getPathFromRegistry0)(JNIEnv*, jclass, jstring);
KVN_NATIVE(jstring, FolderInfo_getWindowsDirectory0)(JNIEnv*, jclass);
KVN_NATIVE(jstring, FolderInfo_getSystemDirectory0)(JNIEnv*, jclass);
KVN_NATIVE(jint, FolderInfo_getDriveType0)(JNIEnv*, jclass, jstring);
KVN_NATIVE(jstring, FolderInfo_getShortPathName0)(JNIEnv*, jclass, jstring);
KVN_NATIVE(jstring, FolderInfo_getUniversalPathName0)(JNIEnv*, jclass, jstring);
#undef KVN_NATIVE
}
