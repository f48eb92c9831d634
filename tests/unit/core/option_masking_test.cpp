// Java option variables in the log: password properties masked, the rest as it was.
#include "core/option_masking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name labels the generated test and is not a property name.
struct MaskCase {
    const char* name;
    std::wstring options;
    std::wstring shown;
};

class OptionMaskingTest : public testing::TestWithParam<MaskCase> {};

TEST_P(OptionMaskingTest, HidesPasswordValuesOnly) {
    EXPECT_EQ(kvn::maskPasswordProperties(GetParam().options), GetParam().shown);
}

const MaskCase kMaskCases[] = {
    {"NothingToMask", L"-Xmx512m -Dfile.encoding=UTF-8", L"-Xmx512m -Dfile.encoding=UTF-8"},
    {"ProxyPassword", L"-Dhttp.proxyUser=bob -Dhttp.proxyPassword=s3cret -Xmx1g",
     L"-Dhttp.proxyUser=bob -Dhttp.proxyPassword=*** -Xmx1g"},
    {"AnyCase", L"-DPASSWORD=a -Dkey.PassWord.file=b", L"-DPASSWORD=*** -Dkey.PassWord.file=***"},
    {"QuotedValue", L"-Dhttps.proxyPassword=\"with blank\" -Da=b", L"-Dhttps.proxyPassword=*** -Da=b"},
    {"QuotedOption", L"\"-Dhttps.proxyPassword=with blank\" -Da=b", L"\"-Dhttps.proxyPassword=***\" -Da=b"},
    {"UnclosedQuoteMasksToTheEnd", L"-Dpassword=\"a b c", L"-Dpassword=***"},
    {"EmptyValue", L"-Dpassword=", L"-Dpassword=***"},
    {"NoValue", L"-Dpassword -Dx", L"-Dpassword -Dx"},
    {"PasswordInValueOnly", L"-Dhint=password", L"-Dhint=password"},
    {"NotAProperty", L"-javaagent:a.jar=password=x", L"-javaagent:a.jar=password=x"},
    {"BlanksAndTabsKept", L"  -Dpassword=x\t-Da=b ", L"  -Dpassword=***\t-Da=b "},
    {"Empty", L"", L""},
    {"NewlineSeparates", L"-Dfile.encoding=UTF-8\n-Dproxy.password=newline-secret",
     L"-Dfile.encoding=UTF-8\n-Dproxy.password=***"},
    {"EveryWhiteSpaceSeparates", L"-Da=b\r-Dpassword=x\f-Dc=d\v-DPassword=y\r\n",
     L"-Da=b\r-Dpassword=***\f-Dc=d\v-DPassword=***\r\n"},
    {"SingleQuotedValue", L"-Dhttps.proxyPassword='top secret' -Xss2m", L"-Dhttps.proxyPassword=*** -Xss2m"},
    {"SingleQuotedOption", L"'-Dpassword=a b' -Da=b", L"'-Dpassword=***' -Da=b"},
    {"QuotesInsideValue", L"-Dhttps.proxyPassword=top\" \"secret' more' -Da=b", L"-Dhttps.proxyPassword=*** -Da=b"},
    {"OtherQuoteInsideQuotes", L"-Dpassword='a\"b c' -Da=\"x'y\"", L"-Dpassword=*** -Da=\"x'y\""},
    {"QuotesInsideName", L"-Dhttps.proxy\"Pass\"word=x -Da=b", L"-Dhttps.proxy\"Pass\"word=*** -Da=b"},
    {"QuotesSplitTheSwitch", L"'-'D'password=x y'", L"'-'D'password=***'"},
    {"EqualsInsideQuotes", L"-Dpassword\"=a b\"c -Da=b", L"-Dpassword\"=***\" -Da=b"},
    {"QuotedBlankInOtherOption", L"-Dx='a -Dpassword=b' -Dpassword=c", L"-Dx='a -Dpassword=b' -Dpassword=***"},
};

// Runs the test once per row. GoogleTest accepts only unique names of letters, digits and
// underscores here, so a new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Table, OptionMaskingTest, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// A creation argument is one option whole: the JVM takes everything after the
// first "=" as the value, blanks and quotes included.
struct SingleOptionCase {
    const char* name;
    std::wstring option;
    std::wstring shown;
};

class SingleOptionMaskingTest : public testing::TestWithParam<SingleOptionCase> {};

TEST_P(SingleOptionMaskingTest, HidesTheWholeValue) {
    EXPECT_EQ(kvn::maskPasswordOption(GetParam().option), GetParam().shown);
}

const SingleOptionCase kSingleOptionCases[] = {
    {"ValueWithBlank", L"-Dhttps.proxyPassword=top secret", L"-Dhttps.proxyPassword=***"},
    {"QuotesAreValue", L"-DPassword='a' \"b\"", L"-DPassword=***"},
    {"EqualsInValue", L"-Dpassword=a=b", L"-Dpassword=***"},
    {"NotAPassword", L"-Dhint=password secret", L"-Dhint=password secret"},
    {"NotAProperty", L"-Xmx1g", L"-Xmx1g"},
    {"NoValue", L"-Dpassword", L"-Dpassword"},
};

INSTANTIATE_TEST_SUITE_P(Table, SingleOptionMaskingTest, testing::ValuesIn(kSingleOptionCases),
                         [](const testing::TestParamInfo<SingleOptionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
