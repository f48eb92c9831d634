#include <gtest/gtest.h>

#include "platform/tables.h"

namespace {

TEST(ConfigAccessors, ReadValuesAsTextIntegersAndWideText) {
    installTables({{107, "12abc"}, {108, ""}, {109, " -42"}, {110, "caf\xE9"}, {1000, "Caption from config"}},
                  {{1000, u""}, {1001, u"Message"}});
    struct IntCase {
        int id;
        int32_t value;
    } ints[] = {{107, 12}, {108, 0}, {109, -42}, {999, 0}};
    for (const IntCase& c : ints) EXPECT_EQ(getConfigInt(c.id), c.value) << c.id;

    char small[4];
    EXPECT_EQ(getConfigString(107, small, sizeof small), 3u);
    EXPECT_STREQ(small, "12a");
    EXPECT_EQ(getConfigString(999, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(getConfigCopy(999), "");

    // Widened byte for byte: 0xE9 becomes U+00E9.
    EXPECT_EQ(getConfigWide(110), L"caf\u00E9");
    wchar_t wide[3];
    EXPECT_EQ(getConfigWide(110, wide, 3), 2u);
    EXPECT_STREQ(wide, L"ca");

    // An empty or absent message falls back to the config key of the same id.
    EXPECT_EQ(getMessageOrConfig(1000), L"Caption from config");
    EXPECT_EQ(getMessageOrConfig(1001), L"Message");
    EXPECT_EQ(getMessageOrConfig(1002), L"");
    EXPECT_EQ(getMessage(1000), L"");
}

}  // namespace
