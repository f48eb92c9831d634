#include "core/config_ids.h"
#include "core/datafile_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MemorySource : public kvn::ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t read(void* buffer, size_t size) override {
        // Clamping to what is left makes a read at the end come back short, and keeps position_
        // from passing the size, so the subtraction here and in remaining() cannot wrap.
        size_t n = std::min(size, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    uint64_t remaining() const override { return bytes_.size() - position_; }

private:
    std::string bytes_;
    size_t position_ = 0;
};

// Builds DataFile bytes field by field.
class Bytes {
public:
    // Copies the integer as it lies in memory, so the bytes have the order of the machine running
    // the test.
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& i64(int64_t v) { return raw(&v, 8); }
    Bytes& str(const std::string& s) { i32(static_cast<int32_t>(s.size())); text += s; return *this; }
    // The length in front counts bytes, not characters, and each unit goes low byte first: u"AB"
    // is written as 4, then 41 00 42 00.
    Bytes& wstr(const std::u16string& s) {
        i32(static_cast<int32_t>(s.size() * 2));
        for (char16_t c : s) { text += static_cast<char>(c & 0xFF); text += static_cast<char>(c >> 8); }
        return *this;
    }
    // Takes 20 bytes: three 4-byte integers, the magic first, and one 8-byte integer.
    Bytes& header() { return i32(static_cast<int32_t>(kvn::kDataFileMagic)).i32(1).i32(0).i64(0); }
    Bytes& raw(const void* p, size_t n) { text.append(static_cast<const char*>(p), n); return *this; }
    std::string text;
};

using LocaleBlocks = std::vector<std::pair<std::string, bool>>;

kvn::DataFileError parse(const std::string& bytes, kvn::DataFileTables& tables, const std::string& locale = "de_AT",
                         LocaleBlocks* blocks = nullptr) {
    MemorySource source(bytes);
    return kvn::readDataFileTables(source, [&] { return locale; }, tables, {}, [&](const std::string& prefix, bool matches) {
        if (blocks) blocks->emplace_back(prefix, matches);
    });
}

TEST(DataFileTables, ReadsTablesWithLaterIdsReplacingEarlierOnes) {
    Bytes b;
    // Id 107 comes twice, so three records leave two entries and the later value "5" stands.
    b.header().i32(3).i32(107).str("1").i32(2003).str("a.jar").i32(107).str("5");
    b.i32(2).i32(1000).wstr(u"Setup").i32(20016).wstr(u"corrupt");
    b.i32(0);
    b.text += "PAYLOAD";
    kvn::DataFileTables t;
    ASSERT_EQ(parse(b.text, t), kvn::DataFileError::none);
    EXPECT_EQ(t.config.size(), 2u);
    EXPECT_EQ(t.config[107], "5");
    EXPECT_EQ(t.messages[1000], u"Setup");
    // The payload starts right behind the last table, here the zero count of locale blocks; 7 is
    // the length of "PAYLOAD".
    EXPECT_EQ(t.payloadOffset, b.text.size() - 7);
}

TEST(DataFileTables, AppliesMatchingLocaleBlocksInFileOrder) {
    Bytes b;
    b.header().i32(0).i32(1).i32(1).wstr(u"base");
    b.i32(4);
    b.str("de").i32(1).i32(1).wstr(u"de");
    b.str("de_AT").i32(2).i32(1).wstr(u"de_AT").i32(2).wstr(u"new");
    b.str("fr").i32(1).i32(1).wstr(u"fr");
    b.str("").i32(1).i32(3).wstr(u"all");
    kvn::DataFileTables t;
    LocaleBlocks blocks;
    ASSERT_EQ(parse(b.text, t, "de_AT", &blocks), kvn::DataFileError::none);
    EXPECT_EQ(t.messages[1], u"de_AT");
    EXPECT_EQ(t.messages[2], u"new");
    EXPECT_EQ(t.messages[3], u"all");
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_TRUE(blocks[0].second);
    EXPECT_FALSE(blocks[2].second);
}

TEST(DataFileTables, DamagedInputIsACutShortRecordNamedByItsReader) {
    struct Case {
        const char* what;
        std::string bytes;
        kvn::DataFileError expected;
    };
    const std::string header = Bytes().header().text;
    // The error names the kind of field that could not be read. Cutting the header to 15 bytes
    // leaves 12 for the integers and 3 of the 8-byte one, hence readLong. In the last case the
    // second announced block is absent, and its locale is a string, so even a missing length
    // counts as readString.
    Case cases[] = {
        {"nothing appended", "", kvn::DataFileError::readInt},
        {"other bytes", "garbage!", kvn::DataFileError::magic},
        {"header cut in the length", header.substr(0, 15), kvn::DataFileError::readLong},
        {"negative config count", header + Bytes().i32(-1).text, kvn::DataFileError::readInt},
        {"negative string length", header + Bytes().i32(1).i32(5).i32(-4).text, kvn::DataFileError::readString},
        {"string beyond the end", header + Bytes().i32(1).i32(5).i32(0x7FFFFFFF).text + "abc",
         kvn::DataFileError::readString},
        {"huge config count", header + Bytes().i32(0x7FFFFFFF).i32(1).str("x").text, kvn::DataFileError::readInt},
        {"negative message length", header + Bytes().i32(0).i32(1).i32(1).i32(-2).text,
         kvn::DataFileError::readWString},
        {"message beyond the end", header + Bytes().i32(0).i32(1).i32(1).i32(1 << 30).text,
         kvn::DataFileError::readWString},
        {"negative locale entry count", header + Bytes().i32(0).i32(0).i32(1).str("de").i32(-3).text,
         kvn::DataFileError::readInt},
        {"locale block cut short", header + Bytes().i32(0).i32(0).i32(2).str("").i32(0).text,
         kvn::DataFileError::readString},
    };
    for (const Case& c : cases) {
        kvn::DataFileTables t;
        EXPECT_EQ(parse(c.bytes, t), c.expected) << c.what;
    }
}

TEST(DataFileTables, OddMessageLengthKeepsWholeUnits) {
    Bytes b;
    // Five bytes hold two whole units and one spare byte. The spare byte must still be consumed:
    // otherwise the block count behind it would start with 'C' and read as 67 instead of 0.
    b.header().i32(0).i32(1).i32(7).i32(5).raw("A\0B\0C", 5).i32(0);
    kvn::DataFileTables t;
    ASSERT_EQ(parse(b.text, t), kvn::DataFileError::none);
    EXPECT_EQ(t.messages[7], u"AB");
}

// Leading blanks and a sign are accepted, reading stops at the first non-digit, text without
// digits gives 0, and values out of range are clamped to the 32-bit limits.
TEST(ConfigValues, ConvertLikeStrtol) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0}, {"12abc", 12}, {"  -7", -7}, {"+3", 3}, {"abc", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(kvn::configValueToInt(c.text), c.value) << c.text;
}

// The smaller of count and list length wins, and an empty name ends the list early: "a;;c" with
// count 3 gives just "a".
TEST(PayloadNames, CountAndListDecideWhatIsExtracted) {
    struct Case {
        const char* count;
        const char* names;
        std::vector<std::string> expected;
    } cases[] = {
        {"3", "a.jar;b\\c.txt;jre.tar.gz", {"a.jar", "b\\c.txt", "jre.tar.gz"}},
        {"2", "a;b;c", {"a", "b"}},
        {"5", "a;b", {"a", "b"}},
        {"3", "a;;c", {"a"}},
        {"0", "a;b", {}},
        {nullptr, "a;b", {}},
    };
    for (const Case& c : cases) {
        kvn::ConfigTable config{{kvn::config::payloadNames, c.names}};
        // A null count leaves the key out of the table, which has the same result as a count of
        // "0".
        if (c.count) config[kvn::config::payloadCount] = c.count;
        EXPECT_EQ(kvn::payloadNamesToExtract(config), c.expected) << c.names;
    }
}

}  // namespace
