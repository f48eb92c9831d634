#include "core/placeholders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kvn::Expansion;
using kvn::Place;

// Copies each char into a wide character, which is right for ASCII only; a byte above 127 may be
// negative as a char.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The places' values of these tests; each value is distinct, so a placeholder
// replaced by the wrong one shows.
struct Values {
    std::string launcherDirectory = "C:\\Kvn\\";
    std::string extractionDirectory = "C:\\T\\ovx1.tmp_dir7";
    std::string jvmHome = "c:\\jre\\bin\\..";
    std::string userTempDirectory = "C:\\Users\\u\\Temp\\";

    // Serves as the value callback of most tests. The path list separator is a fixed text that the
    // expansion must supply without asking, so a request for it fails the test.
    std::string of(Place place) const {
        switch (place) {
        case Place::launcherDirectory:
            return launcherDirectory;
        case Place::extractionDirectory:
            return extractionDirectory;
        case Place::jvmHome:
            return jvmHome;
        case Place::userTempDirectory:
            return userTempDirectory;
        case Place::pathListSeparator:
            break;
        }
        // ADD_FAILURE records the failure and lets the function go on, so a value still has to be
        // returned.
        ADD_FAILURE() << "asked for the separator";
        return "?";
    }
};

// The order matters, since each variable is a step of its own: A names the later B, and C names
// the earlier A. NOEQUALS defines no variable, and EMPTY has an empty value, which is not the same
// as being absent.
const std::vector<std::string> kEnvironment = {
    "Path=C:\\Windows",
    "TEMP=C:\\Tmp",
    "MiXed=m",
    "NOEQUALS",
    "=C:=C:\\cwd",
    "EMPTY=",
    "A=a:${B}",
    "B=b",
    "C=c:${A}",
};

// Both forms over ASCII text: the 8-bit one, and the UTF-16 one with every
// value 8-bit.
std::string expandNarrow(std::string text, const Values& values = {},
                         const std::vector<std::string>& environment = kEnvironment) {
    // The expansion changes its text in place; the by-value parameter keeps the caller's string as
    // it was.
    kvn::expandPlaceholders(text, [&](Place place) { return values.of(place); }, environment);
    return text;
}

std::wstring expandWide(const std::string& ascii, const Values& values = {},
                        const std::vector<std::string>& environment = kEnvironment) {
    std::vector<std::wstring> wideEnvironment;
    for (const std::string& entry : environment) wideEnvironment.push_back(wide(entry));
    std::wstring text = wide(ascii);
    // Wrapping the std::string makes the variant hold its 8-bit form, so the expansion itself has
    // to widen the value.
    kvn::expandPlaceholders(text, [&](Place place) { return kvn::WideValue(values.of(place)); }, wideEnvironment);
    return text;
}

// Each case must give the same outcome in both forms, so a difference between the two shows up
// with the text that caused it.
void expectExpansion(const std::string& text, const std::string& expected, const Values& values = {}) {
    EXPECT_EQ(expandNarrow(text, values), expected) << text;
    EXPECT_EQ(expandWide(text, values), wide(expected)) << text;
}

TEST(Placeholders, EveryFixedPlaceholderAndItsSynonym) {
    const Values v;
    const std::pair<const char*, std::string> cases[] = {
        {"%ORVIX_EXEDIR%", v.launcherDirectory},
        {"%KELVANE_EXEDIR%", v.launcherDirectory},
        {"%ORVIX_TEMPDIR%", v.extractionDirectory},
        {"%KELVANE_TEMPDIR%", v.extractionDirectory},
        {"%ORVIX_PATHLIST_SEPARATOR%", ";"},
        {"%KELVANE_PATHLIST_SEPARATOR%", ";"},
        {"%ORVIX_JVM_HOME%", v.jvmHome},
        {"%KELVANE_JVM_HOME%", v.jvmHome},
        {"${ORVIX_EXEDIR}", v.launcherDirectory},
        {"${KELVANE_EXEDIR}", v.launcherDirectory},
        {"${ORVIX_TEMPDIR}", v.extractionDirectory},
        {"${KELVANE_TEMPDIR}", v.extractionDirectory},
        {"${ORVIX_PATHLIST_SEPARATOR}", ";"},
        {"${KELVANE_PATHLIST_SEPARATOR}", ";"},
        {"${ORVIX_JVM_HOME}", v.jvmHome},
        {"${KELVANE_JVM_HOME}", v.jvmHome},
        {"${launcher:sys.launcherDirectory}", v.launcherDirectory},
        {"${launcher:sys.launcherTempDirectory}", v.extractionDirectory},
        {"${launcher:sys.pathlistSeparator}", ";"},
        {"${launcher:sys.jvmHome}", v.jvmHome},
        {"${launcher:sys.tempDir}", v.userTempDirectory},
    };
    // A row added to the placeholder table without a case here fails this comparison.
    EXPECT_EQ(std::size(cases), kvn::kPlaceholderRows.size());
    for (const auto& [placeholder, value] : cases) {
        // The angle brackets show that the replacement takes neither more nor less than the
        // placeholder itself.
        expectExpansion(std::string("<") + placeholder + ">", "<" + value + ">");
    }
}

TEST(Placeholders, PlaceholdersInTheirSurroundings) {
    Values noRuntime;
    // An empty value still replaces its placeholder, which then vanishes from the text.
    noRuntime.jvmHome.clear();
    expectExpansion("${launcher:sys.launcherDirectory}lib", "C:\\Kvn\\lib");
    expectExpansion("%KELVANE_JVM_HOME%\\bin", "\\bin", noRuntime);
    expectExpansion("${launcher:sys.jvmHome}", "", noRuntime);
    // The two percent signs in the middle belong to different placeholders: the first closes the
    // separator and the second opens the next directory.
    expectExpansion("-cp %ORVIX_EXEDIR%a.jar%ORVIX_PATHLIST_SEPARATOR%%ORVIX_EXEDIR%b.jar",
                    "-cp C:\\Kvn\\a.jar;C:\\Kvn\\b.jar");
    expectExpansion("%ORVIX_EXEDIR%%KELVANE_EXEDIR%${ORVIX_EXEDIR}", "C:\\Kvn\\C:\\Kvn\\C:\\Kvn\\");
    // Near misses stay as written: the fixed placeholders are case-sensitive.
    expectExpansion("%orvix_exedir% %ORVIX_EXEDIR ${launcher:sys.tempdir} ${ORVIX_EXEDIR",
                    "%orvix_exedir% %ORVIX_EXEDIR ${launcher:sys.tempdir} ${ORVIX_EXEDIR");
    expectExpansion("", "");
}

TEST(Placeholders, EnvironmentVariablesByExactNameOrInCapitals) {
    // A name matches a variable as it is written there or wholly in capitals. For Path, both
    // ${Path} and ${PATH} work but ${path} does not; for TEMP the two spellings are the same. A
    // name without a match stays in the text unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"${Path}", "C:\\Windows"},
        {"${PATH}", "C:\\Windows"},
        {"${path}", "${path}"},
        {"${pAth}", "${pAth}"},
        {"${TEMP}", "C:\\Tmp"},
        {"${temp}", "${temp}"},
        {"${MiXed}|${MIXED}|${mixed}", "m|m|${mixed}"},
        {"[${EMPTY}]", "[]"},
        {"${NOEQUALS}", "${NOEQUALS}"},
        {"${UNKNOWN}", "${UNKNOWN}"},
        {"${TEMP}${TEMP}", "C:\\Tmp" "C:\\Tmp"},
        // An entry that begins with "=" has the empty name.
        {"${}", "C:=C:\\cwd"},
    };
    for (const auto& [text, expected] : cases) expectExpansion(text, expected);
}

TEST(Placeholders, ExactLowerCaseNameFindsItsVariable) {
    // ${TEMP} is also the capital form of the second entry, yet the first entry gives its value;
    // ${temp} fits only the second entry.
    const std::vector<std::string> environment = {"TEMP=upper", "temp=lower"};
    EXPECT_EQ(expandNarrow("${TEMP} ${temp} ${Temp}", {}, environment), "upper lower ${Temp}");
}

TEST(Placeholders, ValuesAreSearchedOnlyByLaterSteps) {
    Values v;
    // Row 1's value holds rows 1 and 2: only the later row is replaced in it.
    v.launcherDirectory = "[%ORVIX_EXEDIR%|%ORVIX_TEMPDIR%]";
    v.extractionDirectory = "x";
    expectExpansion("%ORVIX_EXEDIR%", "[%ORVIX_EXEDIR%|x]", v);
    // The synonym of the same row comes later, so it is replaced in the value.
    v.launcherDirectory = "<%ORVIX_EXEDIR%,%KELVANE_EXEDIR%>";
    // The first step puts the value in and does not search it again. The synonym's step then
    // replaces %KELVANE_EXEDIR% inside it with the whole value once more, and no later step looks
    // for %ORVIX_EXEDIR%, so the expansion ends instead of going round for ever.
    expectExpansion("%ORVIX_EXEDIR%", "<%ORVIX_EXEDIR%,<%ORVIX_EXEDIR%,%KELVANE_EXEDIR%>>", v);
    // An earlier row is not looked at again.
    v = Values();
    v.jvmHome = "%ORVIX_EXEDIR%${launcher:sys.tempDir}";
    expectExpansion("${ORVIX_JVM_HOME}", "%ORVIX_EXEDIR%C:\\Users\\u\\Temp\\", v);
    // The environment comes last; of two variables, the later one is replaced in the earlier's value.
    v = Values();
    v.launcherDirectory = "${TEMP}\\";
    expectExpansion("%ORVIX_EXEDIR%", "C:\\Tmp\\", v);
    // A becomes a:${B} and the later step for B completes it to a:b. C brings in ${A} only after
    // the step for A has passed, so that one stays.
    expectExpansion("${A} ${C}", "a:b c:${A}");
    // The fixed rows are all done before the environment, so a fixed placeholder that comes from a
    // variable is left as text.
    const std::vector<std::string> environment = {"X=${launcher:sys.jvmHome}"};
    EXPECT_EQ(expandNarrow("${X}", {}, environment), "${launcher:sys.jvmHome}");
}

TEST(Placeholders, ValuesAreAskedForOnlyWhenNamedAndOnce) {
    std::map<Place, int> asked;
    // Three spellings of the launcher directory must lead to a single request, so its value is
    // kept across the steps. The places that the text does not name must not be asked for at all.
    std::string text = "%ORVIX_EXEDIR% ${KELVANE_EXEDIR} ${launcher:sys.launcherDirectory} ${ORVIX_JVM_HOME} ;";
    kvn::expandPlaceholders(text, [&](Place place) {
        ++asked[place];
        return std::string("v");
    }, {});
    EXPECT_EQ(text, "v v v v ;");
    EXPECT_EQ(asked, (std::map<Place, int>{{Place::launcherDirectory, 1}, {Place::jvmHome, 1}}));
}

TEST(Placeholders, EachReplacementIsReportedWithTheWholeText) {
    std::vector<std::string> reports;
    kvn::NarrowHooks hooks;
    // The hook runs after each single replacement, and the text it receives already holds the new
    // value. The views are copied into strings here because the text goes on changing after the
    // call.
    hooks.replaced = [&](std::string_view placeholder, const std::string& value, std::string_view text) {
        reports.push_back(std::string(placeholder) + "|" + value + "|" + std::string(text));
    };
    std::string text = "%ORVIX_EXEDIR%-%ORVIX_EXEDIR%-${TEMP}";
    EXPECT_EQ(kvn::expandPlaceholders(text, [](Place) { return std::string("d"); }, kEnvironment, hooks),
              Expansion::complete);
    // Two occurrences give two reports, from left to right, although they share one step.
    EXPECT_EQ(reports, (std::vector<std::string>{"%ORVIX_EXEDIR%|d|d-%ORVIX_EXEDIR%-${TEMP}",
                                                 "%ORVIX_EXEDIR%|d|d-d-${TEMP}", "${TEMP}|C:\\Tmp|d-d-C:\\Tmp"}));
}

TEST(Placeholders, UtfSixteenTextTakesWideValuesAsTheyAreAndWidensEightBitOnes) {
    std::vector<std::wstring> reportedKinds;
    kvn::WideHooks hooks;
    // The hook receives the value in the kind the callback gave, before any widening, so the
    // variant still tells 8-bit from UTF-16.
    hooks.replaced = [&](std::wstring_view placeholder, const kvn::WideValue& value, std::wstring_view) {
        reportedKinds.push_back(std::wstring(placeholder) +
                                (std::holds_alternative<std::string>(value) ? L" 8-bit" : L" UTF-16"));
    };
    std::wstring text = L"${launcher:sys.launcherDirectory}|${launcher:sys.tempDir}|${NAME}";
    // The stated return type is needed: the two returns have different string types, from which a
    // lambda could not deduce one.
    const auto valueOf = [](Place place) -> kvn::WideValue {
        // The byte 0xFC has to come out as U+00FC, while the UTF-16 value below passes through
        // unchanged.
        if (place == Place::launcherDirectory) return std::string("C:\\M\xFCller\\");
        return std::wstring(L"C:\\\u65E5\u672C\\");
    };
    kvn::expandPlaceholders(text, valueOf, {L"NAME=\u00E9t\u00E9"}, hooks);
    EXPECT_EQ(text, L"C:\\M\u00FCller\\|C:\\\u65E5\u672C\\|\u00E9t\u00E9");
    EXPECT_EQ(reportedKinds, (std::vector<std::wstring>{L"${launcher:sys.launcherDirectory} 8-bit",
                                                        L"${launcher:sys.tempDir} UTF-16", L"${NAME} UTF-16"}));
}

// The text lives in a buffer of kTextCapacity characters, terminator included.
constexpr size_t kLimit = kvn::kTextCapacity - 1;

// Keeps what the cut hook was told; the count shows whether it ran and that it ran no more than
// once.
struct CutReport {
    std::string placeholder;
    size_t length = 0;
    int count = 0;
};

// A launcher directory longer than its placeholders, so that replacing them makes the text grow.
Values longDirectory() {
    Values values;
    // This makes 44 characters against the 14 of %ORVIX_EXEDIR%, so each replacement adds 30.
    values.launcherDirectory = "C:\\" + std::string(40, 'd') + "\\";
    return values;
}

Expansion expandWithCut(std::string& text, CutReport& report, const Values& values,
                        const std::vector<std::string>& environment = kEnvironment) {
    kvn::NarrowHooks hooks;
    // The hook's views are copied or measured at once, so nothing in the report refers to the text
    // after the call.
    hooks.cut = [&](std::string_view placeholder, std::string_view cutText) {
        report.placeholder = placeholder;
        report.length = cutText.size();
        ++report.count;
    };
    return kvn::expandPlaceholders(text, [&](Place place) { return values.of(place); }, environment, hooks);
}

TEST(Placeholders, ExpansionThatWouldOverflowStopsAtTheBufferEnd) {
    const Values values = longDirectory();
    // "${TEMP}" comes before the overflow but belongs to a later step: it stays.
    const std::string head = "${TEMP}";
    const std::string placeholder = "%ORVIX_EXEDIR%";
    const std::string tail = "tail";
    // The filler brings the text to exactly 5999 characters, so it is accepted as it stands. The
    // replacement would make it 6029; of the directory only the first 18 characters still fit, and
    // the tail is lost.
    const std::string filler(kLimit - head.size() - placeholder.size() - tail.size(), 'a');
    std::string text = head + filler + placeholder + tail;
    ASSERT_EQ(text.size(), kLimit);
    CutReport report;
    EXPECT_EQ(expandWithCut(text, report, values), Expansion::cut);
    EXPECT_EQ(text.size(), kLimit);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of thousands of
    // characters.
    EXPECT_TRUE(text == (head + filler + values.launcherDirectory + tail).substr(0, kLimit));
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.placeholder, placeholder);
    // The hook sees the text after the cut, not the length it would have had.
    EXPECT_EQ(report.length, kLimit);
}

TEST(Placeholders, ExpansionThatJustFitsIsComplete) {
    const Values values = longDirectory();
    // Here the text grows from 5969 to exactly 5999 characters, the greatest length that is not
    // cut.
    const std::string filler(kLimit - values.launcherDirectory.size(), 'a');
    std::string text = filler + "%ORVIX_EXEDIR%";
    CutReport report;
    EXPECT_EQ(expandWithCut(text, report, values), Expansion::complete);
    EXPECT_TRUE(text == filler + values.launcherDirectory);
    EXPECT_EQ(report.count, 0);
}

TEST(Placeholders, OverflowByAnEnvironmentValueIsCutToo) {
    const std::string value(20, 'v');
    // The placeholder has 7 characters, so the text is exactly full and the 7 freed places take
    // just the start of the 20-character value.
    const std::string filler(kLimit - 7, 'b');
    std::string text = filler + "${LONG}";
    CutReport report;
    EXPECT_EQ(expandWithCut(text, report, {}, {"LONG=" + value}), Expansion::cut);
    EXPECT_TRUE(text == filler + value.substr(0, 7));
    EXPECT_EQ(report.placeholder, "${LONG}");
}

TEST(Placeholders, TextLongerThanItsBufferIsCutBeforeAnyReplacement) {
    // With 14 + 5999 characters the input itself is too long. It is cut first and no step runs
    // afterwards, so the placeholder at its head survives.
    const std::string original = "%ORVIX_EXEDIR%" + std::string(kLimit, 'c');
    std::string text = original;
    CutReport report;
    EXPECT_EQ(expandWithCut(text, report, {}), Expansion::cut);
    EXPECT_TRUE(text == original.substr(0, kLimit));
    EXPECT_EQ(report.placeholder, "");
}

TEST(Placeholders, VariableTooLongForABufferIsUnusableAndReported) {
    const std::string huge(kvn::kTextCapacity, 'h');
    const std::string largest(kLimit, 'l');
    // HUGE has 6000 characters and leaves no room for a terminator, while LARGEST with 5999 just
    // fits. UNNAMED is as long as HUGE but must not be reported, because no text names it.
    const std::vector<std::string> environment = {"HUGE=" + huge, "LARGEST=" + largest, "UNNAMED=" + huge};
    std::vector<std::string> unusable;
    kvn::NarrowHooks hooks;
    hooks.unusableVariable = [&](std::string_view name, size_t length) {
        unusable.push_back(std::string(name) + " " + std::to_string(length));
    };
    const auto none = [](Place) { return std::string(); };

    std::string text = "${HUGE} ${huge}";
    // An unusable variable does not count as a cut: its placeholder stays in the text and the
    // result is still complete.
    EXPECT_EQ(kvn::expandPlaceholders(text, none, environment, hooks), Expansion::complete);
    EXPECT_EQ(text, "${HUGE} ${huge}");
    EXPECT_EQ(unusable, (std::vector<std::string>{"HUGE 6000"}));

    unusable.clear();
    text = "${LARGEST}";
    EXPECT_EQ(kvn::expandPlaceholders(text, none, environment, hooks), Expansion::complete);
    EXPECT_EQ(text, largest);
    EXPECT_TRUE(unusable.empty());
}

}  // namespace
