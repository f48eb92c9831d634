#include "manifest/manifest_checks.h"

#include <algorithm>
#include <cctype>

#include "core/config_ids.h"
#include "core/config_keys.h"
#include "core/java_version.h"
#include "core/locale_table.h"
#include "core/message_catalogue.h"

namespace kvnpack::detail {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isVersionSeparator(char c) { return c == '.' || c == '_' || c == '-' || c == '+'; }

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool allLetters(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
}

std::string versionText(const kvn::VersionParts& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "." : "") + std::to_string(parts[i]);
    return text.empty() ? "no version" : text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The launcher's names keep the Java runtime's older language codes.
std::string launcherLanguage(const std::string& language) {
    if (language == "he") return "iw";
    if (language == "id") return "in";
    return language;
}

// language_COUNTRY with the launcher's cases and codes.
std::string launcherForm(const std::string& language, const std::string& country) {
    const std::string name = launcherLanguage(lower(language));
    return country.empty() ? name : name + "_" + upper(country);
}

bool someLocaleBeginsWith(const std::string& prefix) {
    if (std::string("en").rfind(prefix, 0) == 0) return true;
    return std::any_of(kvn::kLocaleTable.begin(), kvn::kLocaleTable.end(),
                       [&](const kvn::LocaleTableEntry& entry) { return std::string(entry.name).rfind(prefix, 0) == 0; });
}

const char kLocaleForms[] =
    "the launcher's locale names are a language in lower case and, after \"_\", a country in upper case, such as "
    "\"de\" or \"de_CH\"";

// Letters that differ, are left out, added or swapped, without regard to case.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                        std::tolower(static_cast<unsigned char>(b[j - 1]))
                                    ? 0
                                    : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a.substr(i - 2, 2)) == lower(std::string{b[j - 1], b[j - 2]})) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Whether given keeps the first letter and the order of known's letters
// and at least half of them: "minJavaVersion" of "minimumJavaVersion".
bool abbreviates(const std::string& given, const std::string& known) {
    const std::string g = lower(given), k = lower(known);
    if (g.size() < 4 || 2 * g.size() < k.size() || g.size() >= k.size() || g[0] != k[0]) return false;
    size_t at = 0;
    for (char c : k) {
        if (at < g.size() && g[at] == c) ++at;
    }
    return at == g.size();
}

}  // namespace

std::string versionBoundProblem(const std::string& bound) {
    std::string pieces = bound;
    std::replace_if(pieces.begin(), pieces.end(), isVersionSeparator, '.');
    bool hasNumber = false;
    for (const std::string& piece : split(pieces, '.')) {
        if (piece.empty()) continue;
        if (!allDigits(piece)) {
            return quoted(bound) + " is not a version the launcher reads as meant: it reads it as " +
                   versionText(kvn::parseVersion(bound)) +
                   "; give numbers separated by \".\", \"_\", \"-\" or \"+\", such as \"17\" or \"1.8.0_202\"";
        }
        hasNumber = true;
    }
    if (!hasNumber && !bound.empty()) {
        return quoted(bound) + " holds no number, so the launcher reads it as no bound at all";
    }
    return "";
}

std::string versionRangeProblem(const std::string& minimum, const std::string& maximum) {
    const kvn::VersionParts low = kvn::parseVersion(minimum), high = kvn::parseVersion(maximum);
    if (low.empty() || high.empty()) return "";
    // Bounds act as prefixes: only the components that both give decide.
    const size_t common = std::min(low.size(), high.size());
    if (!std::lexicographical_compare(high.begin(), high.begin() + common, low.begin(), low.begin() + common)) {
        return "";
    }
    return "the minimum " + quoted(minimum) + " is above the maximum " + quoted(maximum) +
           ": no runtime meets both, so the launcher would never find one";
}

LocalePrefix launcherLocalePrefix(const std::string& given) {
    if (given.find('-') == std::string::npos) return {given, ""};
    const std::vector<std::string> tags = split(given, '-');
    const std::string& language = tags[0];
    const auto problem = [&](const std::string& why) { return LocalePrefix{"", quoted(given) + " " + why}; };
    if (given.find('_') != std::string::npos || !allLetters(language)) {
        return problem(std::string("is neither a BCP 47 tag nor a launcher locale name: ") + kLocaleForms);
    }
    if (lower(language) == "nb" || lower(language) == "nn") {
        return problem("has no single launcher name: the launcher names Norwegian \"no_NO\" (which as a prefix also "
                       "matches Nynorsk) and Nynorsk \"no_NO_NY\"; give one of those");
    }
    if (tags.size() == 2 && tags[1].size() == 2 && allLetters(tags[1])) {
        return {launcherForm(language, tags[1]), ""};
    }
    const bool script = tags.size() >= 2 && tags[1].size() == 4 && allLetters(tags[1]);
    if (script && tags.size() == 3 && tags[2].size() == 2 && allLetters(tags[2])) {
        return problem("names a script, which the launcher's locale names do not: use " +
                       quoted(launcherForm(language, tags[2])));
    }
    return problem("has no launcher form: " + std::string(kLocaleForms) + "; use " +
                   quoted(launcherForm(language, "")) + " or a language with its country");
}

std::string unmatchedLocaleProblem(const std::string& prefix) {
    if (someLocaleBeginsWith(prefix)) return "";
    std::string problem = "no locale that the launcher chooses begins with " + quoted(prefix) +
                          ", so this block never applies (" + std::string(kLocaleForms) + "; Hebrew is \"iw\", Indonesian \"in\")";
    const size_t underscore = prefix.find('_');
    const std::string meant = underscore == std::string::npos
                                  ? launcherForm(prefix, "")
                                  : launcherForm(prefix.substr(0, underscore), prefix.substr(underscore + 1));
    if (meant != prefix && someLocaleBeginsWith(meant)) problem += "; did you mean " + quoted(meant) + "?";
    return problem;
}

std::string unreadConfigIdProblem(int32_t id, int32_t versionOptionLines) {
    if (kvn::findConfigKey(id) || id == kvn::message::errorCaption) return "";
    if (id > kvn::config::versionOptionLineBase) {
        const int64_t line = (int64_t{id} - kvn::config::versionOptionLineBase - 1) / 2;
        if (line < versionOptionLines) return "";
        return "config id " + std::to_string(id) + " belongs to version-specific option line " +
               std::to_string(line) + " (counted from 0), but versionOptionLineCount (" +
               std::to_string(kvn::config::versionOptionLineCount) + ") is " + std::to_string(versionOptionLines) +
               ", so the launcher does not read it";
    }
    return "config id " + std::to_string(id) +
           " is none that the launcher reads, so the value is stored but never used (kvnpack keys lists the keys)";
}

std::string unshownMessageIdProblem(int32_t id) {
    if (kvn::findMessage(id)) return "";
    return "message " + std::to_string(id) +
           " is none that the launcher shows, so the text is stored but never used (kvnpack keys lists the messages)";
}

std::string formatPlaceholderProblem(int32_t id, const std::u16string& text) {
    if (!kvn::messageFormatArguments(id) || text.find(u"{0}") == std::u16string::npos) return "";
    return "message " + std::to_string(id) + " is filled in through its \"%\" conversions, not \"{0}\", which " +
           "would be shown as it stands (" + kvn::findMessage(id)->role + ")";
}

std::optional<std::string> nearestName(const std::string& given, const std::vector<std::string>& known) {
    // The comparison costs the product of the lengths: a text far longer than
    // any name is near none.
    constexpr size_t kLongestCompared = 64;
    if (given.size() > kLongestCompared) return std::nullopt;
    // Typos of one or two letters (one in a short name), then abbreviations.
    const size_t allowedSlips = given.size() < 5 ? 1 : 2;
    const std::string* best = nullptr;
    size_t bestScore = allowedSlips + 2;
    for (const std::string& name : known) {
        size_t score = editDistance(given, name);
        if (score > allowedSlips) score = abbreviates(given, name) ? allowedSlips + 1 : bestScore;
        if (score < bestScore) {
            best = &name;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string didYouMean(const std::string& given, const std::vector<std::string>& known) {
    const std::optional<std::string> name = nearestName(given, known);
    return name ? " (did you mean " + quoted(*name) + "?)" : "";
}

}  // namespace kvnpack::detail
