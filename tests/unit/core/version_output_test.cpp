// The first line that "java.exe -version" prints on standard error.
#include "core/version_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct LineCase {
    const char* name;
    std::string line;
    std::optional<std::string> version;
};

class VersionLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(VersionLineTest, GivesTheQuotedVersionOrNothing) {
    EXPECT_EQ(kvn::versionFromFirstLine(GetParam().line), GetParam().version);
}

const LineCase kLineCases[] = {
    {"OpenJdk", "openjdk version \"11.0.2\" 2019-01-15\n", "11.0.2"},
    {"Java", "java version \"1.8.0_251\"\r\n", "1.8.0_251"},
    {"NoLineEnd", "java version \"17.0.1\"", "17.0.1"},
    // Without a closing quote the rest of the line counts, less its line end only.
    {"NoClosingQuote", "java version \"1.8.0_251\r\n", "1.8.0_251"},
    {"NoClosingQuoteNoLineEnd", "openjdk version \"9", "9"},
    {"OnlyLineEndBehindPrefix", "java version \"\n", std::nullopt},
    {"OnlyCarriageReturnsBehindPrefix", "java version \"\r\r\n", std::nullopt},
    {"PrefixAlone", "openjdk version \"", std::nullopt},
    {"EmptyQuotes", "java version \"\" 2020\n", std::nullopt},
    {"PickedUpOptions", "Picked up JAVA_TOOL_OPTIONS: -Xmx1g\n", std::nullopt},
    {"OtherRuntime", "java full version \"1.8.0\"\n", std::nullopt},
    {"PrefixWithoutQuote", "java version 1.8.0\n", std::nullopt},
    {"LeadingBlank", " java version \"1.8.0\"\n", std::nullopt},
    {"UpperCase", "Java version \"1.8.0\"\n", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, VersionLineTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(VersionOutput, FirstLineEndsAtItsLineFeedOrAfter99Characters) {
    EXPECT_EQ(kvn::firstOutputLine("openjdk version \"11\"\r\nOpenJDK Runtime\r\n"), "openjdk version \"11\"\r\n");
    EXPECT_EQ(kvn::firstOutputLine("no line end"), "no line end");
    EXPECT_EQ(kvn::firstOutputLine(""), "");
    const std::string longLine = "java version \"" + std::string(200, '1') + "\"\n";
    EXPECT_EQ(kvn::firstOutputLine(longLine), longLine.substr(0, 99));
    // A version cut at the line limit has no closing quote: the cut text is what was read.
    EXPECT_EQ(kvn::versionFromFirstLine(kvn::firstOutputLine(longLine)), std::string(99 - 14, '1'));
}

}  // namespace
