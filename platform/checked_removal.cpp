#include "platform/checked_removal.h"

#include <optional>

#include "platform/code_page.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

// Large enough for a few hundred names per call.
constexpr size_t kListingBytes = 64 * 1024;

constexpr DWORD kDeletion = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Short names spelled long, as the system reports an opened file's path.
// Every generated short name has a "~": without one there is nothing to
// spell out, and the system's lookup reads each folder on the way (slow on
// lists of thousands of entries).
std::wstring longForm(const std::wstring& path) {
    if (path.find(L'~') == std::wstring::npos) return path;
    DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return path;
    std::wstring longer(size, L'\0');
    size = GetLongPathNameW(path.c_str(), longer.data(), size);
    longer.resize(size < longer.size() ? size : 0);
    return longer.empty() ? path : longer;
}

std::wstring withoutTrailingSeparators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The first folder on the way to path that is a link or junction; empty
// when there is none. The drive or share itself is not looked at.
std::wstring redirectedFolder(const std::wstring& path) {
    size_t start = 3;
    if (path.compare(0, 2, L"\\\\") == 0) {
        start = path.find(L'\\', path.find(L'\\', 2) + 1);
        if (start == std::wstring::npos) return {};
        ++start;
    }
    for (size_t end = path.find(L'\\', start); end != std::wstring::npos; end = path.find(L'\\', end + 1)) {
        const std::wstring folder = path.substr(0, end);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return folder;
    }
    return {};
}

bool hasKind(DWORD attributes, kvn::EntryKind kind) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder goes as a link from either section.
    return link || directory == (kind == kvn::EntryKind::directory);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

kvn::RemoveOutcome failedOutcome(const std::wstring& path) {
    return exists(path) ? kvn::RemoveOutcome::stillThere : kvn::RemoveOutcome::done;
}

bool clearReadOnly(HANDLE handle) {
    FILE_BASIC_INFO info{};
    if (!sys::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) return false;
    if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return true;
    // Zero times stay as they are; a zero attribute word would too, so a
    // file left with no attribute at all is marked normal.
    FILE_BASIC_INFO changed{};
    changed.FileAttributes = info.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return sys::SetFileInformationByHandle(handle, FileBasicInfo, &changed, sizeof changed) != 0;
}

}  // namespace

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring fullPathOf(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size < full.size() ? size : 0);
    return full.empty() ? path : full;
}

std::wstring expectedPathOf(const std::wstring& path) { return withoutTrailingSeparators(longForm(fullPathOf(path))); }

std::wstring finalPathOf(HANDLE handle) {
    DWORD size = sys::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return {};
    std::wstring path(size, L'\0');
    size = sys::GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0 || size >= path.size()) return {};
    path.resize(size);
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

bool isBelow(const std::wstring& path, const std::wstring& folder) {
    const std::wstring prefix = withoutTrailingSeparators(folder) + L"\\";
    return path.size() > prefix.size() && samePath(path.substr(0, prefix.size()), prefix);
}

UniqueHandle openEntryItself(const std::wstring& path, DWORD access, DWORD share) {
    return UniqueHandle(sys::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The basic information only: the whole record also asks the volume for
// its serial number, which costs more than the rest of an entry's deletion.
DWORD attributesOf(HANDLE handle) {
    FILE_BASIC_INFO info{};
    return sys::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                                         : INVALID_FILE_ATTRIBUTES;
}

bool isPlainDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isExpectedEntry(HANDLE handle, const std::wstring& expected) {
    const std::wstring redirected = redirectedFolder(expected);
    if (!redirected.empty()) {
        logError(L"not deleting %s: %s on its way is a link", expected.c_str(), redirected.c_str());
        return false;
    }
    return isAtFinalPath(handle, expected);
}

bool isAtFinalPath(HANDLE handle, const std::wstring& expected) {
    const std::wstring actual = finalPathOf(handle);
    if (!actual.empty() && samePath(actual, expected)) return true;
    logError(L"not deleting %s: it is %s", expected.c_str(), actual.empty() ? L"of unknown place" : actual.c_str());
    return false;
}

bool deleteThroughHandle(HANDLE handle, ReadOnly readOnly) {
    if (readOnly == ReadOnly::clear) clearReadOnly(handle);
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return sys::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

kvn::RemoveOutcome removeCheckedEntry(const std::wstring& path, kvn::EntryKind kind, Way way) {
    const std::wstring expected = expectedPathOf(path);
    UniqueHandle entry = openEntryItself(expected, kDeletion);
    if (!entry) return failedOutcome(expected);
    const bool there = way == Way::noLinks ? isExpectedEntry(entry.get(), expected)
                                           : isAtFinalPath(entry.get(), expected);
    if (!there) return kvn::RemoveOutcome::refused;
    if (!hasKind(attributesOf(entry.get()), kind)) return kvn::RemoveOutcome::stillThere;
    const bool deleted = deleteThroughHandle(entry.get(), ReadOnly::keep);
    entry.reset();
    return deleted ? kvn::RemoveOutcome::done : failedOutcome(expected);
}

kvn::RemoveOutcome removeCheckedEntryA(const std::string& path, kvn::EntryKind kind) {
    const std::optional<std::wstring> wide = fromFileCodePage(path);
    return wide ? removeCheckedEntry(*wide, kind, Way::finalPath) : kvn::RemoveOutcome::stillThere;
}

bool listThroughHandle(HANDLE directory, std::vector<DirectoryEntry>& entries) {
    std::vector<LONGLONG> buffer(kListingBytes / sizeof(LONGLONG));
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!sys::GetFileInformationByHandleEx(directory, kind, buffer.data(),
                                               static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            return GetLastError() == ERROR_NO_MORE_FILES;
        }
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (size_t offset = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            offset += info->NextEntryOffset;
        }
    }
}

UniqueHandle openCheckedChild(const std::wstring& folderPath, const DirectoryEntry& entry, DWORD extraAccess) {
    const std::wstring path = withoutTrailingSeparators(folderPath) + L"\\" + entry.name;
    const DWORD listing = isPlainDirectory(entry.attributes) ? FILE_LIST_DIRECTORY : 0;
    UniqueHandle child = openEntryItself(path, kDeletion | listing | extraAccess);
    if (!child || !isAtFinalPath(child.get(), path)) return UniqueHandle();
    return child;
}

bool removeTreeThroughHandle(HANDLE directory, const std::wstring& folderPath) {
    std::vector<DirectoryEntry> entries;
    listThroughHandle(directory, entries);
    for (const DirectoryEntry& entry : entries) {
        UniqueHandle child = openCheckedChild(folderPath, entry, FILE_WRITE_ATTRIBUTES);
        if (!child) continue;
        // What the handle says, not the listing: the entry may have been swapped since.
        const DWORD attributes = attributesOf(child.get());
        if (isPlainDirectory(attributes) && isPlainDirectory(entry.attributes)) {
            removeTreeThroughHandle(child.get(), folderPath + L"\\" + entry.name);
            continue;
        }
        deleteThroughHandle(child.get(), ReadOnly::clear);
    }
    return deleteThroughHandle(directory, ReadOnly::clear);
}
