#include "coordination/abandoned_extractions.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/deletion_list.h"
#include "core/path_text.h"
#include "platform/checked_removal.h"
#include "platform/code_page.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"
#include "platform/temp_dirs.h"

namespace {

// Delete and list, and no sharing at all: while this is open no start can
// take its hold on the directory (nor make it its current directory), and
// while any start holds it this open fails with a sharing violation.
constexpr DWORD kClaimAccess = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                               SYNCHRONIZE;
constexpr DWORD kNoSharing = 0;
constexpr const wchar_t* kProbePrefix = L"ovxtw";
// A start's probe folder lives for a moment; one this old belongs to a start
// that was ended during its probe. In 100 ns units.
constexpr ULONGLONG kProbeAge = 10ULL * 60 * 10000000;

std::atomic<bool> stopRequested{false};

struct RemovalThread {
    std::mutex lock;
    UniqueHandle thread;
};

RemovalThread& removalThread() {
    static RemovalThread instance;
    return instance;
}

struct Candidate {
    std::wstring name;
    DWORD attributes;
    FILETIME lastWrite;
};

// The temp root's entries of the pattern: a listing only, every entry is
// opened and checked before anything is done to it.
std::vector<Candidate> candidatesIn(const std::wstring& folder) {
    std::vector<Candidate> entries;
    WIN32_FIND_DATAW found;
    UniqueFindHandle find(FindFirstFileW((folder + L"\\ovx*").c_str(), &found));
    if (!find) return entries;
    do {
        entries.push_back({found.cFileName, found.dwFileAttributes, found.ftLastWriteTime});
    } while (FindNextFileW(find.get(), &found));
    return entries;
}

// The directory claimed for its removal; null when a start holds it, it is
// gone or it is not what its name says (each logged but the vanished).
UniqueHandle claimDirectory(const std::wstring& path) {
    UniqueHandle claimed(sys::CreateFileW(path.c_str(), kClaimAccess, kNoSharing, nullptr, OPEN_EXISTING, kOpenItself,
                                          nullptr));
    if (!claimed) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            logInfo(L"extraction directory %s is in use, kept", path.c_str());
        } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            logError(L"extraction directory %s cannot be opened for its removal (error %d), kept", path.c_str(),
                     static_cast<int>(error));
        }
        return claimed;
    }
    if (!isPlainDirectory(attributesOf(claimed.get())) || !isAtFinalPath(claimed.get(), path)) return UniqueHandle();
    return claimed;
}

// The empty file whose name the system gave the directory ("ovx1A2B.tmp"
// for "ovx1A2B.tmp_dir1700000000"), when nothing holds it.
void removeNamingFile(const std::wstring& directory) {
    const size_t suffix = directory.rfind(L"_dir");
    if (suffix == std::wstring::npos) return;
    const std::wstring file = directory.substr(0, suffix);
    UniqueHandle entry = openEntryItself(file, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kNoSharing);
    if (!entry) return;
    FILE_STANDARD_INFO standard{};
    if (!sys::GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard) ||
        standard.Directory || standard.EndOfFile.QuadPart != 0) {
        return;
    }
    if ((attributesOf(entry.get()) & FILE_ATTRIBUTE_REPARSE_POINT) || !isAtFinalPath(entry.get(), file)) return;
    if (deleteThroughHandle(entry.get(), ReadOnly::keep)) logInfo(L"removing its temporary file %s", file.c_str());
}

void removeAbandonedDirectory(const std::wstring& path) {
    UniqueHandle claimed = claimDirectory(path);
    if (!claimed) return;
    logInfo(L"removing abandoned extraction directory %s", path.c_str());
    if (!removeTreeThroughHandle(claimed.get(), path)) {
        logError(L"abandoned extraction directory %s could not be removed completely", path.c_str());
    }
    claimed.reset();
    removeNamingFile(path);
}

bool olderThanAProbe(const FILETIME& lastWrite) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG nowTicks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const ULONGLONG written = (static_cast<ULONGLONG>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
    return written < nowTicks && nowTicks - written > kProbeAge;
}

// An empty folder of a start ended during its probe (never written after
// it was made). Only an empty one goes: its deletion fails otherwise.
void removeLeftProbeFolder(const std::wstring& path) {
    UniqueHandle claimed = openEntryItself(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kNoSharing);
    if (!claimed || !isPlainDirectory(attributesOf(claimed.get())) || !isAtFinalPath(claimed.get(), path)) return;
    if (deleteThroughHandle(claimed.get(), ReadOnly::keep)) logInfo(L"removing left probe folder %s", path.c_str());
}

bool isProbeFolderName(const std::wstring& name) {
    return name.size() > 5 && name.compare(0, 5, kProbePrefix) == 0 &&
           name.find_first_not_of(L"0123456789", 5) == std::wstring::npos;
}

}  // namespace

void removeAbandonedExtractionDirectories() {
    const std::optional<std::wstring> root = fromFileCodePage(getTempRoot());
    if (!root || root->empty()) return;
    const std::wstring folder = expectedPathOf(*root);
    const std::optional<std::wstring> own = fromFileCodePage(extractionDirectory());
    const std::wstring ownName = own ? own->substr(kvn::directoryPart(*own).size()) : std::wstring();
    for (const Candidate& entry : candidatesIn(folder)) {
        if (stopRequested.load()) return;
        if (!isPlainDirectory(entry.attributes) || samePath(entry.name, ownName)) continue;
        const std::wstring path = folder + L"\\" + entry.name;
        if (kvn::isExtractionEntry(entry.name)) {
            removeAbandonedDirectory(path);
        } else if (isProbeFolderName(entry.name) && olderThanAProbe(entry.lastWrite)) {
            removeLeftProbeFolder(path);
        }
    }
}

void startRemovingAbandonedExtractionDirectories() {
    RemovalThread& removal = removalThread();
    std::lock_guard<std::mutex> guard(removal.lock);
    if (removal.thread) return;
    stopRequested = false;
    removal.thread.reset(sys::CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            removeAbandonedExtractionDirectories();
            return 0;
        },
        nullptr, 0, nullptr));
    // Without a thread the start goes on: the next start removes them.
    if (!removal.thread) {
        logError(L"abandoned extraction directories are not removed: no thread (error %d)",
                 static_cast<int>(GetLastError()));
        return;
    }
    // The start's own work comes first.
    SetThreadPriority(removal.thread.get(), THREAD_PRIORITY_BELOW_NORMAL);
}

void stopRemovingAbandonedExtractionDirectories() {
    RemovalThread& removal = removalThread();
    std::lock_guard<std::mutex> guard(removal.lock);
    if (!removal.thread) return;
    stopRequested = true;
    sys::WaitForSingleObject(removal.thread.get(), INFINITE);
    removal.thread.reset();
    stopRequested = false;
}
