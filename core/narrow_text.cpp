#include "core/narrow_text.h"

namespace kvn {

std::optional<std::string> withSuffixInCapacity(std::string_view text, std::string_view suffix) {
    // Equality is refused to leave room for the terminator: 5999 characters fit, 6000 do not.
    if (text.size() + suffix.size() >= kTextCapacity) return std::nullopt;
    std::string joined(text);
    joined += suffix;
    return joined;
}

std::wstring widenBytes(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char keeps byte 0xE4 at 0x00E4; a signed char would be sign-extended
    // to 0xFFE4.
    for (unsigned char c : text) wide += static_cast<wchar_t>(c);
    return wide;
}

std::wstring widenBytes(const char* text, size_t length) { return widenBytes(std::string_view(text, length)); }

}  // namespace kvn
