// 8-bit texts: the capacity of the launcher's fixed text buffers, the
// suffix that must fit one, and the byte-for-byte widening that the C runtime
// does in its default locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// Paths, config values, messages and formatted texts: characters (8-bit or
// UTF-16), terminator included.
constexpr size_t kTextCapacity = 6000;

// text + suffix, or none when that does not fit a buffer of kTextCapacity
// with its terminator.
std::optional<std::string> withSuffixInCapacity(std::string_view text, std::string_view suffix);

// Each byte becomes the UTF-16 unit of the same value.
std::wstring widenBytes(std::string_view text);
// The same in the shape of a formatter's decoder.
std::wstring widenBytes(const char* text, size_t length);

}  // namespace kvn
