// The rules of kvnpack's manifest checks as regular expressions of the
// manifest's JSON Schema (written so that both ECMA-262 and Python read them
// alike), so that an editor or a pipeline that checks a manifest against the
// schema refuses what kvnpack refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/download_texts.h"

namespace kvnpack::detail {

// Decimal numbers as kvnpack reads a number value: an optional sign and at
// most ten digits within the signed 32-bit range.
std::string wholeNumberPattern();
// Config and message ids as keys: an optional "-" and the same range.
std::string idPattern();
// Ids above the given one, within the range (the version-specific option lines).
std::string idAbovePattern(int32_t id);

// Text of 8-bit characters (U+0000 to U+00FF) only.
std::string latin1Pattern();
// A list of ";"-separated entries, each empty or beginning with one of letters.
std::string listEntriesPattern(const std::string& letters);
// A Java version bound that the launcher reads as meant (or empty).
std::string versionBoundPattern();
// Blank or the 64 hexadecimal digits of a SHA-256.
std::string sha256Pattern();
// A version of the version information: one to four numbers from 0 to 65535.
std::string resourceVersionPattern();
// A payload name that kvnpack accepts, without regard to the other names.
std::string payloadNamePattern();
// A locale prefix: the launcher's form, or a BCP 47 tag that it turns into one.
std::string localePrefixPattern();
// A message text that fits the arguments it is formatted with and holds no "{0}".
std::string messageFormatPattern(const std::vector<kvn::FormatArgument>& arguments);

}  // namespace kvnpack::detail
