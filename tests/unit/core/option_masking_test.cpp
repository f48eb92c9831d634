// Java option variables in the log: password properties masked, the rest as it was.
#include "core/option_masking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
};

INSTANTIATE_TEST_SUITE_P(Table, OptionMaskingTest, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

}  // namespace
