#include "core/search_sequence.h"

#include <algorithm>
#include <utility>

#include "core/path_text.h"

namespace kvn {

namespace {

// The search is run on one thread at a time, but the start-up dialog's worker
// may be that thread: each thread has its own trace.
thread_local SearchTrace* activeTrace = nullptr;
thread_local TracedCandidate* innermostCandidate = nullptr;

}  // namespace

std::vector<SearchEntry> parseSearchSequence(std::string_view sequence) {
    std::vector<SearchEntry> entries;
    for (std::string_view entry : listEntries(sequence)) entries.push_back({entry[0], std::string(entry.substr(1))});
    return entries;
}

bool isDirectoryEntry(char type) { return type == 'A' || type == 'B' || type == 'R'; }

bool retriedByFallback(const SearchEntry& entry) {
    if (!isDirectoryEntry(entry.type)) return false;
    // Decided before the path is looked at, so an absolute "B" entry is retried as well.
    if (entry.type == 'B') return true;
    const std::string& text = entry.text;
    // "C:\jre" and "\\host\jre" count as absolute, "\jre" and "jre" as relative. The size test
    // protects the access to text[1].
    const bool absolute = text.size() >= 2 && (text[1] == ':' || (text[0] == '\\' && text[1] == '\\'));
    return !absolute;
}

std::string firstLineOf(std::string_view contents) {
    // Without a line feed, find gives npos and the whole contents are taken. With CR LF line ends
    // the CR is still there and is removed below.
    std::string line(contents.substr(0, contents.find('\n')));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

const char* refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::notFound: return "no Java executable";
    case Refusal::versionOutOfRange: return "version out of range";
    case Refusal::preRelease: return "pre-release";
    case Refusal::nonWorking: return "non-working";
    case Refusal::noWindowless: return "missing javaw.exe";
    case Refusal::noDevelopmentKit: return "no tools.jar";
    case Refusal::noVersion: return "version could not be read";
    case Refusal::libraryFailed: return "library failed to load";
    case Refusal::notSet: return "not set";
    case Refusal::tooLong: return "too long";
    case Refusal::noHome: return "no runtime home";
    case Refusal::nothingRegistered: return "no runtime registered";
    }
    return "refused";
}

std::vector<std::string> formatSearchTrace(const std::vector<TraceEntry>& entries) {
    std::vector<std::string> lines;
    lines.push_back("search trace: " + std::to_string(entries.size()) + " candidate(s), none usable");
    for (size_t i = 0; i < entries.size(); ++i) {
        const TraceEntry& entry = entries[i];
        const std::string location = entry.location.empty() ? std::string() : ": " + entry.location;
        lines.push_back("  " + std::to_string(i + 1) + ". " + entry.source + location + " (" +
                        refusalText(entry.refusal) + ")");
    }
    return lines;
}

SearchTrace::SearchTrace() : outer_(activeTrace) { activeTrace = this; }

SearchTrace::~SearchTrace() { activeTrace = outer_; }

void SearchTrace::add(const CandidateOrigin& origin, Refusal refusal) {
    const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const TraceEntry& entry) {
        return entry.source == origin.source && entry.location == origin.location;
    });
    if (!listed) entries_.push_back({origin.source, origin.location, refusal});
}

TracedCandidate::TracedCandidate(CandidateOrigin origin) : origin_(std::move(origin)), outer_(innermostCandidate) {
    innermostCandidate = this;
}

TracedCandidate::~TracedCandidate() { innermostCandidate = outer_; }

void traceRefusal(Refusal refusal) {
    if (innermostCandidate) traceRefusal(innermostCandidate->origin_, refusal);
}

void traceLocation(std::string location) {
    if (innermostCandidate) innermostCandidate->origin_.location = std::move(location);
}

void traceRefusal(const CandidateOrigin& origin, Refusal refusal) {
    if (activeTrace) activeTrace->add(origin, refusal);
}

}  // namespace kvn
