// The search of the machine for a Java runtime: a preferred location, the
// installer's locations, the configured search sequence (config key 128), a
// fallback pass over its directories, earlier installations, two environment
// variables and, when none of those gave a runtime, the registry keys that
// only some vendors' installers write. searchForJvm and checkDirectoryLocation
// are declared with the loading's other steps (discovery_steps.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jvm/version_bounds.h"

// The runtime home held by the environment variable (at most 6000
// characters, "/" read as "\"), checked with the cache. An unset or
// over-long variable is traced as such.
bool checkEnvironmentLocation(std::string& executable, std::string& version, const std::string& name,
                              const VersionBounds& bounds);

// "java.exe" in the system directories and then in the absolute directories
// of PATH, in their order; never in the launcher's or the current directory.
bool checkSearchPath(std::string& executable, std::string& version, const VersionBounds& bounds);

// A runtime home that only its vendor's registry key names.
struct VendorRuntime {
    const char* hive; // "HKLM" or "HKCU"
    std::string key;  // the key that holds the home, below the hive
    std::string home;
};
// The vendor keys' runtime homes, both registry views, machine then user,
// greatest version first within a key.
std::vector<VendorRuntime> vendorRuntimes();

// The file's first line without its line end; none when it cannot be read.
std::optional<std::string> readLocationFile(const std::string& path);
