// Java option texts as the log shows them: the values of system properties
// whose names contain "password" (in any letter case) are replaced, since
// JAVA_TOOL_OPTIONS often carries proxy credentials.
#pragma once

#include <string>
#include <string_view>

namespace kvn {

constexpr std::wstring_view kMaskedValue = L"***";

// Options are separated by blanks and tabs outside double quotes; in an
// option "-Dname=value" whose name contains "password", the value becomes
// kMaskedValue (a closing quote of the option stays). Everything else is kept.
std::wstring maskPasswordProperties(std::wstring_view options);

}  // namespace kvn
