// The registry natives' value buffer: the texts read out of the bytes that a
// value holds (any size, odd ones too, NULs anywhere), and the texts written
// back into a buffer that may be too small. No text may lie beyond the data.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry_values.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The units in a buffer of their own, exactly as large as the data, so
    // that a read past the reported size is an overflow.
    std::vector<char16_t> units((size + 1) / 2);
    if (size) std::memcpy(units.data(), data, size);
    if (kvn::registryStringLength(units.data(), size) > size / 2) std::abort();
    for (const kvn::UnitSpan& span : kvn::registryMultiStringTexts(units.data(), size)) {
        if (span.offset > size / 2 || span.length > size / 2 - span.offset) std::abort();
    }

    std::u16string text(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(size / 2));
    const size_t capacity = size ? data[0] : 0;
    std::vector<char16_t> buffer(capacity);
    if (auto bytes = kvn::writeRegistryString(text, buffer.data(), capacity); bytes && *bytes > capacity * 2) std::abort();
    std::vector<std::u16string_view> texts;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(u'\0', start);
        if (end == std::u16string::npos) end = text.size();
        texts.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    if (auto bytes = kvn::writeRegistryMultiString(texts, buffer.data(), capacity); bytes && *bytes > capacity * 2) {
        std::abort();
    }
    return 0;
}
