#include "core/native_library_path.h"

#include "core/jvm_library_paths.h"

namespace kvn {

std::optional<std::wstring> pathWithDirectoriesInFront(std::wstring_view directories, std::wstring_view current) {
    std::wstring value(directories);
    if (!value.empty() && value.back() != L';') value += L';';
    value += current;
    // The check covers the joined text, and a length equal to the capacity is already refused.
    if (value.size() >= kEnvironmentValueCapacity) return std::nullopt;
    return value;
}

}  // namespace kvn
