// The system-free texts of the VM argument assembly: feature numbers and
// version conditions, the glob, the arguments that become VM options, path
// entries, the module options, the joining of two-token options, and the
// sizes of "-Xss" options with their overflow.
#include "core/vm_arguments.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using kvn::ConditionKind;

TEST(VmArguments, FeatureNumberOfAVersionText) {
    // A leading "1." is skipped, so "1.8.0_251" is feature 8, while a lone "1" stays 1. Text
    // without a number gives -1, which callers must tell apart from a real feature.
    const std::pair<const char*, int> cases[] = {
        {"1.8.0_251", 8}, {"11.0.2", 11}, {"9", 9}, {"1", 1}, {"17.0.1+12", 17}, {"", -1}, {"...", -1},
    };
    for (const auto& [version, feature] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(kvn::featureNumber(version), feature);
    }
}

TEST(VmArguments, WildcardMatchesTheWholeText) {
    struct Case {
        const char* pattern;
        std::string text;
        bool matches;
    };
    // A star matches any run including none, a question mark exactly one character, and case
    // counts. The pattern has to cover the whole text, so "*8*5" fails on the final 1 of
    // "1.8.0_251". The last row makes a matcher that retries every split of the 60 letters run
    // practically forever; it must answer without such backtracking.
    const Case cases[] = {
        {"1.8.0_2*", "1.8.0_251", true},   {"1.8.0_2*", "11.0.2", false}, {"*", "", true},
        {"*", "anything", true},           {"", "", true},                {"", "x", false},
        {"1.?.0", "1.8.0", true},          {"1.?.0", "1.80", false},      {"**0", "1.8.0", true},
        {"*8*5*", "1.8.0_251", true},      {"*8*5", "1.8.0_251", false},  {"a*b*c", "abbbc", true},
        {"a*b*c", "acb", false},           {"ABC", "abc", false},         {"?", "", false},
        {"*a*a*a*a*a*a*a*b", std::string(60, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(kvn::matchesWildcard(c.pattern, c.text), c.matches);
    }
}

TEST(VmArguments, VersionConditions) {
    struct Case {
        const char* condition;
        const char* version;
        ConditionKind kind;
        int lower, upper;
        bool holds;
    };
    // A leading star marks a wildcard condition, and only the rest is the pattern: "*" leaves an
    // empty pattern that matches only an empty version, and "**" leaves "*", which matches
    // everything. A dash makes a range of feature numbers with both ends included, so "9-17" does
    // not hold for 1.8. A missing bound is 0, hence "11-" fails for 11. Without star or dash the
    // condition never holds here, and an upper bound too large for an int becomes 2147483647.
    const Case cases[] = {
        {"8-8", "1.8.0_251", ConditionKind::range, 8, 8, true},
        {"*1.8.0_2*", "1.8.0_251", ConditionKind::wildcard, 0, 0, true},
        {"9-17", "1.8.0_251", ConditionKind::range, 9, 17, false},
        {"9-17", "11.0.2", ConditionKind::range, 9, 17, true},
        {"11-", "11.0.2", ConditionKind::range, 11, 0, false},
        {"-11", "9", ConditionKind::range, 0, 11, true},
        {"**", "21", ConditionKind::wildcard, 0, 0, true},
        {"**", "", ConditionKind::wildcard, 0, 0, true},
        {"*", "1.8.0", ConditionKind::wildcard, 0, 0, false},
        {"*", "", ConditionKind::wildcard, 0, 0, true},
        {"11", "11.0.2", ConditionKind::noDash, 0, 0, false},
        {"", "11.0.2", ConditionKind::noDash, 0, 0, false},
        {"8-99999999999", "17", ConditionKind::range, 8, 2147483647, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " / " + c.version);
        const kvn::VersionCondition result =
            kvn::evaluateVersionCondition(c.condition, c.version, kvn::featureNumber(c.version));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.holds, c.holds);
        // The bounds have a meaning only for ranges, so the zeros in the other rows are not
        // compared.
        if (c.kind == ConditionKind::range) {
            EXPECT_EQ(result.lower, c.lower);
            EXPECT_EQ(result.upper, c.upper);
        }
    }
}

TEST(VmArguments, CommandLineArgumentsThatBecomeVmOptions) {
    const std::vector<std::wstring> arguments = {
        L"setup.exe", L"-Dsun.locale.formatasdefault=false", L"-J-Xmx1g", L"-j-Xms1m", L"-q",
        L"-Dsun.locale.formatasdefault=true", L"-J", L"x-J-Dno",
    };
    // The later of two locale options wins, and nullopt tells that none was given. The second call
    // lacks the last letter of the option name, so a partial prefix must not count.
    EXPECT_EQ(kvn::lastLocaleOption(arguments), L"-Dsun.locale.formatasdefault=true");
    EXPECT_EQ(kvn::lastLocaleOption({L"setup.exe", L"-Dsun.locale.formatasdefaul=x"}), std::nullopt);
    // The "-J" prefix is cut off and the rest is passed on in order. It is case-sensitive and must
    // stand at the start, so "-j-Xms1m" and "x-J-Dno" are left out. A bare "-J" still yields an
    // empty option.
    EXPECT_EQ(kvn::javaOptionArguments(arguments), (std::vector<std::wstring>{L"-Xmx1g", L""}));
}

TEST(VmArguments, PathEntries) {
    struct Case {
        const char* entry;
        char letter;
        bool required;
        const char* text;
    };
    // The first character is the letter, the second the required flag and the rest the text. Only
    // '1' means required, so '0' and 'x' both give false. Entries of one character or none are
    // accepted and leave the remaining parts at false, empty or NUL.
    const Case cases[] = {
        {"A1lib\\a.jar", 'A', true, "lib\\a.jar"}, {"D0classes", 'D', false, "classes"},
        {"Exvar", 'E', false, "var"},              {"S1", 'S', true, ""},
        {"A", 'A', false, ""},                     {"", '\0', false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const kvn::PathEntry entry = kvn::parsePathEntry(c.entry);
        EXPECT_EQ(entry.letter, c.letter);
        EXPECT_EQ(entry.required, c.required);
        EXPECT_EQ(entry.text, c.text);
    }
}

TEST(VmArguments, VariableValuesAsPathEntries) {
    // Quotes are removed only as a pair around the value, so a single quote is kept, even when it
    // is the whole value. The result ends with one semicolon, which lets entries be appended one
    // after another; a value that already ends with one gets no second.
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\lib\\a.jar\"", "C:\\lib\\a.jar;"}, {"C:\\lib\\a.jar", "C:\\lib\\a.jar;"},
        {"a.jar;b.jar;", "a.jar;b.jar;"},         {"\"a.jar", "\"a.jar;"},
        {"\"", "\";"},                            {"\"\"", ";"},
    };
    for (const auto& [value, entry] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(kvn::variablePathEntry(value), entry);
    }
    EXPECT_EQ(kvn::withoutTrailingSeparator("-Djava.class.path=a;b;"), "-Djava.class.path=a;b");
    // Only one separator is removed, even when two stand at the end.
    EXPECT_EQ(kvn::withoutTrailingSeparator("a;;"), "a;");
    EXPECT_EQ(kvn::withoutTrailingSeparator("a"), "a");
}

TEST(VmArguments, ModuleListOptions) {
    struct Case {
        const char* mainClass;
        bool moduleMode;
        const char* product;
        std::vector<std::string> options;
    };
    // The part before the slash is the module and is added together with the runtime module chosen
    // by the product letter. The package of the main class is opened as well, but "my.mod/Main"
    // has no package and gets no such option. Without a slash the whole name counts as the module.
    // Outside module mode only the runtime module is added.
    const Case cases[] = {
        {"my.mod/com.example.app.Main", true, "i",
         {"--add-opens=my.mod/com.example.app=com.kelvane.runtime", "--add-modules=my.mod,com.kelvane.runtime"}},
        {"my.mod/Main", true, "o", {"--add-modules=my.mod,com.orvix.runtime"}},
        {"com.example.Main", true, "i", {"--add-modules=com.example.Main,com.kelvane.runtime"}},
        {"my.mod/com.example.app.Main", false, "i", {"--add-modules=com.kelvane.runtime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainClass);
        EXPECT_EQ(kvn::moduleListOptions(c.mainClass, c.moduleMode, kvn::runtimeModuleName(c.product)), c.options);
    }
}

TEST(VmArguments, TwoTokenModuleOptionsAreJoined) {
    // An option without "=" takes the next token as its value, whatever that is: "--add-modules"
    // takes "--add-reads", and "a=b" is left standing alone. Options already joined stay as they
    // are, and so does the last one, which has no token after it.
    std::deque<std::string> options = {"-Xmx1g", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "--add-modules",
                                       "--add-reads", "a=b", "--add-exports=x=y", "--patch-module"};
    kvn::mergeModuleOptions(options);
    EXPECT_EQ(options, (std::deque<std::string>{"-Xmx1g", "--add-opens=java.base/java.lang=ALL-UNNAMED",
                                                "--add-modules=--add-reads", "a=b", "--add-exports=x=y",
                                                "--patch-module"}));
}

TEST(VmArguments, SizesWithTheirUnits) {
    // Digits may be followed by one unit letter in either case, each step being a factor of 1024,
    // and -1 reports anything else. A sign, a leading blank or a second letter is refused.
    // Overflow is checked for the digits and again for the unit: 8388608t is 2^23 * 2^40 = 2^63,
    // one more than an int64_t holds, and 9007199254740992k reaches the same value.
    const std::pair<const char*, int64_t> cases[] = {
        {"512k", 524288},
        {"1K", 1024},
        {"2m", 2097152},
        {"4M", 4194304},
        {"1g", 1073741824},
        {"1T", int64_t{1} << 40},
        {"123", 123},
        {"0", 0},
        {"512kb", -1},
        {"512x", -1},
        {"", -1},
        {"k", -1},
        {" 512k", -1},
        {"-5", -1},
        {"+5k", -1},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", -1},
        {"99999999999999999999999", -1},
        {"8388607t", int64_t{8388607} << 40},
        {"8388608t", -1},
        {"9007199254740992k", -1},
    };
    for (const auto& [text, size] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kvn::parseSize(text), size);
    }
}

TEST(VmArguments, StackSizeOfTheLastXssOption) {
    struct Case {
        const char* name;
        std::deque<std::string> options;
        uint32_t size;
    };
    // The last option with a usable size wins, so an unreadable, overflowing or zero one leaves
    // the earlier size in force. Small sizes are raised to 65536. A size beyond 32 bits is capped,
    // not cut: 4097m is 4296015872 and gives 4294967295, where dropping the high bits would leave
    // just 1 MiB. A result of 0 means that no option gave a size.
    const Case cases[] = {
        {"512k", {"-Xss512k"}, 524288},
        {"1k_raised", {"-Xss1k"}, 65536},
        {"last_wins", {"-Xss2m", "-Xmx1g", "-Xss4m"}, 4194304},
        {"unit_with_suffix_ignored", {"-Xss2m", "-Xss512kb"}, 2097152},
        {"none", {"-Xmx1g"}, 0},
        {"zero_ignored", {"-Xss1m", "-Xss0"}, 1048576},
        {"beyond_32_bits_saturates", {"-Xss4097m"}, 4294967295u},
        {"beyond_64_bits_ignored", {"-Xss1m", "-Xss99999999999999999999"}, 1048576},
        {"terabytes_saturate", {"-Xss1t"}, 4294967295u},
        {"prefix_only", {"-Xss"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kvn::stackSizeOf(c.options), c.size);
    }
}

}  // namespace
