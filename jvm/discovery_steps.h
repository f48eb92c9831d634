// The steps of the runtime discovery that the JVM loading calls and other
// units provide: the check of one Java executable, the check of a runtime
// home and the whole search sequence. The loading calls them through one
// record of pointers whose defaults are these functions, so that a test can
// supply the answers the loading has to handle.
#pragma once

#include <windows.h>

#include <string>

#include "core/java_version.h"
#include "jvm/java_check.h"
#include "jvm/version_bounds.h"

// Whether a runtime home passes whatever its check said (the check still runs and is logged).
enum class UncheckedHome { refuse, accept };

// checkJavaExe is the candidate check's (java_check.h).

// The runtime home named by location (absolute, or relative to the launcher's
// directory): its packed jars unpacked, its Java executable into exe, checked.
bool checkDirectoryLocation(std::string& exe, std::string& version, const std::string& location,
                            const VersionBounds& bounds, kvn::PreRelease preRelease, UncheckedHome unchecked);

// Runs the search sequence, loading each runtime that passes its checks until
// one JVM library loads: its handle, or null. exe and version describe the
// last candidate; candidateFound tells whether any candidate passed its checks.
HMODULE searchForJvm(std::string& exe, std::string& version, bool& candidateFound);

struct DiscoverySteps {
    decltype(&::checkJavaExe) checkJavaExe = &::checkJavaExe;
    decltype(&::checkDirectoryLocation) checkDirectoryLocation = &::checkDirectoryLocation;
    decltype(&::searchForJvm) searchForJvm = &::searchForJvm;
};

// Where the loading's calls go.
DiscoverySteps& discoverySteps();
// Back to the defaults (tests).
void resetDiscoverySteps();
