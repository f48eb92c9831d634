#include "jvm/version_bounds.h"

#include "core/config_ids.h"
#include "core/search_sequence.h"
#include "platform/log.h"
#include "platform/tables.h"

VersionBounds readVersionBounds() {
    const std::string minimum = getConfigCopy(kvn::config::minimumJavaVersion);
    const std::string maximum = getConfigCopy(kvn::config::maximumJavaVersion);
    logInfo(L"MinVersion: %S, MaxVersion: %S", minimum.c_str(), maximum.c_str());
    return {kvn::parseVersion(minimum), kvn::parseVersion(maximum)};
}

bool versionInRange(const std::string& text, const VersionBounds& bounds, kvn::PreRelease preRelease) {
    if (getConfigInt(kvn::config::allowPrerelease) != 0) preRelease = kvn::PreRelease::allow;
    if (preRelease == kvn::PreRelease::refuse && kvn::hasPreReleaseMarker(text)) {
        logInfo(L"beta vm not allowed");
        kvn::traceRefusal(kvn::Refusal::preRelease);
        return false;
    }
    if (kvn::versionInRange(text, bounds.minimum, bounds.maximum, preRelease)) return true;
    kvn::traceRefusal(kvn::Refusal::versionOutOfRange);
    return false;
}
