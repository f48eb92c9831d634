// The texts of the VM argument assembly that need no system: the feature
// number of a runtime version and the version conditions of the
// version-specific option lines, the glob they use, the command-line
// arguments that become VM options, the class-path and module-path entries,
// the module options and the joining of two-token module options, and the
// sizes of "-Xss" options.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The feature release of a version text: its first component, or its second
// when the first is 1 ("1.8.0_251" is 8); -1 without components.
int featureNumber(std::string_view version);

// A glob over the whole text: "*" any run (also empty), "?" one character,
// everything else itself, case-sensitively.
bool matchesWildcard(std::string_view pattern, std::string_view text);

enum class ConditionKind { wildcard, range, noDash };

struct VersionCondition {
    ConditionKind kind;
    int lower = 0;  // range only
    int upper = 0;
    bool holds = false;
};

// "*pattern" matches the whole version text; "lower-upper" (leading decimal
// numbers, 0 without one) holds for lower <= feature <= upper; anything else
// never holds.
VersionCondition evaluateVersionCondition(std::string_view condition, std::string_view version, int feature);

constexpr std::wstring_view kLocaleOptionPrefix = L"-Dsun.locale.formatasdefault=";
constexpr std::wstring_view kLocaleOptionKeepsFormat = L"-Dsun.locale.formatasdefault=true";
constexpr std::wstring_view kJavaOptionPrefix = L"-J";

// The last argument that begins with "-Dsun.locale.formatasdefault=".
std::optional<std::wstring> lastLocaleOption(const std::vector<std::wstring>& arguments);

// Every argument beginning with "-J", in order, without those two characters.
std::vector<std::wstring> javaOptionArguments(const std::vector<std::wstring>& arguments);

// One entry of config keys 121 and 132: a type letter, a required flag ("1")
// and a text.
struct PathEntry {
    char letter = '\0';
    bool required = false;
    std::string text;
};
PathEntry parsePathEntry(std::string_view entry);

// A variable's value as a path entry: without the double quotes that enclose
// it, followed by ";" unless it ends with one.
std::string variablePathEntry(std::string_view value);

// The builder's text without one trailing ";".
std::string withoutTrailingSeparator(std::string_view builder);

// The runtime module the module list always names: the installer runtime's
// for the installer product kind (config key 2001), else the other product's.
std::string runtimeModuleName(std::string_view productType);

// The options behind "--module-path=": "--add-opens=module/package=runtime"
// when module mode names a module/package.Class, then
// "--add-modules=[module,]runtime".
std::vector<std::string> moduleListOptions(std::string_view mainClass, bool moduleMode,
                                           std::string_view runtimeModule);

// Joins "--add-modules", "--add-opens" and the other module options written
// as two tokens into "option=value"; one at the end of the list stays.
void mergeModuleOptions(std::deque<std::string>& options);

// A size with an optional unit letter (k, m, g, t in either case): "512k" is
// 524288. -1 when the text is not a size: no number, anything but one unit
// letter behind it, or a value beyond the 64-bit range.
int64_t parseSize(std::string_view text);

// The thread stack reservation the options ask for: the size of the last
// "-Xss" option that parses to 1 or more, saturated to 32 bits and raised to
// 65536 when smaller; 0 without one (the program's default).
uint32_t stackSizeOf(const std::deque<std::string>& options);

}  // namespace kvn
