#include "core/registry_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The span's offset and length count units, which is also what substr expects.
std::u16string textAt(const std::u16string& data, kvn::UnitSpan span) { return data.substr(span.offset, span.length); }

// The texts a REG_MULTI_SZ of exactly these bytes reads as.
std::vector<std::u16string> multiTexts(const std::u16string& data, std::size_t byteSize) {
    std::vector<std::u16string> texts;
    // The byte size is passed apart from the data, so a case can end in the middle of a unit.
    for (kvn::UnitSpan span : kvn::registryMultiStringTexts(data.data(), byteSize)) texts.push_back(textAt(data, span));
    return texts;
}

TEST(RegistryValues, StringLengthDropsExactlyOneTrailingTerminator) {
    struct Case {
        std::u16string data;
        std::size_t byteSize;
        std::size_t length;
    };
    // Data with a NUL inside needs its length spelled out, since a string made from the bare
    // literal would end at the first NUL. In the last row, 5 bytes hold two whole units, a and b;
    // the NUL after them is outside the size, so nothing is dropped.
    const Case cases[] = {
        {std::u16string(u"abc\0", 4), 8, 3},
        {u"abc", 6, 3},                           // stored without its terminator
        {std::u16string(u"ab\0\0", 4), 8, 3},     // a second NUL is data
        {std::u16string(u"a\0b\0", 4), 8, 3},     // embedded NUL stays
        {std::u16string(u"\0", 1), 2, 0},
        {u"", 0, 0},
        {std::u16string(u"ab\0", 3), 5, 2},       // an odd byte is no unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::registryStringLength(c.data.data(), c.byteSize), c.length) << c.byteSize;
    }
}

TEST(RegistryValues, MultiStringTextsStayWithinTheData) {
    struct Case {
        const char* name;
        std::u16string data;
        std::size_t byteSize;
        std::vector<std::u16string> texts;
    };
    // In the first row the final NUL closes the list and the others end one text each, which gives
    // a at offset 0 and bc at offset 2. Empty texts between others are kept. Two bytes give no
    // text, even if they hold a character. Seven bytes are three whole units, so the last row but
    // one reads only b after the first NUL.
    const Case cases[] = {
        {"two texts", std::u16string(u"a\0bc\0\0", 6), 12, {u"a", u"bc"}},
        {"empty inside", std::u16string(u"a\0\0b\0\0", 6), 12, {u"a", u"", u"b"}},
        {"only the closing terminator", std::u16string(u"\0", 1), 2, {}},
        {"two bytes of text", u"x", 2, {}},
        {"nothing", u"", 0, {}},
        {"closing terminator missing", std::u16string(u"a\0b\0", 4), 8, {u"a", u"b"}},
        // The last text runs to the end of the data, never past it.
        {"no terminator at all", u"abcd", 8, {u"abcd"}},
        // The half unit at the end is no character.
        {"odd byte size", std::u16string(u"a\0bc", 4), 7, {u"a", u"b"}},
        {"single text", std::u16string(u"abc\0\0", 5), 10, {u"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(multiTexts(c.data, c.byteSize), c.texts) << c.name;
    }
}

TEST(RegistryValues, MultiStringTextsOfAFullBufferWithoutTerminator) {
    // Data that fills the buffer to its last unit without a NUL.
    const std::u16string data(kvn::kRegistryValueBufferUnits, u'x');
    // No NUL stops the reader here, so only the byte size keeps it from running past the buffer.
    const auto spans = kvn::registryMultiStringTexts(data.data(), kvn::kRegistryValueBufferBytes);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].offset, 0u);
    EXPECT_EQ(spans[0].length, kvn::kRegistryValueBufferUnits);
}

TEST(RegistryValues, StringsFitWithTheirTerminatorOrAreRefused) {
    // The question marks make any write visible, so a refusal can be shown to leave the buffer
    // alone.
    std::u16string buffer(kvn::kRegistryValueBufferUnits, u'?');
    const std::u16string longest(kvn::kRegistryValueBufferUnits - 1, u'a');
    EXPECT_EQ(kvn::writeRegistryString(longest, buffer.data(), buffer.size()), kvn::kRegistryValueBufferBytes);
    EXPECT_EQ(buffer.back(), u'\0');

    buffer.assign(buffer.size(), u'?');
    const std::u16string tooLong(kvn::kRegistryValueBufferUnits, u'a');
    EXPECT_EQ(kvn::writeRegistryString(tooLong, buffer.data(), buffer.size()), std::nullopt);
    EXPECT_EQ(buffer, std::u16string(buffer.size(), u'?')) << "nothing written";

    EXPECT_EQ(kvn::writeRegistryString(u"", buffer.data(), buffer.size()), 2u);
    EXPECT_EQ(buffer[0], u'\0');
    // A NUL inside the text is kept as data: three units and the terminator make 8 bytes.
    EXPECT_EQ(kvn::writeRegistryString(std::u16string_view(u"a\0b", 3), buffer.data(), buffer.size()), 8u);
    EXPECT_EQ(buffer.substr(0, 4), std::u16string(u"a\0b\0", 4));
}

TEST(RegistryValues, MultiStringsAreWrittenWithTheirTerminatorsOrRefused) {
    struct Case {
        const char* name;
        std::vector<std::u16string_view> texts;
        std::size_t capacity;
        std::optional<std::size_t> byteSize;
        std::u16string written;
    };
    const Case cases[] = {
        {"two", {u"a", u"bc"}, 16, 12, std::u16string(u"a\0bc\0\0", 6)},
        {"empty array", {}, 16, 2, std::u16string(u"\0", 1)},
        {"empty text", {u"a", u"", u"b"}, 16, std::nullopt, u""},
        {"text holding a NUL", {u"a", std::u16string_view(u"b\0c", 3)}, 16, std::nullopt, u""},
        {"exactly full", {u"abc"}, 5, 10, std::u16string(u"abc\0\0", 5)},
        {"one unit short", {u"abcd"}, 5, std::nullopt, u""},
        {"second does not fit", {u"ab", u"cd"}, 6, std::nullopt, u""},
    };
    for (const Case& c : cases) {
        std::u16string buffer(c.capacity, u'?');
        EXPECT_EQ(kvn::writeRegistryMultiString(c.texts, buffer.data(), buffer.size()), c.byteSize) << c.name;
        if (c.byteSize) {
            EXPECT_EQ(buffer.substr(0, *c.byteSize / 2), c.written) << c.name;
        }
    }
}

TEST(RegistryValues, MultiStringLimitIsTheBuffer) {
    std::u16string buffer(kvn::kRegistryValueBufferUnits, u'?');
    // Two units are set aside, one for the text's own terminator and one for the list's, so this
    // text fills the buffer exactly.
    const std::u16string fits(kvn::kRegistryValueBufferUnits - 2, u'a');
    EXPECT_EQ(kvn::writeRegistryMultiString({fits}, buffer.data(), buffer.size()), kvn::kRegistryValueBufferBytes);
    const std::u16string tooLong(kvn::kRegistryValueBufferUnits - 1, u'a');
    EXPECT_EQ(kvn::writeRegistryMultiString({tooLong}, buffer.data(), buffer.size()), std::nullopt);
}

}  // namespace
