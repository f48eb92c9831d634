#include "core/service_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace std::string_literals;

TEST(ServiceConfig, DependencyListsSkipEmptyPiecesAndKeepBlanks) {
    struct Case {
        const wchar_t* text;
        std::wstring list;
    };
    // Each name ends with a NUL and one more NUL closes the list, so "One" becomes five
    // characters. A list without names is two NULs, for null as well as for commas alone. Blanks
    // around a name stay part of it. The s suffix on the literals keeps the embedded NULs, which a
    // plain wide pointer would cut at.
    const Case cases[] = {
        {L",AlphaSvc,,Beta Svc,", L"AlphaSvc\0Beta Svc\0\0"s},
        {L"One", L"One\0\0"s},
        {L" a , b", L" a \0 b\0\0"s},
        {L"", L"\0\0"s},
        {nullptr, L"\0\0"s},
        {L",,,", L"\0\0"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::dependencyList(c.text), c.list) << (c.text ? c.text : L"(null)");
    }
}

TEST(ServiceConfig, DependencyListsThatDoNotFitAreRefused) {
    // One name and its two terminators fill the list exactly.
    const std::wstring fits(kvn::kDependencyListCapacity - 2, L'x');
    ASSERT_TRUE(kvn::dependencyList(fits.c_str()));
    EXPECT_EQ(kvn::dependencyList(fits.c_str())->size(), kvn::kDependencyListCapacity);
    // One character more than the name above: with its two terminators it needs the capacity plus
    // one.
    const std::wstring tooLong(kvn::kDependencyListCapacity - 1, L'x');
    EXPECT_EQ(kvn::dependencyList(tooLong.c_str()), std::nullopt);
    // Either name would fit alone. Together, with a terminator after each and the closing NUL,
    // they exceed the capacity, so the limit applies to the whole list and not to one name.
    const std::wstring manyPieces = std::wstring(kvn::kDependencyListCapacity / 2 - 1, L'x') + L"," +
                                    std::wstring(kvn::kDependencyListCapacity / 2, L'y');
    EXPECT_EQ(kvn::dependencyList(manyPieces.c_str()), std::nullopt);
}

TEST(ServiceConfig, OnlyTheExactSystemSpellingsBecomeLocalSystem) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"NT AUTHORITY\\System", L"LocalSystem"},
        {L"NT AUTHORITY\\LocalSystem", L"LocalSystem"},
        {L"nt authority\\localsystem", L"nt authority\\localsystem"},
        {L"NT AUTHORITY\\LocalService", L"NT AUTHORITY\\LocalService"},
        {L".\\builder", L".\\builder"},
    };
    // The comparison is case-sensitive: the lower-case spelling passes through unchanged, as do
    // other accounts. EXPECT_STREQ compares the characters, while the null case below checks that
    // the pointer itself stays null.
    for (const auto& [account, expected] : cases) {
        EXPECT_STREQ(kvn::serviceAccountName(account), expected);
    }
    EXPECT_EQ(kvn::serviceAccountName(nullptr), nullptr);
}

TEST(ServiceConfig, RestartActions) {
    using kvn::FailureActionType;
    struct Case {
        const char* name;
        bool restart;
        int count;
        std::vector<FailureActionType> types;
        std::size_t actionCount;
    };
    // The list of actions and actionCount are separate results. With a positive count a closing
    // none action follows the restarts, so three restarts give four actions. With restart off the
    // list still holds one restart entry, but actionCount is 0.
    const Case cases[] = {
        {"three restarts", true, 3,
         {FailureActionType::restart, FailureActionType::restart, FailureActionType::restart, FailureActionType::none},
         4},
        {"one restart", true, 1, {FailureActionType::restart, FailureActionType::none}, 2},
        {"no count still restarts once", true, 0, {FailureActionType::restart}, 1},
        {"restart off", false, 3, {FailureActionType::restart}, 0},
        {"restart off without count", false, 0, {FailureActionType::restart}, 0},
    };
    for (const Case& c : cases) {
        const auto actions = kvn::restartFailureActions(c.restart, 60000, c.count);
        ASSERT_TRUE(actions) << c.name;
        EXPECT_EQ(actions->actionCount, c.actionCount) << c.name;
        std::vector<FailureActionType> types;
        // Walks the whole list rather than actionCount entries, so the delay is also checked on
        // the closing none action and on the entry that is present but not counted.
        for (const kvn::FailureAction& action : actions->actions) {
            types.push_back(action.type);
            EXPECT_EQ(action.delayMilliseconds, 60000u) << c.name;
        }
        EXPECT_EQ(types, c.types) << c.name;
    }
}

// A negative count is refused even when restart is off, so the range check does not depend on the
// flag. The largest count is accepted and yields one action more than itself, because of the
// closing none.
TEST(ServiceConfig, RestartCountsOutsideTheRangeAreRefused) {
    EXPECT_EQ(kvn::restartFailureActions(true, 1000, -1), std::nullopt);
    EXPECT_EQ(kvn::restartFailureActions(false, 1000, -1), std::nullopt);
    EXPECT_EQ(kvn::restartFailureActions(true, 1000, kvn::kMaxRestartCount + 1), std::nullopt);
    ASSERT_TRUE(kvn::restartFailureActions(true, 1000, kvn::kMaxRestartCount));
    EXPECT_EQ(kvn::restartFailureActions(true, 1000, kvn::kMaxRestartCount)->actionCount,
              static_cast<std::size_t>(kvn::kMaxRestartCount) + 1);
}

TEST(ServiceConfig, BinaryPathsWithBlanksGetTheirProgramQuoted) {
    const std::set<std::wstring> existing = {L"C:\\Program Files\\Acme Svc\\svc.exe",
                                             L"C:\\Program Files\\Acme Svc\\svc.exe.bak run"};
    // Looks paths up by exact spelling, so the upper-case SVC.EXE is not found here. That case
    // must get its quotes from the ".exe" ending, matched without regard to case.
    const auto exists = [&](const std::wstring& path) { return existing.count(path) > 0; };
    // Quotes are added only when the program part holds a blank; a blank in the arguments alone
    // changes nothing. Text that already starts with a quote is kept. The ".bat" command stays as
    // it is, since it neither names an existing file nor contains ".exe".
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\Acme Svc\\svc.exe", L"\"C:\\Program Files\\Acme Svc\\svc.exe\""},
        {L"C:\\Program Files\\Acme Svc\\svc.exe -service run", L"\"C:\\Program Files\\Acme Svc\\svc.exe\" -service run"},
        {L"C:\\Program Files\\Acme Svc\\SVC.EXE", L"\"C:\\Program Files\\Acme Svc\\SVC.EXE\""},
        // The whole text names a file, although an ".exe " comes earlier.
        {L"C:\\Program Files\\Acme Svc\\svc.exe.bak run", L"\"C:\\Program Files\\Acme Svc\\svc.exe.bak run\""},
        // ".exe" inside a folder name is not followed by a blank.
        {L"C:\\My Tools.exeter\\run.exe /s", L"\"C:\\My Tools.exeter\\run.exe\" /s"},
        {L"\"C:\\Program Files\\svc.exe\" -x", L"\"C:\\Program Files\\svc.exe\" -x"},
        {L"C:\\svc\\svc.exe -x \"a b\"", L"C:\\svc\\svc.exe -x \"a b\""},
        {L"C:\\svc\\svc.exe", L"C:\\svc\\svc.exe"},
        {L"C:\\Program Files\\svc.bat run", L"C:\\Program Files\\svc.bat run"},
        {L"", L""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(kvn::quotedBinaryPath(path, exists), expected) << path;
    }
}

}  // namespace
