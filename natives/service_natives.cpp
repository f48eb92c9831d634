// The natives of the Java class Win32Services: install, configure, start,
// stop, query and remove services through the local service manager.
#include <windows.h>
#include <winsvc.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/service_config.h"
#include "natives/jni_support.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

using natives::javaStringToWide;
using natives::javaSecretToWide;
using natives::SecretWideCopy;
using natives::WideCopy;

namespace {

// The Java side's codes beside the system's own errors.
constexpr jint kManagerUnavailable = 5000;
// Given back by waitForStop when the time-out is spent; the stop request itself was accepted, so
// the service may still end later.
constexpr jint kStillRunning = 50001;
constexpr jint kStatusQueryFailed = 50002;

// The wait notices a stop or new progress only at this interval, so it can overrun its limits by
// about half a second.
constexpr DWORD kStopPollMilliseconds = 500;
constexpr DWORD kConfigBufferBytes = 8192;
// Counted in units, whereas the configuration buffer is counted in bytes: its 8192 bytes hold at
// most 4096 units, half of what fits here.
constexpr std::size_t kBinaryResultCapacity = 8192;

// Service handles are invalid as null, not as INVALID_HANDLE_VALUE, and must be closed with
// CloseServiceHandle rather than CloseHandle.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { CloseServiceHandle(h); }
};
using UniqueServiceHandle = UniqueResource<ServiceHandleTraits>;

// The two nulls select the local computer and its active service database.
UniqueServiceHandle openManager(DWORD access) {
    return UniqueServiceHandle(sys::OpenSCManagerW(nullptr, nullptr, access));
}

// What a native needs to work on one service: both handles, or the code to
// give back when one of them did not open.
struct OpenedService {
    // Declared before the service, so that destruction in reverse order closes the service handle
    // first.
    UniqueServiceHandle manager;
    UniqueServiceHandle service;
    jint failure = 0;
};

OpenedService openService(JNIEnv* env, jstring name, DWORD managerAccess, DWORD serviceAccess) {
    OpenedService opened;
    const WideCopy serviceName = javaStringToWide(env, name);
    if (!natives::allWhole(serviceName)) {
        opened.failure = natives::kCutStringError;
        return opened;
    }
    opened.manager = openManager(managerAccess);
    if (!opened.manager) {
        opened.failure = kManagerUnavailable;
        return opened;
    }
    opened.service = UniqueServiceHandle(sys::OpenServiceW(opened.manager.get(), serviceName.get(), serviceAccess));
    if (!opened.service) opened.failure = static_cast<jint>(GetLastError());
    return opened;
}

jint lastError() { return static_cast<jint>(GetLastError()); }

// The argument is evaluated before the body runs, so the last error read here belongs to the call
// just made.
jint resultOf(BOOL succeeded) { return succeeded ? 0 : lastError(); }

// A directory does not count, since this answers whether a part of a command line names a program
// file.
bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The binary path as the service manager should get it: an unquoted
// program with a blank would first run whatever its first word names.
// A null path stays null: it leaves the configured one unchanged.
std::wstring safeBinaryPath(const WideCopy& path) {
    // A null path turns into an empty string, which the service manager does not read as
    // "unchanged". Callers therefore test the copy again and pass nullptr in that case.
    return path.isNull() ? std::wstring() : kvn::quotedBinaryPath(path.get(), fileExists);
}

// The configuration into a buffer of 8192 bytes; the error when it does not fit or fails.
struct ServiceConfig {
    alignas(QUERY_SERVICE_CONFIGW) BYTE bytes[kConfigBufferBytes];
    // The strings of the structure are pointers into this same buffer, so it must outlive their
    // use, and a copy of it would still point into the original.
    QUERY_SERVICE_CONFIGW* get() { return reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes); }
};

jint queryConfig(SC_HANDLE service, ServiceConfig& config) {
    DWORD needed = 0;
    // A configuration too large for the buffer ends as ERROR_INSUFFICIENT_BUFFER, 122; there is no
    // second attempt with the size in needed.
    return resultOf(sys::QueryServiceConfigW(service, config.get(), sizeof config.bytes, &needed));
}

// The stop wait: the time-out counts only once the service stops reporting
// progress for longer than its own wait hint.
jint waitForStop(SC_HANDLE service, DWORD timeoutMilliseconds) {
    SERVICE_STATUS status{};
    if (!sys::QueryServiceStatus(service, &status)) return kStatusQueryFailed;
    // Differences of tick counts are unsigned, so they stay right when the counter wraps to 0
    // after about 49.7 days.
    const DWORD start = sys::GetTickCount();
    DWORD lastProgress = start;
    DWORD checkPoint = status.dwCheckPoint;
    for (;;) {
        if (status.dwCurrentState == SERVICE_STOPPED) return 0;
        sys::Sleep(kStopPollMilliseconds);
        if (!sys::QueryServiceStatus(service, &status)) return kStatusQueryFailed;
        const DWORD now = sys::GetTickCount();
        // Only a rise above the highest check point seen so far counts as progress; it restarts
        // the hint period but not the overall time-out.
        if (status.dwCheckPoint > checkPoint) {
            checkPoint = status.dwCheckPoint;
            lastProgress = now;
            continue;
        }
        // Both limits must be exceeded. With a time-out of 10000, a hint of 3000 and the last
        // progress at 9000, the poll at 10500 goes on, since only 1500 have passed since then; the
        // one at 12500 gives up.
        if (now - lastProgress > status.dwWaitHint && now - start > timeoutMilliseconds)
            return status.dwCurrentState == SERVICE_STOPPED ? 0 : kStillRunning;
    }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_installService0(
    JNIEnv* env, jclass, jstring name, jstring displayName, jstring binaryPath) {
    const WideCopy serviceName = javaStringToWide(env, name);
    const WideCopy shownName = javaStringToWide(env, displayName);
    const WideCopy binary = javaStringToWide(env, binaryPath);
    if (!natives::allWhole(serviceName, shownName, binary)) return natives::kCutStringError;
    const UniqueServiceHandle manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) return kManagerUnavailable;
    const std::wstring command = safeBinaryPath(binary);
    const UniqueServiceHandle service(sys::CreateServiceW(
        manager.get(), serviceName.get(), shownName.get(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, binary.isNull() ? nullptr : command.c_str(), nullptr, nullptr,
        nullptr, nullptr, nullptr));
    return service ? 0 : lastError();
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
    JNIEnv* env, jclass, jstring name, jstring displayName, jstring binaryPath, jint serviceType, jint startType,
    jstring dependencies, jstring account, jstring password, jstring description) {
    const WideCopy shownName = javaStringToWide(env, displayName);
    const WideCopy binary = javaStringToWide(env, binaryPath);
    const WideCopy dependencyText = javaStringToWide(env, dependencies);
    const WideCopy accountName = javaStringToWide(env, account);
    // Wiped before it is freed, as every password the natives are handed.
    const SecretWideCopy accountPassword = javaSecretToWide(env, password);
    WideCopy descriptionText = javaStringToWide(env, description);
    if (!natives::allWhole(shownName, binary, dependencyText, accountName, accountPassword, descriptionText))
        return natives::kCutStringError;
    const OpenedService opened = openService(env, name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    if (opened.failure) return opened.failure;
    const std::optional<std::wstring> dependencyList = kvn::dependencyList(dependencyText.get());
    if (!dependencyList) return ERROR_INVALID_PARAMETER;
    const std::wstring command = safeBinaryPath(binary);
    if (!sys::ChangeServiceConfigW(opened.service.get(), static_cast<DWORD>(serviceType),
                                   static_cast<DWORD>(startType), SERVICE_NO_CHANGE,
                                   binary.isNull() ? nullptr : command.c_str(), nullptr, nullptr,
                                   dependencyList->c_str(), kvn::serviceAccountName(accountName.get()),
                                   accountPassword.get(), shownName.get()))
        return lastError();
    if (!descriptionText.isNull() && sys::advapi32().ChangeServiceConfig2W) {
        SERVICE_DESCRIPTIONW info{descriptionText.data()};
        sys::ChangeServiceConfig2W(opened.service.get(), SERVICE_CONFIG_DESCRIPTION, &info);
    }
    return 0;
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setRestartServiceConfig0(
    JNIEnv* env, jclass, jstring name, jboolean restart, jint delayMilliseconds, jint count, jint resetSeconds) {
    if (!sys::advapi32().ChangeServiceConfig2W) return 1;
    // SERVICE_START is needed beside the right to change the configuration, because the system
    // demands it for setting a restart action.
    const OpenedService opened =
        openService(env, name, SC_MANAGER_ALL_ACCESS, SERVICE_CHANGE_CONFIG | SERVICE_START);
    if (opened.failure) return opened.failure;
    const std::optional<kvn::FailureActions> planned =
        kvn::restartFailureActions(natives::isTrue(restart), delayMilliseconds, count);
    if (!planned) return ERROR_INVALID_PARAMETER;
    std::vector<SC_ACTION> actions;
    for (const kvn::FailureAction& action : planned->actions)
        actions.push_back(SC_ACTION{static_cast<SC_ACTION_TYPE>(action.type), action.delayMilliseconds});
    SERVICE_FAILURE_ACTIONSW info{};
    // The period without failures after which the failure count returns to 0. A value of -1
    // becomes INFINITE, so the count is never reset.
    info.dwResetPeriod = static_cast<DWORD>(resetSeconds);
    // The count comes from the plan, not from the vector, and must not exceed the vector's size.
    // For this call a null list leaves the existing actions alone, while a non-null list with a
    // count of 0 deletes them.
    info.cActions = static_cast<DWORD>(planned->actionCount);
    info.lpsaActions = actions.data();
    return resultOf(sys::ChangeServiceConfig2W(opened.service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &info));
}

// The flag matters only for a service with automatic start, which then begins some time after the
// other automatic ones.
JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setDelayedAutoStart0(
    JNIEnv* env, jclass, jstring name, jboolean delayed) {
    const OpenedService opened = openService(env, name, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS);
    if (opened.failure) return opened.failure;
    if (!sys::advapi32().ChangeServiceConfig2W) return ERROR_PROC_NOT_FOUND;
    SERVICE_DELAYED_AUTO_START_INFO info{natives::isTrue(delayed) ? TRUE : FALSE};
    return resultOf(sys::ChangeServiceConfig2W(opened.service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info));
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_stopService0(
    JNIEnv* env, jclass, jstring name, jint timeoutMilliseconds) {
    const OpenedService opened = openService(env, name, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (opened.failure) return opened.failure;
    SERVICE_STATUS status{};
    if (!sys::ControlService(opened.service.get(), SERVICE_CONTROL_STOP, &status)) return lastError();
    // A negative time-out becomes a huge unsigned one: -1 turns into 4294967295, which no tick
    // difference can exceed, so the wait then ends only with the stop or a failed query.
    return waitForStop(opened.service.get(), static_cast<DWORD>(timeoutMilliseconds));
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_startService0(
    JNIEnv* env, jclass, jstring name, jobjectArray arguments) {
    const jsize count = arguments ? env->GetArrayLength(arguments) : 0;
    std::vector<WideCopy> copies;
    std::vector<const wchar_t*> vector;
    for (jsize index = 0; index < count; ++index) {
        copies.push_back(javaStringToWide(env, static_cast<jstring>(env->GetObjectArrayElement(arguments, index))));
        vector.push_back(copies.back().get());
    }
    if (!natives::allWhole(copies)) return natives::kCutStringError;
    const OpenedService opened = openService(env, name, SC_MANAGER_CONNECT, SERVICE_START);
    if (opened.failure) return opened.failure;
    if (!arguments) return resultOf(sys::StartServiceW(opened.service.get(), 0, nullptr));
    return resultOf(sys::StartServiceW(opened.service.get(), static_cast<DWORD>(count), vector.data()));
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_uninstallService0(
    JNIEnv* env, jclass, jstring name) {
    const OpenedService opened = openService(env, name, SC_MANAGER_ALL_ACCESS, DELETE);
    if (opened.failure) return opened.failure;
    // Only marks the service for deletion. It disappears when it has stopped and the last handle
    // to it, including the one held here, is closed.
    return resultOf(sys::DeleteService(opened.service.get()));
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_queryStatus0(JNIEnv* env,
                                                                                                    jclass,
                                                                                                    jstring name) {
    const OpenedService opened = openService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    if (opened.failure) return opened.failure;
    SERVICE_STATUS status{};
    if (!sys::QueryServiceStatus(opened.service.get(), &status)) return lastError();
    // States are negated to keep them apart from the positive error codes: a running service,
    // state 4, gives -4, while an unknown service gives 1060.
    return -static_cast<jint>(status.dwCurrentState);
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(JNIEnv* env,
                                                                                                     jclass,
                                                                                                     jstring name) {
    const OpenedService opened = openService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
    if (opened.failure) return opened.failure;
    ServiceConfig config;
    if (const jint failure = queryConfig(opened.service.get(), config)) return failure;
    // Negated like the state: automatic start, 2, gives -2. Boot start is 0 and stays 0.
    return -static_cast<jint>(config.get()->dwStartType);
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(
    JNIEnv* env, jclass, jstring name) {
    const OpenedService opened = openService(env, name, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
    jint failure = opened.failure;
    ServiceConfig config;
    if (!failure) failure = queryConfig(opened.service.get(), config);
    wchar_t result[kBinaryResultCapacity];
    if (failure) {
        // The error travels in the same string as the path would, as a blank followed by the code:
        // an unknown service gives " 1060".
        wsprintfW(result, L" %d", failure);
    } else {
        const wchar_t* binary = config.get()->lpBinaryPathName ? config.get()->lpBinaryPathName : L"";
        // The configuration buffer holds fewer units than the result, so it always fits.
        std::wcsncpy(result, binary, kBinaryResultCapacity - 1);
        result[kBinaryResultCapacity - 1] = L'\0';
    }
    return natives::newJavaString(env, std::wstring_view(result));
}

}  // extern "C"
