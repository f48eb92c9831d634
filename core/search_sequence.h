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
    notFound,          // no Java executable where the source points
    versionOutOfRange,
    preRelease,
    nonWorking,        // its JVM library failed to load earlier in this run
    noWindowless,      // javaw.exe is missing
    noDevelopmentKit,  // lib\tools.jar is missing
    noVersion,         // the version could not be read
    libraryFailed,     // its JVM library did not load
    notSet,            // the environment variable is not set
    tooLong,           // the variable or path does not fit the launcher's texts
    noHome,            // the registry key names no runtime home
    nothingRegistered, // the registry names no runtime at all
};
const char* refusalText(Refusal refusal);

// Where a candidate came from, and what that source named: a home, an
// executable, or nothing (an unset variable).
struct CandidateOrigin {
    std::string source;    // "location entry R", "registry key HKLM\...", "environment variable X", ...
    std::string location;
};

// One candidate looked at: where it came from and what became of it.
struct TraceEntry {
    std::string source;
    std::string location;
    Refusal refusal;
};

// The log block of a search that found nothing: a heading and one line per
// candidate in the order they were looked at.
std::vector<std::string> formatSearchTrace(const std::vector<TraceEntry>& entries);

// The candidates one search looked at, in order. While it lives, the checks
// on this thread report their refusals to it. A candidate (its source and
// location) is listed once, with the first reason it was refused for: a
// runtime tried again, or refused as non-working after its library failed,
// tells nothing new.
class SearchTrace {
public:
    SearchTrace();
    ~SearchTrace();
    SearchTrace(const SearchTrace&) = delete;
    SearchTrace& operator=(const SearchTrace&) = delete;

    void add(const CandidateOrigin& origin, Refusal refusal);
    const std::vector<TraceEntry>& entries() const { return entries_; }

private:
    SearchTrace* outer_;
    std::vector<TraceEntry> entries_;
};

// The candidate that the checks on this thread look at while it lives (the
// innermost one counts), so that each refusal is traced with its own origin
// and never with one left from an earlier candidate.
class TracedCandidate {
public:
    explicit TracedCandidate(CandidateOrigin origin);
    ~TracedCandidate();
    TracedCandidate(const TracedCandidate&) = delete;
    TracedCandidate& operator=(const TracedCandidate&) = delete;

    const CandidateOrigin& origin() const { return origin_; }

private:
    friend void traceRefusal(Refusal refusal);
    friend void traceLocation(std::string location);
    CandidateOrigin origin_;
    TracedCandidate* outer_;
};

// The innermost traced candidate was refused; nothing when no search traces one.
void traceRefusal(Refusal refusal);
// What the innermost traced candidate's source named, once it is known.
void traceLocation(std::string location);
// A refusal of a candidate that no check looks at (a registry name out of range).
void traceRefusal(const CandidateOrigin& origin, Refusal refusal);

}  // namespace kvn
