// An .ico file for tests: square 32-bit images, each of one colour, so that
// a test can tell which image Windows picked by its size and its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icontest {

inline void put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One image as an icon resource holds it: a BITMAPINFOHEADER of twice the
// height (colour and mask), the BGRA pixels bottom up, the 1-bit AND mask.
inline std::string iconImage(uint32_t side, uint32_t bgra) {
    std::string image;
    put(image, 40, 4);
    put(image, side, 4);
    put(image, side * 2, 4);
    put(image, 1, 2);   // planes
    put(image, 32, 2);  // bits per pixel
    put(image, 0, 4);   // uncompressed
    image.append(20, '\0');  // image size, resolution and palette: none
    for (uint32_t i = 0; i < side * side; ++i) put(image, bgra, 4);
    const uint32_t maskRow = (side + 31) / 32 * 4;
    image.append(maskRow * side, '\0');
    return image;
}

struct IconSpec {
    uint32_t side;  // 1 to 256
    uint32_t bgra;
};

inline std::string iconFile(const std::vector<IconSpec>& specs) {
    std::string header;
    put(header, 0, 2);
    put(header, 1, 2);  // an icon
    put(header, static_cast<uint32_t>(specs.size()), 2);
    std::string images;
    const uint32_t first = static_cast<uint32_t>(6 + 16 * specs.size());
    for (const IconSpec& spec : specs) {
        const std::string image = iconImage(spec.side, spec.bgra);
        header += static_cast<char>(spec.side == 256 ? 0 : spec.side);
        header += static_cast<char>(spec.side == 256 ? 0 : spec.side);
        put(header, 0, 2);  // no palette, reserved
        put(header, 1, 2);
        put(header, 32, 2);
        put(header, static_cast<uint32_t>(image.size()), 4);
        put(header, first + static_cast<uint32_t>(images.size()), 4);
        images += image;
    }
    return header + images;
}

}  // namespace icontest
