#include "coordination/single_instance.h"

#include <optional>

#include "coordination/process_windows.h"
#include "core/config_ids.h"
#include "core/instance_names.h"
#include "core/narrow_text.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/fatal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

constexpr const char* kPidsKey = "SOFTWARE\\quellmark\\orvix\\pids\\";
constexpr int kHighestIndex = 100000;
constexpr int kPidRetries = 50;
constexpr DWORD kPidRetryMs = 100;

struct InstanceSemaphore {
    std::string name;
    HANDLE handle = nullptr;  // held until the process ends
};

InstanceSemaphore& semaphore() {
    static InstanceSemaphore instance;
    return instance;
}

// Lower case, so that starts spelled with different case share one semaphore name and one registry
// value.
std::string instanceKey() { return canonicalPath(getModulePath(), Case::lower); }

kvn::Namespace configuredNamespace() {
    return getConfigInt(kvn::config::globalSingleInstance) != 0 ? kvn::Namespace::global : kvn::Namespace::local;
}

// The longest name (the prefix, a module path at the text capacity, the
// highest index) stays far within the system's limit for object names.
static_assert(sizeof "Global\\" + kvn::kTextCapacity + sizeof "100000" < 32767);

// Creates the semaphore under name; the system's code, ERROR_ALREADY_EXISTS
// when another process has it already. The 8-bit calls stop at MAX_PATH
// characters, which a long installer path exceeds: the name goes to the
// UTF-16 call as the 8-bit call would have read it, so that the Java side,
// which gets the 8-bit name, names the same object.
DWORD createSemaphore(const std::string& name) {
    InstanceSemaphore& held = semaphore();
    if (held.handle) CloseHandle(held.handle);
    held.name = name;
    held.handle = nullptr;
    const std::optional<std::wstring> wide = fromAnsiCodePage(name);
    if (!wide) return GetLastError();
    held.handle = sys::CreateSemaphoreW(nullptr, 1, 1, wide->c_str());
    return GetLastError();
}

bool takenElsewhere(DWORD error) { return semaphore().handle && error == ERROR_ALREADY_EXISTS; }

void logSemaphore(DWORD error) {
    logInfo(L"semaphore name %S, code %d, value %p", semaphore().name.c_str(), static_cast<int>(error),
            semaphore().handle);
}

// Several copies may run: each takes the first free index.
void takeNumberedSemaphore(kvn::Namespace space, const std::string& safeName) {
    DWORD error = 0;
    for (int index = 0;; ++index) {
        // With 0 and 1 in use, a third copy opens both in turn, closes them again and keeps 2. A
        // failed creation ends the search as well, since takenElsewhere needs a handle.
        error = createSemaphore(kvn::instanceSemaphoreName(space, safeName, index));
        if (!takenElsewhere(error) || index >= kHighestIndex) break;
    }
    logSemaphore(error);
}

[[noreturn]] void leaveForRunningCopy() {
    // An open handle here would keep the name alive after the running copy has ended, and a new
    // start would take it for a running copy.
    CloseHandle(semaphore().handle);
    semaphore().handle = nullptr;
    // The running copy may not have written its id yet.
    DWORD other = readInstancePid();
    // At most 50 pauses of 100 ms, about 5 seconds; with the id still 0 the process exits without
    // raising anything.
    for (int retry = 0; other == 0 && retry < kPidRetries; ++retry) {
        sys::Sleep(kPidRetryMs);
        other = readInstancePid();
    }
    logInfo(L"other pid %d", static_cast<int>(other));
    if (other != 0 && getConfigInt(kvn::config::singleInstanceToFront) != 0) {
        bringProcessWindowsToFront(other, RestoreMinimized::yes);
    }
    logInfo(L"exiting");
    exitLauncher(0);
}

}  // namespace

void checkSingleInstance() {
    const std::string safeName = kvn::semaphoreSafeName(instanceKey());
    const kvn::Namespace space = configuredNamespace();
    if (getConfigInt(kvn::config::singleInstance) == 0) {
        takeNumberedSemaphore(space, safeName);
        return;
    }
    logInfo(L"single instance mode");
    const DWORD error = createSemaphore(kvn::instanceSemaphoreName(space, safeName, std::nullopt));
    logSemaphore(error);
    // A name not ours to create (the global namespace without rights) counts as no other copy.
    if (takenElsewhere(error)) leaveForRunningCopy();
    registerInstancePid();
}

const std::string& instanceSemaphoreName() { return semaphore().name; }

LSTATUS registerInstancePid() {
    HKEY key = nullptr;
    LSTATUS status =
        sys::RegCreateKeyExA(HKEY_CURRENT_USER, kPidsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    UniqueRegistryKey owned(key);
    const DWORD pid = GetCurrentProcessId();
    return sys::RegSetValueExA(key, instanceKey().c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid),
                               sizeof pid);
}

DWORD readInstancePid() {
    HKEY key = nullptr;
    if (sys::RegOpenKeyExA(HKEY_CURRENT_USER, kPidsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    UniqueRegistryKey owned(key);
    DWORD pid = 0;
    DWORD size = sizeof pid;
    DWORD type = 0;
    if (sys::RegQueryValueExA(key, instanceKey().c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&pid), &size) !=
            ERROR_SUCCESS ||
        size != sizeof pid) {
        return 0;
    }
    return pid;
}

void resetInstanceSemaphore() {
    InstanceSemaphore& held = semaphore();
    if (held.handle) CloseHandle(held.handle);
    held = InstanceSemaphore();
}
