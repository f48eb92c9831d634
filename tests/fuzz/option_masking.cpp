// The masking of password properties in option variables: the masked text,
// split as the JVM splits it, must give the same options with every password
// property's value replaced by the mask, so no value a JVM would read of a
// password property is left in what the log shows.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/option_masking.h"
#include "fuzz_input.h"

namespace {

// Each byte one character: white space and both quotes are then common.
std::wstring characters(const uint8_t* data, size_t size) { return std::wstring(data, data + size); }

std::wstring expectedShown(const std::wstring& option) {
    if (!kvn::isPasswordProperty(option)) return option;
    return option.substr(0, option.find(L'=') + 1) + std::wstring(kvn::kMaskedValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring options = characters(data, size);
    const std::vector<std::wstring> read = kvn::optionVariableTokens(options);
    const std::vector<std::wstring> shown = kvn::optionVariableTokens(kvn::maskPasswordProperties(options));
    if (shown.size() != read.size()) std::abort();
    for (size_t i = 0; i < read.size(); ++i) {
        if (shown[i] != expectedShown(read[i])) std::abort();
        if (kvn::maskPasswordOption(read[i]) != expectedShown(read[i])) std::abort();
    }
    return 0;
}
