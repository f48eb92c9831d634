#include "deferred_deletion.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "handles.h"
#include "log.h"
#include "module_path.h"
#include "path_text.h"
#include "privileges.h"
#include "system_calls.h"

namespace {

constexpr DWORD kPassPauseMs = 500;
constexpr DWORD kSemaphorePollMs = 200;
constexpr DWORD kTempPathCapacity = 8192;
// Shorter messages are placeholders, never shown.
constexpr size_t kShortestShownMessage = 6;
constexpr const wchar_t* kCaption = L"kelvane";
constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\quellmark\\kelvane\\";
constexpr const wchar_t* kMarkerValue = L"RebootCheckFile";

std::wstring environmentValue(const wchar_t* name) {
    std::wstring value(kTempPathCapacity, L'\0');
    const DWORD length = sys::GetEnvironmentVariableW(name, value.data(), kTempPathCapacity);
    value.resize(length < kTempPathCapacity ? length : 0);
    return value;
}

std::wstring fullPath(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size < full.size() ? size : 0);
    return full.empty() ? path : full;
}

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

// Where the handle really is, in the DOS form; empty when the system cannot tell.
std::wstring finalPath(HANDLE handle) {
    DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return {};
    std::wstring path(size, L'\0');
    size = GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0 || size >= path.size()) return {};
    path.resize(size);
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The entry itself, never what a link or junction points to.
UniqueHandle openEntry(const std::wstring& path, DWORD access, DWORD flags) {
    return UniqueHandle(sys::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

// The basic information only: the whole record also asks the volume for
// its serial number, which costs more than the rest of an entry's deletion.
DWORD attributesOf(HANDLE handle) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                                   : INVALID_FILE_ATTRIBUTES;
}

bool isLink(HANDLE handle) {
    const DWORD attributes = attributesOf(handle);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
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

// True when the opened entry lies where the list says: no folder on the way
// is a link or junction, and the system's final path of the handle is the
// listed one (which also catches a folder swapped after that look).
bool isListedEntry(HANDLE handle, const std::wstring& listed) {
    const std::wstring expected = withoutTrailingSeparators(longForm(listed));
    const std::wstring redirected = redirectedFolder(expected);
    if (!redirected.empty()) {
        logError(L"not deleting %s: %s on its way is a link", listed.c_str(), redirected.c_str());
        return false;
    }
    // A listed link, opened as itself: its folders are what can redirect it.
    if (isLink(handle)) return true;
    const std::wstring actual = finalPath(handle);
    if (!actual.empty() && samePath(actual, expected)) return true;
    logError(L"not deleting %s: it is %s", listed.c_str(), actual.empty() ? L"of unknown place" : actual.c_str());
    return false;
}

bool hasKind(HANDLE handle, kvn::EntryKind kind) {
    const DWORD attributes = attributesOf(handle);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder goes as a link from either section.
    return link || directory == (kind == kvn::EntryKind::directory);
}

kvn::RemoveOutcome failedOutcome(const std::wstring& path) {
    return exists(path) ? kvn::RemoveOutcome::stillThere : kvn::RemoveOutcome::done;
}

class SystemDeletionActions : public kvn::DeletionActions {
public:
    void waitForSemaphoreRelease(const std::wstring& name) override { ::waitForSemaphoreRelease(name); }
    kvn::RemoveOutcome remove(const std::wstring& path, kvn::EntryKind kind) override {
        return removeListedEntry(path, kind);
    }
    bool scheduleAtReboot(const std::wstring& path) override { return scheduleDeletionAtReboot(path); }
    void pause() override { sys::Sleep(kPassPauseMs); }
    void skipOverlongEntry(const std::wstring& line) override {
        logError(L"not deleting an entry of %d characters (at most %d)", static_cast<int>(line.size()),
                 static_cast<int>(kvn::kDeletionLineCapacity));
    }
};

// The process must hold no folder that is to be deleted.
void leaveListedDirectories() {
    std::wstring directory = kvn::directoryPart(getModulePathWide());
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    SetCurrentDirectoryW(directory.c_str());
}

void showWhenLongEnough(const std::wstring& text, UINT style) {
    if (text.size() >= kShortestShownMessage) sys::MessageBoxW(nullptr, text.c_str(), kCaption, style);
}

void rebootOrWarn(const std::wstring& warning) {
    if (!rebootSystem()) showWhenLongEnough(warning, MB_OK | MB_ICONWARNING);
}

void storeMarker(HKEY key, const std::wstring& path) {
    sys::RegSetValueExW(key, kMarkerValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

// Tells the Java side later whether the machine has rebooted since.
void leaveRebootCheckFile() {
    const std::wstring file = createRebootCheckFile();
    if (!scheduleDeletionAtReboot(file)) return;
    HKEY machine = nullptr;
    if (sys::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, 0, KEY_ALL_ACCESS, &machine) == ERROR_SUCCESS) {
        UniqueRegistryKey owned(machine);
        storeMarker(machine, file);
    }
    HKEY user = nullptr;
    if (sys::RegCreateKeyExW(HKEY_CURRENT_USER, kMarkerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                             nullptr) == ERROR_SUCCESS) {
        UniqueRegistryKey owned(user);
        storeMarker(user, file);
    }
}

enum class SemaphoreState { free, held, unusable };

SemaphoreState probeSemaphore(const std::wstring& name) {
    HANDLE created = sys::CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    const DWORD error = GetLastError();
    if (created) {
        CloseHandle(created);
        return error == ERROR_ALREADY_EXISTS ? SemaphoreState::held : SemaphoreState::free;
    }
    if (error != ERROR_ACCESS_DENIED) {
        logError(L"semaphore %s cannot be created (error %d), not waited for", name.c_str(), static_cast<int>(error));
        return SemaphoreState::unusable;
    }
    // Not ours to create: it exists unless opening it finds no such object.
    HANDLE opened = sys::OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str());
    const DWORD openError = GetLastError();
    if (opened) {
        CloseHandle(opened);
        return SemaphoreState::held;
    }
    return openError == ERROR_FILE_NOT_FOUND ? SemaphoreState::free : SemaphoreState::held;
}

}  // namespace

std::vector<std::wstring> readDeletionList(const std::wstring& path) {
    UniqueHandle file(sys::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        logError(L"deletion list %s cannot be opened (error %d)", path.c_str(), static_cast<int>(GetLastError()));
        return {};
    }
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (sys::ReadFile(file.get(), chunk, static_cast<DWORD>(sizeof chunk), &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return kvn::parseDeletionList(bytes);
}

void waitForSemaphoreRelease(const std::wstring& name) {
    for (;;) {
        const SemaphoreState state = probeSemaphore(name);
        if (state != SemaphoreState::held) return;
        sys::Sleep(kSemaphorePollMs);
    }
}

bool rebootSystem() {
    if (!enablePrivilege(SE_SHUTDOWN_NAME)) return false;
    return sys::ExitWindowsEx(EWX_REBOOT, 0) != 0;
}

std::wstring createRebootCheckFile() {
    std::wstring folder(kTempPathCapacity, L'\0');
    const DWORD length = sys::GetTempPathW(kTempPathCapacity, folder.data());
    if (length == 0 || length >= kTempPathCapacity) {
        folder = environmentValue(L"HOMEDRIVE") + environmentValue(L"HOMEPATH");
    } else {
        folder.resize(length);
        sys::CreateDirectoryW(folder.c_str(), nullptr);
    }
    wchar_t name[MAX_PATH];
    if (sys::GetTempFileNameW(folder.c_str(), L"ide", 0, name)) return name;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return folder + L"ovx" + std::to_wstring(std::rand());
}

kvn::RemoveOutcome removeListedEntry(const std::wstring& path, kvn::EntryKind kind) {
    const std::wstring full = fullPath(path);
    const DWORD flags = kind == kvn::EntryKind::directory ? FILE_FLAG_BACKUP_SEMANTICS : 0;
    UniqueHandle entry = openEntry(full, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, flags);
    if (!entry) return failedOutcome(full);
    if (!isListedEntry(entry.get(), full)) return kvn::RemoveOutcome::refused;
    if (!hasKind(entry.get(), kind)) return kvn::RemoveOutcome::stillThere;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool deleted = SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition);
    entry.reset();
    return deleted ? kvn::RemoveOutcome::done : failedOutcome(full);
}

bool scheduleDeletionAtReboot(const std::wstring& path) {
    const std::wstring full = fullPath(path);
    // Attributes only: a file another process holds opens for that too.
    UniqueHandle entry = openEntry(full, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!entry || !isListedEntry(entry.get(), full)) return false;
    entry.reset();
    return sys::MoveFileExW(longForm(full).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

int runDeferredDeletion(const std::wstring& listPath) {
    leaveListedDirectories();
    SystemDeletionActions actions;
    const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(readDeletionList(listPath), actions);
    DeleteFileW(listPath.c_str());
    if (outcome.force) {
        rebootOrWarn(outcome.warning);
        return 0;
    }
    if (!outcome.rebootNeeded) return 0;
    if (outcome.question.size() >= kShortestShownMessage &&
        sys::MessageBoxW(nullptr, outcome.question.c_str(), kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        rebootOrWarn(outcome.warning);
        return 0;
    }
    leaveRebootCheckFile();
    return 0;
}
