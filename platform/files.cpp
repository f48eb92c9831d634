#include "platform/files.h"

#include <type_traits>

#include <optional>
#include <vector>

#include "core/path_text.h"
#include "platform/checked_removal.h"
#include "platform/code_page.h"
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

namespace {

// The entries of the checked folder opened as directory, each opened as
// itself and checked to lie in it: a link goes as a link (or stays, logged),
// never through. path is the 8-bit form the log shows, folderPath the
// folder's final path.
void emptyOpenedDirectory(HANDLE directory, const std::string& path, const std::wstring& folderPath,
                          Descend descend) {
    std::vector<DirectoryEntry> entries;
    listThroughHandle(directory, entries);
    for (const DirectoryEntry& entry : entries) {
        bool unrepresentable = false;
        const std::string entryPath = joinPath(path, toFileCodePage(entry.name, unrepresentable));
        const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder) {
            logInfo(L"attempting to remove %S (%d)", entryPath.c_str(), descend == Descend::oneLevel ? 1 : 0);
        } else {
            logInfo(L"attempting to delete %S", entryPath.c_str());
        }
        UniqueHandle child = openCheckedChild(folderPath, entry);
        if (!child) continue;
        const DWORD attributes = attributesOf(child.get());
        if (isPlainDirectory(attributes) && isPlainDirectory(entry.attributes) && descend == Descend::oneLevel) {
            logInfo(L"emptying %S", entryPath.c_str());
            emptyOpenedDirectory(child.get(), entryPath, folderPath + L"\\" + entry.name, Descend::no);
        }
        // A folder goes only when empty: deeper trees stay.
        deleteThroughHandle(child.get(), ReadOnly::keep);
    }
}

}  // namespace

void emptyDirectory(const std::string& path, Descend descend) {
    if (path.empty() || path[0] == '.') return;
    logInfo(L"emptying %S", path.c_str());
    const std::optional<std::wstring> wide = fromFileCodePage(path);
    if (!wide) return;
    const std::wstring expected = expectedPathOf(*wide);
    UniqueHandle directory = openEntryItself(expected, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (!directory || !isPlainDirectory(attributesOf(directory.get())) || !isAtFinalPath(directory.get(), expected)) {
        return;
    }
    emptyOpenedDirectory(directory.get(), path, expected, descend);
}

std::wstring windowsDirectoryWide() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}
