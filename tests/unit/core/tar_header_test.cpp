#include "core/tar_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kvn::tar;

// Fills the text up with NULs to the full field width.
std::string field(const char* text, size_t width = kSizeFieldWidth) {
    std::string f(text);
    f.resize(width, '\0');
    return f;
}

// The field is octal: 1750 is 1000 and 17 is 15. Leading blanks are skipped, and a field without
// digits is 0. Eleven digits can already pass the limit: 17777777777 is 2^31 - 1, and 20000000000
// is one more.
TEST(TarSize, FieldRules) {
    struct Case {
        std::string field;
        std::optional<int32_t> size;
    } cases[] = {
        {field("00000001750 "), 1000},
        {field("00000001750"), 1000},
        {std::string(12, ' '), 0},
        {field(""), 0},
        {field("  0000000017"), 15},
        {field("17 77"), 15},                        // a blank after a digit ends the field
        {field("1\0" "7"), 1},                       // so does a NUL
        {std::string("777777777777"), std::nullopt}, // twelve digits: beyond 2^31 - 1
        {field("17777777777"), 2147483647},
        {field("20000000000"), std::nullopt},
        {field("37777777000"), std::nullopt},        // was -512 and rewound onto its own header
        {field("30000000000"), std::nullopt},        // a 3 GiB entry
        {field("00000001800"), std::nullopt},
        {field("0000000017a"), std::nullopt},
        {field("-0000000001"), std::nullopt},
        {std::string("\x80\0\0\0\0\0\0\0\0\0\x01\0", 12), std::nullopt},  // base-256 form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSize(c.field), c.size) << '"' << c.field << '"';
    }
}

TEST(TarSize, ReadsOnlyTwelveBytesFromTheHeader) {
    std::string block(kBlockSize, '\0');
    block.replace(kSizeFieldOffset, 12, "000000000012");
    // The size field is full and has no terminator. Reading on into this byte would give octal
    // 127, which is 87 instead of 10.
    block[kSizeFieldOffset + 12] = '7';
    EXPECT_EQ(entrySize(block), 10);
    // A block too short to hold the field gives no size rather than 0.
    EXPECT_EQ(entrySize(std::string(100, '\0')), std::nullopt);
}

TEST(TarHeader, MagicTypeAndName) {
    std::string block(kBlockSize, '\0');
    EXPECT_FALSE(hasUstarMagic(block));
    block.replace(kMagicOffset, 5, "ustar");
    EXPECT_TRUE(hasUstarMagic(block));
    block[kMagicOffset + 5] = ' ';  // GNU's "ustar  " counts as well
    EXPECT_TRUE(hasUstarMagic(block));
    // Keeps four of the five magic letters, so the length has to be checked before the comparison.
    EXPECT_FALSE(hasUstarMagic(block.substr(0, kMagicOffset + 4)));

    block[kTypeOffset] = '5';
    EXPECT_EQ(entryType(block), kDirectory);

    block.replace(0, 13, "jre/bin/a.dll");
    EXPECT_EQ(headerName(block), "jre\\bin\\a.dll");

    // A name that fills its field has no NUL behind it, so the field width must end it; otherwise
    // the X would be appended.
    const std::string hundred(kNameFieldSize, 'n');
    block.replace(0, kNameFieldSize, hundred);
    block[kNameFieldSize] = 'X';  // the next field, not part of the name
    EXPECT_EQ(headerName(block), hundred);
}

TEST(TarHeader, Padding) {
    struct Case {
        int32_t size;
        // Bytes up to the next multiple of 512: 513 needs 511 to reach 1024. The largest size
        // needs 1, and rounding it up in 32-bit signed arithmetic would overflow.
        uint32_t padding;
    } cases[] = {{0, 0}, {1, 511}, {511, 1}, {512, 0}, {513, 511}, {1024, 0}, {2147483647, 1}};
    for (const Case& c : cases) EXPECT_EQ(paddingOf(c.size), c.padding) << c.size;
}

// Lengths from 0 to 5999 fit. The name ends at its first NUL or, without one, at the end of the
// data, and its slashes are kept, unlike in headerName.
TEST(TarHeader, LongNames) {
    EXPECT_TRUE(longNameFits(0));
    EXPECT_TRUE(longNameFits(5999));
    EXPECT_FALSE(longNameFits(6000));
    EXPECT_FALSE(longNameFits(-1));
    EXPECT_EQ(longNameFrom(std::string("a/b/c.txt\0", 10)), "a/b/c.txt");
    EXPECT_EQ(longNameFrom("no-terminator"), "no-terminator");
}

TEST(TarEntryName, SafeAndRefusedNames) {
    struct Case {
        const char* name;
        NameProblem problem;
    } cases[] = {
        {"bin\\java.exe", NameProblem::none},
        {"jre/lib/rt.jar", NameProblem::none},
        {".\\bin\\", NameProblem::none},
        {"./", NameProblem::none},
        {"a..b\\c", NameProblem::none},
        {"..foo", NameProblem::none},
        {"lib\\console.dll", NameProblem::none},
        {"lib\\COM10", NameProblem::none},
        {"", NameProblem::empty},
        {"\\windows\\x.dll", NameProblem::absolute},
        {"/etc/passwd", NameProblem::absolute},
        {"\\\\server\\share\\x", NameProblem::absolute},
        {"C:\\x.dll", NameProblem::driveOrColon},
        {"c:x.dll", NameProblem::driveOrColon},
        {"bin\\java.exe:stream", NameProblem::driveOrColon},
        {"..\\x.dll", NameProblem::parentComponent},
        {"../x.dll", NameProblem::parentComponent},
        {"bin\\..\\..\\x.dll", NameProblem::parentComponent},
        {"bin/..", NameProblem::parentComponent},
        {"..", NameProblem::parentComponent},
        {"...\\x", NameProblem::parentComponent},
        {".. \\x", NameProblem::parentComponent},
        {"lib\\NUL", NameProblem::deviceName},
        {"con.txt", NameProblem::deviceName},
        {"lib/com1.dll", NameProblem::deviceName},
        {"LPT9", NameProblem::deviceName},
        {"aux .txt", NameProblem::deviceName},
        {"COM\xB9", NameProblem::deviceName},
        {"lib\\lpt\xB3.dll", NameProblem::deviceName},
        {"com\xB2.", NameProblem::deviceName},
        {"CLOCK$", NameProblem::deviceName},
        {"conout$.log", NameProblem::deviceName},
        {"lib/Conin$", NameProblem::deviceName},
        {"nul. .txt", NameProblem::deviceName},
        {"lib\\COM\xB9x", NameProblem::none},
        {"LPT\xB4", NameProblem::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkEntryName(c.name), c.problem) << c.name << ": " << describe(checkEntryName(c.name));
    }
}

TEST(TarProgress, ArchiveStretch) {
    struct Case {
        int64_t offset;
        int32_t total;
        int position;
    } cases[] = {
        {0, 1000, 100},   {512, 1024, 150},  {999, 1000, 199}, {1000, 1000, 200},
        {5000, 1000, 200}, {512, 0, 100},     {512, -5, 100},   {-1, 1000, 100},
        {1, 3, 133},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archiveProgress(c.offset, c.total), c.position) << c.offset << "/" << c.total;
    }
}

}  // namespace
