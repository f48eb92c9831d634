#include "core/native_library_path.h"

#include "core/jvm_library_paths.h"

namespace kvn {

std::vector<std::string> splitPathList(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) entries.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::optional<std::wstring> pathWithDirectoriesInFront(std::wstring_view directories, std::wstring_view current) {
    std::wstring value(directories);
    if (!value.empty() && value.back() != L';') value += L';';
    value += current;
    if (value.size() >= kEnvironmentValueCapacity) return std::nullopt;
    return value;
}

}  // namespace kvn
