// The registry's records of Java runtimes as texts: values as the registry
// hands them back, key names that hold executable paths, the order in which
// the versions under a JavaSoft key are tried, and the installation lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/java_version.h"

namespace kvn {

// A string value: count bytes that the registry wrote into a buffer of
// capacity bytes. The text ends at its first NUL or after count bytes, stored
// terminator or not; none when it leaves no room for a terminator inside the
// buffer.
std::optional<std::string> registryText(const char* data, size_t count, size_t capacity);

// A key name that holds a whole path (version cache, located runtimes): every
// "\" written as "/", and back.
std::string registryNameForPath(std::string_view path);
std::string pathForRegistryName(std::string_view name);

// A located runtime of this product family: its path contains "kvn_jres".
bool isProductFamilyRuntime(std::string_view path);

// The version names under a JavaSoft key that pass the lenient range test, in
// the order they are tried: greatest first by plain byte order, so 1.8.0_3
// comes before 1.8.0_251, which comes before 1.8.0_25.
std::vector<std::string> versionTrialOrder(std::vector<std::string> names, const VersionParts& minimum,
                                           const VersionParts& maximum);


}  // namespace kvn
