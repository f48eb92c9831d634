// The conditions of the version-specific option lines: globs over the
// version text ("*17*"), ranges of feature numbers ("8-11"), and the feature
// number of a version itself.
#include <string>

#include "core/vm_arguments.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    const size_t split = text.find('\n');
    const std::string condition = text.substr(0, split);
    const std::string version = split == std::string::npos ? std::string("17.0.2") : text.substr(split + 1);
    const int feature = kvn::featureNumber(version);
    kvn::evaluateVersionCondition(condition, version, feature);
    kvn::matchesWildcard(condition, version);
    return 0;
}
