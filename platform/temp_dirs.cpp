#include "platform/temp_dirs.h"

#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "core/narrow_text.h"
#include "core/path_text.h"
#include "platform/extraction_hold.h"
#include "platform/checked_removal.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

constexpr int kExtractionAttempts = 10;

// One generator for the process, seeded once as the names were always
// seeded (process id times the time): distinct per process, distinct from
// call to call within one second, and no other user of the runtime's
// generator is disturbed.
unsigned nextRandom() {
    static std::mutex lock;
    static std::minstd_rand generator(static_cast<unsigned>(GetCurrentProcessId()) *
                                      static_cast<unsigned>(std::time(nullptr)));
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<unsigned>(generator());
}

int randomNumber() { return static_cast<int>(nextRandom() & 0x7FFF); }

std::wstring probeNameSuffix() {
    return L"ovxtw" + std::to_wstring(GetCurrentProcessId()) + std::to_wstring(randomNumber());
}

// A value that fits the launcher's texts; empty when it is none or longer.
template <typename Char>
std::basic_string<Char> fittingText(const std::optional<std::basic_string<Char>>& value) {
    return value && kvn::fitsTextBuffer(value->size()) ? *value : std::basic_string<Char>();
}

// The system calls of one encoding, so that both searches share one order.
struct NarrowApi {
    using String = std::string;
    static String literal(const char* ascii) { return ascii; }
    static String systemTempPath() {
        std::vector<char> buffer(kvn::kTextCapacity);
        return pathResult(buffer, sys::GetTempPathA(kvn::kTextCapacity, buffer.data()));
    }
    static String environment(const char* name) { return fittingText(readEnvironmentVariableA(name)); }
    static String windowsDirectory() {
        std::vector<char> buffer(kvn::kTextCapacity);
        return pathResult(buffer, GetWindowsDirectoryA(buffer.data(), kvn::kTextCapacity));
    }
    static String commonAppData() {
        char buffer[MAX_PATH] = {};
        if (!sys::shell32().SHGetFolderPathA) return {};
        if (FAILED(sys::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer))) return {};
        return buffer;
    }
    static void createDirectory(const String& path) { sys::CreateDirectoryA(path.c_str(), nullptr); }
    static bool check(String& path, Create create, Unrepresentable unrepresentable, LongForm longForm) {
        return checkCandidate(path, create, unrepresentable, longForm);
    }
};

struct WideApi {
    using String = std::wstring;
    static String literal(const char* ascii) { return String(ascii, ascii + std::char_traits<char>::length(ascii)); }
    static String systemTempPath() {
        std::vector<wchar_t> buffer(kvn::kTextCapacity);
        return pathResult(buffer, sys::GetTempPathW(kvn::kTextCapacity, buffer.data()));
    }
    static String environment(const char* name) {
        return fittingText(readEnvironmentVariable(literal(name).c_str()).value);
    }
    static String windowsDirectory() {
        std::vector<wchar_t> buffer(kvn::kTextCapacity);
        return pathResult(buffer, GetWindowsDirectoryW(buffer.data(), kvn::kTextCapacity));
    }
    static String commonAppData() {
        wchar_t buffer[MAX_PATH] = {};
        if (!sys::shell32().SHGetFolderPathW) return {};
        if (FAILED(sys::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer))) return {};
        return buffer;
    }
    static void createDirectory(const String& path) { sys::CreateDirectoryW(path.c_str(), nullptr); }
    // The wide search never switches to the long form.
    static bool check(String& path, Create create, Unrepresentable unrepresentable, LongForm) {
        return checkCandidateWide(path, create, unrepresentable);
    }
};

enum class Source { systemTemp, profileTemp, home, commonAppData, windowsTemp, cTemp, cTmp, windowsDirectory };

struct CandidateRule {
    Source source;
    Create create;
    Unrepresentable unrepresentable;
    bool longFormByKey;  // LongForm::use when config key 10009 asks for it
    bool lastTier;
};

constexpr Unrepresentable kReject = Unrepresentable::reject;
constexpr Unrepresentable kAccept = Unrepresentable::accept;

constexpr CandidateRule kSearchOrder[] = {
    {Source::systemTemp, Create::yes, kReject, true, false},
    {Source::profileTemp, Create::no, kReject, true, false},
    {Source::home, Create::no, kReject, true, false},
    {Source::commonAppData, Create::yes, kReject, true, false},
    {Source::windowsTemp, Create::no, kAccept, false, false},
    {Source::cTemp, Create::no, kAccept, false, false},
    {Source::cTmp, Create::no, kAccept, false, false},
    {Source::windowsDirectory, Create::no, kAccept, false, false},
    {Source::cTmp, Create::yes, kAccept, false, false},
    {Source::systemTemp, Create::yes, kAccept, true, true},
    {Source::profileTemp, Create::no, kAccept, true, true},
    {Source::home, Create::no, kAccept, true, true},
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
        if (drive.empty() || path.empty() || drive.size() + path.size() >= kvn::kTextCapacity) return String();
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
    std::mutex lock;
    bool lastResort = false;
    std::optional<std::string> root;
    std::optional<std::wstring> rootWide;
    bool manual = false;
    std::string manualRoot;
    std::wstring manualRootWide;
};

TempState& state() {
    static TempState instance;
    return instance;
}

// Runs under the state's lock; the candidates' checks take no lock of their own.
template <typename Api>
typename Api::String searchTempRoot(bool longFormByKey, bool& lastResort) {
    for (const CandidateRule& rule : kSearchOrder) {
        if (rule.lastTier) lastResort = true;
        typename Api::String path = candidatePath<Api>(rule.source);
        const LongForm longForm = rule.longFormByKey && longFormByKey ? LongForm::use : LongForm::keep;
        if (Api::check(path, rule.create, rule.unrepresentable, longForm)) return path;
    }
    return {};
}

template <typename Char>
bool probe(const std::basic_string<Char>& folder) {
    std::basic_string<Char> name = kvn::withTrailingSeparator(std::basic_string_view<Char>(folder));
    for (wchar_t c : probeNameSuffix()) name.push_back(static_cast<Char>(c));
    // The candidate is often the user's own folder: its probe goes by the
    // checked removal, so a folder on the way swapped for a link meanwhile
    // leads no removal elsewhere.
    if constexpr (sizeof(Char) == 1) {
        removeCheckedEntryA(name, kvn::EntryKind::directory);
        if (!sys::CreateDirectoryA(name.c_str(), nullptr)) return false;
        const bool existed = pathExists(name);
        removeCheckedEntryA(name, kvn::EntryKind::directory);
        return existed;
    } else {
        removeCheckedEntry(name, kvn::EntryKind::directory, Way::finalPath);
        if (!sys::CreateDirectoryW(name.c_str(), nullptr)) return false;
        const bool existed = pathExistsWide(name);
        removeCheckedEntry(name, kvn::EntryKind::directory, Way::finalPath);
        return existed;
    }
}

}  // namespace

bool probeFolder(const std::string& path) { return probe(path); }
bool probeFolderWide(const std::wstring& path) { return probe(path); }

bool checkCandidate(std::string& path, Create create, Unrepresentable unrepresentable, LongForm longForm) {
    if (path.empty()) return false;
    if (create == Create::yes) sys::CreateDirectoryA(path.c_str(), nullptr);
    const bool reject = unrepresentable == Unrepresentable::reject;
    const bool useLongForm = longForm == LongForm::use;
    if (reject || useLongForm) {
        const std::string found = longPath(path);
        const bool holdsUnrepresentable = found.find('?') != std::string::npos;
        if (holdsUnrepresentable && reject) return false;
        // A long form with "?" names no file: the path keeps its short form.
        if (useLongForm && !holdsUnrepresentable && !found.empty() && found != path) {
            logInfo(L"using long path %S", found.c_str());
            path = found;
        }
    }
    return probeFolder(path);
}

bool checkCandidateWide(const std::wstring& path, Create create, Unrepresentable unrepresentable) {
    if (path.empty()) return false;
    if (create == Create::yes) sys::CreateDirectoryW(path.c_str(), nullptr);
    if (unrepresentable == Unrepresentable::reject) {
        DWORD length = 0;
        const std::wstring longForm = longPathWide(path, length);
        bool failed = false;
        const std::string converted = toFileCodePage(longForm, failed);
        if (failed || converted.find('?') != std::string::npos) return false;
    }
    return probeFolderWide(path);
}

std::string getTempRoot() {
    TempState& temp = state();
    {
        std::lock_guard<std::mutex> guard(temp.lock);
        if (temp.manual) return temp.manualRoot;
        if (!temp.root) {
            const bool longFormByKey = getConfigInt(kvn::config::tempLongForm) != 0;
            temp.root = searchTempRoot<NarrowApi>(longFormByKey, temp.lastResort);
        }
        if (!temp.root->empty()) return *temp.root;
    }
    fatalMessageW(kvn::message::noWritableTemp, nullptr);
}

std::wstring getTempRootWide(WhenNoFolder whenNone) {
    TempState& temp = state();
    {
        std::lock_guard<std::mutex> guard(temp.lock);
        if (temp.manual) return temp.manualRootWide;
        if (!temp.rootWide) temp.rootWide = searchTempRoot<WideApi>(false, temp.lastResort);
        if (!temp.rootWide->empty() || whenNone == WhenNoFolder::returnEmpty) return *temp.rootWide;
    }
    fatalMessageW(kvn::message::noWritableTemp, nullptr);
}

bool lastResortUsed() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().lastResort;
}

void setManualTempFolder(const std::wstring& wide, const std::string& narrow) {
    TempState& temp = state();
    std::lock_guard<std::mutex> guard(temp.lock);
    temp.manualRootWide = wide;
    temp.manualRoot = narrow;
    temp.manual = true;
}

void resetTempFolders() {
    TempState& temp = state();
    std::lock_guard<std::mutex> guard(temp.lock);
    temp.lastResort = false;
    temp.root.reset();
    temp.rootWide.reset();
    temp.manual = false;
    temp.manualRoot.clear();
    temp.manualRootWide.clear();
}

std::string makeTempFileName() {
    const std::string folder = getTempRoot();
    logInfo(L"tempPath is %S", folder.c_str());
    char buffer[MAX_PATH] = {};
    std::string name;
    if (sys::GetTempFileNameA(folder.c_str(), "ovx", 0, buffer)) {
        name = buffer;
    } else {
        logInfo(L"GetTempFileName failed (last error %d)", static_cast<int>(GetLastError()));
        // The generator's whole value, which differs from call to call, and
        // the system's ".tmp": the extraction directory made from the name
        // keeps the pattern by which later starts reclaim it.
        name = kvn::withTrailingSeparator(folder) + "ovx" + std::to_string(nextRandom()) + ".tmp";
    }
    logInfo(L"tempFile is %S", name.c_str());
    return name;
}

void createExtractionDirectory() {
    for (int attempt = 0; attempt < kExtractionAttempts; ++attempt) {
        const std::string directory =
            makeTempFileName() + "_dir" + std::to_string(static_cast<long long>(std::time(nullptr)));
        logInfo(L"Temp dir3: %S", directory.c_str());
        if (!sys::CreateDirectoryA(directory.c_str(), nullptr)) {
            logInfo(L"Could not create dir (%d)", static_cast<int>(GetLastError()));
            continue;
        }
        // Held from the start, so that no other start takes it for abandoned.
        if (holdExtractionDirectory(directory)) {
            setExtractionDirectory(directory);
            return;
        }
        logInfo(L"Could not hold dir %S (%d)", directory.c_str(), static_cast<int>(GetLastError()));
        removeCheckedEntryA(directory, kvn::EntryKind::directory);
    }
    clearExtractionDirectory();
    fatalInternalError(kvn::internal_error::noExtractionDirectory);
}
