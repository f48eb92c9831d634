// The lines the launcher's log holds so far, for tests that check what was
// logged: a log started in the test's own folder, read back without the
// elapsed-time prefix and the line ends.
#pragma once

#include <string>
#include <vector>

#include "path_test_support.h"
#include "platform/files.h"
#include "platform/log.h"

namespace logtest {

inline void startInTestFolder() { startLog(pathtest::testFolder(), pathExistsWide); }

// Every line but the first ("Started executable ..."); an "ERROR: " prefix stays.
inline std::vector<std::string> loggedLines() {
    const std::wstring path = getLogPath();
    if (path.empty()) return {};
    const std::string text = pathtest::readFile(path);
    std::vector<std::string> lines;
    size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        size_t end = text.find('\n', start + 1);
        std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t prefixEnd = line.find("] ");
        if (!line.empty() && line[0] == '[' && prefixEnd != std::string::npos) line.erase(0, prefixEnd + 2);
        lines.push_back(line);
        start = end;
    }
    return lines;
}

inline bool logged(const std::string& line) {
    for (const std::string& entry : loggedLines()) {
        if (entry == line) return true;
    }
    return false;
}

}  // namespace logtest
