#include "core/java_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvn::BoundKind;
using kvn::PreRelease;
using kvn::ShortCandidate;
using kvn::VersionParts;

TEST(JavaVersion, ParsesEveryPieceBetweenSeparators) {
    // Empty pieces between separators vanish, but a piece without leading digits counts as 0:
    // "b08" adds a 0 at the end. Digits are read up to the first other character, so "4a" is 4,
    // and a number too large for an int stops at 2147483647.
    const std::pair<const char*, VersionParts> cases[] = {
        {"1.8.0_251-b08", {1, 8, 0, 251, 0}},
        {"11.0.2+9", {11, 0, 2, 9}},
        {"17-ea", {17, 0}},
        {"1.8", {1, 8}},
        {"1..8", {1, 8}},
        {".1.8.", {1, 8}},
        {"._-+", {}},
        {"", {}},
        {"beta", {0}},
        {"9.0.4a", {9, 0, 4}},
        {" 7.\t3", {7, 3}},
        {"1.99999999999", {1, 2147483647}},
        {"21.0.1+12-LTS", {21, 0, 1, 12, 0}},
    };
    for (const auto& [text, parts] : cases) EXPECT_EQ(kvn::parseVersion(text), parts) << '"' << text << '"';
}

struct BoundCase {
    VersionParts bound;
    VersionParts candidate;
    BoundKind kind;
    // Matters only when the candidate has fewer parts than the bound.
    ShortCandidate shortCandidate;
    bool accepted;
};

TEST(JavaVersion, BoundsAreInclusivePrefixes) {
    const BoundKind kMin = BoundKind::minimum;
    const BoundKind kMax = BoundKind::maximum;
    const ShortCandidate kZeros = ShortCandidate::countsAsZeros;
    const ShortCandidate kPasses = ShortCandidate::passes;
    const BoundCase cases[] = {
        {{}, {}, kMin, kZeros, true},
        {{}, {1, 7}, kMax, kZeros, true},
        {{1, 8}, {1, 8}, kMin, kZeros, true},
        {{1, 8}, {1, 8}, kMax, kZeros, true},
        {{1, 8}, {1, 7, 0, 80}, kMin, kZeros, false},
        {{1, 8}, {9}, kMin, kZeros, true},
        {{1, 8}, {1, 8, 0, 401}, kMax, kZeros, true},
        {{1, 8}, {9, 0, 4}, kMax, kZeros, false},
        {{1, 8}, {1, 7}, kMax, kZeros, true},
        // A short candidate: zeros fill it, or it passes over its own length.
        {{1, 8, 0, 20}, {1, 8}, kMin, kZeros, false},
        {{1, 8, 0, 20}, {1, 8}, kMin, kPasses, true},
        {{1, 8, 0, 20}, {1, 7}, kMin, kPasses, false},
        {{1, 8, 0, 20}, {}, kMin, kPasses, true},
        {{1, 8}, {}, kMin, kZeros, false},
        {{0, 0}, {}, kMin, kZeros, true},
        {{1, 8}, {}, kMax, kZeros, true},
        {{1, 8, 1}, {1, 8}, kMax, kZeros, true},
        {{1, 8, 1}, {1, 9}, kMax, kPasses, false},
        {{-1}, {0}, kMin, kZeros, true},
    };
    for (const BoundCase& c : cases) {
        EXPECT_EQ(kvn::boundAccepts(c.bound, c.candidate, c.kind, c.shortCandidate), c.accepted)
            << testing::PrintToString(c.bound) << (c.kind == kMin ? " min " : " max ")
            << testing::PrintToString(c.candidate);
    }
}

// A row holds one runtime version with its bounds as text, and the answers expected from the
// strict and the lenient check. An empty bound parses to no parts and so restricts nothing.
struct RangeCase {
    const char* text;
    const char* minimum;
    const char* maximum;
    bool strict;   // refusing pre-release runtimes
    // The lenient check overlooks pre-release words and lets a short version pass a longer
    // minimum, yet 1.7.0_80 against a minimum of 1.8 is refused here too.
    bool lenient;
};

TEST(JavaVersion, StrictAndLenientRanges) {
    const RangeCase cases[] = {
        {"", "", "", true, true},
        {"1.8.0_251", "", "", true, true},
        {"1.7.0_80", "1.8", "", false, false},
        {"1.8", "1.8", "", true, true},
        {"9", "1.8", "", true, true},
        {"11.0.2", "1.8", "", true, true},
        {"1.8.0_401", "", "1.8", true, true},
        {"9.0.4", "", "1.8", false, false},
        {"1.8", "1.8.0_20", "", false, true},
        {"1.8.0_20", "1.8.0_20", "1.8.0_20", true, true},
        {"", "1.8", "", false, true},
        {"11.0.2", "1.8", "9", false, false},
        // Pre-release words anywhere, also inside longer words.
        {"1.8.0_251-ea", "", "", false, true},
        {"9-beta", "", "", false, true},
        {"11-rc1", "", "", false, true},
        {"1.8.0-search", "", "", false, true},
        {"1.8.0-source", "", "", false, true},
        {"1.8.0-EA", "", "", true, true},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in [" + c.minimum + ", " + c.maximum + "]");
        const VersionParts minimum = kvn::parseVersion(c.minimum);
        const VersionParts maximum = kvn::parseVersion(c.maximum);
        // For "1.8" with minimum 1.8.0_20 strict says no and lenient yes, because strict fills the
        // missing parts with zeros.
        EXPECT_EQ(kvn::versionInRange(c.text, minimum, maximum, PreRelease::refuse), c.strict);
        EXPECT_EQ(kvn::versionInRangeLenient(c.text, minimum, maximum), c.lenient);
    }
}

TEST(JavaVersion, AllowedPreReleaseIsJudgedByItsNumbers) {
    const VersionParts eight = kvn::parseVersion("1.8");
    EXPECT_TRUE(kvn::versionInRange("1.8.0_251-ea", eight, {}, PreRelease::allow));
    EXPECT_TRUE(kvn::versionInRange("17-ea", eight, {}, PreRelease::allow));
    EXPECT_FALSE(kvn::versionInRange("1.7.0-rc", eight, {}, PreRelease::allow));
    EXPECT_FALSE(kvn::versionInRange("1.7.0-rc", eight, {}, PreRelease::refuse));
}

TEST(JavaVersion, MarkersAreCaseSensitiveSubstrings) {
    // "release" is caught through its "ea" and "search" through both "ea" and "rc", since no word
    // boundary is required.
    for (const char* text : {"beta", "1.8-ea", "rc", "search", "1.8.0_251-b08-release"}) {
        EXPECT_TRUE(kvn::hasPreReleaseMarker(text)) << text;
    }
    for (const char* text : {"", "1.8.0_251-b08", "17-EA", "11.0.2+9-LTS", "Beta"}) {
        EXPECT_FALSE(kvn::hasPreReleaseMarker(text)) << text;
    }
}

TEST(JavaVersion, NewerIsLexicographicWithPrefixesSmaller) {
    // Equal versions are not newer than each other. "17-ea" parses to 17.0 and therefore beats
    // plain 17, although it is a pre-release.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.8.0_251", "1.8.0_25", true},
        {"1.8.0_25", "1.8.0_251", false},
        {"1.8", "1.8", false},
        {"1.8.0", "1.8", true},
        {"1.8", "1.8.0", false},
        {"", "1.8", false},
        {"1.8", "", true},
        {"", "", false},
        {"11", "1.8.0_401", true},
        {"1.8.0_401", "11", false},
        {"17-ea", "17", true},
        {"9", "10", false},
    };
    for (const auto& [a, b, newer] : cases) {
        EXPECT_EQ(kvn::isNewerVersion(a, b), newer) << '"' << a << "\" over \"" << b << '"';
    }
}

TEST(JavaVersion, NamesSortNewestFirstByTheVersionModel) {
    std::vector<std::string> names = {"17.0.9.9", "11.0.22.7", "17.0.10.7", "zulu-17", "17"};
    kvn::sortNewestFirst(names);
    EXPECT_EQ(names, (std::vector<std::string>{"17.0.10.7", "17.0.9.9", "17", "11.0.22.7", "zulu-17"}));
}

}  // namespace
