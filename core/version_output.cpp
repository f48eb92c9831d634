#include "core/version_output.h"

namespace kvn {

std::string_view firstOutputLine(std::string_view output) {
    const std::string_view head = output.substr(0, kVersionLineLength);
    const size_t lineFeed = head.find('\n');
    return lineFeed == std::string_view::npos ? head : head.substr(0, lineFeed + 1);
}

std::optional<std::string> versionFromFirstLine(std::string_view line) {
    std::optional<std::string_view> behindPrefix;
    // The two prefixes exclude each other, so at most one matches.
    for (std::string_view prefix : {"java version \"", "openjdk version \""}) {
        if (line.substr(0, prefix.size()) == prefix) behindPrefix = line.substr(prefix.size());
    }
    if (!behindPrefix) return std::nullopt;
    std::string_view rest = *behindPrefix;
    const size_t quote = rest.find('"');
    // For openjdk version "17.0.2" 2022-01-18 the text ends at the quote, giving 17.0.2.
    if (quote != std::string_view::npos) {
        rest = rest.substr(0, quote);
    } else {
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    }
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

}  // namespace kvn
