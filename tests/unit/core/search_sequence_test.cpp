#include "core/search_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SearchSequence, SplitsIntoLettersAndTexts) {
    const auto entries = kvn::parseSearchSequence(";R.\\.\\jre;;Ejava_home;Y;S;Bc:\\rt;X?");
    // The loop below indexes entries by the positions of expected, so a wrong count must stop the
    // test here. Empty pieces between semicolons make no entry.
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::pair<char, std::string>> expected = {
        {'R', ".\\.\\jre"}, {'E', "java_home"}, {'Y', ""}, {'S', ""}, {'B', "c:\\rt"}, {'X', "?"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].type, expected[i].first) << i;
        EXPECT_EQ(entries[i].text, expected[i].second) << i;
    }
    EXPECT_TRUE(kvn::parseSearchSequence("").empty());
    EXPECT_TRUE(kvn::parseSearchSequence(";;;").empty());
}

TEST(SearchSequence, FallbackRetriesRelativeDirectoriesAndEveryB) {
    const struct {
        char type;
        const char* text;
        bool retried;
    } cases[] = {
        {'R', ".\\.\\jre", true}, {'A', "jre", true},        {'A', "c:\\jre", false},
        {'R', "\\\\server\\jre", false}, {'B', "c:\\jre", true}, {'B', "\\\\server\\jre", true},
        {'A', "c", true},         {'A', "", true},           {'E', "jre", false},
        {'Y', "", false},         {'S', "", false},          {'A', "\\jre", true},
    };
    // In these cases B is retried whatever its text, while R and A are retried only without a
    // drive or server prefix. A single leading backslash and a lone "c" still count as relative.
    for (const auto& c : cases) {
        EXPECT_EQ(kvn::retriedByFallback({c.type, c.text}), c.retried) << c.type << c.text;
    }
}

TEST(SearchSequence, LocationFileGivesItsFirstLineWithoutLineEnds) {
    EXPECT_EQ(kvn::firstLineOf("c:\\jre\r\nsecond\n"), "c:\\jre");
    // Without a line feed the whole text is the line, and both trailing carriage returns are
    // dropped.
    EXPECT_EQ(kvn::firstLineOf("c:\\jre\r\r"), "c:\\jre");
    EXPECT_EQ(kvn::firstLineOf("\r\n"), "");
    EXPECT_EQ(kvn::firstLineOf(""), "");
    EXPECT_EQ(kvn::firstLineOf("only"), "only");
}

TEST(SearchTrace, ListsEachCandidateWithItsSourceAndReason) {
    const std::vector<kvn::TraceEntry> entries = {
        {"location entry R", "c:\\app\\jre", kvn::Refusal::versionOutOfRange},
        {"registry", "c:\\java\\bin\\java.exe", kvn::Refusal::libraryFailed},
        {"environment variable KELVANE_JAVA_HOME", "d:\\jdk", kvn::Refusal::notFound},
    };
    const std::vector<std::string> lines = kvn::formatSearchTrace(entries);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "search trace: 3 candidate(s), none usable");
    EXPECT_EQ(lines[1], "  1. location entry R: c:\\app\\jre (version out of range)");
    EXPECT_EQ(lines[2], "  2. registry: c:\\java\\bin\\java.exe (library failed to load)");
    EXPECT_EQ(lines[3], "  3. environment variable KELVANE_JAVA_HOME: d:\\jdk (no Java executable)");
}

TEST(SearchTrace, EachCandidateIsTracedOnceWithItsOwnOriginAndFirstReason) {
    kvn::traceRefusal({"before", "any search"}, kvn::Refusal::notFound);  // no trace: nothing kept
    kvn::SearchTrace trace;
    {
        kvn::TracedCandidate variable({"environment variable X", ""});
        kvn::traceRefusal(kvn::Refusal::notSet);
    }
    {
        kvn::TracedCandidate entry({"location entry A", "c:\\old"});
        {
            kvn::TracedCandidate key({"registry key HKLM\\k", ""});
            kvn::traceLocation("c:\\home");
            kvn::traceRefusal(kvn::Refusal::libraryFailed);
        }
        kvn::traceRefusal(kvn::Refusal::versionOutOfRange);
        kvn::traceRefusal(kvn::Refusal::nonWorking);  // the same candidate again
    }
    kvn::traceRefusal({"registry key HKLM\\k", "c:\\home"}, kvn::Refusal::nonWorking);
    kvn::traceRefusal(kvn::Refusal::noVersion);  // no candidate looked at
    const std::vector<std::string> lines = kvn::formatSearchTrace(trace.entries());
    EXPECT_EQ(lines, (std::vector<std::string>{"search trace: 3 candidate(s), none usable",
                                               "  1. environment variable X (not set)",
                                               "  2. registry key HKLM\\k: c:\\home (library failed to load)",
                                               "  3. location entry A: c:\\old (version out of range)"}));
}

}  // namespace
