#include "core/locale_table.h"
#include "core/narrow_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(LocaleTable, HoldsPrimaryLanguagesThenFullIdentifiers) {
    // An assertion, not an expectation, because fixed rows such as 70 and 71 are indexed below.
    ASSERT_EQ(kvn::kLocaleTable.size(), 215u);
    std::set<uint16_t> ids;
    for (size_t i = 0; i < kvn::kLocaleTable.size(); ++i) {
        const kvn::LocaleTableEntry& entry = kvn::kLocaleTable[i];
        // Has to stop the test here: building a std::string from a null name further down would be
        // undefined.
        ASSERT_NE(entry.name, nullptr) << "row " << i;
        EXPECT_TRUE(ids.insert(entry.id).second) << "identifier repeated in row " << i;
        // A Windows language identifier keeps the primary language in its low ten bits and the
        // sublanguage above them. Identifiers below 0x0400 thus have no sublanguage and belong in
        // the first 71 rows; a new row must go into the matching part.
        if (i < kvn::kPrimaryLanguageCount) {
            EXPECT_LT(entry.id, 0x0400) << "row " << i;
            EXPECT_EQ(std::string(entry.name).size(), 2u) << "row " << i;
        } else {
            EXPECT_GE(entry.id, 0x0400) << "row " << i;
        }
    }
    EXPECT_EQ(kvn::kPrimaryLanguageCount, 71u);
    EXPECT_EQ(kvn::kLocaleTable.front().id, 0x0001);
    EXPECT_EQ(kvn::kLocaleTable[70].id, 0x0056);
    EXPECT_EQ(kvn::kLocaleTable[71].id, 0x0401);
    EXPECT_EQ(kvn::kLocaleTable.back().id, 0x500A);
}

struct LookupCase {
    uint16_t id;
    const char* expected;  // null: not in the table
};

TEST(LocaleTable, FindsExactIdentifierElsePrimaryLanguage) {
    // The fallback keeps the low ten bits: 0x101A is not found, 0x101A & 0x3FF is 0x1A, and that
    // row gives "sr". For 0x047E the remainder 0x7E has no row either, so the result is null.
    const LookupCase cases[] = {
        {0x0407, "de_DE"},     {0x0807, "de_CH"}, {0x0C07, "de_AT"}, {0x040A, "es_ES"},
        {0x0C0A, "es_ES"},     {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x2409, "en"},
        {0x0814, "no_NO_NY"},  {0x0414, "no_NO"}, {0x040D, "iw_IL"}, {0x0421, "in_ID"},
        {0x0431, "ts"},        {0x0435, "zu"},    {0x0812, "ko_KR"}, {0x500A, "es_PR"},
        {0x0007, "de"},        {0x0056, "gl"},
        // Not in the table: the primary language decides.
        {0x101A, "sr"},        {0x7C1A, "sr"},    {0x4409, "en"},    {0x0C0C, "fr_CA"},
        {0x3C0C, "fr"},        {0x0816, "pt_PT"}, {0x0C16, "pt"},
        // Neither the identifier nor its primary language.
        {0x047E, nullptr},     {0x0000, nullptr}, {0x0028, nullptr}, {0xFFFF, nullptr},
    };
    for (const LookupCase& c : cases) {
        const char* found = kvn::findLocaleName(c.id);
        if (!c.expected) {
            // The message is built only when the check fails, so the pointer being streamed is
            // then not null.
            EXPECT_EQ(found, nullptr) << std::hex << c.id << " gave " << found;
        } else {
            ASSERT_NE(found, nullptr) << std::hex << c.id;
            EXPECT_STREQ(found, c.expected) << std::hex << c.id;
        }
    }
}

struct FormatOptionCase {
    std::vector<std::wstring> arguments;
    bool expected;
};

TEST(LocaleFormatOption, LastOptionWinsAndOnlyExactTrueSetsIt) {
    const std::wstring option = L"-Dsun.locale.formatasdefault=";
    // The last occurrence counts whatever its value: an empty value or "yes" after "true" turns
    // the setting off again. The name and the value are case-sensitive, a trailing blank spoils
    // the value, and neither a -J prefix nor a missing equals sign is tolerated.
    const FormatOptionCase cases[] = {
        {{}, false},
        {{L"C:\\setup.exe"}, false},
        {{L"C:\\setup.exe", option + L"true"}, true},
        {{L"C:\\setup.exe", option + L"true", L"-q", option + L"false"}, false},
        {{option + L"false", option + L"true", L"-q"}, true},
        {{option + L"true", option}, false},
        {{option + L"true", option + L"yes"}, false},
        {{option + L"TRUE"}, false},
        {{option + L"true "}, false},
        {{option + L"true", L"-Dsun.locale.FormatAsDefault=false"}, true},
        {{L"-Dsun.locale.FORMATASDEFAULT=true"}, false},
        {{L"-J" + option + L"true"}, false},
        {{option.substr(0, option.size() - 1)}, false},
    };
    for (const FormatOptionCase& c : cases) {
        std::wstring joined;
        // Brackets keep the arguments apart in the failure message, so a trailing blank can be
        // seen.
        for (const std::wstring& argument : c.arguments) joined += L"[" + argument + L"]";
        EXPECT_EQ(kvn::formatAsDefaultRequested(c.arguments), c.expected) << std::string(joined.begin(), joined.end());
    }
}

TEST(LocaleName, SplitsLanguageAndCountryOfFiveCharacterNames) {
    struct Case {
        const char* name;
        const char* language;
        const char* country;
    };
    // The language is the first two characters. A country is taken only from names of exactly five
    // characters, so the longer "no_NO_NY" yields none.
    const Case cases[] = {
        {"de_CH", "de", "CH"}, {"en_US", "en", "US"}, {"no_NO_NY", "no", ""},
        {"sr", "sr", ""},      {"en", "en", ""},      {"abc", "ab", ""},
    };
    for (const Case& c : cases) {
        kvn::LocaleParts parts = kvn::splitLocaleName(c.name);
        EXPECT_EQ(parts.language, c.language) << c.name;
        EXPECT_EQ(parts.country, c.country) << c.name;
    }
}

TEST(MessagePlaceholder, ReplacesOnlyTheFirstPlaceholder) {
    struct Case {
        std::wstring text;
        std::wstring argument;
        std::wstring expected;
    };
    // Inserted text is not searched again: "{0}!" put into "[{0}]" keeps its own "{0}". Percent
    // signs have no meaning here, in the text or in the argument.
    const Case cases[] = {
        {L"Fehler {0}, Code {0}", L"7", L"Fehler 7, Code {0}"},
        {L"{0}", L"C:\\Program Files\\x", L"C:\\Program Files\\x"},
        {L"at the end {0}", L"7", L"at the end 7"},
        {L"{1} and {0}", L"x", L"{1} and x"},
        {L"no placeholder", L"7", L"no placeholder"},
        {L"half {0 and {}", L"7", L"half {0 and {}"},
        {L"%s {0} %d", L"%d", L"%s %d %d"},
        {L"[{0}]", L"{0}!", L"[{0}!]"},
        {L"a{0}b", L"", L"ab"},
        {L"", L"7", L""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(kvn::replaceFirstPlaceholder(c.text, c.argument) == c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(MessagePlaceholder, WidensEachByteToTheCharacterOfTheSameValue) {
    EXPECT_TRUE(kvn::widenBytes("abc") == L"abc");
    // Bytes from 0x80 up must not pass through a signed char, where 0xE4 would turn into a
    // negative value and a different character. No code page is applied either: 0x80 stays 0x80.
    std::wstring high = kvn::widenBytes("\xE4\xFC\x80\xFF");
    ASSERT_EQ(high.size(), 4u);
    EXPECT_EQ(static_cast<unsigned>(high[0]), 0xE4u);
    EXPECT_EQ(static_cast<unsigned>(high[1]), 0xFCu);
    EXPECT_EQ(static_cast<unsigned>(high[2]), 0x80u);
    EXPECT_EQ(static_cast<unsigned>(high[3]), 0xFFu);
    // Long input must come through whole.
    EXPECT_EQ(kvn::widenBytes(std::string(7000, 'a')), std::wstring(7000, L'a'));
}

}  // namespace
