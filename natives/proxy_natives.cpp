// The natives of the Java class Win32Proxy: the system's proxy settings
// through WinHTTP, written into the caller's String[] at fixed places.
#include <cstdint>

#include "natives/jni_support.h"
#include "natives/winhttp_calls.h"

using natives::javaStringToWide;
using natives::WideCopy;

namespace {

// The Java side's code for "the WinHTTP function set is not there".
constexpr jint kFunctionsMissing = 100000;
constexpr const wchar_t* kUserAgent = L"kelvane proxy detection/1.0";
// The stage of getAutoProxyConfig0 a failure comes from, in the upper half.
constexpr std::uint64_t kSessionStage = 1;
constexpr std::uint64_t kLookupStage = 2;

// All five functions must be present, even for a native that uses one of them. Each native that
// calls WinHTTP checks this first, as calling through an absent function would crash.
bool functionsUsable() {
    sys::Winhttp& calls = sys::winhttp();
    return calls.WinHttpGetIEProxyConfigForCurrentUser && calls.WinHttpOpen && calls.WinHttpCloseHandle &&
           calls.WinHttpGetProxyForUrl && calls.WinHttpGetDefaultProxyConfiguration;
}

// True when the caller's array has room for every index a native fills.
bool resultsHold(JNIEnv* env, jobjectArray results, jsize count) {
    // The null test has to come first, because GetArrayLength must not be given a null array.
    return results && env->GetArrayLength(results) >= count;
}

// The results are a String[], so the flag is stored as the text "true" or "false" at index 0.
void setFlag(JNIEnv* env, jobjectArray results, bool flag) {
    env->SetObjectArrayElement(results, 0, env->NewStringUTF(flag ? "true" : "false"));
}

// Sets index to text unless WinHTTP gave none or an empty one, and frees
// what WinHTTP allocated either way.
void takeText(JNIEnv* env, jobjectArray results, jsize index, LPWSTR text) {
    // A missing text leaves the slot as the caller filled it, so a stale value survives if the
    // array is reused.
    if (!text) return;
    if (*text) {
        jstring value = natives::newJavaString(env, std::wstring_view(text));
        if (value) env->SetObjectArrayElement(results, index, value);
    }
    // Also reached when the Java string could not be made, so the allocation does not leak. The
    // pointer is dead afterwards and the structure it came from must not be read again.
    GlobalFree(text);
}

// Fills index 0 with whether a named proxy is set, 1 with the proxy and 2 with the bypass list. It
// frees both texts in info, so it may run once per filled structure.
void takeProxyInfo(JNIEnv* env, jobjectArray results, WINHTTP_PROXY_INFO& info) {
    setFlag(env, results, info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY);
    takeText(env, results, 1, info.lpszProxy);
    takeText(env, results, 2, info.lpszProxyBypass);
}

// The stage sits in the upper 32 bits and the error in the lower. Stage 2 with error 12180 gives 2
// * 4294967296 + 12180 = 8589946772. DWORD is unsigned, so a high error code cannot spill into the
// stage.
jlong stageFailure(std::uint64_t stage, DWORD error) { return static_cast<jlong>((stage << 32) | error); }

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_loadFunctions0(JNIEnv*,
                                                                                                       jclass) {
    return natives::toJavaBoolean(functionsUsable());
}

// Returns 0 on success, kFunctionsMissing, or a Windows error code; on failure the array is left
// untouched.
JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getDefaultConfig0(
    JNIEnv* env, jclass, jobjectArray results) {
    if (!functionsUsable()) return kFunctionsMissing;
    if (!resultsHold(env, results, 3)) return ERROR_INVALID_PARAMETER;
    WINHTTP_PROXY_INFO info{};
    if (!sys::winhttp().WinHttpGetDefaultProxyConfiguration(&info)) return static_cast<jint>(GetLastError());
    takeProxyInfo(env, results, info);
    return 0;
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getIEConfig0(JNIEnv* env, jclass,
                                                                                                 jobjectArray results) {
    if (!functionsUsable()) return kFunctionsMissing;
    // Four places are needed here, since the script address takes index 1 and moves the proxy and
    // the bypass list to 2 and 3.
    if (!resultsHold(env, results, 4)) return ERROR_INVALID_PARAMETER;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!sys::winhttp().WinHttpGetIEProxyConfigForCurrentUser(&config)) return static_cast<jint>(GetLastError());
    setFlag(env, results, config.fAutoDetect);
    takeText(env, results, 1, config.lpszAutoConfigUrl);
    takeText(env, results, 2, config.lpszProxy);
    takeText(env, results, 3, config.lpszProxyBypass);
    return 0;
}

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Proxy_getAutoProxyConfig0(
    JNIEnv* env, jclass, jobjectArray results, jstring url, jstring configUrl, jint flags, jint autoDetectFlags,
    jboolean autoLogon) {
    if (!functionsUsable()) return kFunctionsMissing;
    const WideCopy target = javaStringToWide(env, url);
    const WideCopy script = javaStringToWide(env, configUrl);
    if (!natives::allWhole(target, script)) return ERROR_INVALID_PARAMETER;
    if (target.isNull()) return 0;
    if (!resultsHold(env, results, 3)) return ERROR_INVALID_PARAMETER;
    sys::Winhttp& calls = sys::winhttp();
    HINTERNET session = calls.WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    if (!session) return stageFailure(kSessionStage, GetLastError());
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = static_cast<DWORD>(flags);
    options.dwAutoDetectFlags = static_cast<DWORD>(autoDetectFlags);
    options.lpszAutoConfigUrl = script.get();
    options.fAutoLogonIfChallenged = natives::isTrue(autoLogon);
    WINHTTP_PROXY_INFO info{};
    jlong result = 0;
    if (calls.WinHttpGetProxyForUrl(session, target.get(), &options, &info)) {
        takeProxyInfo(env, results, info);
    } else {
        result = stageFailure(kLookupStage, GetLastError());
    }
    calls.WinHttpCloseHandle(session);
    return result;
}

}  // extern "C"
