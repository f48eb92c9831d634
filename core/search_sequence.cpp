/*
 * Splits the configured sequence into typed entries, decides which of them deserve a second pass,
 * and words a failed search for the log. The functions work on their arguments alone, so no order
 * of calls is needed between them.
 */
#include "search_sequence.h"

namespace kvn {

std::vector<SearchEntry> parseSearchSequence(std::string_view sequence) {
    std::vector<SearchEntry> entries;
    size_t start = 0;
    while (start <= sequence.size()) {
        size_t end = sequence.find(';', start);
        if (end == std::string_view::npos) end = sequence.size();
        // A non-empty piece has at least its type letter, so start + 1 is a valid position even
        // for a lone letter, whose text is empty. Unknown letters are kept as they are.
        if (end > start) entries.push_back({sequence[start], std::string(sequence.substr(start + 1, end - start - 1))});
        start = end + 1;
    }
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
    // There is no default label, so a compiler can warn about an enumerator without a text; the
    // return at the end covers values outside the enumeration.
    switch (refusal) {
    case Refusal::notFound: return "no Java executable";
    case Refusal::versionOutOfRange: return "version out of range";
    case Refusal::preRelease: return "pre-release";
    case Refusal::nonWorking: return "non-working";
    case Refusal::noWindowless: return "missing javaw.exe";
    case Refusal::noDevelopmentKit: return "no tools.jar";
    case Refusal::noVersion: return "version could not be read";
    case Refusal::libraryFailed: return "library failed to load";
    }
    return "refused";
}

std::vector<std::string> formatSearchTrace(const std::vector<TraceEntry>& entries) {
    std::vector<std::string> lines;
    // Written even for an empty list, so the result has at least one line.
    lines.push_back("search trace: " + std::to_string(entries.size()) + " candidate(s), none usable");
    for (size_t i = 0; i < entries.size(); ++i) {
        const TraceEntry& entry = entries[i];
        lines.push_back("  " + std::to_string(i + 1) + ". " + entry.source + ": " + entry.location + " (" +
                        refusalText(entry.refusal) + ")");
    }
    return lines;
}

}  // namespace kvn
