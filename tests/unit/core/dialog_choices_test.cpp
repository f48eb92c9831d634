#include "core/dialog_choices.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogChoices, TaskDialogButtonsCountFromOneAndEverythingElseIsNotChosen) {
    struct Case {
        int pressed;
        bool ticked;
        int expected;
    };
    // Button identifiers start at 101 and the choice is the identifier less 100, so 110 gives 10.
    // A ticked box flips the sign: 103 gives -3. 100 lies just below the range and falls to 1000
    // like the system buttons.
    const Case cases[] = {
        {101, false, 1}, {102, false, 2}, {110, false, 10}, {101, true, -1}, {103, true, -3},
        // IDCANCEL (close box, Alt+F4), IDOK, nothing pressed because the call failed.
        {2, false, 1000}, {1, false, 1000}, {0, false, 1000}, {100, false, 1000}, {2, true, -1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvn::taskDialogChoice(c.pressed, c.ticked), c.expected) << c.pressed << " " << c.ticked;
    }
}

TEST(DialogChoices, TaskDialogFlagsKeepTheCallersAndAddIconTimerAndPlacement) {
    EXPECT_EQ(kvn::taskDialogFlags(0, kvn::ParentPlacement::none), 0x802u);
    EXPECT_EQ(kvn::taskDialogFlags(0, kvn::ParentPlacement::relative), 0x1802u);
    // The caller's 0x100 is merged with the fixed 0x802 and gives 0x902.
    EXPECT_EQ(kvn::taskDialogFlags(0x100, kvn::ParentPlacement::none), 0x902u);
}

TEST(DialogChoices, ObjectPickerScope) {
    struct Case {
        kvn::PickerChoice choice;
        uint32_t types;
        uint32_t uplevel;
        uint32_t downlevel;
    };
    // The third choice adds 0x8 uplevel and 0x20000 downlevel: compare 0x3F4 with 0x3FC, and
    // 0x80000006 with 0x80020006.
    const Case cases[] = {
        {{false, true, false, false}, 0x36F, 0x2, 0x80000001u},
        {{true, false, false, false}, 0x36F, 0x3F4, 0x80000006u},
        // Well-known principals with groups: every well-known SID.
        {{true, false, true, false}, 0x36F, 0x3FC, 0x80020006u},
        // Without groups: the system and the two service accounts only.
        {{false, true, true, true}, 0x1, 0xA, 0x800C4001u},
        {{false, false, false, true}, 0x1, 0x0, 0x0},
    };
    for (const auto& c : cases) {
        const kvn::PickerScope scope = kvn::objectPickerScope(c.choice);
        EXPECT_EQ(scope.scopeTypes, c.types);
        EXPECT_EQ(scope.scopeFlags, 0xC0u);
        EXPECT_EQ(scope.uplevelBothModes, c.uplevel);
        EXPECT_EQ(scope.downlevel, c.downlevel);
    }
}

}  // namespace
