#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::wstring>;

struct SplitCase {
    const char* name;
    std::wstring text;
    Arguments expected;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, SplitsIntoArguments) {
    Arguments list;
    splitCommandLine(GetParam().text, list);
    EXPECT_EQ(list, GetParam().expected);
}

// Whichever quote kind comes first opens the group, and only the same kind closes it. In a'b"c
// d'e" f the single quote opens, so the first argument is ab"c d; then e joins the unclosed double
// quote and the rest, giving "e f".
const SplitCase kCases[] = {
    {"MixedQuotes", L"x.exe \"a b\" c'd e' f", {L"x.exe", L"a b", L"cd e", L"f"}},
    {"Empty", L"", {}},
    {"OnlyBlanks", L"   ", {}},
    {"LeadingAndRepeatedBlanks", L"  a   b", {L"a", L"b"}},
    {"TrailingBlanks", L"a b   ", {L"a", L"b"}},
    {"EmptyDoubleQuotedPair", L"a \"\" b", {L"a", L"", L"b"}},
    {"EmptySingleQuotedPairAtEnd", L"a ''", {L"a", L""}},
    {"TwoEmptyPairs", L"\"\"\"\"", {L"", L""}},
    {"QuoteInsideWordJoinsPrefix", L"-Dp=\"C:\\Program Files\\x\" y", {L"-Dp=C:\\Program Files\\x", L"y"}},
    {"TextBehindClosingQuoteIsNextArgument", L"\"a\"b c", {L"a", L"b", L"c"}},
    {"SingleQuotesGroup", L"'a \"b' c", {L"a \"b", L"c"}},
    {"DoubleQuotesHoldSingle", L"\"it's here\"", {L"it's here"}},
    {"EarlierQuoteKindOpens", L"a'b\"c d'e\" f", {L"ab\"c d", L"e f"}},
    {"UnclosedQuoteRunsToEnd", L"x \"a b  ", {L"x", L"a b  "}},
    {"UnclosedQuoteAfterPrefix", L"pre'fix rest", {L"prefix rest"}},
    {"BackslashesAreOrdinary", L"\"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},
    {"OneBlankSkippedAfterQuote", L"\"a\"  b", {L"a", L"b"}},
    {"BlankBeforeLaterQuote", L"abc d\"e f\"", {L"abc", L"de f"}},
    {"TabIsNotABlank", L"a\tb c", {L"a\tb", L"c"}},
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SplitCommandLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The splitter appends and does not clear the list, so callers can collect arguments from several
// texts.
TEST(SplitCommandLineList, AppendsBehindExistingEntries) {
    Arguments list{L"kept"};
    splitCommandLine(L"-Xmx1g -Dq='x y'", list);
    EXPECT_EQ(list, (Arguments{L"kept", L"-Xmx1g", L"-Dq=x y"}));
}

}  // namespace
