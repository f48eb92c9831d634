// Misc's natives for the system as a whole: reboot, the environment change
// broadcast, memory, free space, moves at the next reboot and the
// environment block.
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "natives/jni_support.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"

namespace {

// The limit holds for each top-level window, not for the broadcast as a whole: three windows that
// are slow to answer can take up to 15 seconds together.
constexpr UINT kBroadcastTimeoutMilliseconds = 5000;

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_reboot0(JNIEnv*, jclass) {
    // Windows refuses a reboot unless the shutdown privilege is enabled in the token, so without
    // it nothing is tried. No force flag is given, so running programs can still object to the
    // shutdown.
    if (enablePrivilege(L"SeShutdownPrivilege")) sys::ExitWindowsEx(EWX_REBOOT, 0);
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_broadcastSettingChange0(JNIEnv*,
                                                                                                     jclass) {
    DWORD_PTR ignored = 0;
    // The text "Environment" tells the receivers that environment variables changed; Explorer then
    // rereads them for the programs it starts later. SMTO_ABORTIFHUNG gives up on windows that no
    // longer respond instead of waiting out the timeout.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, kBroadcastTimeoutMilliseconds, &ignored);
}

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getPhysicalMemory0(JNIEnv*, jclass) {
    // The extended call comes first because its counters are 64 bits wide. The older call below
    // steps in when the function is missing or fails; in a 32-bit process its fields cannot
    // express more than 4 GB.
    if (sys::kernel32().GlobalMemoryStatusEx) {
        MEMORYSTATUSEX status{};
        // The size has to be set before the call, which rejects a structure without it.
        status.dwLength = sizeof status;
        if (sys::GlobalMemoryStatusEx(&status)) return static_cast<jlong>(status.ullTotalPhys);
        std::printf("error %d\n", static_cast<int>(GetLastError()));
    }
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return static_cast<jlong>(status.dwTotalPhys);
}

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getFreeDiskSpace0(JNIEnv* env, jclass,
                                                                                                jstring directory) {
    const natives::WideCopy path = natives::javaStringToWide(env, directory);
    if (!natives::allWhole(path)) return -1;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.get(), &available, nullptr, nullptr)) return -1;
    return static_cast<jlong>(available.QuadPart);
}

// A null target schedules the deletion of the source.
JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_moveWithDelayUntilReboot0(
    JNIEnv* env, jclass, jstring source, jstring target) {
    if (!sys::kernel32().MoveFileExW) return JNI_FALSE;
    const natives::WideCopy from = natives::javaStringToWide(env, source);
    const natives::WideCopy to = natives::javaStringToWide(env, target);
    if (!natives::allWhole(from, to)) return JNI_FALSE;
    return natives::toJavaBoolean(sys::MoveFileExW(from.get(), to.get(), MOVEFILE_DELAY_UNTIL_REBOOT));
}

// Every entry as stored, the drive entries whose names begin with "=" too.
JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Misc_getEnvVarPairs0(JNIEnv* env,
                                                                                                     jclass) {
    wchar_t* block = sys::GetEnvironmentStringsW();
    if (!block) return nullptr;
    std::vector<std::wstring> entries;
    // The block holds the strings back to back and ends with an empty one. For "A=1" the length is
    // 3, so the step of 4 characters passes its terminator and lands on the next entry. Each entry
    // is copied, which allows the block to be freed before the Java array is built.
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    return natives::newStringArray(env, entries);
}

}  // extern "C"
