// The natives of ShellLink, VistaTaskDialog, VistaFileChooser and
// ObjectPicker as the tests call them.
#pragma once

#include <jni.h>

// Declares the native entry points by hand so that the tests can call them as plain functions.
// KVN_NATIVE pastes class and method into the exported JNI name, so KVN_NATIVE(ShellLink, create0)
// ends in _ShellLink_create0. The C linkage and the parameter lists must agree with the
// definitions, because a C name carries no types and the linker would not notice a difference.
#define KVN_NATIVE(cls, method) Java_com_kelvane_runtime_installer_platform_win32_##cls##_##method

extern "C" {
jboolean JNICALL KVN_NATIVE(ShellLink, initialize0)(JNIEnv*, jclass);
jboolean JNICALL KVN_NATIVE(ShellLink, uninitialize)(JNIEnv*, jclass);
// The strings are link, target, working directory, icon and arguments; after the run-as flag come
// the description and the show command.
jboolean JNICALL KVN_NATIVE(ShellLink, createWide0)(JNIEnv*, jclass, jstring, jstring, jstring, jstring, jstring,
                                                    jboolean, jstring, jint);
jboolean JNICALL KVN_NATIVE(ShellLink, create0)(JNIEnv*, jclass, jstring, jbyteArray, jbyteArray, jbyteArray,
                                                jbyteArray, jboolean, jbyteArray);
// The arrays hold UTF-16 text as bytes: first the file, then the folder.
jboolean JNICALL KVN_NATIVE(ShellLink, changeNotify0)(JNIEnv*, jclass, jbyteArray, jbyteArray);
void JNICALL KVN_NATIVE(VistaTaskDialog, init0)(JNIEnv*, jclass);
jint JNICALL KVN_NATIVE(VistaTaskDialog, show0)(JNIEnv*, jclass, jlong, jstring, jstring, jstring, jint, jint, jint,
                                                jstring, jobjectArray, jint);
void JNICALL KVN_NATIVE(VistaFileChooser, initialize0)(JNIEnv*, jclass);
jobjectArray JNICALL KVN_NATIVE(VistaFileChooser, displayDialog0)(JNIEnv*, jclass, jlong, jstring, jstring, jstring,
                                                                  jstring, jint, jint, jboolean, jstring,
                                                                  jobjectArray, jobjectArray, jint, jobjectArray,
                                                                  jbooleanArray);
jobjectArray JNICALL KVN_NATIVE(ObjectPicker, show0)(JNIEnv*, jclass, jboolean, jboolean, jboolean, jboolean,
                                                     jboolean);
}
