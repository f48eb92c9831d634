// Sizes of VM options ("-Xss512k") and the stack size taken from the last one.
#include <deque>
#include <string>

#include "core/vm_arguments.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    kvn::parseSize(text);
    kvn::stackSizeOf(std::deque<std::string>{"-Xss" + text, "-Xmx1g", "-Xss" + text.substr(text.size() / 2)});
    return 0;
}
