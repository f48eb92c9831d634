// The natives these tests call, as the JVM would find them by their export
// names, and what every test of them shares: a JNI host with the Java side's
// classes the natives build results from.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "jni_host.h"
#include "win_test_support.h"

// Declares the exported native functions so that a test can call each one directly as a C
// function, passing its own JNIEnv and a null class. The macro joins class and method into the
// export name, so Registry and keyExists0 end in _Registry_keyExists0. The fixture below owns the
// JNI host that supplies env, and after each test it checks what the natives left behind in that
// host. The inline helpers give names tied to the running test and carry Windows handles to and
// from jlong.
#define KVN_NATIVE(type, klass, method, ...) \
    JNIEXPORT type JNICALL Java_com_kelvane_runtime_installer_platform_win32_##klass##_##method(JNIEnv*, jclass, ##__VA_ARGS__)

extern "C" {
// C linkage puts no parameter types in the symbol, so a declaration that disagrees with its
// definition would still link and pass wrong arguments. Change both together.
KVN_NATIVE(jboolean, Registry, keyExists0, jint, jstring, jint);
KVN_NATIVE(jboolean, Registry, createKey0, jint, jstring, jint);
KVN_NATIVE(jobject, Registry, getValue0, jint, jstring, jstring, jint);
KVN_NATIVE(jboolean, Registry, setValue0, jint, jstring, jstring, jobject, jint, jint);
KVN_NATIVE(void, Registry, deleteValue0, jint, jstring, jstring, jint);
KVN_NATIVE(void, Registry, deleteKey0, jint, jstring, jboolean, jint);
KVN_NATIVE(jboolean, Registry, saveKey0, jint, jstring, jstring, jint);
KVN_NATIVE(jboolean, Registry, restoreKey0, jint, jstring, jstring, jint);
KVN_NATIVE(jobjectArray, Registry, enumSubKeys0, jint, jstring, jint);
KVN_NATIVE(jobjectArray, Registry, enumValues0, jint, jstring, jint);
// With no further parameters, the ## before __VA_ARGS__ drops the comma that would otherwise
// follow jclass.
KVN_NATIVE(void, Registry, changeNotifyAssociations0);

KVN_NATIVE(jint, Win32Services, installService0, jstring, jstring, jstring);
KVN_NATIVE(jint, Win32Services, changeServiceConfig0, jstring, jstring, jstring, jint, jint, jstring, jstring, jstring,
           jstring);
KVN_NATIVE(jint, Win32Services, setRestartServiceConfig0, jstring, jboolean, jint, jint, jint);
KVN_NATIVE(jint, Win32Services, setDelayedAutoStart0, jstring, jboolean);
KVN_NATIVE(jint, Win32Services, stopService0, jstring, jint);
KVN_NATIVE(jint, Win32Services, startService0, jstring, jobjectArray);
KVN_NATIVE(jint, Win32Services, uninstallService0, jstring);
KVN_NATIVE(jint, Win32Services, queryStatus0, jstring);
KVN_NATIVE(jint, Win32Services, getStartType0, jstring);
KVN_NATIVE(jstring, Win32Services, getServiceBinary0, jstring);

KVN_NATIVE(jlong, Win32CommunicationBackend, getInvalidHandle0);
KVN_NATIVE(jlong, Win32CommunicationBackend, createListener0, jstring);
KVN_NATIVE(jbyteArray, Win32CommunicationBackend, readDataBlock0, jlong);
KVN_NATIVE(jboolean, Win32CommunicationBackend, writeDataBlock0, jlong, jbyteArray);
KVN_NATIVE(jlong, Win32CommunicationBackend, connectClient0, jstring);
KVN_NATIVE(jboolean, Win32CommunicationBackend, connectNamedPipe0, jlong);
KVN_NATIVE(void, Win32CommunicationBackend, disconnectNamedPipe0, jlong);
KVN_NATIVE(void, Win32CommunicationBackend, closeHandle0, jlong);
KVN_NATIVE(jboolean, Win32CommunicationBackend, isProcessAlive0, jint);
KVN_NATIVE(jint, Win32CommunicationBackend, getCurrentProcessId0);

KVN_NATIVE(jint, Win32Proxy, getIEConfig0, jobjectArray);
KVN_NATIVE(jint, Win32Proxy, getDefaultConfig0, jobjectArray);
// The jlong carries two numbers, as the proxy tests read it: a stage in the upper 32 bits and an
// error code in the lower 32.
KVN_NATIVE(jlong, Win32Proxy, getAutoProxyConfig0, jobjectArray, jstring, jstring, jint, jint, jboolean);
KVN_NATIVE(jboolean, Win32Proxy, loadFunctions0);
}

#undef KVN_NATIVE

namespace nativetest {

constexpr const char* kExpandStringClass = "com/kelvane/api/windows/WinRegistry$ExpandString";

// A host with the one Java class of the installer that these natives make.
class NativeTest : public testing::Test {
protected:
    // The class has to be known to the host before a native looks it up, so it is defined here,
    // ahead of every test body.
    NativeTest() {
        host.defineClass(kExpandStringClass).constructor("(Ljava/lang/String;)V");
        env = host.env();
    }
    // Natives leave nothing pending and ask for nothing the JVM would refuse.
    void TearDown() override {
        // The streamed front() is evaluated only when the expectation fails, so an empty list is
        // not touched.
        EXPECT_TRUE(host.refusedCalls().empty()) << host.refusedCalls().front();
        EXPECT_EQ(host.unreleased(), 0u);
    }
    jstring text(const std::wstring& value) { return host.string(value); }

    jnihost::Host host;
    JNIEnv* env = nullptr;
};

// A name no other test uses, from the running test's own name.
inline std::wstring uniqueName(const wchar_t* prefix) {
    // There is a current test only while one runs, so this cannot serve static initialisers. Two
    // calls within one test give the same name.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = prefix + testsupport::fromUtf8(std::string(info->test_suite_name()) + "_" + info->name());
    // Parameterised tests have slashes in their names: Suite/0 becomes Suite_0.
    for (wchar_t& c : name)
        if (c == L'/') c = L'_';
    return name;
}

inline std::wstring ownDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

// Going through intptr_t keeps the sign, so INVALID_HANDLE_VALUE becomes -1 in 32-bit and 64-bit
// builds alike.
inline jlong handleValue(HANDLE handle) { return static_cast<jlong>(reinterpret_cast<std::intptr_t>(handle)); }
inline HANDLE handleOf(jlong value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }

}  // namespace nativetest
