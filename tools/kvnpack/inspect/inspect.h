// What an installer carries, as `kvnpack inspect` shows it.
#pragma once

#include <iosfwd>
#include <string>

#include "files/status.h"

namespace kvnpack {

enum class ReportFormat { text, json };

// The report of `kvnpack inspect`: lines for people, or the JSON document
// that docs/datafile.md describes, for tools. Both carry the same facts.
// Written to report as the file is read, once the file has proved readable,
// so memory stays bounded however many locale blocks it holds.
Status inspect(const std::string& installerPath, std::ostream& report, ReportFormat format = ReportFormat::text);
// The same report as one text (for small files and tests).
Status inspect(const std::string& installerPath, std::string& report, ReportFormat format = ReportFormat::text);

}  // namespace kvnpack
