// The natives of Win32UserInfo and ACLHandling as the tests call them.
#pragma once

#include <jni.h>

#include <string>

#include "jni_host.h"

// Forms the name by which the JVM looks up a native. JNI writes an underscore inside a class or
// method name as _1, so this fits only names without one.
#define KVN_NATIVE(cls, method) Java_com_kelvane_runtime_installer_platform_win32_##cls##_##method

extern "C" {
// Must be kept in step with the definitions by hand: with C linkage the symbol carries no
// parameter types, so a changed signature can still link and then pass wrong arguments.
jboolean JNICALL KVN_NATIVE(Win32UserInfo, isMemberOfGroup0)(JNIEnv*, jclass, jint);
jboolean JNICALL KVN_NATIVE(Win32UserInfo, executeElevated0)(JNIEnv*, jclass, jstring, jstring, jstring, jint);
jint JNICALL KVN_NATIVE(Win32UserInfo, getElevationType0)(JNIEnv*, jclass);
jstring JNICALL KVN_NATIVE(Win32UserInfo, addUser0)(JNIEnv*, jclass, jstring, jstring, jstring, jstring, jstring,
                                                     jboolean, jboolean);
jint JNICALL KVN_NATIVE(Win32UserInfo, deleteUser0)(JNIEnv*, jclass, jstring, jstring);
jint JNICALL KVN_NATIVE(Win32UserInfo, deleteLocalGroup0)(JNIEnv*, jclass, jstring, jstring);
jstring JNICALL KVN_NATIVE(Win32UserInfo, getAccountName0)(JNIEnv*, jclass, jstring, jboolean);
jstring JNICALL KVN_NATIVE(Win32UserInfo, getUserProfileDirectory0)(JNIEnv*, jclass, jstring, jstring);
jstring JNICALL KVN_NATIVE(Win32UserInfo, getUserSid0)(JNIEnv*, jclass);
jboolean JNICALL KVN_NATIVE(Win32UserInfo, setLsaAccountRight0)(JNIEnv*, jclass, jstring, jstring, jboolean);
jboolean JNICALL KVN_NATIVE(ACLHandling, addACE)(JNIEnv*, jclass, jstring, jboolean, jboolean, jboolean, jboolean,
                                                 jboolean, jint, jstring);
}

namespace accounttest {

// A Java string, or null for a null pointer.
inline jstring javaString(jnihost::Host& host, const wchar_t* text) { return text ? host.string(text) : nullptr; }

// Shows a null result as <null>, which keeps it apart from an empty string. Some natives return
// one and some the other on failure.
inline std::wstring textOf(jnihost::Host& host, jobject text) { return host.text(text).value_or(L"<null>"); }

}  // namespace accounttest
