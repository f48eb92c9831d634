// The runtime search's configured sequence and the lines of a location file.
#include "core/search_sequence.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    for (const kvn::SearchEntry& entry : kvn::parseSearchSequence(text)) kvn::retriedByFallback(entry);
    kvn::firstLineOf(text);
    return 0;
}
