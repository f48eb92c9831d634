// The lines of VM option files as the launcher reads them: pieces of a file's
// text, blanks and comments, the class-path directives and includes, the
// "-include-options" token pair, and the ";"-separated path lists and file
// patterns of the class-path assembly. No system calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// An option file is read in lines of at most this many characters; a longer
// line goes on as a line of its own.
constexpr size_t kOptionLineLength = 29999;

// The file's text in lines, each with its line end, none longer than
// maxLength (a longer line is split into pieces of maxLength).
std::vector<std::string_view> optionFileLines(std::string_view text, size_t maxLength = kOptionLineLength);

// The line without its trailing CR and LF and its leading and trailing
// spaces (tabs stay); none when that is empty or begins with "#".
std::optional<std::string_view> optionLineText(std::string_view line);

enum class OptionLineKind { includeOptions, replacementClassPath, prependedClassPath, appendedClassPath, option };

struct OptionLine {
    OptionLineKind kind;
    // The text behind the directive; the whole line for an option.
    std::wstring_view text;
};

// Case-sensitive prefixes, each with its blank: "-include-options ",
// "-classpath ", "-classpath/p ", "-classpath/a ".
OptionLine classifyOptionLine(std::wstring_view line);

// The lines of configured tokens: "-include-options" with a token behind it
// becomes one line with the two joined by a blank; every other token is a line.
std::vector<std::wstring> optionTokenLines(const std::vector<std::wstring>& tokens);


// dir + "\*" + ext, with a "." before ext unless it has one: "lib\*.jar".
std::string filesWithExtensionPattern(std::string_view dir, std::string_view ext);

}  // namespace kvn
