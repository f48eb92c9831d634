#include "core/path_text.h"

namespace kvn {
namespace {

template <typename Char>
bool isSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <typename Char>
std::basic_string<Char> collapse(std::basic_string_view<Char> text) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    size_t i = 0;
    // The network prefix is copied first. Any further backslash then follows one in out and is
    // dropped, so three leading backslashes become two.
    if (text.size() >= 2 && text[0] == Char('\\') && text[1] == Char('\\')) {
        out.append(2, Char('\\'));
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const bool repeated = text[i] == Char('\\') && !out.empty() && out.back() == Char('\\');
        if (!repeated) out.push_back(text[i]);
    }
    return out;
}

template <typename Char>
bool relative(std::basic_string_view<Char> text) {
    if (!text.empty() && text[0] == Char('"')) text.remove_prefix(1);
    if (text.size() < 3) return true;
    // Just a backslash counts here, so "c:/temp" is relative, and so is "c:", which is already too
    // short above.
    if (text[1] == Char(':') && text[2] == Char('\\')) return false;
    return !(text[0] == Char('\\') && text[1] == Char('\\'));
}

template <typename Char>
bool driveRoot(std::basic_string_view<Char> text) {
    if (text.size() < 3 || text[1] != Char(':') || text[2] != Char('\\')) return false;
    const std::basic_string_view<Char> rest = text.substr(3);
    // Spelled as arrays because a string literal would fix the character type, while this template
    // serves both.
    static constexpr Char dot[] = {'.', 0};
    static constexpr Char dotDot[] = {'.', '\\', '.', 0};
    return rest.empty() || rest == dot || rest == dotDot;
}

template <typename Char>
std::basic_string<Char> lower(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) {
        // Letters outside A to Z keep their value, so the length never changes and bytes of a
        // multibyte text are not altered by a locale.
        if (c >= Char('A') && c <= Char('Z')) c = Char(c - 'A' + 'a');
    }
    return out;
}

template <typename Char>
std::basic_string<Char> trailingSeparator(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    // Empty text becomes a lone backslash, so callers that want another default must test for
    // empty first, as chooseLogName does.
    if (out.empty() || !isSeparator(out.back())) out.push_back(Char('\\'));
    return out;
}

template <typename Char>
std::basic_string<Char> directoryOf(std::basic_string_view<Char> path) {
    // i stands one past the tested character, which lets the unsigned count stop at 0. For
    // "c:\a\b.txt" it stops at 5 and returns "c:\a\".
    for (size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1])) return std::basic_string<Char>(path.substr(0, i));
    }
    return {};
}

template <typename Char>
std::vector<std::basic_string_view<Char>> entriesOf(std::basic_string_view<Char> list) {
    std::vector<std::basic_string_view<Char>> entries;
    while (!list.empty()) {
        const size_t separator = list.find(Char(';'));
        const std::basic_string_view<Char> entry = list.substr(0, separator);
        if (!entry.empty()) entries.push_back(entry);
        if (separator == std::basic_string_view<Char>::npos) break;
        list.remove_prefix(separator + 1);
    }
    return entries;
}

}  // namespace

std::string collapseBackslashesA(std::string_view text) { return collapse(text); }
std::wstring collapseBackslashes(std::wstring_view text) { return collapse(text); }

bool isRelativePath(std::string_view text) { return relative(text); }
bool isRelativePath(std::wstring_view text) { return relative(text); }

bool isDriveRoot(std::string_view text) { return driveRoot(text); }
bool isDriveRoot(std::wstring_view text) { return driveRoot(text); }

bool hasExeSuffix(std::string_view text) {
    // The length test keeps the subtraction from wrapping and rejects a bare ".exe".
    return text.size() >= 5 && lower(text.substr(text.size() - 4)) == ".exe";
}

std::string asciiLowerCase(std::string_view text) { return lower(text); }
std::wstring asciiLowerCase(std::wstring_view text) { return lower(text); }

std::string withTrailingSeparator(std::string_view text) { return trailingSeparator(text); }
std::wstring withTrailingSeparator(std::wstring_view text) { return trailingSeparator(text); }

bool isInsideFolder(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    const std::string prefix = asciiLowerCase(withTrailingSeparator(folder));
    return path.size() > prefix.size() && asciiLowerCase(path.substr(0, prefix.size())) == prefix;
}

std::string directoryPart(std::string_view path) { return directoryOf(path); }
std::wstring directoryPart(std::wstring_view path) { return directoryOf(path); }

std::vector<std::string_view> listEntries(std::string_view list) { return entriesOf(list); }
std::vector<std::wstring_view> listEntries(std::wstring_view list) { return entriesOf(list); }

}  // namespace kvn
