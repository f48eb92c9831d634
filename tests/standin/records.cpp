/*
 * Writes and reads records of program starts, one per line with a tab between the two fields;
 * recordText escapes control characters, so neither separator can occur inside a field.
 */
#include "records.h"

namespace standin {

std::string recordText(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string runRecordLine(const RunRecord& run) {
    return recordText(run.program) + "\t" + recordText(run.commandLine) + "\n";
}

std::vector<RunRecord> parseRunRecords(std::string_view text) {
    std::vector<RunRecord> runs;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line break still counts. Escapes such as \x09 are not turned back.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        runs.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return runs;
}

}  // namespace standin
