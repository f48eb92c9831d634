#include "core/vm_option_lines.h"

namespace kvn {

std::vector<std::string_view> optionFileLines(std::string_view text, size_t maxLength) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t lineEnd = text.find('\n');
        const size_t length = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        // maxLength must be at least 1, since a piece of 0 would leave the text as it is and the
        // loop would never end. With a maximum of 4, "abcdef\n" becomes "abcd" and "ef\n".
        const size_t piece = length < maxLength ? length : maxLength;
        lines.push_back(text.substr(0, piece));
        text.remove_prefix(piece);
    }
    return lines;
}

std::optional<std::string_view> optionLineText(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    // Looked at after the spaces are gone, so an indented "#" starts a comment too.
    if (line.empty() || line.front() == '#') return std::nullopt;
    return line;
}

OptionLine classifyOptionLine(std::wstring_view line) {
    struct Directive {
        std::wstring_view prefix;
        OptionLineKind kind;
    };
    static constexpr Directive kDirectives[] = {
        {L"-include-options ", OptionLineKind::includeOptions},
        {L"-classpath ", OptionLineKind::replacementClassPath},
        {L"-classpath/p ", OptionLineKind::prependedClassPath},
        {L"-classpath/a ", OptionLineKind::appendedClassPath},
    };
    for (const Directive& directive : kDirectives) {
        // The blank that ends each prefix keeps "-classpath " from matching "-classpath/p ", so
        // the order of the table doesn't matter.
        if (line.substr(0, directive.prefix.size()) == directive.prefix) {
            return {directive.kind, line.substr(directive.prefix.size())};
        }
    }
    return {OptionLineKind::option, line};
}

std::vector<std::wstring> optionTokenLines(const std::vector<std::wstring>& tokens) {
    std::vector<std::wstring> lines;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == L"-include-options" && i + 1 < tokens.size()) {
            lines.push_back(tokens[i] + L" " + tokens[i + 1]);
            // Skips the token just joined. An "-include-options" in last place stays alone, and
            // classifyOptionLine then takes it for a plain option, as its blank is missing.
            ++i;
        } else {
            lines.push_back(tokens[i]);
        }
    }
    return lines;
}

std::string filesWithExtensionPattern(std::string_view dir, std::string_view ext) {
    std::string pattern(dir);
    pattern += "\\*";
    if (ext.empty() || ext.front() != '.') pattern += '.';
    pattern += ext;
    return pattern;
}

}  // namespace kvn
