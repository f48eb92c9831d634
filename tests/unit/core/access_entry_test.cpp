#include "core/access_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(AccessEntry, EachFlagAddsItsGenericRight) {
    EXPECT_EQ(kvn::genericAccessMask({}), 0u);
    EXPECT_EQ(kvn::genericAccessMask({true, false, false, false}), 0x80000000u);
    EXPECT_EQ(kvn::genericAccessMask({false, true, false, false}), 0x40000000u);
    EXPECT_EQ(kvn::genericAccessMask({false, false, true, false}), 0x20000000u);
    EXPECT_EQ(kvn::genericAccessMask({false, false, false, true}), 0x10000000u);
    EXPECT_EQ(kvn::genericAccessMask({true, true, true, true}), 0xF0000000u);
}

TEST(AccessEntry, TrusteeKinds) {
    using kvn::WellKnownSid;
    const WellKnownSid world{1, {0}};
    EXPECT_EQ(kvn::trusteeSid(0), world);
    EXPECT_EQ(kvn::trusteeSid(1), (WellKnownSid{5, {11}}));
    EXPECT_FALSE(kvn::trusteeSid(kvn::kTrusteeKindAccount));
    EXPECT_EQ(kvn::trusteeSid(5), (WellKnownSid{5, {32, 547}}));
    // Unlisted numbers, negative ones too, fall back to the world SID, so an empty result does not
    // mean an unknown kind.
    for (int other : {-1, 2, 4, 6, 1000}) EXPECT_EQ(kvn::trusteeSid(other), world) << other;
}

}  // namespace
