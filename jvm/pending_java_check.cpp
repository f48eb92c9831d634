// Until the candidate check is built in, every Java executable is refused: a
// runtime is never used unchecked. The check's own unit replaces this file.
#include "discovery_steps.h"
#include "log.h"

bool checkJavaExe(std::string& exe, std::string& version, const VersionBounds&, kvn::PreRelease, VersionCache) {
    version.clear();
    logError(L"checkJavaExe (%S): no candidate check in this build", exe.c_str());
    return false;
}
