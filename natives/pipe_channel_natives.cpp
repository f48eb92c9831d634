// The natives of the Java class Win32CommunicationBackend: a local,
// message-framed byte channel over a named pipe between two processes of the
// installer, and the two process queries each side watches the other with.
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "natives/account_support.h"
#include "natives/jni_support.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

using natives::javaStringToWide;
using natives::WideCopy;

namespace {

constexpr DWORD kPipeBufferBytes = 65536;
// ConnectNamedPipe: 601 attempts with 600 pauses, about five minutes.
constexpr int kConnectAttempts = 601;
constexpr DWORD kConnectPauseMilliseconds = 500;
// The client: a first wait of five minutes, then 200 more attempts.
constexpr DWORD kFirstPipeWaitMilliseconds = 300000;
constexpr DWORD kLaterPipeWaitMilliseconds = 1000;
constexpr int kClientFailuresAllowed = 200;
constexpr DWORD kClientPauseMilliseconds = 500;
// Only local pipes may become the channel.
constexpr std::wstring_view kLocalPipePrefix = L"\\\\.\\pipe\\";

HANDLE handleOf(jlong value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }
jlong valueOf(HANDLE handle) { return static_cast<jlong>(reinterpret_cast<std::intptr_t>(handle)); }

bool isAbsent(jlong value) { return handleOf(value) == INVALID_HANDLE_VALUE; }

// The calling process's user as an SDDL SID, empty when the token cannot say.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!sys::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    UniqueHandle ownedToken(token);
    return natives::tokenUserSidText(token).value_or(std::wstring());
}

// A pipe that only this user, the Administrators and SYSTEM may open: the
// channel carries the installer's own data.
natives::LocalBlock listenerSecurityDescriptor() {
    const std::wstring user = currentUserSid();
    if (user.empty()) return natives::LocalBlock();
    const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return natives::LocalBlock();
    return natives::LocalBlock(descriptor);
}

// A part of a pipe name that the system takes as written: before it opens a
// name it resolves "." and ".." parts, merges backslashes and drops trailing
// dots and blanks, so "\\.\pipe\..\UNC\host\pipe\x" reaches a remote
// pipe and "\\.\pipe\..\C:\x" a file.
bool isLiteralPart(std::wstring_view part) { return !part.empty() && part.back() != L'.' && part.back() != L' '; }

// A name in the local pipe namespace that no normalisation moves out of it;
// such names are refused rather than interpreted.
bool isLocalPipeName(const WideCopy& name) {
    if (name.isNull() || !natives::allWhole(name)) return false;
    const std::wstring_view text = name.units();
    if (text.size() <= kLocalPipePrefix.size() ||
        _wcsnicmp(text.data(), kLocalPipePrefix.data(), kLocalPipePrefix.size()) != 0)
        return false;
    const std::wstring_view pipe = text.substr(kLocalPipePrefix.size());
    if (pipe.find(L'/') != std::wstring_view::npos || pipe.find(L"..") != std::wstring_view::npos) return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = pipe.find(L'\\', start);
        if (!isLiteralPart(pipe.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start)))
            return false;
        if (end == std::wstring_view::npos) return true;
        start = end + 1;
    }
}

// One read or write call for the whole rest, repeated until all bytes went;
// false as soon as a call fails or moves nothing.
template <typename Transfer>
bool transferAll(HANDLE handle, BYTE* bytes, DWORD length, Transfer transfer) {
    DWORD done = 0;
    while (done < length) {
        DWORD moved = 0;
        if (!transfer(handle, bytes + done, length - done, &moved, nullptr) || moved == 0) return false;
        done += moved;
    }
    return true;
}

bool readAll(HANDLE handle, BYTE* bytes, DWORD length) {
    return transferAll(handle, bytes, length, [](HANDLE h, BYTE* at, DWORD size, DWORD* moved, OVERLAPPED* o) {
        return sys::ReadFile(h, at, size, moved, o);
    });
}

bool writeAll(HANDLE handle, BYTE* bytes, DWORD length) {
    return transferAll(handle, bytes, length, [](HANDLE h, BYTE* at, DWORD size, DWORD* moved, OVERLAPPED* o) {
        return sys::WriteFile(h, at, size, moved, o);
    });
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_getInvalidHandle0(
    JNIEnv*, jclass) {
    return valueOf(INVALID_HANDLE_VALUE);
}

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0(
    JNIEnv* env, jclass, jstring name) {
    const WideCopy pipeName = javaStringToWide(env, name);
    // The names a client may open are the only ones served.
    if (!isLocalPipeName(pipeName)) return valueOf(INVALID_HANDLE_VALUE);
    natives::LocalBlock descriptor = listenerSecurityDescriptor();
    if (!descriptor) return valueOf(INVALID_HANDLE_VALUE);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    // The first instance only: a name someone else already serves is refused.
    HANDLE pipe = sys::CreateNamedPipeW(pipeName.get(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                        kPipeBufferBytes, kPipeBufferBytes, 0, &security);
    return valueOf(pipe);
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_connectNamedPipe0(
    JNIEnv*, jclass, jlong handle) {
    if (isAbsent(handle)) return JNI_FALSE;
    for (int attempt = 1;; ++attempt) {
        if (sys::ConnectNamedPipe(handleOf(handle), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            return JNI_TRUE;
        const DWORD error = GetLastError();
        if (attempt == kConnectAttempts) {
            std::printf("could not connect named pipe %lu\n", static_cast<unsigned long>(error));
            std::fflush(stdout);
            return JNI_FALSE;
        }
        sys::Sleep(kConnectPauseMilliseconds);
    }
}

JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_connectClient0(
    JNIEnv* env, jclass, jstring name) {
    const WideCopy pipeName = javaStringToWide(env, name);
    // A file path or a remote pipe must never become the channel.
    if (!isLocalPipeName(pipeName)) return 0;
    sys::WaitNamedPipeW(pipeName.get(), kFirstPipeWaitMilliseconds);
    int failures = 0;
    for (;;) {
        // Identification only: whoever serves the name cannot act as this user.
        HANDLE pipe = sys::CreateFileW(pipeName.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            UniqueHandle opened(pipe);
            // A name that reached a device or a file through its dots is no pipe.
            if (sys::GetFileType(pipe) != FILE_TYPE_PIPE) return 0;
            return valueOf(opened.release());
        }
        const DWORD error = GetLastError();
        if (++failures >= kClientFailuresAllowed + 1) {
            std::printf("could not open file %lu %ls\n", static_cast<unsigned long>(error), pipeName.get());
            std::fflush(stdout);
            return 0;
        }
        sys::Sleep(kClientPauseMilliseconds);
        sys::WaitNamedPipeW(pipeName.get(), kLaterPipeWaitMilliseconds);
    }
}

JNIEXPORT jbyteArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_readDataBlock0(
    JNIEnv* env, jclass, jlong handle) {
    if (isAbsent(handle)) return nullptr;
    std::int32_t length = 0;
    DWORD got = 0;
    if (!sys::ReadFile(handleOf(handle), &length, sizeof length, &got, nullptr) || got != sizeof length) return nullptr;
    // No block is shorter than nothing; such a header is never allocated for.
    if (length < 0) return nullptr;
    jbyteArray block = env->NewByteArray(length);
    if (!block) return nullptr;
    if (length == 0) return block;
    jbyte* bytes = env->GetByteArrayElements(block, nullptr);
    if (!bytes) return nullptr;
    const bool complete = readAll(handleOf(handle), reinterpret_cast<BYTE*>(bytes), static_cast<DWORD>(length));
    env->ReleaseByteArrayElements(block, bytes, 0);
    return complete ? block : nullptr;
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
    JNIEnv* env, jclass, jlong handle, jbyteArray data) {
    if (isAbsent(handle) || !data) return JNI_FALSE;
    std::int32_t length = env->GetArrayLength(data);
    DWORD written = 0;
    if (!sys::WriteFile(handleOf(handle), &length, sizeof length, &written, nullptr) || written != sizeof length)
        return JNI_FALSE;
    if (length > 0) {
        jbyte* bytes = env->GetByteArrayElements(data, nullptr);
        if (!bytes) return JNI_FALSE;
        const bool complete = writeAll(handleOf(handle), reinterpret_cast<BYTE*>(bytes), static_cast<DWORD>(length));
        env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
        if (!complete) return JNI_FALSE;
    }
    sys::FlushFileBuffers(handleOf(handle));
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_disconnectNamedPipe0(
    JNIEnv*, jclass, jlong handle) {
    if (!isAbsent(handle)) DisconnectNamedPipe(handleOf(handle));
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_closeHandle0(
    JNIEnv*, jclass, jlong handle) {
    if (!isAbsent(handle)) CloseHandle(handleOf(handle));
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_isProcessAlive0(
    JNIEnv*, jclass, jint pid) {
    HANDLE process = sys::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // It exists but belongs to someone else.
    if (!process) return natives::toJavaBoolean(GetLastError() == ERROR_ACCESS_DENIED);
    UniqueHandle owned(process);
    DWORD exitCode = 0;
    if (!sys::GetExitCodeProcess(process, &exitCode)) return JNI_FALSE;
    return natives::toJavaBoolean(exitCode == STILL_ACTIVE);
}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_getCurrentProcessId0(
    JNIEnv*, jclass) {
    return static_cast<jint>(GetCurrentProcessId());
}

}  // extern "C"
