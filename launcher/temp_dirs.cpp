#include "temp_dirs.h"

#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "config_ids.h"
#include "datafile.h"
#include "dynamic_api.h"
#include "fatal.h"
#include "log.h"
#include "module_path.h"
#include "path_text.h"

namespace {

constexpr DWORD kPathCapacity = 6000;
constexpr int kExtractionAttempts = 10;
constexpr int kExtractionDirectoryError = 7;

// One generator per call, seeded as the names were always seeded: distinct
// per process, and no other user of the runtime's generator is disturbed.
int randomNumber() {
    // The product may wrap, which is well defined for unsigned values. Calls within the same
    // second get the same seed and so return the same number.
    const auto seed = static_cast<unsigned>(GetCurrentProcessId()) * static_cast<unsigned>(std::time(nullptr));
    std::minstd_rand generator(seed);
    return static_cast<int>(generator() & 0x7FFF);
}

std::wstring probeNameSuffix() {
    return L"ovxtw" + std::to_wstring(GetCurrentProcessId()) + std::to_wstring(randomNumber());
}

DynamicFunction shGetFolderPathA{L"shell32.dll", "SHGetFolderPathA"};
DynamicFunction shGetFolderPathW{L"shell32.dll", "SHGetFolderPathW"};

// The system calls of one encoding, so that both searches share one order.
struct NarrowApi {
    using String = std::string;
    static String literal(const char* ascii) { return ascii; }
    static String fromResult(const std::vector<char>& buffer, DWORD length) {
        if (length == 0 || length >= kPathCapacity) return {};
        return String(buffer.data(), length);
    }
    static String systemTempPath() {
        std::vector<char> buffer(kPathCapacity);
        return fromResult(buffer, GetTempPathA(kPathCapacity, buffer.data()));
    }
    static String environment(const char* name) {
        std::vector<char> buffer(kPathCapacity);
        return fromResult(buffer, GetEnvironmentVariableA(name, buffer.data(), kPathCapacity));
    }
    static String windowsDirectory() {
        std::vector<char> buffer(kPathCapacity);
        return fromResult(buffer, GetWindowsDirectoryA(buffer.data(), kPathCapacity));
    }
    static String commonAppData() {
        using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
        const Fn get = dynamicFunction<Fn>(shGetFolderPathA);
        char buffer[MAX_PATH] = {};
        if (!get || FAILED(get(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer))) return {};
        return buffer;
    }
    static void createDirectory(const String& path) { CreateDirectoryA(path.c_str(), nullptr); }
    static bool check(String& path, bool create, bool reject, bool longForm) {
        return checkCandidate(path, create, reject, longForm);
    }
};

struct WideApi {
    using String = std::wstring;
    static String literal(const char* ascii) { return String(ascii, ascii + std::char_traits<char>::length(ascii)); }
    static String fromResult(const std::vector<wchar_t>& buffer, DWORD length) {
        if (length == 0 || length >= kPathCapacity) return {};
        return String(buffer.data(), length);
    }
    static String systemTempPath() {
        std::vector<wchar_t> buffer(kPathCapacity);
        return fromResult(buffer, GetTempPathW(kPathCapacity, buffer.data()));
    }
    static String environment(const char* name) {
        std::vector<wchar_t> buffer(kPathCapacity);
        return fromResult(buffer, GetEnvironmentVariableW(literal(name).c_str(), buffer.data(), kPathCapacity));
    }
    static String windowsDirectory() {
        std::vector<wchar_t> buffer(kPathCapacity);
        return fromResult(buffer, GetWindowsDirectoryW(buffer.data(), kPathCapacity));
    }
    static String commonAppData() {
        using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
        const Fn get = dynamicFunction<Fn>(shGetFolderPathW);
        wchar_t buffer[MAX_PATH] = {};
        if (!get || FAILED(get(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer))) return {};
        return buffer;
    }
    static void createDirectory(const String& path) { CreateDirectoryW(path.c_str(), nullptr); }
    static bool check(String& path, bool create, bool reject, bool) { return checkCandidateWide(path, create, reject); }
};

enum class Source { systemTemp, profileTemp, home, commonAppData, windowsTemp, cTemp, cTmp, windowsDirectory };

struct CandidateRule {
    Source source;
    bool create;
    bool reject;
    bool longForm;  // by config key 10009 (the wide search never switches)
    bool lastTier;
};

constexpr CandidateRule kSearchOrder[] = {
    {Source::systemTemp, true, true, true, false},
    {Source::profileTemp, false, true, true, false},
    {Source::home, false, true, true, false},
    {Source::commonAppData, true, true, true, false},
    {Source::windowsTemp, false, false, false, false},
    {Source::cTemp, false, false, false, false},
    {Source::cTmp, false, false, false, false},
    {Source::windowsDirectory, false, false, false, false},
    {Source::cTmp, true, false, false, false},
    {Source::systemTemp, true, false, true, true},
    {Source::profileTemp, false, false, true, true},
    {Source::home, false, false, true, true},
};

// An unset variable leaves the candidate empty, so it fails instead of
// naming a folder relative to the current drive.
template <typename Api>
typename Api::String candidatePath(Source source) {
    using String = typename Api::String;
    switch (source) {
    case Source::systemTemp:
        return Api::systemTempPath();
    case Source::profileTemp: {
        const String profile = Api::environment("USERPROFILE");
        return profile.empty() ? String() : profile + Api::literal("\\AppData\\Local\\Temp");
    }
    case Source::home: {
        const String drive = Api::environment("HOMEDRIVE");
        const String path = Api::environment("HOMEPATH");
        if (drive.empty() || path.empty() || drive.size() + path.size() >= kPathCapacity) return String();
        return drive + path;
    }
    case Source::commonAppData: {
        const String appData = Api::commonAppData();
        if (appData.empty()) return String();
        const String product = appData + Api::literal("\\kelvane");
        Api::createDirectory(product);
        return product + Api::literal("\\temp");
    }
    case Source::windowsTemp: {
        const String windows = Api::windowsDirectory();
        return windows.empty() ? String() : windows + Api::literal("\\temp");
    }
    case Source::cTemp:
        return Api::literal("c:\\temp");
    case Source::cTmp:
        return Api::literal("c:\\tmp");
    case Source::windowsDirectory:
        return Api::windowsDirectory();
    }
    return String();
}

struct TempState {
    std::recursive_mutex lock;
    bool lastResort = false;
    std::optional<std::string> root;
    std::optional<std::wstring> rootWide;
    bool searching = false;
    bool searchingWide = false;
    bool manual = false;
    std::string manualRoot;
    std::wstring manualRootWide;
    std::string extractionDirectory;
};

TempState& state() {
    static TempState instance;
    return instance;
}

template <typename Api>
typename Api::String searchTempRoot(bool longForm) {
    for (const CandidateRule& rule : kSearchOrder) {
        if (rule.lastTier) state().lastResort = true;
        typename Api::String path = candidatePath<Api>(rule.source);
        if (Api::check(path, rule.create, rule.reject, rule.longForm && longForm)) return path;
    }
    return {};
}

// The search runs once. A call made from inside it (the log sets itself up
// when the search logs its first line) gets null instead of a second search.
template <typename Api>
const typename Api::String* cachedTempRoot(std::optional<typename Api::String>& cache, bool& searching,
                                           bool longForm) {
    if (cache) return &*cache;
    if (searching) return nullptr;
    searching = true;
    typename Api::String found = searchTempRoot<Api>(longForm);
    searching = false;
    cache = std::move(found);
    return &*cache;
}

template <typename Char>
bool probe(const std::basic_string<Char>& folder) {
    std::basic_string<Char> name = kvn::withTrailingSeparator(std::basic_string_view<Char>(folder));
    for (wchar_t c : probeNameSuffix()) name.push_back(static_cast<Char>(c));
    if constexpr (sizeof(Char) == 1) {
        RemoveDirectoryA(name.c_str());
        if (!CreateDirectoryA(name.c_str(), nullptr)) return false;
        const bool existed = pathExists(name);
        RemoveDirectoryA(name.c_str());
        return existed;
    } else {
        RemoveDirectoryW(name.c_str());
        if (!CreateDirectoryW(name.c_str(), nullptr)) return false;
        const bool existed = pathExistsWide(name);
        RemoveDirectoryW(name.c_str());
        return existed;
    }
}

}  // namespace

bool probeFolder(const std::string& path) { return probe(path); }
bool probeFolderWide(const std::wstring& path) { return probe(path); }

bool checkCandidate(std::string& path, bool create, bool rejectUnrepresentable, bool useLongForm) {
    if (path.empty()) return false;
    if (create) CreateDirectoryA(path.c_str(), nullptr);
    if (rejectUnrepresentable || useLongForm) {
        std::vector<char> buffer(kPathCapacity);
        const std::string longForm = NarrowApi::fromResult(buffer, GetLongPathNameA(path.c_str(), buffer.data(),
                                                                                    kPathCapacity));
        const bool unrepresentable = longForm.find('?') != std::string::npos;
        if (unrepresentable && rejectUnrepresentable) return false;
        // A long form with "?" names no file: the path keeps its short form.
        if (useLongForm && !unrepresentable && !longForm.empty() && longForm != path) {
            logInfo(L"using long path %S", longForm.c_str());
            path = longForm;
        }
    }
    return probeFolder(path);
}

bool checkCandidateWide(const std::wstring& path, bool create, bool rejectUnrepresentable) {
    if (path.empty()) return false;
    if (create) CreateDirectoryW(path.c_str(), nullptr);
    if (rejectUnrepresentable) {
        std::vector<wchar_t> buffer(kPathCapacity);
        const std::wstring longForm =
            WideApi::fromResult(buffer, GetLongPathNameW(path.c_str(), buffer.data(), kPathCapacity));
        bool failed = false;
        const std::string converted = toFileCodePage(longForm, failed);
        if (failed || converted.find('?') != std::string::npos) return false;
    }
    return probeFolderWide(path);
}

const std::string& getTempRoot() {
    static const std::string none;
    TempState& temp = state();
    {
        std::lock_guard<std::recursive_mutex> guard(temp.lock);
        if (temp.manual) return temp.manualRoot;
        const bool longForm = !temp.root && !temp.searching && getConfigInt(kvn::config::tempLongForm) != 0;
        const std::string* root = cachedTempRoot<NarrowApi>(temp.root, temp.searching, longForm);
        if (!root) return none;
        if (!root->empty()) return *root;
    }
    fatalMessageW(kvn::message::noWritableTemp, nullptr);
}

const std::wstring& getTempRootWide(bool fatal) {
    static const std::wstring none;
    TempState& temp = state();
    {
        std::lock_guard<std::recursive_mutex> guard(temp.lock);
        if (temp.manual) return temp.manualRootWide;
        const std::wstring* root = cachedTempRoot<WideApi>(temp.rootWide, temp.searchingWide, false);
        if (!root) return none;
        if (!root->empty() || !fatal) return *root;
    }
    fatalMessageW(kvn::message::noWritableTemp, nullptr);
}

bool lastResortUsed() {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().lastResort;
}

void setManualTempFolder(const std::wstring& wide, const std::string& narrow) {
    TempState& temp = state();
    std::lock_guard<std::recursive_mutex> guard(temp.lock);
    temp.manualRootWide = wide;
    temp.manualRoot = narrow;
    temp.manual = true;
}

std::string makeTempFileName() {
    const std::string& folder = getTempRoot();
    logInfo(L"tempPath is %S", folder.c_str());
    char buffer[MAX_PATH] = {};
    std::string name;
    if (GetTempFileNameA(folder.c_str(), "ovx", 0, buffer)) {
        name = buffer;
    } else {
        logInfo(L"GetTempFileName failed (last error %d)", static_cast<int>(GetLastError()));
        name = kvn::withTrailingSeparator(folder) + "ovx" + std::to_string(randomNumber());
    }
    logInfo(L"tempFile is %S", name.c_str());
    return name;
}

void createExtractionDirectory() {
    for (int attempt = 0; attempt < kExtractionAttempts; ++attempt) {
        const std::string directory =
            makeTempFileName() + "_dir" + std::to_string(static_cast<long long>(std::time(nullptr)));
        logInfo(L"Temp dir3: %S", directory.c_str());
        if (CreateDirectoryA(directory.c_str(), nullptr)) {
            setExtractionDirectory(directory);
            return;
        }
        logInfo(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
    }
    clearExtractionDirectory();
    fatalInternalError(kExtractionDirectoryError);
}

const std::string& extractionDirectory() {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().extractionDirectory;
}

void setExtractionDirectory(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().extractionDirectory = path;
}

void clearExtractionDirectory() {
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().extractionDirectory.clear();
}
