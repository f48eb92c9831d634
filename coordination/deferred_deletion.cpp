#include "coordination/deferred_deletion.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "coordination/access_rights.h"
#include "coordination/reboot_deletion.h"
#include "core/path_text.h"
#include "platform/checked_removal.h"
#include "platform/environment_variables.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"
#include "platform/window_classes.h"

namespace {

constexpr DWORD kPassPauseMs = 500;
constexpr DWORD kSemaphorePollMs = 200;
constexpr DWORD kTempPathCapacity = 8192;
// Shorter messages are placeholders, never shown.
constexpr size_t kShortestShownMessage = 6;
constexpr const wchar_t* kCaption = L"kelvane";
constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\quellmark\\kelvane\\";
constexpr const wchar_t* kMarkerValue = L"RebootCheckFile";

// The variable's value when it fits a temporary-folder path; empty otherwise.
std::wstring tempPathVariable(const wchar_t* name) {
    std::wstring value = readEnvironmentVariable(name).value.value_or(std::wstring());
    return value.size() < kTempPathCapacity ? value : std::wstring();
}

class SystemDeletionActions : public kvn::DeletionActions {
public:
    // With onlyBelow set, entries outside that folder are kept. The folder
    // itself is the list's own: whoever could write the list could remove it.
    explicit SystemDeletionActions(std::wstring onlyBelow) : onlyBelow_(std::move(onlyBelow)) {
        while (!onlyBelow_.empty() && (onlyBelow_.back() == L'\\' || onlyBelow_.back() == L'/')) onlyBelow_.pop_back();
    }
    void waitForSemaphoreRelease(const std::wstring& name) override { ::waitForSemaphoreRelease(name); }
    kvn::RemoveOutcome remove(const std::wstring& path, kvn::EntryKind kind) override {
        const std::wstring expected = expectedPathOf(path);
        if (!onlyBelow_.empty() && !isBelow(expected, onlyBelow_) && !samePath(expected, onlyBelow_)) {
            logError(L"%s is outside the folder of a list that others can change, kept", path.c_str());
            return kvn::RemoveOutcome::refused;
        }
        return removeCheckedEntry(path, kind);
    }
    bool scheduleAtReboot(const std::wstring& path) override {
        ScheduledDeletion scheduled = scheduleAtRebootAs(path);
        if (scheduled.name.empty()) return false;
        scheduled_[path] = std::move(scheduled);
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
    std::wstring onlyBelow_;
    std::map<std::wstring, ScheduledDeletion> scheduled_;  // by listed entry
};

// Where the list really lies and whose entries it may name: a standard user
// could have written a list that others than the administrators can change,
// so an elevated run deletes only what lies in the list's own folder then.
std::wstring folderOfAnUntrustedList(const std::wstring& location) {
    if (!runsElevated()) return {};
    const std::wstring changeable = firstEntryOthersCanChange(location);
    if (changeable.empty()) return {};
    const std::wstring folder = kvn::directoryPart(location);
    logInfo(L"deletion list %s can be changed by other accounts than the administrators (%s): only entries in %s "
            L"are deleted",
            location.c_str(), changeable.c_str(), folder.c_str());
    return folder;
}

// The process must hold no folder that is to be deleted.
void leaveListedDirectories() {
    std::wstring directory = kvn::directoryPart(getModulePathWide());
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    SetCurrentDirectoryW(directory.c_str());
}

void showWhenLongEnough(const std::wstring& text, UINT style) {
    if (text.size() < kShortestShownMessage) return;
    prepareWindows();
    sys::MessageBoxW(nullptr, text.c_str(), kCaption, style);
}

bool askYesNo(const std::wstring& question) {
    prepareWindows();
    return sys::MessageBoxW(nullptr, question.c_str(), kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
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
    removeCheckedEntry(file, kvn::EntryKind::file);
    std::wstring systemTemp(kTempPathCapacity, L'\0');
    const UINT length = sys::GetSystemWindowsDirectoryW(systemTemp.data(), kTempPathCapacity);
    if (length == 0 || length >= kTempPathCapacity) return {};
    systemTemp.resize(length);
    const std::wstring fallback = createRebootCheckFileIn(kvn::withTrailingSeparator(systemTemp) + L"Temp\\");
    if (scheduleDeletionAtReboot(fallback)) return fallback;
    removeCheckedEntry(fallback, kvn::EntryKind::file);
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

DeletionList openDeletionList(const std::wstring& path) {
    DeletionList list;
    const std::wstring expected = expectedPathOf(path);
    // Read only by others while it is read, and never through a link.
    UniqueHandle file = openEntryItself(expected, GENERIC_READ, FILE_SHARE_READ);
    if (!file) {
        logError(L"deletion list %s cannot be opened (error %d)", path.c_str(), static_cast<int>(GetLastError()));
        return list;
    }
    const DWORD attributes = attributesOf(file.get());
    const DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & notAFile)) {
        logError(L"deletion list %s is no file, not read", path.c_str());
        return list;
    }
    if (!isExpectedEntry(file.get(), expected)) return list;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (sys::ReadFile(file.get(), chunk, static_cast<DWORD>(sizeof chunk), &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    list.lines = kvn::parseDeletionList(bytes);
    list.location = expected;
    list.onlyBelow = folderOfAnUntrustedList(expected);
    return list;
}

std::vector<std::wstring> readDeletionList(const std::wstring& path) { return openDeletionList(path).lines; }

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

int runDeferredDeletion(const std::wstring& listPath) {
    leaveListedDirectories();
    DeletionList list = openDeletionList(listPath);
    SystemDeletionActions actions(list.onlyBelow);
    const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(std::move(list.lines), actions);
    // Where it was read, by the checked removal: a folder on its way swapped
    // for a link meanwhile leads the deletion nowhere else. A list that
    // could not be read is tried where it was named.
    removeCheckedEntry(list.location.empty() ? listPath : list.location, kvn::EntryKind::file);
    if (outcome.force) {
        rebootOrWarn(outcome.warning);
        return 0;
    }
    if (!outcome.rebootNeeded) return 0;
    if (outcome.question.size() >= kShortestShownMessage &&
        askYesNo(outcome.question)) {
        rebootOrWarn(outcome.warning);
        return 0;
    }
    leaveRebootCheckFile();
    return 0;
}
