#include "jvm/registry_runtimes.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "core/path_text.h"
#include "core/runtime_registry.h"
#include "jvm/java_check.h"
#include "jvm/registry_text.h"
#include "jvm/version_cache.h"
#include "platform/log.h"
#include "platform/tables.h"

namespace {

constexpr size_t kCurrentVersionCapacity = 100;
// Values below this key are named by application id, and each holds a list of installation
// directories.
constexpr const char* kInstallationsKey = "SOFTWARE\\quellmark\\kelvane\\installations";

struct Runtime {
    std::string executable;
    std::string version;
    kvn::CandidateOrigin origin;
};

// When a development kit is required, the keys for plain runtimes are left out and only the kit
// keys are searched.
bool requiresKit() { return getConfigInt(kvn::config::requireJdk) != 0; }

bool deliver(const std::optional<Runtime>& found, std::string& executable, std::string& version,
             kvn::CandidateOrigin* origin = nullptr) {
    if (!found) return false;
    executable = found->executable;
    version = found->version;
    if (origin) *origin = found->origin;
    return true;
}

std::string machineKey(const std::string& key) { return std::string(registryHiveName(HKEY_LOCAL_MACHINE)) + "\\" + key; }

// The home that HKEY_LOCAL_MACHINE\keyPath's "JavaHome" names, checked with
// the cache and without pre-release runtimes.
std::optional<Runtime> checkJavaHomeValue(HKEY key, const std::string& keyPath, const VersionBounds& bounds) {
    kvn::TracedCandidate candidate({"registry key " + machineKey(keyPath), {}});
    const std::optional<std::string> home = readRegistryText(key, "JavaHome", kvn::kTextCapacity);
    if (!home) {
        kvn::traceRefusal(kvn::Refusal::noHome);
        return std::nullopt;
    }
    kvn::traceLocation(*home);
    Runtime runtime;
    if (!checkJavaHome(*home, runtime.executable, runtime.version, bounds, kvn::PreRelease::refuse)) return std::nullopt;
    runtime.origin = candidate.origin();
    return runtime;
}

// "CurrentVersion" of HKEY_LOCAL_MACHINE\key when it passes the lenient test, else empty.
std::string currentVersionOf(const char* key, const VersionBounds& bounds) {
    UniqueRegistryKey opened = openRegistryKey(HKEY_LOCAL_MACHINE, key, KEY_READ);
    if (!opened) return {};
    const std::optional<std::string> version = readRegistryText(opened.get(), "CurrentVersion", kCurrentVersionCapacity);
    // A first sieve on the registry's text alone; the runtime itself is still checked against the
    // bounds afterwards.
    if (!version || !kvn::versionInRangeLenient(*version, bounds.minimum, bounds.maximum)) return {};
    return *version;
}

// The better of two finds: first unless second is newer.
std::optional<Runtime> preferUnlessNewer(std::optional<Runtime> first, std::optional<Runtime> second) {
    // The order of the arguments settles ties: with 17.0.1 on both sides the first stays. A
    // missing first gives the second, which may be missing too.
    if (!first) return second;
    if (second && kvn::isNewerVersion(second->version, first->version)) return second;
    return first;
}

std::optional<Runtime> currentVersionPair(const char* kitKey, const char* runtimeKey, const VersionBounds& bounds) {
    const std::string kitVersion = currentVersionOf(kitKey, bounds);
    const std::string runtimeVersion = requiresKit() ? std::string() : currentVersionOf(runtimeKey, bounds);
    const bool kitIsNewer = kvn::isNewerVersion(kitVersion, runtimeVersion);
    const std::string& chosenVersion = kitIsNewer ? kitVersion : runtimeVersion;
    // Neither key names a usable version: there is no version key to read.
    if (chosenVersion.empty()) return std::nullopt;
    const std::string versionKey = std::string(kitIsNewer ? kitKey : runtimeKey) + "\\" + chosenVersion;
    UniqueRegistryKey opened = openRegistryKey(HKEY_LOCAL_MACHINE, versionKey, KEY_READ);
    if (!opened) return std::nullopt;
    return checkJavaHomeValue(opened.get(), versionKey, bounds);
}

std::optional<Runtime> allVersionsUnder(const char* key, const VersionBounds& bounds) {
    UniqueRegistryKey parent = openRegistryKey(HKEY_LOCAL_MACHINE, key, KEY_READ);
    if (!parent) return std::nullopt;
    const std::vector<std::string> names = subkeyNames(parent.get());
    // A name out of range is judged by its name alone; its runtime is never looked at.
    for (const std::string& name : names) {
        if (!kvn::versionInRangeLenient(name, bounds.minimum, bounds.maximum)) {
            kvn::traceRefusal({"registry key " + machineKey(std::string(key) + "\\" + name), {}},
                              kvn::Refusal::versionOutOfRange);
        }
    }
    for (const std::string& name : kvn::versionTrialOrder(names, bounds.minimum, bounds.maximum)) {
        UniqueRegistryKey versionKey = openRegistryKey(parent.get(), name, KEY_READ);
        if (!versionKey) continue;
        if (std::optional<Runtime> found = checkJavaHomeValue(versionKey.get(), std::string(key) + "\\" + name, bounds)) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<Runtime> javaSoftRuntime(const VersionBounds& bounds) {
    if (auto found = currentVersionPair("SOFTWARE\\JavaSoft\\JDK", "SOFTWARE\\JavaSoft\\JRE", bounds)) return found;
    if (!requiresKit()) {
        if (auto found = allVersionsUnder("SOFTWARE\\JavaSoft\\JRE", bounds)) return found;
    }
    if (auto found = allVersionsUnder("SOFTWARE\\JavaSoft\\JDK", bounds)) return found;
    if (auto found = currentVersionPair("SOFTWARE\\JavaSoft\\Java Development Kit",
                                        "SOFTWARE\\JavaSoft\\Java Runtime Environment", bounds)) {
        return found;
    }
    if (!requiresKit()) {
        if (auto found = allVersionsUnder("SOFTWARE\\JavaSoft\\Java Runtime Environment", bounds)) return found;
    }
    return allVersionsUnder("SOFTWARE\\JavaSoft\\Java Development Kit", bounds);
}

std::optional<Runtime> locatedInHive(HKEY hive, const VersionBounds& bounds, LocatedRuntimes which) {
    UniqueRegistryKey located = openRegistryKey(hive, kLocatedRuntimesKey, KEY_READ);
    if (!located) return std::nullopt;
    const std::string source = "registry key " + std::string(registryHiveName(hive)) + "\\" + kLocatedRuntimesKey;
    std::optional<Runtime> best;
    for (const std::string& name : subkeyNames(located.get())) {
        Runtime candidate{kvn::pathForRegistryName(name), {}, {source, kvn::pathForRegistryName(name)}};
        if (which == LocatedRuntimes::productFamilyOnly && !kvn::isProductFamilyRuntime(candidate.executable)) continue;
        const kvn::TracedCandidate traced(candidate.origin);
        if (!checkJavaExe(candidate.executable, candidate.version, bounds, kvn::PreRelease::allow, VersionCache::use)) {
            continue;
        }
        if (!best || kvn::isNewerVersion(candidate.version, best->version)) best = candidate;
    }
    return best;
}

std::optional<Runtime> locatedRuntime(const VersionBounds& bounds, LocatedRuntimes which) {
    const std::optional<Runtime> user = locatedInHive(HKEY_CURRENT_USER, bounds, which);
    const std::optional<Runtime> machine = locatedInHive(HKEY_LOCAL_MACHINE, bounds, which);
    return preferUnlessNewer(machine, user);
}

std::optional<Runtime> installationList(HKEY root, REGSAM viewFlag, const VersionBounds& bounds) {
    const std::string applicationId = getConfigCopy(kvn::config::applicationId);
    logInfo(L"checking app id %S (%d, %p)", applicationId.c_str(), static_cast<int>(viewFlag),
            static_cast<void*>(root));
    if (applicationId.empty()) return std::nullopt;
    LONG error = ERROR_SUCCESS;
    UniqueRegistryKey installations = openRegistryKey(root, kInstallationsKey, KEY_READ | viewFlag, &error);
    if (!installations) {
        logInfo(L"could not open installation node %d", static_cast<int>(error));
        return std::nullopt;
    }
    const std::optional<std::string> list =
        readRegistryText(installations.get(), applicationId.c_str(), kvn::kTextCapacity);
    if (!list || list->empty()) {
        logInfo(L"could not query value node %d", 0);
        return std::nullopt;
    }
    logInfo(L"found installations: %S", list->c_str());
    const char* source = root == HKEY_CURRENT_USER ? "previous installation (user)" : "previous installation (machine)";
    for (std::string_view directory : kvn::listEntries(*list)) {
        const std::string home = std::string(directory) + "\\jre";
        Runtime runtime{{}, {}, {source, home}};
        const kvn::TracedCandidate traced(runtime.origin);
        if (!javaExeForHome(home, runtime.executable)) {
            logInfo(L"did not find java in %S", home.c_str());
        } else if (checkJavaExe(runtime.executable, runtime.version, bounds, kvn::PreRelease::refuse,
                                VersionCache::use)) {
            return runtime;
        } else {
            logInfo(L"java version did not match in %S", home.c_str());
        }
    }
    return std::nullopt;
}

}  // namespace

bool findRegisteredRuntime(std::string& executable, std::string& version, const VersionBounds& bounds,
                           kvn::CandidateOrigin* origin) {
    const bool familyOnly = getConfigInt(kvn::config::productFamilyOnly) != 0;
    const std::optional<Runtime> javaSoft = familyOnly ? std::nullopt : javaSoftRuntime(bounds);
    if (javaSoft) logInfo(L"found sun %S %S", javaSoft->executable.c_str(), javaSoft->version.c_str());
    const std::optional<Runtime> located =
        locatedRuntime(bounds, familyOnly ? LocatedRuntimes::productFamilyOnly : LocatedRuntimes::all);
    if (located) logInfo(L"found located %S %S", located->executable.c_str(), located->version.c_str());
    return deliver(preferUnlessNewer(located, javaSoft), executable, version, origin);
}

bool findPreviousInstallation(HKEY root, std::string& executable, std::string& version, const VersionBounds& bounds,
                              kvn::CandidateOrigin* origin) {
    std::optional<Runtime> found = installationList(root, 0, bounds);
    if (!found) found = installationList(root, KEY_WOW64_64KEY, bounds);
    return deliver(found, executable, version, origin);
}

bool findJavaSoftRuntime(std::string& executable, std::string& version, const VersionBounds& bounds) {
    return deliver(javaSoftRuntime(bounds), executable, version);
}

bool checkCurrentVersionPair(const char* kitKey, const char* runtimeKey, std::string& executable, std::string& version,
                             const VersionBounds& bounds) {
    return deliver(currentVersionPair(kitKey, runtimeKey, bounds), executable, version);
}

bool checkAllVersionsUnder(const char* key, std::string& executable, std::string& version, const VersionBounds& bounds) {
    return deliver(allVersionsUnder(key, bounds), executable, version);
}

bool findLocatedRuntime(std::string& executable, std::string& version, const VersionBounds& bounds,
                        LocatedRuntimes which) {
    return deliver(locatedRuntime(bounds, which), executable, version);
}

bool findLocatedRuntimeInHive(HKEY hive, std::string& executable, std::string& version, const VersionBounds& bounds,
                              LocatedRuntimes which) {
    return deliver(locatedInHive(hive, bounds, which), executable, version);
}

bool checkInstallationList(HKEY root, REGSAM viewFlag, std::string& executable, std::string& version,
                           const VersionBounds& bounds) {
    return deliver(installationList(root, viewFlag, bounds), executable, version);
}
