#include "core/log_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(LogName, TakesTheFirstFreeNumberInTheFolder) {
    struct Case {
        const char* what;
        std::wstring folder;
        std::set<std::wstring> taken;
        std::wstring expected;
    };
    const std::wstring five[] = {L"t\\kvn_nlog_1.log", L"t\\kvn_nlog_2.log", L"t\\kvn_nlog_3.log",
                                 L"t\\kvn_nlog_4.log", L"t\\kvn_nlog_5.log"};
    // The lowest free number wins, even in a gap. A backslash is added only if the folder does not
    // already end in a separator, and an empty folder becomes "c:\".
    const Case cases[] = {
        {"empty folder", L"t", {}, L"t\\kvn_nlog_1.log"},
        {"one to five present", L"t\\", {std::begin(five), std::end(five)}, L"t\\kvn_nlog_6.log"},
        {"a gap is filled", L"t", {L"t\\kvn_nlog_1.log", L"t\\kvn_nlog_3.log"}, L"t\\kvn_nlog_2.log"},
        {"slash kept", L"t/", {}, L"t/kvn_nlog_1.log"},
        {"no folder", L"", {}, L"c:\\kvn_nlog_1.log"},
    };
    for (const Case& c : cases) {
        const auto taken = [&](const std::wstring& name) { return c.taken.count(name) > 0; };
        EXPECT_EQ(kvn::chooseLogName(c.folder, taken), c.expected) << c.what;
    }
}

TEST(LogName, StopsAtNumberOneThousandEvenWhenItIsTaken) {
    int asked = 0;
    const auto everyNameTaken = [&](const std::wstring&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(kvn::chooseLogName(L"t", everyNameTaken), L"t\\kvn_nlog_1000.log");
    // Numbers 1 to 999 are asked about; 1000 is returned without asking, so that name may already
    // exist.
    EXPECT_EQ(asked, 999);
}

}  // namespace
