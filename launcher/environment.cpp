#include "launcher/environment.h"

#include <stdlib.h>
#include <wchar.h>

#include <algorithm>
#include <array>

#include "core/config_ids.h"
#include "core/path_text.h"
#include "jvm/variables.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/process_path.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "platform/window_classes.h"

namespace {

// Values that outlive a single step; the defaults are those of the kelvane product, valid until
// readProductKind has run.
struct EnvironmentState {
    char kind = '\0';
    std::string name = "kelvane";
    std::wstring nameWide = L"kelvane";
    HINSTANCE instance = nullptr;
    bool logRequested = false;
};

// Built on first use, so callers do not depend on the order in which static objects are
// initialised. Access is not locked.
EnvironmentState& state() {
    static EnvironmentState current;
    return current;
}

bool startsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The entries of path that lie below the Windows directory, joined with ";".
std::wstring entriesBelow(const std::wstring& path, const std::wstring& windowsDir) {
    std::wstring kept;
    for (std::wstring_view entry : kvn::listEntries(std::wstring_view(path))) {
        if (!startsWithIgnoringCase(std::wstring(entry), windowsDir)) continue;
        if (!kept.empty()) kept += L';';
        kept += entry;
    }
    return kept;
}

bool isLogSwitch(const std::wstring& entry) {
    return entry == L"-create-kvn-log" || entry == L"-create-ovx-log" || entry == L"/create-kvn-log" ||
           entry == L"/create-ovx-log";
}

// An 8-bit form of folder that passes the 8-bit candidate check: the exact
// conversion, else the exactly converted 8.3 form. narrow receives the last
// form tried (empty when none converted).
bool acceptNarrowForm(const std::wstring& folder, std::string& narrow) {
    bool failed = false;
    narrow = toFileCodePage(folder, failed);
    if (!failed && checkCandidate(narrow, Create::no, Unrepresentable::reject, LongForm::keep)) return true;
    std::wstring shortForm = shortPathWide(folder);
    if (shortForm.empty()) return false;
    std::string shortNarrow = toFileCodePage(shortForm, failed);
    if (failed) return false;
    // Assigned after the short form has converted, so that on failure narrow still holds the first
    // attempt for the caller's log line.
    narrow = shortNarrow;
    return checkCandidate(narrow, Create::no, Unrepresentable::reject, LongForm::keep);
}

// The 8-bit-safe forms of the places, like the launcher directory that a
// relative working directory is resolved against.
std::wstring expandWorkingDirectory(std::wstring configured) {
    expandVariablesWide(configured, EightBitForms::yes);
    return configured;
}

// Variables from which the JVM or the java command takes extra options.
constexpr std::array<const char*, 3> kJavaOptionVariables = {"_JAVA_OPTIONS", "JDK_JAVA_OPTIONS",
                                                             "JAVA_TOOL_OPTIONS"};

using PutEnvironmentFunction = errno_t(__cdecl*)(const char*, const char*);

}  // namespace

char getProductKind() { return state().kind; }
std::string getProductName() { return state().name; }
std::wstring getProductNameWide() { return state().nameWide; }
HINSTANCE getModuleInstance() { return state().instance; }

// The switch counts only directly behind the program path. It is removed, so "app -create-kvn-log
// -q" goes on as "app -q", and the request is kept for prepareEnvironment.
void applyLogSwitch(std::vector<std::wstring>& arguments) {
    if (arguments.size() < 2 || !isLogSwitch(arguments[1])) return;
    arguments.erase(arguments.begin() + 1);
    state().logRequested = true;
}

void applyTempSwitch(std::vector<std::wstring>& arguments) {
    // The program path is never a switch.
    auto found = std::find_if(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end(),
                              [](const std::wstring& entry) { return entry == L"-temp" || entry == L"/temp"; });
    if (found == arguments.end()) return;
    auto folderEntry = found + 1;
    // Without a folder there is nothing to apply, and only the switch itself is removed.
    if (folderEntry == arguments.end() || folderEntry->empty()) {
        arguments.erase(found);
        return;
    }
    const std::wstring folder = *folderEntry;
    std::string narrow;
    // The folder must be usable in both UTF-16 and 8-bit form, since both are stored. When
    // accepted, the switch and its folder stay in arguments.
    if (checkCandidateWide(folder, Create::no, Unrepresentable::reject) && acceptNarrowForm(folder, narrow)) {
        logInfo(L"Using manual temp dir %s (%S)", folder.c_str(), narrow.c_str());
        setManualTempFolder(folder, narrow);
        return;
    }
    logInfo(L"Manual temp dir not usable %s (%S)", folder.c_str(), narrow.c_str());
    // The end of the range is exclusive, so the switch and its folder both go: "app -temp D:\t -q"
    // becomes "app -q".
    arguments.erase(found, folderEntry + 1);
}

void readProductKind() {
    const kvn::ProductKind kind = configuredProductKind();
    EnvironmentState& current = state();
    current.kind = kind.value;
    const bool orvix = kind.orvix();
    current.name = orvix ? "orvix" : "kelvane";
    current.nameWide = orvix ? L"orvix" : L"kelvane";
}

void reducePath() {
    if (getConfigInt(kvn::config::reducePath) == 0) return;
    const std::wstring path = readProcessPath().value.value_or(std::wstring());
    if (path.empty()) return;
    const std::wstring windowsDir = windowsDirectoryWide();
    if (windowsDir.empty()) return;
    logInfo(L"reducing PATH %d %d %s", static_cast<int>(windowsDir.size()), static_cast<int>(path.size() + 1),
            path.c_str());
    const std::wstring kept = entriesBelow(path, windowsDir);
    logInfo(L"reduced PATH %d to %s", static_cast<int>(kept.size()), kept.c_str());
    if (kept.empty()) return;
    if (!sys::SetEnvironmentVariableW(L"PATH", kept.c_str())) logInfo(L"ERROR setting path");
}

void clearJavaOptionVariables() {
    if (getConfigInt(kvn::config::clearJavaOptions) == 0) return;
    logInfo(L"ignoring java options environment variables");
    // A null value deletes the variable from the process environment block.
    for (const char* name : kJavaOptionVariables) SetEnvironmentVariableA(name, nullptr);
    // The C runtime keeps a separate copy for getenv, and _putenv_s with an empty value removes
    // the variable from it.
    for (const char* name : kJavaOptionVariables) _putenv_s(name, "");
    // An already loaded universal runtime holds its own copy of the environment,
    // taken when it started; runtimes loaded later copy the cleaned one.
    HMODULE universal = GetModuleHandleW(L"ucrtbase.dll");
    if (!universal) return;
    auto universalPut = reinterpret_cast<PutEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(universal, "_putenv_s")));
    if (!universalPut) return;
    logInfo(L"using _putenv_s in ucrtbase.dll %p %p", reinterpret_cast<void*>(universalPut),
            reinterpret_cast<void*>(&_putenv_s));
    for (const char* name : kJavaOptionVariables) universalPut(name, "");
}

void changeWorkingDirectory() {
    // A language restart stays in the directory it was started in.
    if (runFlags().languageRestart) return;
    const std::wstring configured = getConfigWide(kvn::config::workingDirectory);
    if (configured.empty()) {
        logInfo(L"working directory unchanged");
        return;
    }
    // Variables are expanded first, since the result decides whether the path is relative and
    // needs the launcher directory in front of it.
    const std::wstring directory = canonicalPathWide(expandWorkingDirectory(configured), Base::widenedNarrow, Case::keep);
    SetCurrentDirectoryW(directory.c_str());
    logInfo(L"change working directory to %s", directory.c_str());
}

void offerLogInExplorer() {
    const std::wstring logPath = getLogPath();
    if (logPath.empty()) return;
    std::wstring prompt = L"The following log file will be created:\n\n";
    prompt += logPath;
    prompt += L"\n\nDo you want to open an Explorer window?";
    prepareWindows();
    if (sys::MessageBoxW(nullptr, prompt.c_str(), getProductNameWide().c_str(), MB_YESNO) != IDYES) return;
    std::wstring target = shortPathWide(logPath, MAX_PATH);
    if (target.empty()) target = logPath;
    std::wstring commandLine = windowsDirectoryWide() + L"\\explorer.exe /select," + target;
    logInfo(L"calling %s", commandLine.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!sys::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        logError(L"could not open explorer window %d", static_cast<int>(GetLastError()));
        return;
    }
    UniqueHandle thread(process.hThread);
    UniqueHandle started(process.hProcess);
}

// The log switch is looked at before the temp switch, so its position is judged on the arguments
// as they were passed in.
void handleStartSwitches(std::vector<std::wstring>& arguments, TempSwitchUse tempSwitch) {
    clearExtractionDirectory();
    applyLogSwitch(arguments);
    if (tempSwitch == TempSwitchUse::handle) applyTempSwitch(arguments);
}

// The product kind is read before the log prompt, which shows the product name as its title.
void prepareEnvironment(HINSTANCE instance) {
    state().instance = instance;
    readProductKind();
    reducePath();
    clearJavaOptionVariables();
    changeWorkingDirectory();
    if (state().logRequested) offerLogInExplorer();
}

void resetEnvironmentState() { state() = EnvironmentState(); }
