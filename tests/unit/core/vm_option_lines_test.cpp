// Option-file lines: their pieces, blanks and comments, the directives, the
// "-include-options" token pair, path lists and file patterns.
#include "core/vm_option_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using kvn::OptionLineKind;

// Each case is split at its own limit, and the pieces together hold every character of the text,
// line ends included.
TEST(OptionFileLines, KeepLineEndsAndSplitLongLines) {
    struct Case {
        std::string text;
        size_t maxLength;
        std::vector<std::string> lines;
    };
    // The line end counts toward the limit like other characters. With a limit of 3,
    // "abcdefg\nhi\n" gives "abc", "def" and "g\n", while "abc\n" fills a piece with its letters
    // and leaves "\n" as a piece of its own. Empty text gives no lines, and a last line without a
    // line end is still returned.
    const Case cases[] = {
        {"", kvn::kOptionLineLength, {}},
        {"-Xmx512m\r\n-Xss1m\n\nlast", kvn::kOptionLineLength, {"-Xmx512m\r\n", "-Xss1m\n", "\n", "last"}},
        {"abcdefg\nhi\n", 3, {"abc", "def", "g\n", "hi\n"}},
        {"abc\n", 3, {"abc", "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = kvn::optionFileLines(c.text, c.maxLength);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
    }
}

TEST(OptionFileLines, LineBeyondTheLimitGoesOnAsLinesOfTheirOwn) {
    // The first piece takes "-D" and all but two of a limit's worth of x, the second a full limit
    // of x, so two x and the newline remain for the third. The next option must then start on a
    // fresh piece.
    const std::string longLine = "-D" + std::string(kvn::kOptionLineLength * 2, 'x') + "\n-Xss1m\n";
    const auto lines = kvn::optionFileLines(longLine);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), kvn::kOptionLineLength);
    EXPECT_EQ(lines[1].size(), kvn::kOptionLineLength);
    EXPECT_EQ(lines[2], "xx\n");
    EXPECT_EQ(lines[3], "-Xss1m\n");
    // Text of exactly the limit, without a line end, must not leave an empty second piece.
    const std::string exact(kvn::kOptionLineLength, 'y');
    ASSERT_EQ(kvn::optionFileLines(exact).size(), 1u);
    EXPECT_EQ(kvn::optionFileLines(exact)[0], exact);
}

TEST(OptionLineText, BlanksCommentsAndTrimming) {
    struct Case {
        const char* line;
        std::optional<std::string> text;
    };
    // Spaces go from both ends and carriage returns from the end, but tabs stay, as the
    // "\t-Dtab\t" case shows. A # makes a comment only as the first character after the blanks, so
    // "-Dx=a#b" keeps its value whole.
    const Case cases[] = {
        {"  -Xmx512m  \r\n", "-Xmx512m"},
        {"#-Xmx512m\n", std::nullopt},
        {"   # indented comment", std::nullopt},
        {"     \r\n", std::nullopt},
        {"\n", std::nullopt},
        {"-Dx=a#b", "-Dx=a#b"},
        {"\t-Dtab\t \n", "\t-Dtab\t"},
        {"-Dcr\r\r\n", "-Dcr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto text = kvn::optionLineText(c.line);
        // Stops the test on a mismatch, so that the dereference of c.text below is valid whenever
        // text has a value.
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (text) {
            EXPECT_EQ(std::string(*text), *c.text);
        }
    }
}

TEST(ClassifyOptionLine, DirectivesNeedTheirBlank) {
    struct Case {
        const wchar_t* line;
        OptionLineKind kind;
        const wchar_t* text;
    };
    // A directive counts only with its exact lower-case name and a blank after it; the text is
    // then what follows the blank. Other lines come back unchanged as plain options.
    const Case cases[] = {
        {L"-include-options more.vmoptions", OptionLineKind::includeOptions, L"more.vmoptions"},
        {L"-include-options", OptionLineKind::option, L"-include-options"},
        {L"-classpath c:\\a.jar", OptionLineKind::replacementClassPath, L"c:\\a.jar"},
        {L"-classpath", OptionLineKind::option, L"-classpath"},
        {L"-classpath/p p.jar", OptionLineKind::prependedClassPath, L"p.jar"},
        {L"-classpath/a a.jar;b.jar", OptionLineKind::appendedClassPath, L"a.jar;b.jar"},
        {L"-classpath/a", OptionLineKind::option, L"-classpath/a"},
        {L"-Classpath x", OptionLineKind::option, L"-Classpath x"},
        {L"-classpath/x y", OptionLineKind::option, L"-classpath/x y"},
        {L"-Xmx512m", OptionLineKind::option, L"-Xmx512m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        const kvn::OptionLine line = kvn::classifyOptionLine(c.line);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.text, c.text);
    }
}

TEST(OptionTokenLines, IncludeTokenTakesTheNextToken) {
    struct Case {
        std::vector<std::wstring> tokens;
        std::vector<std::wstring> lines;
    };
    // The include token and its follower are joined by one blank, the form classifyOptionLine
    // takes as a directive. Without a follower it stays alone. Of two in a row, the first takes
    // the second as its argument, so "a" is left as a line of its own.
    const Case cases[] = {
        {{L"-include-options", L"c:\\opts\\x.vmoptions", L"-Xmx1g"},
         {L"-include-options c:\\opts\\x.vmoptions", L"-Xmx1g"}},
        {{L"-Xss2m", L"-include-options"}, {L"-Xss2m", L"-include-options"}},
        {{L"-include-options", L"-include-options", L"a"}, {L"-include-options -include-options", L"a"}},
        {{L"-include-optionsx", L"a"}, {L"-include-optionsx", L"a"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::optionTokenLines(c.tokens), c.lines);
    }
}

TEST(FilesWithExtensionPattern, DotOnlyWhenMissing) {
    EXPECT_EQ(kvn::filesWithExtensionPattern("c:\\lib", "jar"), "c:\\lib\\*.jar");
    EXPECT_EQ(kvn::filesWithExtensionPattern("c:\\lib", ".zip"), "c:\\lib\\*.zip");
}

}  // namespace
