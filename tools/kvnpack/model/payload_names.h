// Names in the extraction directory with a meaning of their own.
#pragma once

#include <string>

namespace kvnpack::detail {

// The payload file that the launcher unpacks as the shipped runtime, and the
// folder it unpacks it into, both in the extraction directory.
constexpr const char* kRuntimeArchiveName = "jre.tar.gz";
constexpr const char* kRuntimeFolderName = "jre";
// Whether a payload name is the runtime archive's, in any case.
bool isRuntimeArchive(const std::string& payloadName);

// The name as Windows compares it: ASCII and ISO-8859-1 letters in lower case.
std::string foldedName(std::string name);

}  // namespace kvnpack::detail
