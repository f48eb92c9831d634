#include "core/pe_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes the lowest bytes first, as PE headers store numbers: 0x600 in four bytes becomes 00 06 00
// 00.
void put(std::string& image, size_t at, uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A header skeleton: PE header at 0x80, three sections, an optional header of
// 240 bytes, the last section's raw data at 0x1000 with 0x600 bytes.
std::string skeleton() {
    std::string image(0x400, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put(image, 0x3C, 0x80, 4);
    std::memcpy(&image[0x80], "PE\0\0", 4);
    put(image, 0x80 + 6, 3, 2);
    put(image, 0x80 + 20, 240, 2);
    // The signature and file header take 24 bytes and each section header 40, so the third one
    // starts after two others, at 0x1D8.
    const size_t last = 0x80 + 24 + 240 + 40 * 2;
    put(image, last + 16, 0x600, 4);
    put(image, last + 20, 0x1000, 4);
    return image;
}

// The returned callback refers to the image without copying it, so the string must outlive it.
kvn::ReadAt over(const std::string& image) {
    return [&image](uint64_t offset, void* buffer, size_t size) {
        // The offset is compared first, so the subtraction after it cannot wrap.
        if (offset > image.size() || image.size() - offset < size) return false;
        std::memcpy(buffer, image.data() + offset, size);
        return true;
    };
}

TEST(PeLayout, FindsTheEndOfTheLastSection) {
    const std::string image = skeleton();
    const kvn::PeLayout layout = kvn::readPeLayout(over(image));
    EXPECT_EQ(layout.failed, kvn::PeField::done);
    EXPECT_EQ(layout.peOffset, 0x80u);
    EXPECT_EQ(layout.sectionCount, 3u);
    EXPECT_EQ(layout.optionalHeaderSize, 240u);
    EXPECT_EQ(layout.lastSectionTableStart, 0x80u + 240 + 3 * 40 - 16);
    // Raw data offset plus size: 0x1000 + 0x600.
    EXPECT_EQ(layout.endOfLastSection(), 0x1600u);
}

TEST(PeLayout, AFileCutShortNamesTheFieldItEndsIn) {
    const size_t last = 0x80 + 24 + 240 + 40 * 2;
    const struct {
        size_t length;
        kvn::PeField failed;
    } cases[] = {
        {0x3E, kvn::PeField::peOffset},
        {0x80 + 7, kvn::PeField::sectionCount},
        {0x80 + 21, kvn::PeField::optionalHeaderSize},
        {last + 18, kvn::PeField::rawDataSize},
        {last + 22, kvn::PeField::rawDataOffset},
    };
    // Each length ends inside one field: at 0x3E only two of the four bytes from 0x3C are left.
    for (const auto& c : cases) {
        const std::string image = skeleton().substr(0, c.length);
        EXPECT_EQ(kvn::readPeLayout(over(image)).failed, c.failed) << "cut at " << c.length;
    }
}

TEST(PeLayout, OffsetsBeyondTheFileFailInsteadOfWrapping) {
    std::string image = skeleton();
    // The section count would lie at 0xFFFFFFF6, far beyond the 0x400 bytes, so its read is the
    // first to fail.
    put(image, 0x3C, 0xFFFFFFF0u, 4);
    EXPECT_EQ(kvn::readPeLayout(over(image)).failed, kvn::PeField::sectionCount);
}

}  // namespace
