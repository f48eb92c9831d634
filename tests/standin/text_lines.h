#pragma once
// The line reading the stand-ins' text files share (standin.cfg, scenarios):
// LF or CRLF line ends, blank lines and lines starting with "#" passed over.

#include <cstddef>
#include <string_view>

namespace standin {

// Hands each remaining line with its 1-based number to visit(number, line);
// stops and returns false as soon as visit returns false.
template <typename Visit>
bool forEachContentLine(std::string_view text, Visit visit) {
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!visit(lineNumber, line)) return false;
    }
    return true;
}

}  // namespace standin
