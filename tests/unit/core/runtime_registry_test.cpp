// The registry's runtime records as texts: termination inside the buffer,
// path key names, the trial order of version names and installation lists.
#include "core/runtime_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/narrow_text.h"

namespace {

// One row of the table: what the registry left in the buffer, how large that buffer is, and the
// text expected from it, or nothing if no terminator would fit.
struct TextCase {
    const char* name;
    std::string stored;  // the bytes as the registry wrote them into the buffer
    size_t capacity;
    std::optional<std::string> text;
};

class RegistryTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(RegistryTextTest, EndsInsideItsBuffer) {
    const TextCase& c = GetParam();
    // The stored size and the capacity are separate, because a value may be shorter than its
    // buffer and arrive without a terminator.
    EXPECT_EQ(kvn::registryText(c.stored.data(), c.stored.size(), c.capacity), c.text);
}

// The limit lies between the last two rows: 99 characters leave room for a terminator in a buffer
// of 100, while 100 characters do not and give no text. The first NUL ends the text, so anything
// stored after it is dropped.
const TextCase kTextCases[] = {
    {"WithTerminator", std::string("1.8.0_251\0", 10), 100, "1.8.0_251"},
    {"WithoutTerminator", "1.8.0_251", 100, "1.8.0_251"},
    {"Empty", "", 100, ""},
    {"OnlyTerminator", std::string(1, '\0'), 100, ""},
    {"EmbeddedTerminator", std::string("1.8\0junk", 8), 100, "1.8"},
    {"FillsWithTerminator", std::string(99, '7') + '\0', 100, std::string(99, '7')},
    {"FillsWithoutTerminator", std::string(100, '7'), 100, std::nullopt},
    {"OneShortWithoutTerminator", std::string(99, '7'), 100, std::string(99, '7')},
};

INSTANTIATE_TEST_SUITE_P(Table, RegistryTextTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(RuntimeRegistry, PathKeyNamesUseSlashesAndMapBack) {
    const std::string path = "c:\\program files\\java\\jre\\bin\\java.exe";
    // A backslash separates keys in the registry, so a path can serve as a single key name only
    // with its backslashes replaced.
    EXPECT_EQ(kvn::registryNameForPath(path), "c:/program files/java/jre/bin/java.exe");
    EXPECT_EQ(kvn::pathForRegistryName(kvn::registryNameForPath(path)), path);
    // Mapping back leaves backslashes that are already there as they are.
    EXPECT_EQ(kvn::pathForRegistryName("\\\\server/share/java.exe"), "\\\\server\\share\\java.exe");
}

TEST(RuntimeRegistry, ProductFamilyRuntimesNameTheirFolder) {
    EXPECT_TRUE(kvn::isProductFamilyRuntime("c:\\users\\a\\.kelvane\\kvn_jres\\1.8\\bin\\java.exe"));
    EXPECT_FALSE(kvn::isProductFamilyRuntime("c:\\users\\a\\KVN_JRES\\bin\\java.exe"));
    EXPECT_FALSE(kvn::isProductFamilyRuntime("c:\\java\\bin\\java.exe"));
}

TEST(RuntimeRegistry, VersionsAreTriedGreatestFirstByText) {
    using Names = std::vector<std::string>;
    // The first character that differs decides: 3 is greater than 2, so 1.8.0_3 comes before
    // 1.8.0_251, which in turn beats its own beginning 1.8.0_25. The empty limits exclude nothing.
    EXPECT_EQ(kvn::versionTrialOrder({"1.8.0_25", "1.8.0_251", "1.8.0_3"}, {}, {}),
              (Names{"1.8.0_3", "1.8.0_251", "1.8.0_25"}));
    // Textual, not numeric: 11.0.2 sorts after 1.8.0, and 9 after both.
    EXPECT_EQ(kvn::versionTrialOrder({"11.0.2", "9", "1.8.0"}, {}, {}), (Names{"9", "11.0.2", "1.8.0"}));
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(kvn::versionTrialOrder({"1.8", "1.8\xE9"}, {}, {}), (Names{"1.8\xE9", "1.8"}));
}

TEST(RuntimeRegistry, VersionsOutsideTheLenientRangeAreNeverTried) {
    using Names = std::vector<std::string>;
    // The limits compare numbers, unlike the order: 1.8.0_3 is dropped because 3 is below 20.
    // Parts missing on one side do not exclude a version, so 1.8 passes the minimum and 11.0.2
    // passes the maximum of 11.
    const kvn::VersionParts minimum = kvn::parseVersion("1.8.0_20");
    const kvn::VersionParts maximum = kvn::parseVersion("11");
    EXPECT_EQ(kvn::versionTrialOrder({"1.7.0_80", "1.8", "1.8.0_3", "12.0.1", "11.0.2", "1.8.0_25"}, minimum, maximum),
              (Names{"11.0.2", "1.8.0_25", "1.8"}));
    EXPECT_TRUE(kvn::versionTrialOrder({}, minimum, maximum).empty());
}

TEST(NarrowText, SuffixFitsWhenTheTerminatorStillDoes) {
    const std::string suffix = "\\bin\\java.exe";
    // The text and its suffix together come to one less than the capacity, which leaves just the
    // terminator's place; one more character is refused.
    const std::string fits(kvn::kTextCapacity - 1 - suffix.size(), 'a');
    EXPECT_EQ(kvn::withSuffixInCapacity(fits, suffix), fits + suffix);
    EXPECT_EQ(kvn::withSuffixInCapacity(fits + "a", suffix), std::nullopt);
    // Even an empty suffix does not help a text that already fills the whole capacity.
    EXPECT_EQ(kvn::withSuffixInCapacity(std::string(kvn::kTextCapacity, 'a'), ""), std::nullopt);
    EXPECT_EQ(kvn::withSuffixInCapacity("", ""), "");
}

}  // namespace
