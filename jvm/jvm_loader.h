// Loading a Java runtime's JVM library into the launcher's process: below the
// runtime's bin directory, with that directory made a DLL search directory
// and put in front of PATH so that the library's own dependencies resolve.
// A successful load keeps those changes and the library for the rest of the
// process and records the runtime's home and version (jvm_home.h); the
// library's JNI_CreateJavaVM is kept for the JVM launch.
#pragma once

#include <windows.h>

#include <jni.h>

#include <optional>
#include <string>

enum class ShowErrors { no, yes };
enum class LocationKind { runtimeHome, javaExecutable };

using CreateJavaVmFunction = jint(JNICALL*)(JavaVM**, void**, void*);

// location: a runtime home or a Java executable that the caller chose; none
// runs the search sequence. A provided home is loaded whatever its version
// check said; a provided executable must pass its check. With
// ShowErrors::yes a failure shows one message.
bool loadJvm(ShowErrors showErrors, const std::optional<std::string>& location, LocationKind kind);

// The library of the runtime that javaExecutable belongs to, else of the
// runtime inside the development kit whose executable it is; null when none loads.
HMODULE loadJvmFromExe(const std::string& javaExecutable);

// The library below the executable's bin directory (the configured
// subdirectory first, then client, server, j9vm, hotspot, jrockit). The DLL
// search directory and PATH keep the bin directory only when one loaded;
// otherwise both are as they were.
HMODULE loadJvmFromBinDir(const std::string& javaExecutable);

// binDirectory\subdirectory\jvm.dll, loaded by its full path; null when it
// does not load or the path does not fit its buffer.
HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory);

// On systems before 6.4: loads the universal runtime from the bin directory
// when it has one, ahead of the JVM library that needs it.
void preloadUniversalCrt(const std::string& binDirectory);

// Adds the directory (8-bit, file code page) to the process's DLL search
// directories where the system has them: the cookie that removes it again,
// or null when nothing was added.
DLL_DIRECTORY_COOKIE addDllDirectory(const std::string& directory);

// The JNI_CreateJavaVM of the last loaded library; null before one loaded.
CreateJavaVmFunction createJavaVmEntry();

// Forgets the entry point (tests).
void resetJvmLoader();
// Puts a JNI_CreateJavaVM of the test's own in its place (tests).
void replaceCreateJavaVmEntry(CreateJavaVmFunction entry);
