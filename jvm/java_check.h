// The check every candidate runtime goes through: its Java executable, the
// version it reports (from the per-user cache or by running it with
// "-version"), the configured range, and the executables whose JVM library
// already failed to load in this run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

#include "core/java_version.h"
#include "jvm/version_bounds.h"

enum class VersionCache { skip, use };

// How long a runtime may take to print its version before it is ended.
constexpr DWORD kVersionQueryTimeoutMs = 60000;
// addNonWorkingJava reports the list full from this entry on.
constexpr size_t kNonWorkingCapacity = 50;

// home\jre\bin\java.exe; with config key 131 the home qualifies only with
// lib\tools.jar, otherwise home\bin\java.exe when the first does not exist,
// and the home qualifies untested. A path that does not fit a text fails the
// home with a logged error.
bool javaExeForHome(const std::string& home, std::string& executable);

// executable is rewritten to its canonical form, with config key 107 = 1 to
// the windowless javaw.exe; version receives the text that was judged. True
// when the file exists, its version is in range, the windowless executable
// exists when asked for, and it is not on the non-working list.
bool checkJavaExe(std::string& executable, std::string& version, const VersionBounds& bounds, kvn::PreRelease preRelease,
                  VersionCache cache);

// javaExeForHome and then checkJavaExe with the cache, as every runtime home
// found in a directory, variable or registry value is checked.
bool checkJavaHome(const std::string& home, std::string& executable, std::string& version, const VersionBounds& bounds,
                   kvn::PreRelease preRelease);

// Runs "executable -version" with the Java option variables taken out of the
// environment for the child, reads its first line from standard error and
// caches "1.0.0" for a non-zero exit code. A child still running after
// kVersionQueryTimeoutMs is ended and nothing is cached.
bool queryJavaVersion(const std::string& executable, const FILETIME& lastWrite, std::string& version);

// Removes the variable from the environment; its value when it was set and
// could be read (logged with password properties masked).
std::optional<std::wstring> takeEnvironmentVariable(const char* name);

// Puts the executable on the process-wide non-working list; false once the
// list holds kNonWorkingCapacity entries, when callers stop retrying.
bool addNonWorkingJava(const std::string& executable);
// Empties the list (tests).
void resetNonWorkingJavaList();
