#include "jvm/search.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "core/narrow_text.h"
#include "core/path_text.h"
#include "core/search_sequence.h"
#include "jvm/discovery_steps.h"
#include "jvm/java_check.h"
#include "jvm/jvm_loader.h"
#include "jvm/pack200.h"
#include "jvm/registry_runtimes.h"
#include "jvm/registry_text.h"
#include "jvm/variables.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/process_path.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

// One run of the search: the bounds it works with, the caller's buffers, and
// the trace of the candidates it looked at.
class Search {
public:
    // Only references are kept, so the caller's variables must outlive the object. The bounds are
    // read once on construction and stay the same for every candidate of the run.
    Search(std::string& executable, std::string& version, bool& candidateFound)
        : executable_(executable), version_(version), candidateFound_(candidateFound) {}

    const VersionBounds& bounds() const { return bounds_; }
    std::string& executable() { return executable_; }
    std::string& version() { return version_; }
    HMODULE library() const { return library_; }
    const kvn::SearchTrace& trace() const { return trace_; }

    // A candidate passed its checks: its library is tried; true ends the search.
    bool tryLoad(const kvn::CandidateOrigin& origin) {
        candidateFound_ = true;
        library_ = loadJvmFromExe(executable_);
        if (library_) return true;
        kvn::traceRefusal(origin, kvn::Refusal::libraryFailed);
        return false;
    }

    void logTrace() const {
        for (const std::string& line : kvn::formatSearchTrace(trace_.entries())) logInfo(L"%S", line.c_str());
    }

private:
    VersionBounds bounds_ = readVersionBounds();
    std::string& executable_;
    std::string& version_;
    bool& candidateFound_;
    HMODULE library_ = nullptr;
    kvn::SearchTrace trace_;
};

std::string baseDirectory() { return canonicalPath(getConfigCopy(kvn::config::preferredRuntimeBase), Case::keep); }

// A runtime home that a location file or a directory entry names; true ends the search.
bool tryLocation(Search& search, const kvn::CandidateOrigin& origin, kvn::PreRelease preRelease,
                 const wchar_t* using_ = nullptr) {
    {
        const kvn::TracedCandidate candidate(origin);
        if (!checkDirectoryLocation(search.executable(), search.version(), origin.location, search.bounds(),
                                    preRelease, UncheckedHome::refuse)) {
            return false;
        }
    }
    if (using_) logInfo(using_);
    return search.tryLoad(origin);
}

// A location file's runtime home; true ends the search.
bool tryLocationFile(Search& search, const std::string& file, const wchar_t* found, const wchar_t* using_,
                     kvn::PreRelease preRelease) {
    const std::optional<std::string> location = readLocationFile(file);
    if (!location) return false;
    logInfo(found, location->c_str());
    return tryLocation(search, {"location file " + file, *location}, preRelease, using_);
}

// The registry entry: while a registry runtime's library fails, the next best
// one, until the non-working list is full.
bool tryRegistry(Search& search) {
    const size_t traced = search.trace().entries().size();
    kvn::CandidateOrigin origin;
    if (!findRegisteredRuntime(search.executable(), search.version(), search.bounds(), &origin)) {
        if (search.trace().entries().size() == traced) {
            kvn::traceRefusal({"registry", {}}, kvn::Refusal::nothingRegistered);
        }
        return false;
    }
    while (!search.tryLoad(origin)) {
        if (!addNonWorkingJava(search.executable())) return false;
        if (!findRegisteredRuntime(search.executable(), search.version(), search.bounds(), &origin)) return false;
    }
    return true;
}

// The home an environment variable holds; true ends the search.
bool tryEnvironmentHome(Search& search, const std::string& name) {
    kvn::CandidateOrigin origin;
    {
        const kvn::TracedCandidate candidate({"environment variable " + name, {}});
        if (!checkEnvironmentLocation(search.executable(), search.version(), name, search.bounds())) return false;
        origin = candidate.origin();
    }
    return search.tryLoad(origin);
}

bool trySearchPath(Search& search) {
    kvn::CandidateOrigin origin;
    {
        const kvn::TracedCandidate candidate({"search path", "java.exe"});
        if (!checkSearchPath(search.executable(), search.version(), search.bounds())) return false;
        origin = candidate.origin();
    }
    return search.tryLoad(origin);
}

bool trySequenceEntry(Search& search, const kvn::SearchEntry& entry) {
    std::string text = entry.text;
    expandVariables(text);
    logInfo(L"Testing location %S (type %c)", text.c_str(), entry.type);
    switch (entry.type) {
    case 'A':
    case 'B':
    case 'R': return tryLocation(search, {std::string("location entry ") + entry.type, text}, kvn::PreRelease::refuse);
    case 'E': return tryEnvironmentHome(search, text);
    case 'S': return trySearchPath(search);
    case 'Y': return tryRegistry(search);
    default: return false;
    }
}

// The directory entries once more, their text as written: the version check
// is only logged, an existing Java executable is enough.
bool tryFallback(Search& search, const std::vector<kvn::SearchEntry>& entries) {
    for (const kvn::SearchEntry& entry : entries) {
        if (!kvn::retriedByFallback(entry)) continue;
        logInfo(L"Testing relative location %S", entry.text.c_str());
        // Not traced: what the check says does not count here.
        checkDirectoryLocation(search.executable(), search.version(), entry.text, search.bounds(),
                               kvn::PreRelease::allow, UncheckedHome::accept);
        const kvn::CandidateOrigin origin{std::string("fallback entry ") + entry.type, entry.text};
        if (!pathExists(search.executable())) {
            kvn::traceRefusal(origin, kvn::Refusal::notFound);
            continue;
        }
        logInfo(L"%S exists", search.executable().c_str());
        if (search.tryLoad(origin)) return true;
    }
    return false;
}

bool tryPreviousInstallation(Search& search, HKEY root, const wchar_t* found) {
    kvn::CandidateOrigin origin;
    if (!findPreviousInstallation(root, search.executable(), search.version(), search.bounds(), &origin)) return false;
    logInfo(found, search.executable().c_str());
    return search.tryLoad(origin);
}

// The variable's value when it is set and fits the launcher's texts; a longer
// value is unusable and logged, never read in part.
std::optional<std::string> environmentLocation(const std::string& name) {
    std::optional<std::string> value = readEnvironmentVariableA(name.c_str());
    if (!value || value->empty()) {
        kvn::traceRefusal(kvn::Refusal::notSet);
        return std::nullopt;
    }
    if (!kvn::fitsTextBuffer(value->size())) {
        logError(L"environment variable %S is longer than %d characters and not used", name.c_str(),
                 static_cast<int>(kvn::kTextCapacity - 1));
        kvn::traceRefusal(kvn::Refusal::tooLong);
        return std::nullopt;
    }
    return value;
}

// PATH's absolute entries in the file code page, in their order.
std::vector<std::string> absolutePathDirectories() {
    std::vector<std::string> directories;
    const PathValue path = readProcessPath();
    if (!path.value) return directories;
    for (std::wstring_view entry : kvn::listEntries(std::wstring_view(*path.value))) {
        if (kvn::isRelativePath(entry)) continue;
        bool failed = false;
        const std::string narrow = toFileCodePage(std::wstring(entry), failed);
        if (!failed) directories.push_back(narrow);
    }
    return directories;
}

std::vector<std::string> systemDirectories() {
    std::vector<std::string> directories;
    char buffer[MAX_PATH];
    // Both calls return the needed size when MAX_PATH is too small, so a length of MAX_PATH or
    // more leaves no usable path in buffer. With Windows in C:\Windows the order is
    // C:\Windows\System32, C:\Windows\System, C:\Windows.
    UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) directories.emplace_back(buffer, length);
    length = GetWindowsDirectoryA(buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const std::string windows(buffer, length);
        directories.push_back(kvn::withTrailingSeparator(windows) + "System");
        directories.push_back(windows);
    }
    return directories;
}

// A vendor key's runtime home; a trailing separator is dropped.
std::optional<std::string> vendorHome(HKEY root, const std::string& key, const char* value, REGSAM view) {
    const UniqueRegistryKey opened = openRegistryKey(root, key, KEY_READ | view);
    if (!opened) return std::nullopt;
    std::optional<std::string> home = readRegistryText(opened.get(), value, kvn::kTextCapacity);
    if (!home) return std::nullopt;
    while (!home->empty() && (home->back() == '\\' || home->back() == '/')) home->pop_back();
    if (home->empty()) return std::nullopt;
    return home;
}

// The parts join as key, a backslash, the subkey's name and suffix: a subkey 17.0.1 of the first
// entry leads to SOFTWARE\Eclipse Adoptium\JDK\17.0.1\hotspot\MSI, where the value Path is read.
struct VendorKey {
    const char* key;     // below it, one subkey per version or name
    const char* suffix;  // below that subkey, the key that holds the value
    const char* value;
};

// Installers that record their runtimes only under their own keys.
constexpr VendorKey kVendorKeys[] = {
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Microsoft\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Azul Systems\\Zulu", "", "InstallationPath"},
};

}  // namespace

std::optional<std::string> readLocationFile(const std::string& path) {
    HANDLE file = sys::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    UniqueHandle owned(file);
    std::vector<char> buffer(kvn::kTextCapacity - 1);
    DWORD got = 0;
    if (!sys::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0) {
        return std::nullopt;
    }
    return kvn::firstLineOf(std::string_view(buffer.data(), got));
}

bool checkDirectoryLocation(std::string& executable, std::string& version, const std::string& location,
                            const VersionBounds& bounds, kvn::PreRelease preRelease, UncheckedHome unchecked) {
    const std::string home = canonicalPath(location, Case::lower);
    unpackRuntimeJars(home);
    // Cleared so that a home without an executable, where checkJavaExe never runs, does not keep
    // the previous candidate's version; whyRefused takes an empty version to mean that none was
    // read.
    version.clear();
    const bool passed = javaExeForHome(home, executable) &&
                        checkJavaExe(executable, version, bounds, preRelease, VersionCache::use);
    return passed || unchecked == UncheckedHome::accept;
}

bool checkEnvironmentLocation(std::string& executable, std::string& version, const std::string& name,
                              const VersionBounds& bounds) {
    std::optional<std::string> home = environmentLocation(name);
    if (!home) return false;
    for (char& c : *home) {
        if (c == '/') c = '\\';
    }
    kvn::traceLocation(*home);
    return checkJavaHome(*home, executable, version, bounds, kvn::PreRelease::refuse);
}

bool checkSearchPath(std::string& executable, std::string& version, const VersionBounds& bounds) {
    std::vector<std::string> directories = systemDirectories();
    for (std::string& directory : absolutePathDirectories()) directories.push_back(std::move(directory));
    for (const std::string& directory : directories) {
        const std::string candidate = kvn::withTrailingSeparator(directory) + "java.exe";
        if (candidate.size() >= kvn::kTextCapacity || !pathExists(candidate)) continue;
        executable = candidate;
        kvn::traceLocation(candidate);
        return checkJavaExe(executable, version, bounds, kvn::PreRelease::refuse, VersionCache::use);
    }
    kvn::traceRefusal(kvn::Refusal::notFound);
    return false;
}

std::vector<VendorRuntime> vendorRuntimes() {
    std::vector<VendorRuntime> found;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_64KEY), static_cast<REGSAM>(KEY_WOW64_32KEY)}) {
            for (const VendorKey& vendor : kVendorKeys) {
                const UniqueRegistryKey parent = openRegistryKey(root, vendor.key, KEY_READ | view);
                if (!parent) continue;
                // Greatest version first; the names are versions, not texts.
                std::vector<std::string> names = subkeyNames(parent.get());
                kvn::sortNewestFirst(names);
                for (const std::string& name : names) {
                    const std::string key = std::string(vendor.key) + "\\" + name + vendor.suffix;
                    if (std::optional<std::string> home = vendorHome(root, key, vendor.value, view)) {
                        found.push_back({registryHiveName(root), key, std::move(*home)});
                    }
                }
            }
        }
    }
    return found;
}

HMODULE searchForJvm(std::string& executable, std::string& version, bool& candidateFound) {
    logInfo(L"Searching for a JVM");
    candidateFound = false;
    Search search(executable, version, candidateFound);
    const std::vector<kvn::SearchEntry> entries = kvn::parseSearchSequence(getConfigCopy(kvn::config::searchSequence));
    const std::string base = baseDirectory();

    if (tryLocationFile(search, kvn::withTrailingSeparator(base) + ".kelvane\\pref_jre.cfg",
                        L"Has preferred location %S", L"Using preferred location", kvn::PreRelease::allow)) {
        return search.library();
    }
    const std::string extraction = extractionDirectory();
    if (!extraction.empty() &&
        tryLocationFile(search, kvn::withTrailingSeparator(extraction) + "inst_jre.cfg", L"Has installer location %S",
                        L"Using installer location", kvn::PreRelease::refuse)) {
        return search.library();
    }
    for (const kvn::SearchEntry& entry : entries) {
        if (trySequenceEntry(search, entry)) return search.library();
    }
    if (tryLocationFile(search, kvn::withTrailingSeparator(base) + ".kelvane\\inst_jre.cfg",
                        L"Has installer location %S", L"Using installer location", kvn::PreRelease::refuse)) {
        return search.library();
    }
    if (tryFallback(search, entries)) return search.library();
    if (tryPreviousInstallation(search, HKEY_CURRENT_USER, L"found JRE from previous installation (user) %S") ||
        tryPreviousInstallation(search, HKEY_LOCAL_MACHINE, L"found JRE from previous installation (machine) %S")) {
        return search.library();
    }
    logInfo(L"Search sequence finished");
    if (tryEnvironmentHome(search, "ORVIX_JAVA_HOME") || tryEnvironmentHome(search, "KELVANE_JAVA_HOME")) {
        return search.library();
    }
    // Only a search that found nothing else looks at the vendors' own keys.
    for (const VendorRuntime& runtime : vendorRuntimes()) {
        logInfo(L"vendor registry candidate %S: %S", runtime.key.c_str(), runtime.home.c_str());
        const kvn::CandidateOrigin origin{"vendor key " + std::string(runtime.hive) + "\\" + runtime.key, runtime.home};
        {
            const kvn::TracedCandidate candidate(origin);
            if (!checkJavaHome(runtime.home, executable, version, search.bounds(), kvn::PreRelease::refuse)) continue;
        }
        if (search.tryLoad(origin)) return search.library();
    }
    search.logTrace();
    return nullptr;
}
