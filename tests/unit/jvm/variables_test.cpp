// The variable expansion over the launcher's own values and the process
// environment, in both forms.
#include "jvm/variables.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/narrow_text.h"
#include "jvm/jvm_home.h"
#include "log_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/module_path.h"
#include "platform/system_calls.h"
#include "platform/temp_dirs.h"
#include "win_test_support.h"

namespace {

// Expands placeholders in 8-bit and UTF-16 texts and compares the results with the launcher's own
// values and the environment. Most tests pass one text through expandAll, which runs the 8-bit
// function and both modes of the UTF-16 one on separate copies. SetUp gives the temp roots and the
// extraction directory known values again, since some tests replace the latter. Later tests cover
// the log lines, the length limits and a failing environment call. Texts turned into UTF-16 by
// wide have to be ASCII, because it copies byte by byte.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

using testsupport::ScopedVariable;

// Distinct 8-bit and UTF-16 temp roots show which form a mode takes.
const std::string kNarrowTemp = "C:\\NARROW~1\\Temp";
const std::wstring kWideTemp = L"C:\\Wide \u00C9t\u00E9\\Temp";
// Given in 8-bit form only, so the UTF-16 mode yields the same text widened, unlike the temp root,
// which has a form of its own for each mode.
const std::string kExtraction = "C:\\NARROW~1\\Temp\\ovx1A.tmp_dir42";

class Variables : public testing::Test {
protected:
    void SetUp() override {
        setManualTempFolder(kWideTemp, kNarrowTemp);
        setExtractionDirectory(kExtraction);
    }

    // The text through the 8-bit form and through the UTF-16 form in both modes.
    struct Results {
        std::string narrow;
        std::wstring eightBit;
        std::wstring trueWide;
    };
    // Each form starts from its own copy of the text, since the functions replace in place. True
    // is expected even where a placeholder stays unexpanded; only a text that was cut gives false.
    static Results expandAll(const std::string& text) {
        Results results{text, wide(text), wide(text)};
        EXPECT_TRUE(expandVariables(results.narrow));
        EXPECT_TRUE(expandVariablesWide(results.eightBit, EightBitForms::yes));
        EXPECT_TRUE(expandVariablesWide(results.trueWide, EightBitForms::no));
        return results;
    }

    // Set for every test under a name that is neither all capitals nor all lower case, so the
    // spelling rules can be told apart.
    ScopedVariable mixed_{L"KvnMixedCase", L"mixed"};
};

TEST_F(Variables, PlacesInBothFormsAndModes) {
    const LauncherDirectory& directory = getLauncherDirectory();
    // The expected texts append "lib" directly to the directory, which is right only if it ends in
    // a backslash.
    ASSERT_EQ(directory.narrow.back(), '\\');
    struct Case {
        const char* text;
        std::string narrow;     // also the UTF-16 result with 8-bit forms, widened
        std::wstring trueWide;  // the UTF-16 result with UTF-16 forms
    };
    // The last row expects an empty JVM home, so no runtime may have been recorded earlier in the
    // same process; SetUp does not reset that record.
    const Case cases[] = {
        {"${launcher:sys.launcherDirectory}lib", directory.narrow + "lib", directory.wide + L"lib"},
        {"%ORVIX_EXEDIR%|%KELVANE_EXEDIR%|${ORVIX_EXEDIR}|${KELVANE_EXEDIR}",
         directory.narrow + "|" + directory.narrow + "|" + directory.narrow + "|" + directory.narrow,
         directory.wide + L"|" + directory.wide + L"|" + directory.wide + L"|" + directory.wide},
        {"%ORVIX_TEMPDIR%;${KELVANE_TEMPDIR};${launcher:sys.launcherTempDirectory}",
         kExtraction + ";" + kExtraction + ";" + kExtraction,
         wide(kExtraction + ";" + kExtraction + ";" + kExtraction)},
        {"a%ORVIX_PATHLIST_SEPARATOR%b${KELVANE_PATHLIST_SEPARATOR}c${launcher:sys.pathlistSeparator}",
         "a;b;c;", L"a;b;c;"},
        {"${launcher:sys.tempDir}\\x", kNarrowTemp + "\\x", kWideTemp + L"\\x"},
        {"%KELVANE_JVM_HOME%\\bin", "\\bin", L"\\bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Results results = expandAll(c.text);
        EXPECT_EQ(results.narrow, c.narrow);
        // The launcher's directory may hold bytes beyond ASCII, for which wide is not suited.
        EXPECT_EQ(results.eightBit, kvn::widenBytes(c.narrow));
        EXPECT_EQ(results.trueWide, c.trueWide);
    }
}

TEST_F(Variables, JvmHomeIsTheRecordedRuntimes) {
    recordLoadedRuntime("c:\\program files\\java\\jre\\bin\\java.exe", "1.8.0_251");
    const Results results = expandAll("%ORVIX_JVM_HOME%\\lib ${KELVANE_JVM_HOME} ${launcher:sys.jvmHome}");
    // The file name is cut off and ".." put in its place: jre\bin\java.exe becomes jre\bin\..
    const std::string home = "c:\\program files\\java\\jre\\bin\\..";
    EXPECT_EQ(results.narrow, home + "\\lib " + home + " " + home);
    EXPECT_EQ(results.trueWide, wide(results.narrow));
    EXPECT_EQ(getRuntimeVersion(), "1.8.0_251");
}

// The name under which the process environment holds PATH.
std::wstring pathVariableName() {
    std::wstring name;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a row of zero-terminated entries that ends with an empty one, so each step
    // skips the text and its zero.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // Compares without regard to case but keeps the spelling found: an entry Path=C:\x gives
        // "Path". An entry without a value does not count.
        if (text.size() > 5 && _wcsnicmp(text.c_str(), L"PATH=", 5) == 0) name = text.substr(0, 4);
    }
    FreeEnvironmentStringsW(block);
    return name;
}

TEST_F(Variables, EnvironmentVariablesByTheirExactNameOrInCapitals) {
    const std::wstring pathName = pathVariableName();
    ASSERT_FALSE(pathName.empty());
    const std::wstring path = pathtest::environment(L"PATH");
    const std::string narrowPath(path.begin(), path.end());
    // The byte copy above equals the variable's 8-bit form only for ASCII characters, so the 8-bit
    // result is compared only then.
    const bool asciiPath = std::all_of(path.begin(), path.end(), [](wchar_t c) { return c < 0x80; });
    const ScopedVariable lower(L"kvn_lower", L"low");
    const std::string spellings[] = {"Path", "PATH", "path"};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::wstring wideSpelling = wide(spelling);
        // If the environment holds "Path", then "Path" and "PATH" expand and "path" stays as it
        // is. If it holds "PATH", only that spelling expands.
        const bool found = wideSpelling == pathName || wideSpelling == L"PATH";
        const std::string text = "<${" + spelling + "}>";
        const Results results = expandAll(text);
        EXPECT_EQ(results.trueWide, found ? L"<" + path + L">" : wide(text));
        if (asciiPath) {
            EXPECT_EQ(results.narrow, found ? "<" + narrowPath + ">" : text);
        }
    }
    // The exact name and its all-capitals form match, whatever the case of the stored name. Other
    // spellings stay in the text, although Windows itself ignores case in variable names.
    const Results results = expandAll("${KvnMixedCase} ${KVNMIXEDCASE} ${kvnmixedcase} ${kvn_lower} ${KVN_LOWER} ${Kvn_Lower}");
    EXPECT_EQ(results.narrow, "mixed mixed ${kvnmixedcase} low low ${Kvn_Lower}");
    EXPECT_EQ(results.trueWide, L"mixed mixed ${kvnmixedcase} low low ${Kvn_Lower}");
    EXPECT_EQ(expandAll("${KVN_NO_SUCH_VARIABLE}").narrow, "${KVN_NO_SUCH_VARIABLE}");
}

TEST_F(Variables, UtfSixteenValuesOfTheEnvironmentStayIntact) {
    const ScopedVariable japanese(L"KVN_JAPANESE", pathtest::kJapaneseName);
    std::wstring text = L"${KVN_JAPANESE}\\x";
    // The 8-bit mode concerns the launcher's own values; a variable's value arrives unchanged in
    // either mode.
    EXPECT_TRUE(expandVariablesWide(text, EightBitForms::yes));
    EXPECT_EQ(text, pathtest::kJapaneseName + L"\\x");
}

TEST_F(Variables, ValuesContainingPlaceholdersOfLaterSteps) {
    // The extraction directory (row 2) names the user's temp folder (row 13)
    // and a variable; the JVM home (row 4) names the launcher directory (row 1).
    setExtractionDirectory("${launcher:sys.tempDir}\\d ${KvnMixedCase}");
    recordLoadedRuntime("%ORVIX_EXEDIR%bin\\java.exe", "");
    const Results results = expandAll("%ORVIX_TEMPDIR%|%ORVIX_JVM_HOME%");
    // Row 2 inserts the extraction directory, row 13 then replaces the temp folder inside it, and
    // the environment comes last and yields "mixed". The launcher directory's placeholder arrives
    // with row 4, after row 1 has had its turn, so it stays.
    EXPECT_EQ(results.narrow, kNarrowTemp + "\\d mixed|%ORVIX_EXEDIR%bin\\..");
    EXPECT_EQ(results.trueWide, kWideTemp + L"\\d mixed|%ORVIX_EXEDIR%bin\\..");
}

TEST_F(Variables, ReplacementsAreLogged) {
    logtest::startInTestFolder();
    std::string narrow = "%ORVIX_TEMPDIR%x";
    expandVariables(narrow);
    // The variable stands first in the text but is replaced second, so the line for the temp
    // folder must still show its placeholder.
    std::wstring text = L"${KvnMixedCase}|${launcher:sys.tempDir}";
    expandVariablesWide(text, EightBitForms::no);
    const std::string extraction = kExtraction;
    EXPECT_TRUE(logtest::logged("expanding2 %ORVIX_TEMPDIR% to " + extraction + " in " + extraction + "x."))
        << testing::PrintToString(logtest::loggedLines());
    // The fixed rows come before the environment.
    EXPECT_TRUE(logtest::logged(pathtest::utf8(L"expanding2 ${launcher:sys.tempDir} to " + kWideTemp +
                                               L" in ${KvnMixedCase}|" + kWideTemp + L".")))
        << testing::PrintToString(logtest::loggedLines());
    EXPECT_TRUE(logtest::logged(pathtest::utf8(L"expanding2 ${KvnMixedCase} to mixed in mixed|" + kWideTemp + L".")))
        << testing::PrintToString(logtest::loggedLines());
}

// One character of the buffer is kept for the terminating zero: 6000 - 1 = 5999.
constexpr size_t kLimit = kvn::kTextCapacity - 1;

TEST_F(Variables, ExpansionThatWouldOverflowTheBufferStopsAtItsEnd) {
    const std::string extraction(100, 'e');
    setExtractionDirectory(extraction);
    logtest::startInTestFolder();
    // The separator's row comes after the extraction directory's: once the
    // text is cut, it is no longer replaced.
    const std::string later = "${launcher:sys.pathlistSeparator}";
    const std::string placeholder = "%ORVIX_TEMPDIR%";
    // Fills the text to exactly the limit: 33 + 5950 + 15 + 1 = 5999. The replacement is 85
    // characters longer than its placeholder, so the result would have 6084; the cut keeps 16 of
    // the 100 e's and drops the final t.
    const std::string filler(kLimit - later.size() - placeholder.size() - 1, 'f');
    const std::string text = later + filler + placeholder + "t";
    ASSERT_EQ(text.size(), kLimit);
    const std::string expected = (later + filler + extraction + "t").substr(0, kLimit);

    std::string narrow = text;
    EXPECT_FALSE(expandVariables(narrow));
    EXPECT_EQ(narrow.size(), kLimit);
    // Compared with == so that a failure does not print two texts of 5999 characters.
    EXPECT_TRUE(narrow == expected);

    std::wstring wideText = wide(text);
    EXPECT_FALSE(expandVariablesWide(wideText, EightBitForms::no));
    EXPECT_TRUE(wideText == wide(expected));

    const std::vector<std::string> lines = logtest::loggedLines();
    const std::string line =
        "ERROR: expanding %ORVIX_TEMPDIR% overflows the buffer of 6000 characters; text cut at its end, nothing more "
        "expanded";
    // One line from the 8-bit call and one from the UTF-16 call.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2) << testing::PrintToString(lines);
}

TEST_F(Variables, VariableLongerThanItsBufferIsNotExpanded) {
    const ScopedVariable huge(L"KVN_HUGE", std::wstring(kvn::kTextCapacity + 10, L'h'));
    logtest::startInTestFolder();
    std::string narrow = "-Dx=${KVN_HUGE}";
    // A value of 6010 characters is no overflow of the text: its placeholder is left in place,
    // nothing is cut and the call still succeeds.
    EXPECT_TRUE(expandVariables(narrow));
    EXPECT_EQ(narrow, "-Dx=${KVN_HUGE}");
    std::wstring text = L"-Dx=${KVN_HUGE}";
    EXPECT_TRUE(expandVariablesWide(text, EightBitForms::yes));
    EXPECT_EQ(text, L"-Dx=${KVN_HUGE}");
    const std::vector<std::string> lines = logtest::loggedLines();
    const std::string line =
        "ERROR: environment variable KVN_HUGE not expanded: its value of 6010 characters does not fit a text";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2) << testing::PrintToString(lines);
}

LPCH WINAPI noNarrowBlock() {
    // ERROR_NOT_ENOUGH_MEMORY is the 8 that the log line must show in brackets.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

LPWCH WINAPI noWideBlock() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST_F(Variables, WithoutAnEnvironmentBlockOnlyTheFixedPlaceholdersExpand) {
    // Both calls are replaced, so neither form of the expansion gets a block. KvnMixedCase is
    // still set in the process, and only the failed read keeps it from expanding.
    sys::ScopedSystemCall<LPCH(WINAPI*)()> narrowBlock(sys::kernel32().GetEnvironmentStringsA, &noNarrowBlock);
    sys::ScopedSystemCall<decltype(&::GetEnvironmentStringsW)> wideBlock(sys::kernel32().GetEnvironmentStringsW,
                                                                          &noWideBlock);
    logtest::startInTestFolder();
    const Results results = expandAll("${KvnMixedCase}%ORVIX_PATHLIST_SEPARATOR%");
    EXPECT_EQ(results.narrow, "${KvnMixedCase};");
    EXPECT_EQ(results.trueWide, L"${KvnMixedCase};");
    EXPECT_TRUE(logtest::logged("ERROR: could not read the environment for the expansion (8)"))
        << testing::PrintToString(logtest::loggedLines());
}

}  // namespace
