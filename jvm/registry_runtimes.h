// The runtimes the registry names: those Java installers register under
// SOFTWARE\JavaSoft, those users located for a launcher of this family, and
// those earlier installations of the same application left behind. Every
// candidate is judged by checkJavaExe; the result is its executable path (as
// the check left it) and its version.
#pragma once

#include <windows.h>

#include <string>

#include "core/search_sequence.h"
#include "jvm/version_bounds.h"

// The registry entry of the search sequence: the JavaSoft runtime (unless
// config key 165 restricts the search to the product family) against the
// located runtimes; the located one wins unless the JavaSoft one is newer.
// origin, when given, receives the key the runtime was found under. Every
// registered runtime refused on the way is traced with its own key.
bool findRegisteredRuntime(std::string& executable, std::string& version, const VersionBounds& bounds,
                           kvn::CandidateOrigin* origin = nullptr);

// The installations value of config key 160 under root (HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE), in the default view and then the 64-bit view; origin as above.
bool findPreviousInstallation(HKEY root, std::string& executable, std::string& version, const VersionBounds& bounds,
                              kvn::CandidateOrigin* origin = nullptr);

// The steps of the two, each on its own for tests. All leave the caller's
// buffers alone unless they found a runtime.

// The JDK and JRE pairs in the new and the old style: each pair's
// CurrentVersion, then every version under the runtime key (unless config key
// 131 requires a development kit) and under the development-kit key.
bool findJavaSoftRuntime(std::string& executable, std::string& version, const VersionBounds& bounds);
// The newer CurrentVersion of the two keys under HKEY_LOCAL_MACHINE; equal
// versions prefer the runtime key, config key 131 ignores it.
bool checkCurrentVersionPair(const char* kitKey, const char* runtimeKey, std::string& executable, std::string& version,
                             const VersionBounds& bounds);
// The versions under HKEY_LOCAL_MACHINE\key that pass the lenient range test,
// greatest name first; the first that passes its check.
bool checkAllVersionsUnder(const char* key, std::string& executable, std::string& version, const VersionBounds& bounds);

enum class LocatedRuntimes { productFamilyOnly, all };
// The newest located runtime of both hives; the machine's on equal versions.
bool findLocatedRuntime(std::string& executable, std::string& version, const VersionBounds& bounds,
                        LocatedRuntimes which);
// The newest located runtime of one hive; the first in the registry's order on equal versions.
bool findLocatedRuntimeInHive(HKEY hive, std::string& executable, std::string& version, const VersionBounds& bounds,
                              LocatedRuntimes which);
// The installation directories of config key 160 under root with the view
// flag, each tried as directory\jre in its order.
bool checkInstallationList(HKEY root, REGSAM viewFlag, std::string& executable, std::string& version,
                           const VersionBounds& bounds);
