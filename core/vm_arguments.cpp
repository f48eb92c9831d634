#include "core/vm_arguments.h"

#include <array>
#include <limits>

#include "core/datafile_format.h"
#include "core/java_version.h"
#include "core/run_options.h"

namespace kvn {

int featureNumber(std::string_view version) {
    const VersionParts parts = parseVersion(version);
    if (parts.empty()) return -1;
    // A first component of 1 with nothing behind it is returned as it is.
    if (parts[0] == 1 && parts.size() > 1) return parts[1];
    return parts[0];
}

bool matchesWildcard(std::string_view pattern, std::string_view text) {
    // Iterative glob with one backtrack point: the last star and where the
    // text stood when it was met. Linear in practice, never recursive.
    size_t p = 0, t = 0;
    size_t starAt = std::string_view::npos, textAtStar = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for an empty run. Earlier stars can be forgotten, since the
            // latest one can take over any text they might still have absorbed.
            starAt = p++;
            textAtStar = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes right
            // behind it. For "*ab" on "aab" the star is empty at first, "b" fails against the
            // second "a", then the star covers the first "a" and the rest fits.
            p = starAt + 1;
            t = ++textAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match the empty run; any other rest of the pattern means the text was too
    // short.
    return p == pattern.size();
}

VersionCondition evaluateVersionCondition(std::string_view condition, std::string_view version, int feature) {
    VersionCondition result{ConditionKind::noDash};
    // Tested before the dash, so a pattern that contains a dash is still a glob. The star is only
    // a marker and is cut off: "*17*" is matched as "17*" and holds for "17.0.2", while "*17"
    // holds for "17" alone.
    if (!condition.empty() && condition.front() == '*') {
        result.kind = ConditionKind::wildcard;
        result.holds = matchesWildcard(condition.substr(1), version);
        return result;
    }
    const size_t dash = condition.find('-');
    if (dash == std::string_view::npos) return result;
    result.kind = ConditionKind::range;
    // "11-17" gives 11 and 17, both inclusive. A missing upper number becomes 0, so "11-" holds
    // for no feature.
    result.lower = configValueToInt(std::string(condition.substr(0, dash)));
    result.upper = configValueToInt(std::string(condition.substr(dash + 1)));
    result.holds = result.lower <= feature && feature <= result.upper;
    return result;
}

namespace {

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool beginsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::wstring> lastLocaleOption(const std::vector<std::wstring>& arguments) {
    std::optional<std::wstring> last;
    for (const std::wstring& argument : arguments) {
        if (beginsWith(argument, kLocaleOptionPrefix)) last = argument;
    }
    return last;
}

std::vector<std::wstring> javaOptionArguments(const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> options;
    for (const std::wstring& argument : arguments) {
        if (beginsWith(argument, kJavaOptionPrefix)) options.push_back(argument.substr(kJavaOptionPrefix.size()));
    }
    return options;
}

PathEntry parsePathEntry(std::string_view entry) {
    PathEntry parsed;
    // "c1lib/app.jar" gives the letter c, required and "lib/app.jar"; an entry too short for a
    // part keeps that part's default.
    if (!entry.empty()) parsed.letter = entry[0];
    parsed.required = entry.size() > 1 && entry[1] == '1';
    if (entry.size() > 2) parsed.text = std::string(entry.substr(2));
    return parsed;
}

std::string variablePathEntry(std::string_view value) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string entry(value);
    if (entry.empty() || entry.back() != ';') entry += ';';
    return entry;
}

std::string withoutTrailingSeparator(std::string_view builder) {
    if (!builder.empty() && builder.back() == ';') builder.remove_suffix(1);
    return std::string(builder);
}

std::string runtimeModuleName(std::string_view productType) {
    return productKindOf(productType).installer() ? "com.kelvane.runtime" : "com.orvix.runtime";
}

std::vector<std::string> moduleListOptions(std::string_view mainClass, bool moduleMode,
                                           std::string_view runtimeModule) {
    std::vector<std::string> options;
    std::string modules = "--add-modules=";
    if (moduleMode) {
        const size_t slash = mainClass.find('/');
        const size_t lastDot = mainClass.rfind('.');
        // The last dot must lie behind the slash, or it belongs to the module's name and the class
        // has no package. "app.core/com.acme.Main" opens "app.core/com.acme"; "app.core/Main"
        // opens nothing.
        if (slash != std::string_view::npos && lastDot != std::string_view::npos && lastDot > slash) {
            options.push_back("--add-opens=" + std::string(mainClass.substr(0, lastDot)) + "=" +
                              std::string(runtimeModule));
        }
        // Without a slash this takes the whole of mainClass as the module.
        modules += mainClass.substr(0, slash);
        modules += ',';
    }
    modules += runtimeModule;
    options.push_back(modules);
    return options;
}

void mergeModuleOptions(std::deque<std::string>& options) {
    static constexpr std::array<std::string_view, 7> kTwoTokenOptions = {
        "--upgrade-module-path", "--add-modules", "--limit-modules", "--add-exports",
        "--add-opens",           "--add-reads",   "--patch-module",
    };
    for (size_t i = 0; i + 1 < options.size(); ++i) {
        bool twoTokens = false;
        for (std::string_view name : kTwoTokenOptions) twoTokens = twoTokens || options[i] == name;
        if (!twoTokens) continue;
        // The joined value is erased from the list, so the next round looks at the option behind
        // it: "--add-modules", "a", "-Xmx1g" become "--add-modules=a", "-Xmx1g". Options already
        // written with "=" don't equal a bare name and stay untouched.
        options[i] += "=" + options[i + 1];
        options.erase(options.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

int64_t parseSize(std::string_view text) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    size_t digits = 0;
    int64_t value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const int digit = text[digits] - '0';
        // Tested before the multiplication, because signed overflow is undefined.
        // 922337203685477580 still accepts a 7, which gives the largest 64-bit value, but not an
        // 8.
        if (value > (kMax - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    // A sign or white space before the digits leaves two or more characters
    // unread here, so such a text is never a size either.
    if (digits == 0) return -1;
    const std::string_view unit = text.substr(digits);
    if (unit.empty()) return value;
    if (unit.size() != 1) return -1;
    int shift = 0;
    switch (unit[0]) {
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    case 't': case 'T': shift = 40; break;
    default: return -1;
    }
    // kMax >> shift is the largest value that still fits after shifting: "8388607t" passes,
    // "8388608t" gives -1.
    if (value > (kMax >> shift)) return -1;
    return value << shift;
}

uint32_t stackSizeOf(const std::deque<std::string>& options) {
    constexpr std::string_view kPrefix = "-Xss";
    constexpr uint32_t kSmallest = 65536;
    uint32_t size = 0;
    for (const std::string& option : options) {
        if (std::string_view(option).substr(0, kPrefix.size()) != kPrefix) continue;
        const int64_t parsed = parseSize(std::string_view(option).substr(kPrefix.size()));
        // An unreadable or zero size leaves the earlier result in place: "-Xss1m" followed by
        // "-Xssfoo" stays 1048576.
        if (parsed < 1) continue;
        // Saturated before the cast: 4g is 2^32, which would wrap to 0 and read as no option at
        // all.
        if (parsed > std::numeric_limits<uint32_t>::max()) size = std::numeric_limits<uint32_t>::max();
        else size = parsed < kSmallest ? kSmallest : static_cast<uint32_t>(parsed);
    }
    return size;
}

}  // namespace kvn
