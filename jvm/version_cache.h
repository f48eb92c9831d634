// The registry records of Java runtimes that the launcher keeps: the
// per-user version cache, which spares running a runtime whose executable is
// unchanged, and the runtimes a user located.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The caller's version buffer, terminator included.
constexpr size_t kVersionCapacity = 2000;

// Under HKEY_CURRENT_USER: one key per executable, named by its canonical
// path with "/" for "\"; "LastWriteTime" and "Version".
constexpr const char* kVersionCacheKey = "SOFTWARE\\quellmark\\orvix\\jvms";
// Under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER: one key without values per
// located executable, named the same way.
constexpr const char* kLocatedRuntimesKey = "SOFTWARE\\quellmark\\orvix\\locatedjvms";

// The version text that marks an executable which ran but failed; never taken as a version.
constexpr const char* kFailedRunVersion = "1.0.0";

// True with the cached text when the entry's last-write time is exactly
// lastWrite; an empty value is the empty text. The texts "1.7.", "1.6." and
// "1.5." are refused.
bool readCachedVersion(const std::string& executable, const FILETIME& lastWrite, std::string& version);
// Write errors are ignored: the runtime is run again next time.
void writeCachedVersion(const std::string& executable, const FILETIME& lastWrite, const std::string& version);

// The located-runtimes key under HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER.
void registerLocatedRuntime(const std::string& executable);
