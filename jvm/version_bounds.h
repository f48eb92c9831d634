// The version bounds a runtime search or load works with, read from the
// configuration once per search, and the strict version test with the
// configuration's own permission for pre-release runtimes.
#pragma once

#include <string>

#include "core/java_version.h"

struct VersionBounds {
    kvn::VersionParts minimum;  // config key 126; empty: no minimum
    kvn::VersionParts maximum;  // config key 127; empty: no maximum
};

// Reads and parses both bounds and logs them.
VersionBounds readVersionBounds();

// The strict test of a version a runtime reported. Config key 130, when
// non-zero, allows pre-release runtimes whatever preRelease says; a refused
// pre-release runtime is logged; a refusal is traced for the candidate being looked at.
bool versionInRange(const std::string& text, const VersionBounds& bounds, kvn::PreRelease preRelease);
