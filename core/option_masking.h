// Java option texts as the log shows them: the values of system properties
// whose names contain "password" (in any letter case) are replaced, since
// JAVA_TOOL_OPTIONS often carries proxy credentials.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvn {

constexpr std::wstring_view kMaskedValue = L"***";

// True for an option "-Dname=value" whose name contains "password", as the
// JVM reads it (quotes already stripped).
bool isPasswordProperty(std::wstring_view option);

// One option as the JVM receives it in its creation arguments, where the whole
// text after the first "=" is the value: that value becomes kMaskedValue.
std::wstring maskPasswordOption(std::wstring_view option);

// The options of an option variable as the JVM reads them: every white-space
// character separates, single and double quotes group anywhere in an option
// and are stripped; a quote left open runs to the end of the text.
std::vector<std::wstring> optionVariableTokens(std::wstring_view options);

// An option variable's text with the value of every password property masked
// as the JVM would split it; separators and every other option are kept as
// written, and a quote open at the value's start is closed after the mask.
std::wstring maskPasswordProperties(std::wstring_view options);

}  // namespace kvn
