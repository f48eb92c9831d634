// Version texts: a runtime's -version output, versions and their bounds.
#include "core/java_version.h"
#include "core/version_output.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    const std::string_view line = kvn::firstOutputLine(text);
    const auto version = kvn::versionFromFirstLine(line);
    // A view into either version or text, so both must outlive it.
    const std::string_view candidate = version ? std::string_view(*version) : line;
    const size_t half = text.size() / 2;
    // The input is used twice: 9 bytes give a bound from the first 4 and, below, a version to
    // compare from the other 5.
    const kvn::VersionParts bound = kvn::parseVersion(std::string_view(text).substr(0, half));
    kvn::versionInRangeLenient(candidate, bound, bound);
    kvn::hasPreReleaseMarker(candidate);
    kvn::isNewerVersion(candidate, std::string_view(text).substr(half));
    return 0;
}
