// The download's configured texts: the expected digest, the location's kind,
// and the messages used as formats only when they fit their arguments.
#include "core/download_texts.h"
#include "core/sha256.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    kvn::parseSha256Hex(text);
    kvn::isPlainHttpLocation(text);
    kvn::formatFitsArguments(fuzz::wide(data, size),
                             {kvn::FormatArgument::floatingPoint, kvn::FormatArgument::narrowText});
    return 0;
}
