// Until the search sequence is built in, no runtime home is checked and the
// search finds nothing. The search's own unit replaces this file.
#include "discovery_steps.h"
#include "log.h"

bool checkDirectoryLocation(std::string&, std::string& version, const std::string& location, const VersionBounds&,
                            kvn::PreRelease, UncheckedHome) {
    version.clear();
    logError(L"checkDirectoryLocation (%S): no runtime home check in this build", location.c_str());
    return false;
}

HMODULE searchForJvm(std::string&, std::string& version, bool& candidateFound) {
    version.clear();
    candidateFound = false;
    logError(L"no search sequence in this build");
    return nullptr;
}
