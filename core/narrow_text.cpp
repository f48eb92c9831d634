#include "narrow_text.h"

namespace kvn {

std::wstring widenBytes(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text) wide += static_cast<wchar_t>(c);
    return wide;
}

std::wstring widenBytes(const char* text, size_t length) { return widenBytes(std::string_view(text, length)); }

}  // namespace kvn
