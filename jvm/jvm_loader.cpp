#include "jvm/jvm_loader.h"

#include <stdlib.h>

#include <atomic>
#include <vector>

#include "core/config_ids.h"
#include "core/config_keys.h"
#include "core/jvm_library_paths.h"
#include "jvm/discovery_steps.h"
#include "jvm/jvm_home.h"
#include "jvm/version_bounds.h"
#include "platform/code_page.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process_path.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

// Null until a load has found the entry point, and null again after an attempt that got as far as
// the lookup without finding it.
std::atomic<CreateJavaVmFunction> createJavaVm{nullptr};

// What putting a bin directory first changed, so that a failed load can undo it.
struct SearchChanges {
    DLL_DIRECTORY_COOKIE dllDirectory = nullptr;
    bool pathChanged = false;
    std::optional<std::wstring> previousPath;
};

// No failure here stops the load: it is logged, PATH stays as it was and changes is not touched,
// so undo has nothing to restore.
void putInFrontOfPath(const std::string& binDirectory, SearchChanges& changes) {
    const std::optional<std::wstring> entry = fromFileCodePage(binDirectory);
    if (!entry) {
        logError(L"Setting PATH: %S has no UTF-16 form", binDirectory.c_str());
        return;
    }
    const PathValue current = readProcessPath();
    if (!current.readable) {
        logError(L"Setting PATH: PATH could not be read");
        return;
    }
    const std::optional<std::wstring> changed = kvn::pathWithEntryInFront(*entry, current.value.value_or(L""));
    if (!changed) {
        logError(L"Setting PATH: %s in front would make PATH longer than %d characters; PATH left unchanged",
                 entry->c_str(), static_cast<int>(kvn::kEnvironmentValueCapacity - 1));
        return;
    }
    if (!setProcessPath(changed)) {
        logError(L"Setting PATH %s failed with error %d", changed->c_str(), static_cast<int>(GetLastError()));
        return;
    }
    logInfo(L"Setting PATH %d %s", static_cast<int>(current.size), changed->c_str());
    // Set only after PATH has really changed; otherwise undo would write back a value that was
    // never replaced.
    changes.pathChanged = true;
    changes.previousPath = current.value;
}

// Clears each mark as it goes, so a second call with the same record does nothing.
void undo(SearchChanges& changes) {
    if (changes.dllDirectory && sys::kernel32().RemoveDllDirectory) {
        logInfo(L"Removing DLL directory");
        sys::RemoveDllDirectory(changes.dllDirectory);
    }
    // Removing a directory twice breaks later loads.
    changes.dllDirectory = nullptr;
    if (!changes.pathChanged) return;
    const std::wstring shown = changes.previousPath.value_or(L"");
    if (setProcessPath(changes.previousPath)) {
        logInfo(L"Setting PATH %s", shown.c_str());
    } else {
        logError(L"Setting PATH %s failed with error %d", shown.c_str(), static_cast<int>(GetLastError()));
    }
    changes.pathChanged = false;
}

// The first call returns the size with the terminating null, the second the length without it:
// "C:\app" gives 7, then 6. A length not below the size means the directory grew longer in
// between, and the result is empty.
std::wstring currentDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    return length > 0 && length < size ? std::wstring(buffer.data(), length) : std::wstring();
}

}  // namespace

// Null means that nothing was added, whether the system lacks the function, the path cannot be
// converted or the call failed. Otherwise the caller holds the cookie needed for the removal.
DLL_DIRECTORY_COOKIE addDllDirectory(const std::string& directory) {
    if (!sys::kernel32().AddDllDirectory) return nullptr;
    const std::optional<std::wstring> wide = fromFileCodePage(directory);
    if (!wide) {
        logError(L"Adding DLL directory: %S has no UTF-16 form", directory.c_str());
        return nullptr;
    }
    logInfo(L"Adding DLL directory %s", wide->c_str());
    DLL_DIRECTORY_COOKIE cookie = sys::AddDllDirectory(wide->c_str());
    if (!cookie) logError(L"Adding DLL directory %s failed with error %d", wide->c_str(), static_cast<int>(GetLastError()));
    return cookie;
}

void preloadUniversalCrt(const std::string& binDirectory) {
    if (!sys::ntdll().RtlGetVersion) return;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns 0 on success.
    if (sys::RtlGetVersion(&version) != 0) return;
    if (!kvn::needsUniversalCrtPreload(version.dwMajorVersion, version.dwMinorVersion)) return;
    const std::string library = binDirectory + "\\ucrtbase.dll";
    if (!kvn::fitsTextBuffer(library.size()) || !pathExists(library)) return;
    logInfo(L"Preloading ucrtbase.dll 4");
    const std::wstring previous = currentDirectory();
    // The current directory belongs to the whole process, so it is changed only around this load
    // and put back afterwards, provided it could be read.
    SetCurrentDirectoryA(binDirectory.c_str());
    // The bare name goes through the system's search order; the full path then names the copy in
    // the bin directory. The library is not released, so it stays loaded for the JVM.
    if (!LoadLibraryA("ucrtbase.dll") && !LoadLibraryA(library.c_str())) logInfo(L"Could not preload ucrtbase.dll");
    if (!previous.empty()) SetCurrentDirectoryW(previous.c_str());
}

HMODULE tryJvmDll(const std::string& binDirectory, const std::string& subdirectory) {
    const std::optional<std::string> path = kvn::jvmLibraryPath(binDirectory, subdirectory);
    if (!path) {
        logError(L"The JVM library path in %S below %S does not fit its buffer", subdirectory.c_str(),
                 binDirectory.c_str());
        return nullptr;
    }
    const bool exists = pathExists(*path);
    logInfo(L"Trying %S (exists %d)", path->c_str(), exists ? 1 : 0);
    // Loaded also when the search missed it: the load is the real test.
    HMODULE library = LoadLibraryA(path->c_str());
    // Several subdirectories are normally absent, so an error is logged only for a library that
    // exists but does not load.
    if (!library && exists) logInfo(L"Failed with error code %d", static_cast<int>(GetLastError()));
    return library;
}

HMODULE loadJvmFromBinDir(const std::string& javaExecutable) {
    const std::optional<std::string> binDirectory = kvn::binDirectoryOf(javaExecutable);
    if (!binDirectory) {
        logError(L"No bin directory in %S", javaExecutable.c_str());
        return nullptr;
    }
    SearchChanges changes;
    changes.dllDirectory = addDllDirectory(*binDirectory);
    preloadUniversalCrt(*binDirectory);
    putInFrontOfPath(*binDirectory, changes);

    HMODULE library = nullptr;
    char configured[kvn::kJvmSubdirectoryCapacity];
    if (getConfigString(kvn::config::jvmSubdirectory, configured, sizeof configured) > 0) {
        library = tryJvmDll(*binDirectory, configured);
    }
    for (const char* subdirectory : kvn::kJvmSubdirectories) {
        if (library) break;
        library = tryJvmDll(*binDirectory, subdirectory);
    }
    if (!library) undo(changes);
    return library;
}

// A failed first attempt has already undone its search changes, so the second starts from the
// original PATH.
HMODULE loadJvmFromExe(const std::string& javaExecutable) {
    logInfo(L"Trying to load JVM-DLL from %S", javaExecutable.c_str());
    if (HMODULE library = loadJvmFromBinDir(javaExecutable)) return library;
    const std::optional<std::string> kitRuntime = kvn::developmentKitJavaExecutable(javaExecutable);
    if (!kitRuntime) {
        logError(L"The runtime path inside the development kit of %S does not fit its buffer", javaExecutable.c_str());
        return nullptr;
    }
    return loadJvmFromBinDir(*kitRuntime);
}

// The two early returns, for an unusable executable and for a search without candidates, leave the
// recorded runtime and the stored entry point as they were.
bool loadJvm(ShowErrors showErrors, const std::optional<std::string>& location, LocationKind kind) {
    const bool locationIsExe = kind == LocationKind::javaExecutable;
    logInfo(L"LoadDLL (%d, %S, %d)", showErrors == ShowErrors::yes ? 1 : 0, location ? location->c_str() : nullptr,
            locationIsExe ? 1 : 0);
    DiscoverySteps& steps = discoverySteps();
    std::string javaExecutable;
    std::string version;
    HMODULE library = nullptr;
    if (location) {
        logInfo(L"Got JRE location %S (java exe: %d)", location->c_str(), locationIsExe ? 1 : 0);
        const VersionBounds bounds = readVersionBounds();
        // Serves as input and output: the check replaces it with the canonical and possibly
        // windowless path, which is then loaded and recorded.
        javaExecutable = *location;
        if (locationIsExe) {
            // Skipping the cache makes the named executable prove itself by running now.
            if (!steps.checkJavaExe(javaExecutable, version, bounds, kvn::PreRelease::allow, VersionCache::skip)) {
                logError(L"Provided JVM unusable");
                if (showErrors == ShowErrors::yes) showMessageA(kvn::message::noJvmForBitness, "64");
                return false;
            }
        } else {
            // A home chosen by the caller is used whatever its version: the check only shows in the log.
            steps.checkDirectoryLocation(javaExecutable, version, *location, bounds, kvn::PreRelease::allow,
                                         UncheckedHome::accept);
        }
        library = loadJvmFromExe(javaExecutable);
    } else {
        bool candidateFound = false;
        library = steps.searchForJvm(javaExecutable, version, candidateFound);
        if (!candidateFound) {
            logError(L"No JVM found");
            return false;
        }
    }

    recordLoadedRuntime(javaExecutable, version);
    if (!library) logError(L"Could not get DLL-Handle.");
    const CreateJavaVmFunction entry =
        library ? reinterpret_cast<CreateJavaVmFunction>(
                      reinterpret_cast<void*>(GetProcAddress(library, "JNI_CreateJavaVM")))
                : nullptr;
    // Stored even when null, so that no entry point from an earlier load survives a failed one.
    createJavaVm.store(entry);
    if (!entry) logError(L"Could not load functions");
    if (library && entry) {
        logInfo(L"Loading of JVM-DLL successful");
        return true;
    }
    if (showErrors == ShowErrors::yes) {
        // After a search there is no location to name, so the message gets an empty text.
        showMessageA(kvn::message::locatedRuntimeDamaged, location ? location->c_str() : "");
    }
    return false;
}

CreateJavaVmFunction createJavaVmEntry() { return createJavaVm.load(); }

void resetJvmLoader() { createJavaVm.store(nullptr); }

// Sets the entry point without loading a library; createJavaVmEntry returns it until the next
// store.
void replaceCreateJavaVmEntry(CreateJavaVmFunction entry) { createJavaVm.store(entry); }
