// Placeholder and environment-variable expansion, 8-bit and UTF-16, with
// values that contain placeholders themselves.
#include <vector>

#include "core/placeholders.h"
#include "fuzz_input.h"

// Splits the input at its first newline into the text to expand and the value that the callback
// returns for each place it is asked for. Without a newline the whole input is the text, and the
// value is itself a placeholder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::bytes(data, size);
    const size_t split = input.find('\n');
    std::string text = input.substr(0, split);
    const std::string value = split == std::string::npos ? "${ORVIX_HOME}" : input.substr(split + 1);
    const std::vector<std::string> environment = {"A=" + value, "PATH=" + text, "EMPTY=", "NOEQUALS"};
    kvn::expandPlaceholders(text, [&](kvn::Place) { return value; }, environment, {}, 64);

    std::wstring wideText = fuzz::wide(data, size);
    // B names A twice, and A holds the whole input, newline included.
    const std::vector<std::wstring> wideEnvironment = {L"A=" + wideText, L"B=${A}${A}"};
    kvn::expandPlaceholders(wideText, [&](kvn::Place) { return kvn::WideValue(value); }, wideEnvironment);
    return 0;
}
