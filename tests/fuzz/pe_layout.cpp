// Where a PE image ends, read from an arbitrary file.
#include <cstring>

#include "core/pe_layout.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvn::readPeLayout([&](uint64_t offset, void* buffer, size_t count) {
        if (offset > size || count > size - offset) return false;
        std::memcpy(buffer, data + offset, count);
        return true;
    });
    return 0;
}
