#include "core/instance_names.h"

#include <gtest/gtest.h>

namespace {

TEST(InstanceNames, PathWithBlanksGivesANameWithoutBlanksOrBackslashes) {
    const std::string safe = kvn::semaphoreSafeName("c:\\program files\\my app\\setup.exe");
    EXPECT_EQ(safe, "c:_program_files_my_app_setup.exe");
    // Replacement is one character for one, so runs of blanks or backslashes are not merged.
    EXPECT_EQ(safe.size(), std::string("c:\\program files\\my app\\setup.exe").size());
    EXPECT_EQ(kvn::semaphoreSafeName("\\\\server\\share\\a b.exe"), "__server_share_a_b.exe");
}

TEST(InstanceNames, NamespaceAndIndex) {
    struct Case {
        kvn::Namespace space;
        std::optional<int> index;
        const char* expected;
    } cases[] = {
        {kvn::Namespace::local, std::nullopt, "Local\\c:_setup.exe"},
        {kvn::Namespace::global, std::nullopt, "Global\\c:_setup.exe"},
        {kvn::Namespace::local, 0, "Local\\c:_setup.exe0"},
        {kvn::Namespace::global, 100000, "Global\\c:_setup.exe100000"},
    };
    // Index 0 is still appended; only an absent index leaves the name bare.
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::instanceSemaphoreName(c.space, "c:_setup.exe", c.index), c.expected);
    }
}

}  // namespace
