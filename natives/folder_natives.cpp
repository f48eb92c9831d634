// FolderInfo: shell folders, the Windows and system directories, drive
// types and the short and universal forms of a path.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <jni.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/special_folders.h"
#include "natives/jni_support.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

using natives::kPathCapacity;
using natives::newJavaString;

// Path results get 32768 characters (requests pass 32767); a registry
// value up to 32767 bytes; a universal name up to 65534 bytes.
constexpr DWORD kPathRequest = 32767;
// The most a query accepts: a longer value makes it fail, and the caller gets null instead of a
// truncated path.
constexpr DWORD kRegistryValueBytes = 32767;
constexpr DWORD kUniversalNameBytes = 65534;
constexpr wchar_t kCurrentVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

// FOLDERID_Downloads, FOLDERID_UserProgramFiles, FOLDERID_UserProgramFilesCommon and FOLDERID_Profile.
constexpr GUID kDownloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
constexpr GUID kUserProgramFiles = {0x5CD7AEE2, 0x2219, 0x4A67, {0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB}};
constexpr GUID kUserProgramFilesCommon = {0xBCBD3057, 0xCA5C, 0x4622, {0xB4, 0x2D, 0xBC, 0x56, 0xDB, 0x0A, 0xE5, 0x16}};
constexpr GUID kProfile = {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};

// No default label, so a compiler that checks switches can name an enumerator left out. The
// profile case leaves the switch to share the last return, which also serves a value outside the
// enumeration.
const GUID& knownFolderId(kvn::KnownFolder folder) {
    switch (folder) {
    case kvn::KnownFolder::downloads:
        return kDownloads;
    case kvn::KnownFolder::userProgramFiles:
        return kUserProgramFiles;
    case kvn::KnownFolder::userProgramFilesCommon:
        return kUserProgramFilesCommon;
    case kvn::KnownFolder::profile:
        break;
    }
    return kProfile;
}

// Null when the function is missing or reports failure. allUsers takes part only in choosing the
// folder's id.
jstring shellFolder(JNIEnv* env, int requestId, bool allUsers) {
    if (!sys::shell32().SHGetFolderPathW) return nullptr;
    std::vector<wchar_t> path(kPathCapacity);
    // The flag makes Windows create a folder that does not exist yet, so asking for the path can
    // change the disk.
    const int folder = kvn::shellFolderId(requestId, allUsers) | CSIDL_FLAG_CREATE;
    // This call takes no buffer length: it relies on room for MAX_PATH (260) characters, which the
    // buffer far exceeds. The length must therefore be counted afterwards.
    if (FAILED(sys::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path.data()))) return nullptr;
    return newJavaString(env, path.data(), std::wcslen(path.data()));
}

// Flags of 0 ask for no creation, unlike shellFolder, and the null token means the current user.
jstring knownFolder(JNIEnv* env, int requestId) {
    if (!sys::shell32().SHGetKnownFolderPath) return nullptr;
    wchar_t* path = nullptr;
    const HRESULT result = sys::SHGetKnownFolderPath(knownFolderId(kvn::knownFolderFor(requestId)), 0, nullptr, &path);
    // The Java string is made before the free below, because NewString copies out of the block
    // that path points to.
    jstring found = SUCCEEDED(result) && path ? newJavaString(env, path, std::wcslen(path)) : nullptr;
    // Runs on success and failure alike, since the caller owns whatever the call stored; a null
    // pointer is allowed here.
    CoTaskMemFree(path);
    return found;
}

// Turns the return value of a directory call into a string or null. 0 means failure, and a length
// of the buffer's size or more is a size needed, not characters written: 10 for C:\Windows passes,
// 32768 does not.
jstring pathResult(JNIEnv* env, const std::vector<wchar_t>& buffer, UINT length) {
    if (length == 0 || length >= buffer.size()) return nullptr;
    return newJavaString(env, buffer.data(), length);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getSpecialFolder0(
    JNIEnv* env, jclass, jint requestId, jboolean allUsers) {
    // Ids up to the limit, negative ones included, take the older call; higher ids are known
    // folders, for which allUsers has no effect.
    if (requestId <= kvn::kLargestShellFolderRequest) return shellFolder(env, requestId, natives::isTrue(allUsers));
    return knownFolder(env, requestId);
}

// Only texts: another type's bytes are no path, and a text is read up to
// the size returned, whether or not the stored value carries its NUL.
JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getPathFromRegistry0(
    JNIEnv* env, jclass, jstring valueName) {
    const natives::WideCopy name = natives::javaStringToWide(env, valueName);
    if (!natives::allWhole(name)) return nullptr;
    HKEY opened = nullptr;
    if (sys::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
        return nullptr;
    }
    UniqueRegistryKey key(opened);
    std::vector<unsigned char> value(kRegistryValueBytes);
    DWORD type = REG_NONE;
    DWORD size = kRegistryValueBytes;
    if (sys::RegQueryValueExW(key.get(), name.get(), nullptr, &type, value.data(), &size) != ERROR_SUCCESS) {
        return nullptr;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return nullptr;
    const auto* text = reinterpret_cast<const wchar_t*>(value.data());
    const std::size_t units = size / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < units && text[length] != L'\0') ++length;
    return newJavaString(env, text, length);
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getWindowsDirectory0(JNIEnv* env,
                                                                                                           jclass) {
    std::vector<wchar_t> path(kPathCapacity);
    // Under Terminal Services GetWindowsDirectoryW may name a directory private to the user, so
    // the shared one is asked for first. If that function is missing or fails, control falls
    // through to the other call and reuses the buffer.
    if (sys::kernel32().GetSystemWindowsDirectoryW) {
        const UINT length = sys::GetSystemWindowsDirectoryW(path.data(), kPathRequest);
        if (length > 0 && length < path.size()) return newJavaString(env, path.data(), length);
    }
    // The vector is passed by reference, and the call that fills it is itself an argument, so it
    // has finished before pathResult reads the characters.
    return pathResult(env, path, GetWindowsDirectoryW(path.data(), kPathRequest));
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getSystemDirectory0(JNIEnv* env,
                                                                                                          jclass) {
    std::vector<wchar_t> path(kPathCapacity);
    return pathResult(env, path, GetSystemDirectoryW(path.data(), kPathRequest));
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getDriveType0(JNIEnv* env, jclass,
                                                                                                 jstring root) {
    const natives::WideCopy path = natives::javaStringToWide(env, root);
    if (!natives::allWhole(path)) return DRIVE_NO_ROOT_DIR;
    return static_cast<jint>(GetDriveTypeW(path.get()));
}

// The argument itself when there is no short form, so that the caller can
// always use the result as a path.
JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getShortPathName0(JNIEnv* env,
                                                                                                        jclass,
                                                                                                        jstring path) {
    if (!path) return path;
    const natives::WideCopy longPath = natives::javaStringToWide(env, path);
    if (!natives::allWhole(longPath)) return path;
    std::vector<wchar_t> shortPath(kPathCapacity);
    const DWORD length = sys::GetShortPathNameW(longPath.get(), shortPath.data(), kPathRequest);
    if (length == 0 || length >= shortPath.size()) return path;
    return newJavaString(env, shortPath.data(), length);
}

// ";" and the error code when the path has no universal form (a local
// disk, for one); the argument itself when the function is missing.
JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getUniversalPathName0(
    JNIEnv* env, jclass, jstring path) {
    if (!path || !sys::mpr().WNetGetUniversalNameW) return path;
    const natives::WideCopy localPath = natives::javaStringToWide(env, path);
    if (!natives::allWhole(localPath)) return newJavaString(env, L";" + std::to_wstring(ERROR_INVALID_PARAMETER));
    std::vector<unsigned char> buffer(kUniversalNameBytes);
    DWORD size = kUniversalNameBytes;
    const DWORD result = sys::WNetGetUniversalNameW(localPath.get(), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    if (result != NO_ERROR) return newJavaString(env, L";" + std::to_wstring(result));
    const auto* info = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data());
    if (!info->lpUniversalName) return newJavaString(env, L";" + std::to_wstring(ERROR_BAD_NET_NAME));
    return newJavaString(env, info->lpUniversalName, std::wcslen(info->lpUniversalName));
}

}  // extern "C"
