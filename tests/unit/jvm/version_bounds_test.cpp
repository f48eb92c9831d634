// The configured version bounds and the strict test with the configuration's
// permission for pre-release runtimes.
#include "jvm/version_bounds.h"

#include <gtest/gtest.h>

#include "core/config_ids.h"
#include "log_test_support.h"
#include "platform/tables.h"

namespace {

// Installs configuration tables and checks how the version bounds are read from them and how a
// version text is then judged against them. Each test calls installTables before
// readVersionBounds, because the bounds come from the installed tables, and looks in the log for
// what was decided. A bound whose key is absent is an empty VersionParts, as the maximum is here,
// while 1.8.0_20 splits into 1, 8, 0 and 20.
TEST(VersionBounds, AreReadFromTheConfigurationAndLogged) {
    installTables({{kvn::config::minimumJavaVersion, "1.8.0_20"}}, {});
    logtest::startInTestFolder();
    const VersionBounds bounds = readVersionBounds();
    EXPECT_EQ(bounds.minimum, (kvn::VersionParts{1, 8, 0, 20}));
    EXPECT_TRUE(bounds.maximum.empty());
    EXPECT_TRUE(logtest::logged("MinVersion: 1.8.0_20, MaxVersion: ")) << testing::PrintToString(logtest::loggedLines());
}

struct PreReleaseCase {
    const char* name;
    const char* text;
    const char* allowKey;  // config key 130; null: absent
    kvn::PreRelease preRelease;
    bool accepted;
    // Kept apart from accepted because a version outside the bounds is refused too, but without
    // the beta message: 21.0.1 has false in both.
    bool refusedAsPreRelease;
};

class StrictVersionTest : public testing::TestWithParam<PreReleaseCase> {};

TEST_P(StrictVersionTest, RefusesPreReleaseUnlessTheCallerOrTheKeyAllows) {
    const PreReleaseCase& c = GetParam();
    kvn::ConfigTable config{{kvn::config::minimumJavaVersion, "1.8"}, {kvn::config::maximumJavaVersion, "17"}};
    // A null leaves the key out of the table altogether, which is a different case from a stored
    // "0"; both refuse.
    if (c.allowKey) config[kvn::config::allowPrerelease] = c.allowKey;
    installTables(config, {});
    const VersionBounds bounds = readVersionBounds();
    logtest::startInTestFolder();
    EXPECT_EQ(versionInRange(c.text, bounds, c.preRelease), c.accepted);
    EXPECT_EQ(logtest::logged("beta vm not allowed"), c.refusedAsPreRelease)
        << testing::PrintToString(logtest::loggedLines());
}

constexpr kvn::PreRelease kRefuse = kvn::PreRelease::refuse;
constexpr kvn::PreRelease kAllow = kvn::PreRelease::allow;

// Either permission is enough for 1.8.0_251-ea, the caller's or the key's "1". The word "source"
// is refused because the letters "rc" occur inside it. Permission does not lift the bounds:
// 1.7.0_80-ea stays below 1.8 even with the key set.
const PreReleaseCase kPreReleaseCases[] = {
    {"Release", "1.8.0_251-b08", nullptr, kRefuse, true, false},
    {"EarlyAccessRefused", "1.8.0_251-ea", nullptr, kRefuse, false, true},
    {"EarlyAccessKeyZero", "1.8.0_251-ea", "0", kRefuse, false, true},
    {"EarlyAccessByCaller", "1.8.0_251-ea", nullptr, kAllow, true, false},
    {"EarlyAccessByKey", "1.8.0_251-ea", "1", kRefuse, true, false},
    {"WordWithRcRefused", "11.0.2-source", nullptr, kRefuse, false, true},
    {"AllowedButTooOld", "1.7.0_80-ea", "1", kRefuse, false, false},
    {"TooNew", "21.0.1", nullptr, kRefuse, false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, StrictVersionTest, testing::ValuesIn(kPreReleaseCases),
                         [](const testing::TestParamInfo<PreReleaseCase>& info) { return std::string(info.param.name); });

}  // namespace
