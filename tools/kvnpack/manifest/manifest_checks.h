// Checks of a manifest file that catch what the launcher would only show at a
// user's desk: version bounds it cannot read, locale prefixes it never
// matches, ids it never reads, placeholders it never fills, misspelt names.
// Each returns the problem ("" when there is none) for the caller to name
// with its field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvnpack::detail {

// A minimum or maximum Java version that the launcher's version model reads
// as meant: numbers separated by ".", "_", "-" or "+".
std::string versionBoundProblem(const std::string& bound);

// A minimum above the maximum, which no runtime meets ("" when both are readable
// and some version meets both, or either is empty).
std::string versionRangeProblem(const std::string& minimum, const std::string& maximum);

// A locale block's prefix as the launcher compares it ("de_DE"): the BCP 47
// form ("de-DE") turned into it. problem is set when the prefix is of a form
// that has no launcher equivalent; then prefix is unset.
struct LocalePrefix {
    std::string prefix;
    std::string problem;
};
LocalePrefix launcherLocalePrefix(const std::string& given);

// Why a block of this prefix never applies ("" when some locale that the
// launcher chooses begins with it).
std::string unmatchedLocaleProblem(const std::string& prefix);

// The warning for a config id that the launcher does not read, given the
// number of version-specific option lines the manifest sets ("" for an id it
// reads).
std::string unreadConfigIdProblem(int32_t id, int32_t versionOptionLines);
// The same for a message id.
std::string unshownMessageIdProblem(int32_t id);

// Why "{0}" in the text of a message that the launcher formats with printf
// conversions instead would be shown as it stands ("" when it is not there).
std::string formatPlaceholderProblem(int32_t id, const std::u16string& text);

// The name among known that given most likely meant: the same but for case,
// a slip of a letter or two, or an abbreviation of it ("minJavaVersion" for
// "minimumJavaVersion"); none when nothing is near.
std::optional<std::string> nearestName(const std::string& given, const std::vector<std::string>& known);

// " (did you mean \"x\"?)" for the nearest name, or "".
std::string didYouMean(const std::string& given, const std::vector<std::string>& known);

}  // namespace kvnpack::detail
