#include "core/registry_values.h"

#include <algorithm>

namespace kvn {

std::size_t registryStringLength(const char16_t* units, std::size_t byteSize) {
    // The division drops an odd last byte, which is no whole unit.
    std::size_t length = byteSize / 2;
    if (length > 0 && units[length - 1] == u'\0') --length;
    return length;
}

std::vector<UnitSpan> registryMultiStringTexts(const char16_t* units, std::size_t byteSize) {
    std::vector<UnitSpan> texts;
    const std::size_t unitCount = byteSize / 2;
    // For "a", NUL, "b", NUL, NUL (10 bytes) the texts start at units 0 and 2; at unit 4 the test
    // 10 < 10 fails and the loop ends.
    std::size_t position = 0;
    // The last unit is the list's closing terminator, so a text starts only before it.
    while (position * 2 + 2 < byteSize) {
        const char16_t* end = std::find(units + position, units + unitCount, u'\0');
        const std::size_t length = static_cast<std::size_t>(end - (units + position));
        texts.push_back({position, length});
        position += length + 1;
    }
    return texts;
}

std::optional<std::size_t> writeRegistryString(std::u16string_view text, char16_t* buffer,
                                               std::size_t capacityUnits) {
    // Zero is tested first because capacityUnits - 1 would wrap.
    if (capacityUnits == 0 || text.size() > capacityUnits - 1) return std::nullopt;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return (text.size() + 1) * 2;
}

std::optional<std::size_t> writeRegistryMultiString(const std::vector<std::u16string_view>& texts,
                                                    char16_t* buffer, std::size_t capacityUnits) {
    std::size_t written = 0;
    for (std::u16string_view text : texts) {
        // Room for this text, its terminator and the closing one.
        if (text.empty() || text.find(u'\0') != std::u16string_view::npos || written + text.size() + 2 > capacityUnits)
            return std::nullopt;
        std::copy(text.begin(), text.end(), buffer + written);
        written += text.size();
        buffer[written++] = u'\0';
    }
    if (written + 1 > capacityUnits) return std::nullopt;
    buffer[written++] = u'\0';
    return written * 2;
}

}  // namespace kvn
