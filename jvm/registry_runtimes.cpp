/*
 * Finds installed Java runtimes through the registry: the JavaSoft keys, the list of located
 * runtimes in the user and machine hives, and the directories of an application's earlier
 * installations. Registry entries only propose candidates; a runtime is returned after its home or
 * executable has passed the Java check within the caller's version bounds. Some searches stop at
 * the first candidate that passes, others compare all of them and keep the newest. The caller's
 * executable and version are written only on success, so a failed search leaves them unchanged and
 * the next can follow.
 */
#include "registry_runtimes.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "config_ids.h"
#include "java_check.h"
#include "log.h"
#include "narrow_text.h"
#include "registry_text.h"
#include "runtime_registry.h"
#include "tables.h"
#include "version_cache.h"

namespace {

constexpr size_t kCurrentVersionCapacity = 100;
// Values below this key are named by application id, and each holds a list of installation
// directories.
constexpr const char* kInstallationsKey = "SOFTWARE\\quellmark\\kelvane\\installations";

struct Runtime {
    std::string executable;
    std::string version;
};

// When a development kit is required, the keys for plain runtimes are left out and only the kit
// keys are searched.
bool requiresKit() { return getConfigInt(kvn::config::requireJdk) != 0; }

// The one place where results reach the caller's variables. It returns true so that a search can
// end with it in a single expression.
bool deliver(const Runtime& found, std::string& executable, std::string& version) {
    executable = found.executable;
    version = found.version;
    return true;
}

// The home a key's "JavaHome" names, checked with the cache and without pre-release runtimes.
std::optional<Runtime> checkJavaHomeValue(HKEY key, const VersionBounds& bounds) {
    const std::optional<std::string> home = readRegistryText(key, "JavaHome", kvn::kTextCapacity);
    if (!home) return std::nullopt;
    Runtime runtime;
    // The version reported later comes from this check, not from the name of the registry key.
    if (!checkJavaHome(*home, runtime.executable, runtime.version, bounds, kvn::PreRelease::refuse)) return std::nullopt;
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

// Turns the bool and its two output texts into an optional, so that finds from two hives can be
// compared.
std::optional<Runtime> locatedIn(HKEY hive, const VersionBounds& bounds, LocatedRuntimes which) {
    Runtime runtime;
    if (!findLocatedRuntimeInHive(hive, runtime.executable, runtime.version, bounds, which)) return std::nullopt;
    return runtime;
}

}  // namespace

// Both sources are searched even when the first has a find, because the newer one wins. With
// productFamilyOnly set, the JavaSoft keys are not read at all.
bool findRegisteredRuntime(std::string& executable, std::string& version, const VersionBounds& bounds) {
    const bool familyOnly = getConfigInt(kvn::config::productFamilyOnly) != 0;
    std::optional<Runtime> javaSoft;
    if (Runtime found; !familyOnly && findJavaSoftRuntime(found.executable, found.version, bounds)) {
        logInfo(L"found sun %S %S", found.executable.c_str(), found.version.c_str());
        javaSoft = found;
    }
    std::optional<Runtime> located;
    if (Runtime found; findLocatedRuntime(found.executable, found.version, bounds,
                                          familyOnly ? LocatedRuntimes::productFamilyOnly : LocatedRuntimes::all)) {
        logInfo(L"found located %S %S", found.executable.c_str(), found.version.c_str());
        located = found;
    }
    // Located runtimes win ties: 11.0.2 located against 17.0.1 from JavaSoft gives the latter, but
    // 17.0.1 in both gives the located one.
    const std::optional<Runtime> chosen = preferUnlessNewer(located, javaSoft);
    return chosen && deliver(*chosen, executable, version);
}

// Tries the process's default registry view, then the 64-bit one. A 32-bit launcher can thereby
// see entries of 64-bit installers; in a 64-bit process both views are the same.
bool findPreviousInstallation(HKEY root, std::string& executable, std::string& version, const VersionBounds& bounds) {
    return checkInstallationList(root, 0, executable, version, bounds) ||
           checkInstallationList(root, KEY_WOW64_64KEY, executable, version, bounds);
}

// Goes through the key names used since Java 9, then the older long ones. Within each group the
// CurrentVersion entries come first, then all listed versions, plain runtimes ahead of kits. The
// first hit ends the search, so a newer runtime under a later key is not considered.
bool findJavaSoftRuntime(std::string& executable, std::string& version, const VersionBounds& bounds) {
    if (checkCurrentVersionPair("SOFTWARE\\JavaSoft\\JDK", "SOFTWARE\\JavaSoft\\JRE", executable, version, bounds)) {
        return true;
    }
    if (!requiresKit() && checkAllVersionsUnder("SOFTWARE\\JavaSoft\\JRE", executable, version, bounds)) return true;
    if (checkAllVersionsUnder("SOFTWARE\\JavaSoft\\JDK", executable, version, bounds)) return true;
    if (checkCurrentVersionPair("SOFTWARE\\JavaSoft\\Java Development Kit", "SOFTWARE\\JavaSoft\\Java Runtime Environment",
                                executable, version, bounds)) {
        return true;
    }
    if (!requiresKit() &&
        checkAllVersionsUnder("SOFTWARE\\JavaSoft\\Java Runtime Environment", executable, version, bounds)) {
        return true;
    }
    return checkAllVersionsUnder("SOFTWARE\\JavaSoft\\Java Development Kit", executable, version, bounds);
}

// Compares the CurrentVersion of both keys and follows only the newer. Kit 17 against runtime 11
// reads JavaSoft\JDK\17; when neither is newer, the runtime key is used. If the chosen home fails
// its check, the other key is not tried here.
bool checkCurrentVersionPair(const char* kitKey, const char* runtimeKey, std::string& executable, std::string& version,
                             const VersionBounds& bounds) {
    const std::string kitVersion = currentVersionOf(kitKey, bounds);
    const std::string runtimeVersion = requiresKit() ? std::string() : currentVersionOf(runtimeKey, bounds);
    // An unusable or skipped key contributes an empty text. This relies on isNewerVersion ranking
    // a real version above an empty one, above all when a kit is required and runtimeVersion is
    // always empty.
    const bool kitIsNewer = kvn::isNewerVersion(kitVersion, runtimeVersion);
    const std::string& chosenVersion = kitIsNewer ? kitVersion : runtimeVersion;
    // Neither key names a usable version: there is no version key to read.
    if (chosenVersion.empty()) return false;
    const std::string versionKey = std::string(kitIsNewer ? kitKey : runtimeKey) + "\\" + chosenVersion;
    UniqueRegistryKey opened = openRegistryKey(HKEY_LOCAL_MACHINE, versionKey, KEY_READ);
    if (!opened) return false;
    const std::optional<Runtime> found = checkJavaHomeValue(opened.get(), bounds);
    return found && deliver(*found, executable, version);
}

bool checkAllVersionsUnder(const char* key, std::string& executable, std::string& version, const VersionBounds& bounds) {
    UniqueRegistryKey parent = openRegistryKey(HKEY_LOCAL_MACHINE, key, KEY_READ);
    if (!parent) return false;
    // The first version that passes is taken, so versionTrialOrder decides which one is preferred.
    // A subkey that cannot be opened or whose home fails is skipped.
    for (const std::string& name : kvn::versionTrialOrder(subkeyNames(parent.get()), bounds.minimum, bounds.maximum)) {
        UniqueRegistryKey versionKey = openRegistryKey(parent.get(), name, KEY_READ);
        if (!versionKey) continue;
        const std::optional<Runtime> found = checkJavaHomeValue(versionKey.get(), bounds);
        if (found) return deliver(*found, executable, version);
    }
    return false;
}

// The machine's find is preferred unless the user's is newer: 17 for the user against 11 for the
// machine gives the user's.
bool findLocatedRuntime(std::string& executable, std::string& version, const VersionBounds& bounds,
                        LocatedRuntimes which) {
    const std::optional<Runtime> user = locatedIn(HKEY_CURRENT_USER, bounds, which);
    const std::optional<Runtime> machine = locatedIn(HKEY_LOCAL_MACHINE, bounds, which);
    const std::optional<Runtime> chosen = preferUnlessNewer(machine, user);
    return chosen && deliver(*chosen, executable, version);
}

// Checks all entries of one hive and keeps the newest. Of several with the same version the first
// listed stays, because only a newer one replaces it.
bool findLocatedRuntimeInHive(HKEY hive, std::string& executable, std::string& version, const VersionBounds& bounds,
                              LocatedRuntimes which) {
    UniqueRegistryKey located = openRegistryKey(hive, kLocatedRuntimesKey, KEY_READ);
    if (!located) return false;
    std::optional<Runtime> best;
    for (const std::string& name : subkeyNames(located.get())) {
        // A registry key name cannot contain a backslash, so the names hold paths in a converted
        // form that is turned back here.
        Runtime candidate{kvn::pathForRegistryName(name), {}};
        if (which == LocatedRuntimes::productFamilyOnly && !kvn::isProductFamilyRuntime(candidate.executable)) continue;
        // Pre-release runtimes are accepted here, while the other searches in this code refuse
        // them. The check receives the candidate's own text, which it is able to change.
        if (!checkJavaExe(candidate.executable, candidate.version, bounds, kvn::PreRelease::allow, VersionCache::use)) {
            continue;
        }
        if (!best || kvn::isNewerVersion(candidate.version, best->version)) best = candidate;
    }
    return best && deliver(*best, executable, version);
}

// Looks for the runtime bundled with an earlier installation of the same application. The first
// directory in the list whose runtime passes is taken, even if a later one holds a newer version.
bool checkInstallationList(HKEY root, REGSAM viewFlag, std::string& executable, std::string& version,
                           const VersionBounds& bounds) {
    const std::string applicationId = getConfigCopy(kvn::config::applicationId);
    logInfo(L"checking app id %S (%d, %p)", applicationId.c_str(), static_cast<int>(viewFlag),
            static_cast<void*>(root));
    // In the registry an empty value name means the key's default value, so without an id the
    // lookup would not be tied to any application.
    if (applicationId.empty()) return false;
    LONG error = ERROR_SUCCESS;
    // A viewFlag of 0 leaves the access rights as they are and so selects the default view. The
    // error code is fetched for the log only.
    UniqueRegistryKey installations = openRegistryKey(root, kInstallationsKey, KEY_READ | viewFlag, &error);
    if (!installations) {
        logInfo(L"could not open installation node %d", static_cast<int>(error));
        return false;
    }
    const std::optional<std::string> list =
        readRegistryText(installations.get(), applicationId.c_str(), kvn::kTextCapacity);
    if (!list || list->empty()) {
        logInfo(L"could not query value node %d", 0);
        return false;
    }
    logInfo(L"found installations: %S", list->c_str());
    for (const std::string& directory : kvn::splitDirectoryList(*list)) {
        // An entry C:\App leads to C:\App\jre; a runtime elsewhere in that directory is not looked
        // for.
        const std::string home = directory + "\\jre";
        Runtime runtime;
        if (!javaExeForHome(home, runtime.executable)) {
            logInfo(L"did not find java in %S", home.c_str());
        } else if (checkJavaExe(runtime.executable, runtime.version, bounds, kvn::PreRelease::refuse,
                                VersionCache::use)) {
            return deliver(runtime, executable, version);
        } else {
            logInfo(L"java version did not match in %S", home.c_str());
        }
    }
    return false;
}
