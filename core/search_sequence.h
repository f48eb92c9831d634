// The configured search sequence (config key 128) and the trace of a search:
// the text rules that need no system call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// One entry: a type letter and its text ("R.\.\jre" is 'R' with ".\.\jre").
struct SearchEntry {
    char type;
    std::string text;
};

// Entries separated by ";", empty pieces skipped.
std::vector<SearchEntry> parseSearchSequence(std::string_view sequence);

// Directory entries: "A", "B" and "R".
bool isDirectoryEntry(char type);

// The fallback pass skips "A" and "R" entries whose text is absolute: a
// second character ":" or a leading "\\" (shorter texts count as relative).
// "B" entries are always retried.
bool retriedByFallback(const SearchEntry& entry);

// The first line of a location file with trailing CR and LF removed.
std::string firstLineOf(std::string_view contents);

// Why a candidate of the search was not used.
enum class Refusal {
    notFound,         // no Java executable where the source points
    versionOutOfRange,
    preRelease,
    nonWorking,       // its JVM library failed to load earlier in this run
    noWindowless,     // javaw.exe is missing
    noDevelopmentKit, // lib\tools.jar is missing
    noVersion,        // the version could not be read
    libraryFailed,    // its JVM library did not load
};
const char* refusalText(Refusal refusal);

// One candidate looked at: where it came from and what became of it.
struct TraceEntry {
    std::string source;    // "location entry R", "registry", "environment variable X", "vendor registry", ...
    std::string location;  // the home or executable looked at
    Refusal refusal;
};

// The log block of a search that found nothing: a heading and one line per
// candidate in the order they were looked at.
std::vector<std::string> formatSearchTrace(const std::vector<TraceEntry>& entries);

}  // namespace kvn
