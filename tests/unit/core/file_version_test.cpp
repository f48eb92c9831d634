#include "core/file_version.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using kvn::FileVersionNumber;
using kvn::VersionComparison;

// Packs four fields into the two halves: 1, 2, 3, 4 become 0x00010002 and 0x00030004. The cast
// comes before the shift because a uint16_t is promoted to signed int, where 0x8000 << 16 does not
// fit.
FileVersionNumber version(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {static_cast<std::uint32_t>(a) << 16 | b, static_cast<std::uint32_t>(c) << 16 | d};
}

TEST(FileVersion, ComparesBothHalvesNumericallyAndUnsigned) {
    struct Case {
        const char* name;
        FileVersionNumber first;
        FileVersionNumber second;
        VersionComparison expected;
    };
    const Case cases[] = {
        {"equal", version(1, 2, 3, 4), version(1, 2, 3, 4), VersionComparison::equal},
        {"10 after 9", version(1, 10, 0, 0), version(1, 9, 0, 0), VersionComparison::firstNewer},
        {"older major", version(1, 0, 0, 0), version(2, 0, 0, 0), VersionComparison::firstOlder},
        {"least significant decides", version(1, 2, 3, 5), version(1, 2, 3, 4), VersionComparison::firstNewer},
        {"major beats build", version(2, 0, 0, 0), version(1, 99, 99, 99), VersionComparison::firstNewer},
        {"high bit is large, not negative", version(0x8000, 0, 0, 0), version(1, 0, 0, 0),
         VersionComparison::firstNewer},
        {"high bit of the low half", version(1, 0, 0x8000, 0), version(1, 0, 1, 0), VersionComparison::firstNewer},
    };
    for (const Case& c : cases) EXPECT_EQ(kvn::compareFileVersions(c.first, c.second), c.expected) << c.name;
}

TEST(FileVersion, AnUnreadableVersionOnEitherSide) {
    EXPECT_EQ(kvn::compareFileVersions(std::nullopt, version(1, 0, 0, 0)), VersionComparison::unreadable);
    EXPECT_EQ(kvn::compareFileVersions(version(1, 0, 0, 0), std::nullopt), VersionComparison::unreadable);
    EXPECT_EQ(kvn::compareFileVersions(std::nullopt, std::nullopt), VersionComparison::unreadable);
}

TEST(FileVersion, ReadsTheFileVersionOfTheFixedPart) {
    std::array<unsigned char, kvn::kFixedFileInfoSize> block{};
    // The filler makes a read from a wrong offset visible, since zeros could pass for real fields.
    block.fill(0xAA);
    const unsigned char fileVersion[] = {0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00};  // 1.2.3.4
    // The version sits in bytes 8 to 15, the more significant half first and both little-endian:
    // 02 00 01 00 reads as 0x00010002.
    for (std::size_t index = 0; index < sizeof fileVersion; ++index) block[8 + index] = fileVersion[index];
    const auto read = kvn::fileVersionOf(block.data(), block.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mostSignificant, 0x00010002u);
    EXPECT_EQ(read->leastSignificant, 0x00030004u);
    // One byte less than the fixed size is refused, so a truncated block is not read past its end.
    EXPECT_FALSE(kvn::fileVersionOf(block.data(), block.size() - 1));
    EXPECT_FALSE(kvn::fileVersionOf(nullptr, 0));
}

}  // namespace
