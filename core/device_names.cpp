#include "core/device_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace kvn {

namespace {

constexpr std::array<std::string_view, 7> kFixedDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
constexpr std::string_view kPortNumbers = "0123456789\xB9\xB2\xB3";

bool isPort(std::string_view base) {
    if (base.size() != 4) return false;
    const std::string_view prefix = base.substr(0, 3);
    return (prefix == "COM" || prefix == "LPT") && kPortNumbers.find(base[3]) != std::string_view::npos;
}

// The name in front of its extension (or of a stream's colon), without the
// blanks Windows drops, with ASCII letters in upper case; none when a
// character beyond ISO-8859-1 rules every device name out.
template <typename Char>
bool baseNamesDevice(std::basic_string_view<Char> part) {
    size_t end = 0;
    while (end < part.size() && part[end] != Char('.') && part[end] != Char(':')) ++end;
    while (end > 0 && part[end - 1] == Char(' ')) --end;
    std::string base;
    for (size_t i = 0; i < end; ++i) {
        const auto unit = static_cast<std::make_unsigned_t<Char>>(part[i]);
        if (unit > 0xFF) return false;
        base += unit >= 'a' && unit <= 'z' ? static_cast<char>(unit - 'a' + 'A') : static_cast<char>(unit);
    }
    return std::find(kFixedDevices.begin(), kFixedDevices.end(), base) != kFixedDevices.end() || isPort(base);
}

}  // namespace

bool namesDevice(std::string_view part) { return baseNamesDevice(part); }

bool namesDevice(std::wstring_view part) { return baseNamesDevice(part); }

}  // namespace kvn
