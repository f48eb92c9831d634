#include "standin_config.h"

#include <set>

#include "text_lines.h"

namespace standin {

namespace {

bool parseNumber(std::string_view text, uint32_t limit, uint32_t& out) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum, so the limit check
    // can wait until after the loop. An eleventh digit is refused even when the extra one is a
    // leading zero.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > limit) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool parseOutput(std::string_view text, UnpackOutput& out) {
    if (text == "jar") out = UnpackOutput::jar;
    else if (text == "partial") out = UnpackOutput::partial;
    else if (text == "none") out = UnpackOutput::none;
    else return false;
    return true;
}

bool parseYesNo(std::string_view text, bool& out) {
    if (text == "yes") out = true;
    else if (text == "no") out = false;
    else return false;
    return true;
}

bool parseCreateResult(std::string_view text, CreateResult& out) {
    if (text == "ok") out = CreateResult::ok;
    else if (text == "error") out = CreateResult::error;
    else return false;
    return true;
}

// Why the value of key cannot be taken; empty when it was stored.
std::string applyValue(Config& config, std::string_view key, std::string_view value) {
    constexpr uint32_t kAnyCode = 0xFFFFFFFFu;
    if (key == "java-first-line") {
        config.javaFirstLine = std::string(value);
        return {};
    }
    if (key == "java-exit-code") {
        return parseNumber(value, kAnyCode, config.javaExitCode) ? "" : "exit code must be a decimal from 0 to 4294967295";
    }
    if (key == "java-delay-ms") {
        return parseNumber(value, kLongestDelayMs, config.javaDelayMs) ? "" : "delay must be a decimal from 0 to 3600000";
    }
    if (key == "java-crashes") {
        return parseYesNo(value, config.javaCrashes) ? "" : "value must be yes or no";
    }
    if (key == "unpack-exit-code") {
        return parseNumber(value, kAnyCode, config.unpackExitCode) ? "" : "exit code must be a decimal from 0 to 4294967295";
    }
    if (key == "unpack-delay-ms") {
        return parseNumber(value, kLongestDelayMs, config.unpackDelayMs) ? "" : "delay must be a decimal from 0 to 3600000";
    }
    if (key == "unpack-output") {
        return parseOutput(value, config.unpackOutput) ? "" : "output must be jar, partial or none";
    }
    if (key == "unpack-removes-pack") {
        return parseYesNo(value, config.unpackRemovesPack) ? "" : "value must be yes or no";
    }
    if (key == "jvm-create-result") {
        return parseCreateResult(value, config.jvmCreateResult) ? "" : "result must be ok or error";
    }
    return "unknown key";
}

}  // namespace

ConfigParse parseConfig(std::string_view text) {
    ConfigParse parse;
    std::set<std::string, std::less<>> seen;
    parse.ok = forEachContentLine(text, [&parse, &seen](size_t lineNumber, std::string_view line) {
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // The first equals sign splits the line, so "java-first-line=a=b" stores "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            parse.error = where + "expected key=value";
            return false;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string problem = applyValue(parse.config, key, line.substr(equals + 1));
        if (!problem.empty()) {
            parse.error = where + problem + " (" + std::string(key) + ")";
            return false;
        }
        // The value is already in config when a repeat is found: java-exit-code=1 followed by
        // java-exit-code=2 fails with 2 stored, so config counts only when ok is true. A repeat
        // with a bad value reports the bad value instead.
        if (!seen.insert(std::string(key)).second) {
            parse.error = where + "key given twice (" + std::string(key) + ")";
            return false;
        }
        return true;
    });
    return parse;
}

std::string configText(const Config& config) {
    if (config.javaFirstLine.find_first_of("\r\n") != std::string::npos) return {};
    static const char* const outputs[] = {"jar", "partial", "none"};
    std::string text;
    text += "java-first-line=" + config.javaFirstLine + "\n";
    text += "java-exit-code=" + std::to_string(config.javaExitCode) + "\n";
    text += "java-delay-ms=" + std::to_string(config.javaDelayMs) + "\n";
    text += std::string("java-crashes=") + (config.javaCrashes ? "yes" : "no") + "\n";
    text += "unpack-exit-code=" + std::to_string(config.unpackExitCode) + "\n";
    text += std::string("unpack-output=") + outputs[static_cast<int>(config.unpackOutput)] + "\n";
    text += std::string("unpack-removes-pack=") + (config.unpackRemovesPack ? "yes" : "no") + "\n";
    text += "unpack-delay-ms=" + std::to_string(config.unpackDelayMs) + "\n";
    text += std::string("jvm-create-result=") + (config.jvmCreateResult == CreateResult::ok ? "ok" : "error") + "\n";
    return text;
}

}  // namespace standin
