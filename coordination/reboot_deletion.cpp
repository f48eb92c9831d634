#include "coordination/reboot_deletion.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "coordination/access_rights.h"
#include "platform/checked_removal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

constexpr const wchar_t* kSessionManagerKey = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingDeletionsValue = L"PendingFileRenameOperations";
// The system's form of a scheduled name.
constexpr const wchar_t* kNtPrefix = L"\\??\\";
// Other programs edit the list too; a change between our reading and our
// writing makes us start over, a few times at most.
constexpr int kEditAttempts = 10;

// The value's raw characters; none when there is no value (or it cannot be read).
std::optional<std::wstring> pendingValue(HKEY key) {
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        DWORD size = 0;
        if (sys::RegQueryValueExW(key, kPendingDeletionsValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::wstring data(size / sizeof(wchar_t), L'\0');
        const LONG status = sys::RegQueryValueExW(key, kPendingDeletionsValue, nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(data.data()), &size);
        // Grown since the size was asked for: ask again.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        data.resize(size / sizeof(wchar_t));
        return data;
    }
    return std::nullopt;
}

// Pairs of a source in the system's form and a target, empty for a deletion.
std::vector<std::wstring> operationsOf(const std::wstring& data) {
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

bool isDeletionOf(const std::vector<std::wstring>& operations, size_t pair, const std::wstring& source) {
    return operations[pair + 1].empty() && samePath(operations[pair], source);
}

size_t deletionsOf(const std::vector<std::wstring>& operations, const std::wstring& source) {
    size_t count = 0;
    for (size_t i = 0; i < operations.size(); i += 2) count += isDeletionOf(operations, i, source) ? 1 : 0;
    return count;
}

// How many equal deletions the list holds now: the next one scheduled is
// this process's, behind them.
size_t deletionsScheduledFor(const std::wstring& name) {
    HKEY key = nullptr;
    if (sys::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return 0;
    }
    UniqueRegistryKey owned(key);
    const std::optional<std::wstring> data = pendingValue(key);
    return data ? deletionsOf(operationsOf(*data), kNtPrefix + name) : 0;
}

// The list without the one pair: of the equal deletions the one at
// occurrence, or the last when earlier ones went meanwhile. Empty when the
// list holds no such deletion.
std::optional<std::wstring> withoutOwnPair(const std::wstring& data, const std::wstring& source, size_t occurrence) {
    const std::vector<std::wstring> operations = operationsOf(data);
    const size_t count = deletionsOf(operations, source);
    if (count == 0) return std::nullopt;
    const size_t own = occurrence < count ? occurrence : count - 1;
    std::wstring kept;
    size_t seen = 0;
    for (size_t i = 0; i < operations.size(); i += 2) {
        if (isDeletionOf(operations, i, source) && seen++ == own) continue;
        kept += operations[i] + L'\0' + operations[i + 1] + L'\0';
    }
    return kept;
}

}  // namespace

ScheduledDeletion scheduleAtRebootAs(const std::wstring& path) {
    const std::wstring expected = expectedPathOf(path);
    // Attributes only: a file another process holds opens for that too.
    UniqueHandle entry = openEntryItself(expected, FILE_READ_ATTRIBUTES);
    if (!entry || !isExpectedEntry(entry.get(), expected)) return {};
    const DWORD attributes = attributesOf(entry.get());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        logError(L"not deleting the folder %s at the next reboot", expected.c_str());
        return {};
    }
    entry.reset();
    if (!isLocalDrivePath(expected)) {
        logError(L"not deleting %s at the next reboot: it lies on no local drive", expected.c_str());
        return {};
    }
    const std::wstring changeable = firstEntryOthersCanChange(expected);
    if (!changeable.empty()) {
        logError(L"not deleting %s at the next reboot: %s can be changed by other accounts than the administrators",
                 expected.c_str(), changeable.c_str());
        return {};
    }
    const size_t before = deletionsScheduledFor(expected);
    if (!sys::MoveFileExW(expected.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return {};
    return {expected, before};
}

bool scheduleDeletionAtReboot(const std::wstring& path) { return !scheduleAtRebootAs(path).name.empty(); }

void unscheduleDeletionAtReboot(const ScheduledDeletion& scheduled) {
    HKEY key = nullptr;
    if (sys::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        logError(L"%s stays scheduled for deletion at the next reboot: the list cannot be opened",
                 scheduled.name.c_str());
        return;
    }
    UniqueRegistryKey owned(key);
    const std::wstring source = kNtPrefix + scheduled.name;
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        const std::optional<std::wstring> data = pendingValue(key);
        if (!data) return;
        const std::optional<std::wstring> kept = withoutOwnPair(*data, source, scheduled.occurrence);
        if (!kept) return;
        // Another program's change since the reading would be lost by writing now.
        if (pendingValue(key) != data) continue;
        const LONG status =
            kept->empty() ? sys::RegDeleteValueW(key, kPendingDeletionsValue)
                          : sys::RegSetValueExW(key, kPendingDeletionsValue, 0, REG_MULTI_SZ,
                                                reinterpret_cast<const BYTE*>(kept->c_str()),
                                                static_cast<DWORD>((kept->size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            logError(L"%s stays scheduled for deletion at the next reboot (error %d)", scheduled.name.c_str(),
                     static_cast<int>(status));
        }
        return;
    }
    logError(L"%s stays scheduled for deletion at the next reboot: the list kept changing", scheduled.name.c_str());
}
