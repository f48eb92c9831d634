#include "coordination/abandoned_extractions.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/code_page.h"
#include "coordination/deferred_deletion.h"
#include "core/deletion_list.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "core/path_text.h"
#include "platform/system_calls.h"
#include "platform/temp_dirs.h"

namespace {

// A removal asks for deletion, which the system refuses while any start
// holds the directory open (or while it is a process's current directory).
constexpr DWORD kRemovalShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isDirectoryItself(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// True when nothing holds the directory: this process could have deleted it.
bool abandoned(const std::wstring& directory) {
    UniqueHandle probe(sys::CreateFileW(directory.c_str(), DELETE | FILE_READ_ATTRIBUTES, kRemovalShare, nullptr,
                                        OPEN_EXISTING, kOpenItself, nullptr));
    if (!probe) return false;
    FILE_BASIC_INFO info{};
    return sys::GetFileInformationByHandleEx(probe.get(), FileBasicInfo, &info, sizeof info) &&
           isDirectoryItself(info.FileAttributes);
}

struct Entry {
    std::wstring path;
    DWORD attributes;
};

std::vector<Entry> entriesOf(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found;
    UniqueFindHandle find(FindFirstFileW((folder + pattern).c_str(), &found));
    if (!find) return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back({folder + name, found.dwFileAttributes});
    } while (FindNextFileW(find.get(), &found));
    return entries;
}

// Everything below directory and directory itself, each entry checked and
// deleted as itself; true when the directory is gone.
bool removeTree(const std::wstring& directory) {
    for (const Entry& entry : entriesOf(directory + L"\\", L"*")) {
        const bool link = entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        const bool folder = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (folder && !link) {
            removeTree(entry.path);
            continue;
        }
        if (!link && (entry.attributes & FILE_ATTRIBUTE_READONLY)) {
            SetFileAttributesW(entry.path.c_str(), entry.attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        removeListedEntry(entry.path, folder ? kvn::EntryKind::directory : kvn::EntryKind::file);
    }
    return removeListedEntry(directory, kvn::EntryKind::directory) == kvn::RemoveOutcome::done;
}

std::wstring nameOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

void removeAbandonedExtractionDirectories() {
    const std::optional<std::wstring> root = fromFileCodePage(getTempRoot());
    if (!root || root->empty()) return;
    const std::optional<std::wstring> own = fromFileCodePage(extractionDirectory());
    const std::wstring ownName = own ? nameOf(*own) : std::wstring();
    for (const Entry& entry : entriesOf(kvn::withTrailingSeparator(*root), L"ovx*")) {
        if (!isDirectoryItself(entry.attributes) || !kvn::isExtractionEntry(nameOf(entry.path))) continue;
        if (sameName(nameOf(entry.path), ownName)) continue;
        if (!abandoned(entry.path)) {
            logInfo(L"extraction directory %s is in use, kept", entry.path.c_str());
            continue;
        }
        logInfo(L"removing abandoned extraction directory %s", entry.path.c_str());
        if (!removeTree(entry.path)) {
            logError(L"abandoned extraction directory %s could not be removed completely", entry.path.c_str());
        }
    }
}
