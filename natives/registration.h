// The launcher's natives bound to their Java classes: the export the
// launcher calls once after creating the JVM.
#pragma once

#include <windows.h>

#include <jni.h>

// A log function with a UTF-16 printf-style format ("%s" a UTF-16 text).
using NativesLogFunction = void (*)(const wchar_t* format, ...);

// Registers the 82 natives of the 16 classes in table order, each function
// looked up by its JNI export name in module. 1 when every class was
// registered; 0 at the first class that failed (a class not found, an export
// missing, RegisterNatives refusing), which log has been told about. Classes
// before the failing one stay registered.
extern "C" __declspec(dllexport) unsigned char registerNatives(JNIEnv* env, HMODULE module, NativesLogFunction log);
