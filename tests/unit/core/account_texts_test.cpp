#include "core/account_texts.h"

#include <gtest/gtest.h>

namespace {

using kvn::AccountNameForm;
using kvn::AddUserStage;

TEST(AccountTexts, ServiceAccountsHaveFixedNamesAndNothingElseDoes) {
    EXPECT_EQ(kvn::serviceAccountName(L"S-1-5-18"), L"NT AUTHORITY\\System");
    EXPECT_EQ(kvn::serviceAccountName(L"S-1-5-19"), L"NT AUTHORITY\\LocalService");
    EXPECT_EQ(kvn::serviceAccountName(L"S-1-5-20"), L"NT AUTHORITY\\NetworkService");
    // The SID must match as a whole and in its case: S-1-5-180 merely begins like S-1-5-18 and
    // gets no name.
    for (const wchar_t* other : {L"S-1-5-180", L"S-1-5-1", L"s-1-5-18", L"S-1-5-32-544", L""}) {
        EXPECT_FALSE(kvn::serviceAccountName(other)) << testing::PrintToString(std::wstring(other));
    }
}

struct DisplayCase {
    const wchar_t* sid;
    const wchar_t* domain;
    AccountNameForm form;
    const wchar_t* expected;
};

TEST(AccountTexts, DisplayNameTakesTheLocalDomainForBuiltinGroupsAndEmptyDomains) {
    const DisplayCase cases[] = {
        {L"S-1-5-32-544", L"BUILTIN", AccountNameForm::withDomain, L".\\Administrators"},
        {L"S-1-5-21-1-2-3-1000", L"WORKGROUP", AccountNameForm::withDomain, L"WORKGROUP\\Administrators"},
        {L"S-1-5-21-1-2-3-1000", L"", AccountNameForm::withDomain, L".\\Administrators"},
        {L"S-1-5-32-544", L"BUILTIN", AccountNameForm::nameOnly, L"Administrators"},
        {L"S-1-5-21-1-2-3-1000", L"WORKGROUP", AccountNameForm::nameOnly, L"Administrators"},
        // Only the exact prefix counts: "S-1-5-320" is no built-in group.
        {L"S-1-5-320-1", L"DOM", AccountNameForm::withDomain, L"DOM\\Administrators"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvn::accountDisplayName(c.sid, c.domain, L"Administrators", c.form), c.expected)
            << testing::PrintToString(std::wstring(c.sid));
    }
}

TEST(AccountTexts, ErrorReportsBeginWithABlankAndCarrySignedCodes) {
    EXPECT_EQ(kvn::errorReport(L"", 1337), L" 1337");
    // The blank before the 5 comes from the passed text; the function itself adds just the leading
    // one.
    EXPECT_EQ(kvn::errorReport(L"could not get token ", 5), L" could not get token 5");
    // The code is printed as a signed 32-bit number: 0x80070005 is 2147942405, and less 4294967296
    // that gives -2147024891.
    EXPECT_EQ(kvn::errorReport(L"", 0x80070005u), L" -2147024891");
}

// The first number names the stage that failed and the next one its error code. Stage numbers do
// not follow the order of the calls here: findGroup reports 6.
TEST(AccountTexts, AddUserResults) {
    EXPECT_EQ(kvn::addUserFailure(AddUserStage::createGroup, 1379), L"1 1379");
    EXPECT_EQ(kvn::addUserFailure(AddUserStage::findGroup, 2220), L"6 2220");
    // A third argument of 0 is still printed, so it differs from leaving the argument out.
    EXPECT_EQ(kvn::addUserFailure(AddUserStage::createUser, 2224, 0), L"2 2224 0");
    EXPECT_EQ(kvn::addUserFailure(AddUserStage::readUserBack, 124), L"3 124");
    EXPECT_EQ(kvn::addUserFailure(AddUserStage::addToGroup, 1387), L"4 1387");
    EXPECT_EQ(kvn::addUserSidFailure(), L"5");
    // Without a second SID the flag is dropped too, and the result is the user's SID alone.
    EXPECT_EQ(kvn::addUserSuccess(L"S-1-5-21-1-1001", std::nullopt, true), L"S-1-5-21-1-1001");
    EXPECT_EQ(kvn::addUserSuccess(L"S-1-5-21-1-1001", L"S-1-5-21-1-1002", true),
              L"S-1-5-21-1-1001 S-1-5-21-1-1002 true");
    EXPECT_EQ(kvn::addUserSuccess(L"S-1-5-21-1-1001", L"S-1-5-32-544", false), L"S-1-5-21-1-1001 S-1-5-32-544 false");
}

}  // namespace
