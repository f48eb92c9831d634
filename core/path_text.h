// Path texts as the launcher handles them, in both encodings: the ASCII-only
// rules that need no system call. Every function serves 8-bit and UTF-16 text
// alike through one template.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Every run of backslashes becomes one, except a leading "\\" (a network path).
std::string collapseBackslashesA(std::string_view text);
std::wstring collapseBackslashes(std::wstring_view text);

// True unless the text (after one leading double quote) has ":\" as its second
// and third characters or begins with "\\"; so "\temp" is relative.
bool isRelativePath(std::string_view text);
bool isRelativePath(std::wstring_view text);

// Any first character followed by exactly ":\", ":\." or ":\.\.".
bool isDriveRoot(std::string_view text);
bool isDriveRoot(std::wstring_view text);

// At least 5 characters, ending in ".exe" in any case.
bool hasExeSuffix(std::string_view text);

// A to Z only, as the runtime library does in its default locale.
std::string asciiLowerCase(std::string_view text);
std::wstring asciiLowerCase(std::wstring_view text);

// The text with a backslash behind it unless it ends in "\" or "/".
std::string withTrailingSeparator(std::string_view text);
std::wstring withTrailingSeparator(std::wstring_view text);

// True when path names an entry below folder (ASCII letters in any case); a
// folder that merely begins with the same letters is another folder.
bool isInsideFolder(std::string_view path, std::string_view folder);

// Everything up to and including the last "\" or "/"; empty when there is none.
std::string directoryPart(std::string_view path);
std::wstring directoryPart(std::wstring_view path);

// The entries of a ";"-separated list in their order, empty entries left out.
std::vector<std::string_view> listEntries(std::string_view list);
std::vector<std::wstring_view> listEntries(std::wstring_view list);

}  // namespace kvn
