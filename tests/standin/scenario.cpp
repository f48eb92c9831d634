/*
 * Turns scenario text into lists of class members to define or leave out and an ordered list of
 * steps for main. parseScenario hands the lines to parseStatement, which splits off the keyword
 * and then fills a member list, changes the last step (arg, keep, retry) or appends a new one.
 * Order therefore matters: the modifiers belong to the step appended last, and a kept result can
 * be named only after the call that keeps it. Problems travel up as text, where empty means
 * success, and parseScenario puts the line number in front.
 */
#include "scenario.h"

#include <limits>

#include "text_lines.h"

namespace standin {

namespace {

// One hour. The error messages for times and retries repeat these limits as text, so change both
// together.
constexpr std::uint32_t kLongestTimeMs = 3600000;
constexpr std::int64_t kMostRetries = 1000;

// Splits at single blanks into at most limit fields; the last one takes the remainder, blanks
// included. With limit 3, "a b c d" gives "a", "b" and "c d". A limit one above the expected count
// lets the caller notice surplus fields, as omit-field does with 3 for its two; a limit equal to
// the count lets the last field hold blanks, as the path of await does. A trailing blank yields an
// empty last field, which is why some callers test for that too.
std::vector<std::string_view> fieldsOf(std::string_view line, std::size_t limit) {
    std::vector<std::string_view> fields;
    while (!line.empty() && fields.size() + 1 < limit) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) break;
        fields.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    fields.push_back(line);
    return fields;
}

// Takes decimal digits with an optional minus sign, no plus sign and no blanks. The bounds are
// inclusive, and out is written only on success.
bool parseInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Nineteen digits are enough for both ends of the 64-bit range, and even nineteen nines fit in
    // the unsigned value, so the loop below cannot overflow. Leading zeros count towards the
    // nineteen.
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // only behind a minus sign.
    constexpr std::uint64_t kMagnitudeOfLowest = std::uint64_t{1} << 63;
    if (value > (negative ? kMagnitudeOfLowest : kMagnitudeOfLowest - 1)) return false;
    // Negated while still unsigned, because the magnitude of the lowest value has no positive
    // signed counterpart to negate.
    const std::int64_t signedValue = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    if (signedValue < low || signedValue > high) return false;
    out = signedValue;
    return true;
}

bool parseTime(std::string_view text, std::uint32_t& out) {
    std::int64_t value = 0;
    if (!parseInteger(text, 0, kLongestTimeMs, value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Empty text gives no parts, but separators always delimit one: "a||b" gives "a", "" and "b", and
// "a|" ends with an empty part. For ints this means that "1," is refused, since its last part is
// not a number.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An internal class name as FindClass takes it: parts separated by "/",
// none empty, no dots, semicolons or brackets.
bool validClassName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Looking one character ahead stays inside the name, because a name ending in "/" was
        // refused above.
        if (c == '.' || c == ';' || c == '[' || c == ' ' || (c == '/' && name[i + 1] == '/')) return false;
    }
    return true;
}

// One field type at text[at], moving at behind it.
bool readFieldType(std::string_view text, std::size_t& at) {
    std::size_t dimensions = 0;
    while (at < text.size() && text[at] == '[') {
        ++at;
        // The JVM allows an array type at most 255 dimensions.
        if (++dimensions > 255) return false;
    }
    if (at >= text.size()) return false;
    // The one-letter primitive types. V is not among them, so void is refused as a parameter and
    // as an array element.
    if (std::string_view("ZBCSIJFD").find(text[at]) != std::string_view::npos) {
        ++at;
        return true;
    }
    if (text[at] != 'L') return false;
    // The class name lies between "L" and ";". For "[Ljava/lang/String;" the bracket moves at to
    // 1, the semicolon is found at 18, and at ends as 19, ready for the next type.
    const std::size_t end = text.find(';', at);
    if (end == std::string_view::npos || !validClassName(text.substr(at + 1, end - at - 1))) return false;
    at = end + 1;
    return true;
}

bool validMethodSignature(std::string_view text) {
    if (text.empty() || text[0] != '(') return false;
    std::size_t at = 1;
    while (at < text.size() && text[at] != ')') {
        if (!readFieldType(text, at)) return false;
    }
    // The loop also stops at the end of the text, which means that the ")" is missing. Otherwise
    // the increment steps over it.
    if (at++ >= text.size()) return false;
    if (at < text.size() && text[at] == 'V') return at + 1 == text.size();
    return readFieldType(text, at) && at == text.size();
}

// A label of a kept result: letters, digits, "-" and "_".
bool validLabel(std::string_view label) {
    if (label.empty()) return false;
    for (char c : label) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_') return false;
    }
    return true;
}

// Whether a step before the last one keeps its result under the label.
bool keptBefore(const Scenario& scenario, std::string_view label) {
    // The last step is the call whose argument is being read, and it cannot use its own result.
    // Writing i + 1 < size rather than i < size - 1 keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < scenario.mainSteps.size(); ++i) {
        if (scenario.mainSteps[i].keep == label) return true;
    }
    return false;
}

// Why the member's class name or signature cannot be taken; empty when both can.
std::string memberProblem(std::string_view className, std::string_view signature) {
    if (!validClassName(className)) return "not a class name: " + std::string(className);
    if (!signature.empty() && !validMethodSignature(signature)) return "not a method signature: " + std::string(signature);
    return {};
}

constexpr std::int64_t kIntLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntHigh = std::numeric_limits<std::int32_t>::max();
// 1048576, the limit that the length message in parseArgument states.
constexpr std::int64_t kArrayHigh = 1 << 20;

// Why the argument cannot be taken; empty when it was.
std::string parseArgument(std::string_view type, std::string_view value, bool hasValue, ScenarioArgument& out) {
    using Kind = ScenarioArgument::Kind;
    // The kind is set before the value is checked, so out is usable only when the returned text is
    // empty. Only null looks at hasValue; for the other types a missing value is the same as an
    // empty one: "arg string" gives an empty string, while "arg int" is refused.
    if (type == "null") {
        out.kind = Kind::null;
        return hasValue ? "null takes no value" : "";
    }
    if (type == "string") {
        out.kind = Kind::string;
        out.text = std::string(value);
        return {};
    }
    if (type == "kept") {
        out.kind = Kind::kept;
        out.text = std::string(value);
        return validLabel(value) ? "" : "a label is letters, digits, - and _";
    }
    if (type == "class") {
        out.kind = Kind::classObject;
        out.text = std::string(value);
        return validClassName(value) ? "" : "not a class name: " + std::string(value);
    }
    // There is no escape for "|", so a single text in the list cannot contain one.
    if (type == "strings") {
        out.kind = Kind::strings;
        out.texts = split(value, '|');
        return {};
    }
    if (type == "int" || type == "integer") {
        out.kind = type == "int" ? Kind::intValue : Kind::boxedInt;
        return parseInteger(value, kIntLow, kIntHigh, out.number) ? "" : "not a 32-bit integer";
    }
    if (type == "long") {
        out.kind = Kind::longValue;
        return parseInteger(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                            out.number)
                   ? ""
                   : "not a 64-bit integer";
    }
    if (type == "boolean") {
        out.kind = Kind::boolean;
        if (value != "true" && value != "false") return "boolean must be true or false";
        // Stored as 1 or 0 in the same field that the integer types use.
        out.number = value == "true";
        return {};
    }
    // The number is the length of the array; no elements are given here.
    if (type == "string-array" || type == "booleans") {
        out.kind = type == "booleans" ? Kind::booleans : Kind::stringArray;
        return parseInteger(value, 0, kArrayHigh, out.number) ? "" : "length must be a decimal from 0 to 1048576";
    }
    if (type == "bytes") {
        out.kind = Kind::bytes;
        // An even length also keeps value[i + 1] below in range. "0aFF" gives the bytes 10 and
        // 255; no value at all gives an empty array.
        if (value.size() % 2 != 0) return "bytes must be pairs of hex digits";
        for (std::size_t i = 0; i < value.size(); i += 2) {
            const int high = hexDigit(value[i]);
            const int low = hexDigit(value[i + 1]);
            if (high < 0 || low < 0) return "bytes must be pairs of hex digits";
            out.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return {};
    }
    if (type == "ints") {
        out.kind = Kind::ints;
        for (const std::string& part : split(value, ',')) {
            std::int64_t n = 0;
            if (!parseInteger(part, kIntLow, kIntHigh, n)) return "ints must be 32-bit integers separated by commas";
            out.ints.push_back(static_cast<std::int32_t>(n));
        }
        return {};
    }
    return "unknown argument type";
}

// Why the statement cannot be taken; empty when it was.
std::string parseStatement(std::string_view line, Scenario& scenario) {
    // Without a blank the whole line is the keyword and rest is empty.
    const std::size_t blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    // fieldsOf returns one empty field for empty text; returning no fields here lets the size
    // checks catch a statement without operands.
    const auto fields = [&](std::size_t limit) { return rest.empty() ? std::vector<std::string_view>() : fieldsOf(rest, limit); };
    // Reads f[0] unconditionally, so callers check the number of fields first.
    const auto member = [](const std::vector<std::string_view>& f) {
        ScenarioMember m;
        m.className = std::string(f[0]);
        if (f.size() > 1) m.name = std::string(f[1]);
        if (f.size() > 2) m.signature = std::string(f[2]);
        return m;
    };

    if (keyword == "omit-class") {
        const auto f = fields(2);
        if (f.size() != 1 || f[0].empty()) return "expected omit-class <class>";
        if (const std::string problem = memberProblem(f[0], ""); !problem.empty()) return problem;
        scenario.omittedClasses.emplace_back(f[0]);
        return {};
    }
    if (keyword == "omit-method") {
        const auto f = fields(4);
        if (f.size() != 3) return "expected omit-method <class> <name> <signature>";
        if (const std::string problem = memberProblem(f[0], f[2]); !problem.empty()) return problem;
        scenario.omittedMethods.push_back(member(f));
        return {};
    }
    if (keyword == "omit-field") {
        const auto f = fields(3);
        if (f.size() != 2) return "expected omit-field <class> <name>";
        if (const std::string problem = memberProblem(f[0], ""); !problem.empty()) return problem;
        scenario.omittedFields.push_back(member(f));
        return {};
    }
    if (keyword == "class") {
        const auto f = fields(3);
        if (f.empty() || f.size() > 2 || f[0].empty()) return "expected class <class> [<superclass>]";
        // The second field is the superclass here, and it travels in the member's name.
        ScenarioMember m = member(f);
        if (m.name.empty()) m.name = "java/lang/Object";
        for (const std::string& name : {m.className, m.name}) {
            if (const std::string problem = memberProblem(name, ""); !problem.empty()) return problem;
        }
        scenario.classes.push_back(m);
        return {};
    }
    if (keyword == "constructor") {
        const auto f = fields(3);
        if (f.size() != 2) return "expected constructor <class> <signature>";
        if (const std::string problem = memberProblem(f[0], f[1]); !problem.empty()) return problem;
        if (f[1].back() != 'V') return "a constructor returns V: " + std::string(f[1]);
        ScenarioMember m;
        m.className = std::string(f[0]);
        // The name under which JNI looks up constructors.
        m.name = "<init>";
        m.signature = std::string(f[1]);
        scenario.constructors.push_back(m);
        return {};
    }
    if (keyword == "native") {
        const auto f = fields(5);
        if (f.size() < 3 || (f.size() == 4 && f[3] != "instance")) return "expected native <class> <name> <signature> [instance]";
        if (const std::string problem = memberProblem(f[0], f[2]); !problem.empty()) return problem;
        ScenarioMember m = member(f);
        m.instance = f.size() == 4;
        scenario.natives.push_back(m);
        return {};
    }
    if (keyword == "arg") {
        // Looks at the last step, not at the previous line: a statement such as omit-class in
        // between adds no step and does no harm, while a sleep in between makes the arg an error.
        if (scenario.mainSteps.empty() || (scenario.mainSteps.back().kind != ScenarioStep::Kind::call &&
                                           scenario.mainSteps.back().kind != ScenarioStep::Kind::threadCall))
            return "arg without a call before it";
        // Split by hand instead of with fields, so that the value keeps its blanks and
        // parseArgument learns whether there was a value at all.
        const std::size_t typeEnd = rest.find(' ');
        const std::string_view type = rest.substr(0, typeEnd);
        const bool hasValue = typeEnd != std::string_view::npos;
        const std::string_view value = hasValue ? rest.substr(typeEnd + 1) : std::string_view();
        ScenarioArgument argument;
        const std::string problem = parseArgument(type, value, hasValue, argument);
        if (!problem.empty()) return problem;
        // Checked while reading, so a label must be kept by an earlier call in the text; a later
        // one does not count.
        if (argument.kind == ScenarioArgument::Kind::kept && !keptBefore(scenario, argument.text))
            return "no call before this one keeps " + argument.text;
        scenario.mainSteps.back().args.push_back(std::move(argument));
        return {};
    }
    if (keyword == "keep") {
        // Stricter than arg and retry: a thread-call cannot keep its result.
        if (scenario.mainSteps.empty() || scenario.mainSteps.back().kind != ScenarioStep::Kind::call)
            return "keep without a call before it";
        ScenarioStep& call = scenario.mainSteps.back();
        // The whole rest is the label, so a second word makes it invalid through its blank.
        if (!validLabel(rest)) return "a label is letters, digits, - and _";
        if (!call.keep.empty()) return "the call keeps its result already";
        if (call.signature.compare(call.signature.size() - 2, 2, ")V") == 0)
            return "a call returning V keeps nothing";
        call.keep = std::string(rest);
        return {};
    }
    if (keyword == "retry") {
        if (scenario.mainSteps.empty() || (scenario.mainSteps.back().kind != ScenarioStep::Kind::call &&
                                           scenario.mainSteps.back().kind != ScenarioStep::Kind::threadCall))
            return "retry without a call before it";
        // The limit equals the count, so the expected result may contain blanks.
        const auto f = fields(3);
        std::int64_t times = 0;
        ScenarioRetry retry;
        if (f.size() != 3 || f[2].empty()) return "expected retry <times> <ms> <result>";
        if (!parseInteger(f[0], 1, kMostRetries, times)) return "times must be a decimal from 1 to 1000";
        if (!parseTime(f[1], retry.pauseMs)) return "time must be a decimal from 0 to 3600000";
        ScenarioStep& call = scenario.mainSteps.back();
        // Zero times marks a call without a retry, which is why the lowest count accepted above is
        // 1. The call is changed only after all the checks have passed.
        if (call.retry.times != 0) return "the call is retried already";
        retry.times = static_cast<std::uint32_t>(times);
        retry.result = std::string(f[2]);
        call.retry = std::move(retry);
        return {};
    }

    // The statements from here on describe a new step. It is appended only at the end, so a
    // refused statement leaves the list of steps as it was.
    ScenarioStep step;
    if (keyword == "call" || keyword == "thread-call") {
        const auto f = fields(4);
        if (f.size() != 3) return "expected " + std::string(keyword) + " <class> <name> <signature>";
        if (const std::string problem = memberProblem(f[0], f[2]); !problem.empty()) return problem;
        step.kind = keyword == "call" ? ScenarioStep::Kind::call : ScenarioStep::Kind::threadCall;
        step.className = std::string(f[0]);
        step.name = std::string(f[1]);
        step.signature = std::string(f[2]);
    } else if (keyword == "sleep" || keyword == "thread") {
        step.kind = keyword == "sleep" ? ScenarioStep::Kind::sleep : ScenarioStep::Kind::thread;
        if (!parseTime(rest, step.number)) return "time must be a decimal from 0 to 3600000";
    } else if (keyword == "throw") {
        const auto f = fields(2);
        if (f.empty() || f[0].empty()) return "expected throw <class> [<message>]";
        if (const std::string problem = memberProblem(f[0], ""); !problem.empty()) return problem;
        step.kind = ScenarioStep::Kind::throwException;
        step.className = std::string(f[0]);
        // Kept apart from the text, so that no message and an empty message remain different.
        step.hasMessage = f.size() == 2;
        if (step.hasMessage) step.message = std::string(f[1]);
    } else if (keyword == "window" || keyword == "run") {
        step.kind = keyword == "window" ? ScenarioStep::Kind::window : ScenarioStep::Kind::run;
        // A window may have an empty title, but a command line must be there.
        if (keyword == "run" && rest.empty()) return "expected run <command line>";
        step.message = std::string(rest);
    } else if (keyword == "await") {
        // The time comes first so that the path can take the remainder of the line, blanks
        // included.
        const auto f = fields(2);
        if (f.size() != 2 || f[1].empty()) return "expected await <ms> <path>";
        if (!parseTime(f[0], step.number)) return "time must be a decimal from 0 to 3600000";
        step.kind = ScenarioStep::Kind::await;
        step.message = std::string(f[1]);
    } else if (keyword == "deletion-list") {
        if (rest.empty()) return "expected deletion-list <path>";
        step.kind = ScenarioStep::Kind::deletionList;
        step.message = std::string(rest);
    } else if (keyword == "start-flag") {
        // Parsed as 64 bits because the upper half of the unsigned 32-bit range does not fit in a
        // signed 32-bit integer.
        std::int64_t value = 0;
        if (!parseInteger(rest, 0, std::numeric_limits<std::uint32_t>::max(), value))
            return "start flag must be a decimal from 0 to 4294967295";
        step.kind = ScenarioStep::Kind::startFlag;
        step.number = static_cast<std::uint32_t>(value);
    } else if (keyword == "exit") {
        std::int64_t code = 0;
        // Windows exit codes are unsigned, so a process ending with -1 is written as 4294967295; a
        // minus sign is refused.
        if (!parseInteger(rest, 0, std::numeric_limits<std::uint32_t>::max(), code))
            return "exit code must be a decimal from 0 to 4294967295";
        step.kind = ScenarioStep::Kind::exit;
        step.number = static_cast<std::uint32_t>(code);
    } else {
        return "unknown statement";
    }
    scenario.mainSteps.push_back(std::move(step));
    return {};
}

}  // namespace

ScenarioParse parseScenario(std::string_view text) {
    ScenarioParse parse;
    // A problem makes the callback return false, and ok takes the overall result. Statements
    // accepted before that line remain in parse.scenario, so callers must look at ok before using
    // it.
    parse.ok = forEachContentLine(text, [&parse](std::size_t lineNumber, std::string_view line) {
        const std::string problem = parseStatement(line, parse.scenario);
        if (problem.empty()) return true;
        parse.error = "line " + std::to_string(lineNumber) + ": " + problem;
        return false;
    });
    return parse;
}

}  // namespace standin
