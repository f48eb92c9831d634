#include "jvm/version_cache.h"

#include <cstring>
#include <optional>

#include "core/path_text.h"
#include "core/runtime_registry.h"
#include "jvm/registry_text.h"
#include "platform/canonical_path.h"
#include "platform/extraction_directory.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

std::string recordKey(const char* parent, const std::string& executable) {
    return std::string(parent) + "\\" + kvn::registryNameForPath(executable);
}

// Equality, not "newer than": an executable replaced by an older one misses the cache too. The
// size test turns away a shorter value, which would leave part of cached zero.
bool lastWriteMatches(HKEY key, const FILETIME& lastWrite) {
    FILETIME cached = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof cached;
    const LONG result =
        sys::RegQueryValueExA(key, "LastWriteTime", nullptr, &type, reinterpret_cast<BYTE*>(&cached), &size);
    return result == ERROR_SUCCESS && size == sizeof cached && std::memcmp(&cached, &lastWrite, sizeof cached) == 0;
}

bool isRefusedCacheText(const std::string& text) {
    return text == "1.7." || text == "1.6." || text == "1.5.";
}

// A runtime unpacked into this run's extraction directory is gone when the
// run ends, and the next run unpacks it at another path: an entry for it
// would only pile up.
bool liesInOwnExtraction(const std::string& executable) {
    const std::string directory = extractionDirectory();
    return !directory.empty() && kvn::isInsideFolder(executable, canonicalPath(directory, Case::lower));
}

}  // namespace

// version is assigned only on success; on false the caller's text is unchanged.
bool readCachedVersion(const std::string& executable, const FILETIME& lastWrite, std::string& version) {
    UniqueRegistryKey key = openRegistryKey(HKEY_CURRENT_USER, recordKey(kVersionCacheKey, executable), KEY_READ);
    if (!key || !lastWriteMatches(key.get(), lastWrite)) return false;
    std::optional<std::string> cached = readRegistryText(key.get(), "Version", kVersionCapacity);
    if (!cached || isRefusedCacheText(*cached)) return false;
    version = *cached;
    return true;
}

void writeCachedVersion(const std::string& executable, const FILETIME& lastWrite, const std::string& version) {
    if (liesInOwnExtraction(executable)) {
        logInfo(L"not caching the version of %S, which goes with the extraction directory", executable.c_str());
        return;
    }
    UniqueRegistryKey key = createRegistryKey(HKEY_CURRENT_USER, recordKey(kVersionCacheKey, executable));
    if (!key) return;
    sys::RegSetValueExA(key.get(), "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&lastWrite),
                        sizeof lastWrite);
    // Stored without its terminator, as every launcher of the family stores it.
    sys::RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                        static_cast<DWORD>(version.size()));
}

void registerLocatedRuntime(const std::string& executable) {
    const std::string path = recordKey(kLocatedRuntimesKey, executable);
    // The key's existence is the whole record, so its handle is closed at once. Creating it under
    // HKEY_LOCAL_MACHINE usually needs administrator rights, hence the second try for the user
    // alone.
    if (createRegistryKey(HKEY_LOCAL_MACHINE, path)) return;
    if (createRegistryKey(HKEY_CURRENT_USER, path)) return;
    logError(L"could not register the located runtime %S", executable.c_str());
}
