#include "coordination/deferred_deletion.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "core/path_text.h"
#include "platform/environment_variables.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"

namespace {

constexpr DWORD kPassPauseMs = 500;
constexpr DWORD kSemaphorePollMs = 200;
constexpr DWORD kTempPathCapacity = 8192;
// Shorter messages are placeholders, never shown.
constexpr size_t kShortestShownMessage = 6;
constexpr const wchar_t* kCaption = L"kelvane";
constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\quellmark\\kelvane\\";
constexpr const wchar_t* kMarkerValue = L"RebootCheckFile";
constexpr const wchar_t* kSessionManagerKey = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingDeletionsValue = L"PendingFileRenameOperations";
// The system's form of a scheduled name.
constexpr const wchar_t* kNtPrefix = L"\\??\\";
constexpr const wchar_t* kInstallerServiceSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The variable's value when it fits a temporary-folder path; empty otherwise.
std::wstring tempPathVariable(const wchar_t* name) {
    std::wstring value = readEnvironmentVariable(name).value.value_or(std::wstring());
    return value.size() < kTempPathCapacity ? value : std::wstring();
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
    return sys::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                                   : INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(HANDLE handle) {
    const DWORD attributes = attributesOf(handle);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
// listed one (which also catches a folder swapped after that look). A listed
// link is opened as itself, so its final path is its own.
bool isListedEntry(HANDLE handle, const std::wstring& listed) {
    const std::wstring expected = withoutTrailingSeparators(longForm(listed));
    const std::wstring redirected = redirectedFolder(expected);
    if (!redirected.empty()) {
        logError(L"not deleting %s: %s on its way is a link", listed.c_str(), redirected.c_str());
        return false;
    }
    const std::wstring actual = finalPath(handle);
    if (!actual.empty() && samePath(actual, expected)) return true;
    logError(L"not deleting %s: it is %s", listed.c_str(), actual.empty() ? L"of unknown place" : actual.c_str());
    return false;
}

// The accounts whose changes a deletion at the next reboot may follow: it runs
// as the system then, so anything another account could swap in would be
// deleted with the system's rights.
bool isAdministrativeAccount(PSID sid) {
    // "OWNER RIGHTS" stands for the owner, which is checked on its own.
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        return true;
    }
    PSID installer = nullptr;
    if (!sys::ConvertStringSidToSidW(kInstallerServiceSid, &installer)) return false;
    const bool same = sys::EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    return same;
}

// True when only administrative accounts may open the entry and replace it by
// what they choose: each entry on a way the reboot will look up again.
bool onlyAdministratorsMayReplace(HANDLE handle, bool folder, const std::wstring& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sys::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        logError(L"the access rights of %s cannot be read", name.c_str());
        return false;
    }
    const bool kept = onlyAdministratorsCanReplace(descriptor, folder);
    LocalFree(descriptor);
    return kept;
}

// True when no account but the administrative ones can change what the
// reboot will find at path: every folder below the volume root on the way and
// the entry itself. A name looked up again at the reboot is only as safe as
// the folders it passes.
bool swapProof(const std::wstring& path) {
    const bool drivePath = path.size() > 3 && path[1] == L':' && path[2] == L'\\';
    if (!drivePath) {
        logError(L"not deleting %s at the next reboot: it lies on no local drive", path.c_str());
        return false;
    }
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const bool folder = end != std::wstring::npos;
        const std::wstring part = folder ? path.substr(0, end) : path;
        UniqueHandle entry = openEntry(part, READ_CONTROL, FILE_FLAG_BACKUP_SEMANTICS);
        if (!entry || !onlyAdministratorsMayReplace(entry.get(), folder || isDirectory(entry.get()), part)) {
            logError(L"not deleting %s at the next reboot: %s can be changed by other accounts than the "
                     L"administrators",
                     path.c_str(), part.c_str());
            return false;
        }
        if (!folder) return true;
    }
}

// The scheduled deletions, as the system keeps them: pairs of a source in the
// system's form and a target, empty for a deletion.
std::vector<std::wstring> pendingOperations(HKEY key) {
    DWORD size = 0;
    if (sys::RegQueryValueExW(key, kPendingDeletionsValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring data(size / sizeof(wchar_t), L'\0');
    if (sys::RegQueryValueExW(key, kPendingDeletionsValue, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                              &size) != ERROR_SUCCESS) {
        return {};
    }
    data.resize(size / sizeof(wchar_t));
    std::vector<std::wstring> strings;
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos) end = data.size();
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    // What is left over behind the last pair is the list's terminator.
    strings.resize(strings.size() - strings.size() % 2);
    return strings;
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
    bool scheduleAtReboot(const std::wstring& path) override {
        std::wstring scheduledAs = scheduleAtRebootAs(path);
        if (scheduledAs.empty()) return false;
        scheduled_[path] = std::move(scheduledAs);
        return true;
    }
    void unscheduleAtReboot(const std::wstring& path) override {
        const auto found = scheduled_.find(path);
        if (found == scheduled_.end()) return;
        unscheduleDeletionAtReboot(found->second);
        scheduled_.erase(found);
    }
    void reportLeftOver(const std::wstring& path, bool atReboot) override {
        if (atReboot) {
            logInfo(L"%s is deleted at the next reboot", path.c_str());
        } else {
            logError(L"%s could not be deleted and stays", path.c_str());
        }
    }
    void pause() override { sys::Sleep(kPassPauseMs); }
    void skipOverlongEntry(const std::wstring& line) override {
        logError(L"not deleting an entry of %d characters (at most %d)", static_cast<int>(line.size()),
                 static_cast<int>(kvn::kDeletionLineCapacity));
    }

private:
    std::map<std::wstring, std::wstring> scheduled_;  // listed entry, the name the system keeps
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

// A marker file the reboot can delete without following a swapped folder:
// first where the temporary folder is, else in the system's own temporary
// folder, which other accounts can add to but not change. One that cannot be
// scheduled is removed again.
std::wstring scheduledRebootCheckFile() {
    const std::wstring file = createRebootCheckFile();
    if (scheduleDeletionAtReboot(file)) return file;
    removeListedEntry(file, kvn::EntryKind::file);
    std::wstring systemTemp(kTempPathCapacity, L'\0');
    const UINT length = sys::GetSystemWindowsDirectoryW(systemTemp.data(), kTempPathCapacity);
    if (length == 0 || length >= kTempPathCapacity) return {};
    systemTemp.resize(length);
    const std::wstring fallback = createRebootCheckFileIn(kvn::withTrailingSeparator(systemTemp) + L"Temp\\");
    if (scheduleDeletionAtReboot(fallback)) return fallback;
    removeListedEntry(fallback, kvn::EntryKind::file);
    logError(L"no reboot check file is left: none could be scheduled for deletion at the next reboot");
    return {};
}

// Tells the Java side later whether the machine has rebooted since.
void leaveRebootCheckFile() {
    const std::wstring file = scheduledRebootCheckFile();
    if (file.empty()) return;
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
        folder = tempPathVariable(L"HOMEDRIVE") + tempPathVariable(L"HOMEPATH");
    } else {
        folder.resize(length);
        sys::CreateDirectoryW(folder.c_str(), nullptr);
    }
    return createRebootCheckFileIn(folder);
}

std::wstring createRebootCheckFileIn(const std::wstring& folder) {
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

std::wstring scheduleAtRebootAs(const std::wstring& path) {
    const std::wstring full = fullPath(path);
    // Attributes only: a file another process holds opens for that too.
    UniqueHandle entry = openEntry(full, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!entry || !isListedEntry(entry.get(), full)) return {};
    if (isDirectory(entry.get())) {
        logError(L"not deleting the folder %s at the next reboot", full.c_str());
        return {};
    }
    entry.reset();
    const std::wstring name = longForm(full);
    if (!swapProof(name)) return {};
    return sys::MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? name : std::wstring();
}

bool scheduleDeletionAtReboot(const std::wstring& path) { return !scheduleAtRebootAs(path).empty(); }

void unscheduleDeletionAtReboot(const std::wstring& scheduledAs) {
    HKEY key = nullptr;
    if (sys::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        logError(L"%s stays scheduled for deletion at the next reboot: the list cannot be opened", scheduledAs.c_str());
        return;
    }
    UniqueRegistryKey owned(key);
    const std::wstring source = kNtPrefix + scheduledAs;
    std::wstring kept;
    bool removed = false;
    const std::vector<std::wstring> operations = pendingOperations(key);
    for (size_t i = 0; i < operations.size(); i += 2) {
        if (operations[i + 1].empty() && samePath(operations[i], source)) {
            removed = true;
            continue;
        }
        kept += operations[i] + L'\0' + operations[i + 1] + L'\0';
    }
    if (!removed) return;
    const LONG status =
        kept.empty() ? sys::RegDeleteValueW(key, kPendingDeletionsValue)
                     : sys::RegSetValueExW(key, kPendingDeletionsValue, 0, REG_MULTI_SZ,
                                           reinterpret_cast<const BYTE*>(kept.c_str()),
                                           static_cast<DWORD>((kept.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        logError(L"%s stays scheduled for deletion at the next reboot (error %d)", scheduledAs.c_str(),
                 static_cast<int>(status));
    }
}

bool onlyAdministratorsCanReplace(void* descriptor, bool folder) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !isAdministrativeAccount(owner)) {
        return false;
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // Without a list of rights everybody may do everything.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
    // Renaming, deleting or re-permissioning the entry; in a folder, deleting what it holds.
    const DWORD replacing = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | (folder ? FILE_DELETE_CHILD : 0);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return false;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        // Denials only take rights away.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE) {
            continue;
        }
        // Conditional and object grants are not read: not trusted either.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & replacing) && !isAdministrativeAccount(const_cast<DWORD*>(&ace->SidStart))) return false;
    }
    return true;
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
