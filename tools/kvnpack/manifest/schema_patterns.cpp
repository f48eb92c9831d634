/*
 * Builds the regular expressions of the manifest's JSON Schema as strings. Regular expressions
 * cannot compare numbers or fold case by themselves, so small generators spell out digit ranges,
 * character classes and letter pairs. The public functions join these pieces and anchor them with
 * "^" and "$", so that the whole text must match.
 */
#include "manifest/schema_patterns.h"

#include <cstdio>

#include "core/config_keys.h"

namespace kvnpack::detail {

namespace {

std::string unicodeEscape(unsigned c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", c);
    return text;
}

// A class of the 8-bit characters that allowed accepts, as ranges of escapes.
template <typename Allowed>
std::string latin1Class(Allowed allowed) {
    std::string ranges;
    for (unsigned c = 0; c <= 0xFF; ++c) {
        if (!allowed(c)) continue;
        unsigned last = c;
        while (last < 0xFF && allowed(last + 1)) ++last;
        ranges += unicodeEscape(c) + (last > c ? "-" + unicodeEscape(last) : "");
        c = last;
    }
    return "[" + ranges + "]";
}

// Decimal texts of as many digits as max or fewer (leading zeros count) whose value is at most max.
std::string decimalAtMost(const std::string& max) {
    const size_t n = max.size();
    // Shorter texts always fit; a text of full length fits when it equals max up to some digit and
    // is smaller there. For 65535: [0-9]{1,4}, [0-5][0-9]{4}, 6[0-4][0-9]{3} and so on, then 65535
    // itself. A digit 0 has nothing below it and is skipped. max needs two digits or more, else
    // the first repeat would be {1,0}.
    std::string alternatives = "[0-9]{1," + std::to_string(n - 1) + "}";
    for (size_t i = 0; i < n; ++i) {
        if (max[i] == '0') continue;
        alternatives += "|" + max.substr(0, i) + "[0-" + std::string(1, static_cast<char>(max[i] - 1)) + "][0-9]{" +
                        std::to_string(n - i - 1) + "}";
    }
    return "(?:" + alternatives + "|" + max + ")";
}

// Decimal texts without leading zeros whose value is above min, up to ten digits.
std::string decimalAbove(const std::string& min) {
    const size_t n = min.size();
    // The mirror of decimalAtMost: longer numbers, or a greater digit after an equal start. For
    // 107: [1-9][0-9]{3,9}, [2-9][0-9]{2}, 1[1-9][0-9]{1} and 10[8-9]. min must not be negative
    // and has at most nine digits, as {10,9} is no valid repeat.
    std::string alternatives = "[1-9][0-9]{" + std::to_string(n) + ",9}";
    for (size_t i = 0; i < n; ++i) {
        if (min[i] == '9') continue;
        alternatives += "|" + min.substr(0, i) + "[" + std::string(1, static_cast<char>(min[i] + 1)) + "-9][0-9]{" +
                        std::to_string(n - i - 1) + "}";
    }
    return "(?:" + alternatives + ")";
}

// Built during static initialization, so idPattern and idAbovePattern must not be called from
// another source file's static initializers.
const std::string kInt32 = "(?:" + decimalAtMost("2147483647") + "|-" + decimalAtMost("2147483648") + ")";

bool isLatin1NameCharacter(unsigned c) {
    return c >= 0x20 && std::string("<>:\"/|?*;\\").find(static_cast<char>(c)) == std::string::npos;
}

// Expects capitals: "CON" becomes [Cc][Oo][Nn], while a small letter would be copied and match
// itself alone.
std::string caseless(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z') {
            out += std::string("[") + c + static_cast<char>(c - 'A' + 'a') + "]";
        } else {
            out += c == '$' ? std::string("\\$") : std::string(1, c);
        }
    }
    return out;
}

}  // namespace

std::string wholeNumberPattern() {
    return "^(?:\\+?" + decimalAtMost("2147483647") + "|-" + decimalAtMost("2147483648") + ")$";
}

std::string idPattern() { return "^" + kInt32 + "$"; }

// The lookahead enforces the 32-bit range and the digit limit, which decimalAbove does not; 0*
// then takes leading zeros, which decimalAbove does not accept.
std::string idAbovePattern(int32_t id) { return "^(?=" + kInt32 + "$)0*" + decimalAbove(std::to_string(id)) + "$"; }

std::string latin1Pattern() { return "^" + latin1Class([](unsigned) { return true; }) + "*$"; }

// letters goes into a character class unescaped, so it must hold no "]", "^" or other character
// with a meaning there.
std::string listEntriesPattern(const std::string& letters) {
    const std::string entry = latin1Class([](unsigned c) { return c != ';'; });
    const std::string one = "(?:[" + letters + "]" + entry + "*)?";
    return "^" + one + "(?:;" + one + ")*$";
}

std::string versionBoundPattern() { return "^(?:[._+-]*[0-9]+(?:[._+-]+[0-9]+)*[._+-]*)?$"; }

std::string sha256Pattern() { return "^[ \\t\\r\\n]*(?:[0-9A-Fa-f]{64}[ \\t\\r\\n]*)?$"; }

std::string resourceVersionPattern() {
    const std::string part = decimalAtMost("65535");
    return "^" + part + "(?:\\." + part + "){0,3}$";
}

std::string payloadNamePattern() {
    const std::string any = latin1Class(isLatin1NameCharacter);
    // A part is up to 254 characters of the wider class and one of this stricter class, so it has
    // 1 to 255 characters.
    const std::string last = latin1Class([](unsigned c) { return isLatin1NameCharacter(c) && c != '.' && c != ' '; });
    std::string devices;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        devices += (devices.empty() ? "" : "|") + caseless(device);
    }
    // COM and LPT count as devices with a digit or a superscript 1, 2 or 3 behind them. The
    // lookahead below refuses "con.txt" but lets "console" through.
    devices += "|(?:" + caseless("COM") + "|" + caseless("LPT") + ")[0-9" + unicodeEscape(0xB9) +
               unicodeEscape(0xB2) + unicodeEscape(0xB3) + "]";
    // A part that is no device (also before blanks and an extension) and does
    // not end with a dot or a blank, which Windows drops.
    const std::string part = "(?!(?:" + devices + ") *(?:\\.|\\\\|$))" + any + "{0,254}" + last;
    return "^" + part + "(?:\\\\" + part + ")?$";
}

std::string localePrefixPattern() {
    const std::string launcherForm = latin1Class([](unsigned c) { return c != '-'; }) + "*";
    // The second form needs two letters behind the hyphen and excludes the languages nb and nn, so
    // "de-DE" matches and "nb-NO" does not.
    return "^(?:" + launcherForm + "|(?![Nn][BbNn]-)[A-Za-z]+-[A-Za-z]{2})$";
}

std::string messageFormatPattern(const std::vector<kvn::FormatArgument>& arguments) {
    const std::string literal = "(?:[^%{]|%%|\\{(?!0\\}))";
    const std::string digits = "[0-9]{0," + std::to_string(kvn::kMessageFieldDigits) + "}";
    const std::string conversionStart = "%[-+ #0]*" + digits + "(?:\\." + digits + ")?";
    // Each argument opens an optional group inside the one before. With two arguments a text may
    // use neither, the first, or both in order, but not the second alone.
    std::string pattern = "^" + literal + "*";
    std::string closing;
    for (kvn::FormatArgument argument : arguments) {
        const std::string conversion =
            argument == kvn::FormatArgument::narrowText ? "(?:S|hs)" : "[fFeEgG]";
        pattern += "(?:" + conversionStart + conversion + literal + "*";
        closing += ")?";
    }
    return pattern + closing + "$";
}

}  // namespace kvnpack::detail
