#include "core/runtime_registry.h"

#include <algorithm>
#include <functional>

namespace kvn {

namespace {

std::string replaced(std::string_view text, char from, char to) {
    std::string result(text);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

}  // namespace

std::optional<std::string> registryText(const char* data, size_t count, size_t capacity) {
    // The smaller of the two bounds keeps the view inside the buffer even when count is larger
    // than capacity.
    const std::string_view stored(data, std::min(count, capacity));
    const std::string_view text = stored.substr(0, stored.find('\0'));
    // With capacity 4, "abc" passes, but "abcd" without a NUL is refused.
    if (text.size() >= capacity) return std::nullopt;
    return std::string(text);
}

// A backslash separates keys in a registry path, so a file path could not be one key name with it.
// The way back turns every slash into a backslash, so a path that held "/" returns changed.
std::string registryNameForPath(std::string_view path) { return replaced(path, '\\', '/'); }
std::string pathForRegistryName(std::string_view name) { return replaced(name, '/', '\\'); }

bool isProductFamilyRuntime(std::string_view path) { return path.find("kvn_jres") != std::string_view::npos; }

std::vector<std::string> versionTrialOrder(std::vector<std::string> names, const VersionParts& minimum,
                                           const VersionParts& maximum) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return !versionInRangeLenient(name, minimum, maximum); }),
                names.end());
    // std::string compares its characters as unsigned bytes.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

}  // namespace kvn
