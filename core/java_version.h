// Java version texts as comparable values: the configured minimum and maximum
// a runtime must meet, the refusal of pre-release runtimes and the order in
// which the newer of two runtimes is chosen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// One signed component per number of a version text; empty for an empty text.
using VersionParts = std::vector<int32_t>;

// Split at ".", "_", "-" and "+" (empty pieces skipped); each piece is the
// value of its leading decimal number, clamped to 32 bits, or 0 without one:
// "1.8.0_251-b08" gives 1, 8, 0, 251, 0.
VersionParts parseVersion(std::string_view text);

enum class BoundKind { minimum, maximum };
// Whether a candidate shorter than the bound, equal over its own length, passes
// at once or is compared as if its missing components were 0.
enum class ShortCandidate { passes, countsAsZeros };

// An empty bound accepts everything. Bounds are inclusive and act as prefixes:
// components of the candidate beyond the bound's length are not looked at.
bool boundAccepts(const VersionParts& bound, const VersionParts& candidate, BoundKind kind,
                  ShortCandidate shortCandidate);

// "beta", "ea" or "rc" anywhere in the text, case-sensitively.
bool hasPreReleaseMarker(std::string_view text);

enum class PreRelease { refuse, allow };

// The strict test of a version a runtime reported: pre-release texts are
// refused unless allowed, missing components count as 0.
bool versionInRange(std::string_view text, const VersionParts& minimum, const VersionParts& maximum,
                    PreRelease preRelease);

// The lenient test of a registry name: no pre-release test, and a name shorter
// than a bound passes it when equal over its own length.
bool versionInRangeLenient(std::string_view text, const VersionParts& minimum, const VersionParts& maximum);

// True when a is strictly newer than b: the component lists in lexicographic
// order, a proper prefix the smaller; an empty a is never newer.
bool isNewerVersion(std::string_view a, std::string_view b);

// Version names, newest first by isNewerVersion; equal versions keep their order.
void sortNewestFirst(std::vector<std::string>& names);

}  // namespace kvn
