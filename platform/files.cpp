#include "platform/files.h"

#include <type_traits>

#include "core/path_text.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

HANDLE findFirst(const char* path, WIN32_FIND_DATAA& data) { return FindFirstFileA(path, &data); }
HANDLE findFirst(const wchar_t* path, WIN32_FIND_DATAW& data) { return FindFirstFileW(path, &data); }

template <typename Char>
bool findFileEntry(const std::basic_string<Char>& path, FILETIME* lastWrite) {
    std::conditional_t<sizeof(Char) == 1, WIN32_FIND_DATAA, WIN32_FIND_DATAW> data;
    UniqueFindHandle found(findFirst(path.c_str(), data));
    if (!found) return false;
    if (lastWrite) *lastWrite = data.ftLastWriteTime;
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

}  // namespace

bool findFile(const std::string& path, FILETIME* lastWrite) { return findFileEntry(path, lastWrite); }
bool findFileWide(const std::wstring& path, FILETIME* lastWrite) { return findFileEntry(path, lastWrite); }

bool pathExists(const std::string& path) { return kvn::isDriveRoot(path) || findFile(path, nullptr); }
bool pathExistsWide(const std::wstring& path) { return kvn::isDriveRoot(path) || findFileWide(path, nullptr); }

void emptyDirectory(const std::string& path, Descend descend) {
    if (path.empty() || path[0] == '.') return;
    logInfo(L"emptying %S", path.c_str());
    WIN32_FIND_DATAA entry;
    UniqueFindHandle find(FindFirstFileA(joinPath(path, "*.*").c_str(), &entry));
    if (!find) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string entryPath = joinPath(path, name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const bool deeper = descend == Descend::oneLevel;
            logInfo(L"attempting to remove %S (%d)", entryPath.c_str(), deeper ? 1 : 0);
            if (deeper) emptyDirectory(entryPath, Descend::no);
            sys::RemoveDirectoryA(entryPath.c_str());
        } else {
            logInfo(L"attempting to delete %S", entryPath.c_str());
            sys::DeleteFileA(entryPath.c_str());
        }
    } while (FindNextFileA(find.get(), &entry));
}

std::wstring windowsDirectoryWide() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}
