#include "core/java_version.h"

#include <algorithm>

#include <limits>

namespace kvn {

namespace {

bool isSeparator(char c) { return c == '.' || c == '_' || c == '-' || c == '+'; }

// White space as the C library's base-10 conversion skips it in its default locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal number of piece, read like a base-10 string-to-integer
// conversion with a 32-bit result: out-of-range values stick at the limit.
int32_t leadingNumber(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && isSpace(piece[i])) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
    // The negative limit is 2147483648, one more than the positive one, so it is held in 64 bits.
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        value = value * 10 + (piece[i] - '0');
        // Clamping after each digit keeps the value small enough that the next multiplication
        // cannot overflow, however long the number. Once at the limit, further digits leave it
        // there.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

VersionParts parseVersion(std::string_view text) {
    VersionParts parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        // Adjacent separators yield no component, so "1..8" gives 1, 8. A piece without digits
        // still counts, as 0.
        if (end > start) parts.push_back(leadingNumber(text.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// The first differing component decides. A maximum of 1.8 accepts 1.8.0_251, because the loop ends
// with the bound, but refuses 1.9.
bool boundAccepts(const VersionParts& bound, const VersionParts& candidate, BoundKind kind,
                  ShortCandidate shortCandidate) {
    for (size_t i = 0; i < bound.size(); ++i) {
        // For a minimum of 1.8.1, the candidate 1.8 passes here in the lenient mode. In the strict
        // one its missing component is 0, less than 1, and it is refused.
        if (i >= candidate.size() && shortCandidate == ShortCandidate::passes) return true;
        const int32_t c = i < candidate.size() ? candidate[i] : 0;
        const int32_t b = bound[i];
        if (c == b) continue;
        return kind == BoundKind::minimum ? c > b : c < b;
    }
    return true;
}

bool hasPreReleaseMarker(std::string_view text) {
    for (std::string_view marker : {"beta", "ea", "rc"}) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

namespace {

bool withinBounds(std::string_view text, const VersionParts& minimum, const VersionParts& maximum,
                  ShortCandidate shortCandidate) {
    const VersionParts candidate = parseVersion(text);
    return boundAccepts(minimum, candidate, BoundKind::minimum, shortCandidate) &&
           boundAccepts(maximum, candidate, BoundKind::maximum, shortCandidate);
}

}  // namespace

bool versionInRange(std::string_view text, const VersionParts& minimum, const VersionParts& maximum,
                    PreRelease preRelease) {
    // The marker must be sought in the raw text, since parsing loses it: "11-ea" becomes 11, 0.
    if (preRelease == PreRelease::refuse && hasPreReleaseMarker(text)) return false;
    return withinBounds(text, minimum, maximum, ShortCandidate::countsAsZeros);
}

bool versionInRangeLenient(std::string_view text, const VersionParts& minimum, const VersionParts& maximum) {
    return withinBounds(text, minimum, maximum, ShortCandidate::passes);
}

bool isNewerVersion(std::string_view a, std::string_view b) {
    const VersionParts first = parseVersion(a);
    const VersionParts second = parseVersion(b);
    if (first.empty()) return false;
    for (size_t i = 0;; ++i) {
        // Testing the end of the first list before the second makes equal lists "not newer".
        // "1.8.0" is newer than "1.8", as the longer list wins even when its extra component is 0.
        if (i >= first.size()) return false;
        if (i >= second.size()) return true;
        if (first[i] != second[i]) return first[i] > second[i];
    }
}

void sortNewestFirst(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return isNewerVersion(a, b); });
}

}  // namespace kvn
