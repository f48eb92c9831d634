#include "platform/path_forms.h"

#include "core/path_text.h"
#include "platform/system_calls.h"

namespace {

DWORD fullPathName(const char* path, char* buffer, char** filePart) {
    return GetFullPathNameA(path, kvn::kTextCapacity, buffer, filePart);
}
DWORD fullPathName(const wchar_t* path, wchar_t* buffer, wchar_t** filePart) {
    return GetFullPathNameW(path, kvn::kTextCapacity, buffer, filePart);
}

template <typename Char>
std::basic_string<Char> fullPathOf(const std::basic_string<Char>& path, PathPart part) {
    std::vector<Char> buffer(kvn::kTextCapacity);
    Char* filePart = nullptr;
    std::basic_string<Char> full = pathResult(buffer, fullPathName(path.c_str(), buffer.data(), &filePart));
    const bool cutName = part == PathPart::directory;
    if (full.empty()) return cutName ? kvn::directoryPart(std::basic_string_view<Char>(path)) : path;
    if (cutName && filePart) full.resize(static_cast<size_t>(filePart - buffer.data()));
    return full;
}

}  // namespace

std::string fullPath(const std::string& path, PathPart part) { return fullPathOf(path, part); }
std::wstring fullPath(const std::wstring& path, PathPart part) { return fullPathOf(path, part); }

std::wstring longPathWide(const std::wstring& path, DWORD& length) {
    std::vector<wchar_t> buffer(kvn::kTextCapacity);
    length = GetLongPathNameW(path.c_str(), buffer.data(), kvn::kTextCapacity);
    return pathResult(buffer, length);
}

std::string longPath(const std::string& path) {
    std::vector<char> buffer(kvn::kTextCapacity);
    return pathResult(buffer, GetLongPathNameA(path.c_str(), buffer.data(), kvn::kTextCapacity));
}

std::wstring shortPathWide(const std::wstring& path, DWORD capacity) {
    std::vector<wchar_t> buffer(capacity);
    const DWORD length = sys::GetShortPathNameW(path.c_str(), buffer.data(), capacity);
    if (length == 0 || length >= capacity) return {};
    return std::wstring(buffer.data(), length);
}
