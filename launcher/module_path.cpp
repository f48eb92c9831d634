#include "module_path.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "handles.h"
#include "log.h"
#include "path_text.h"

namespace {

constexpr DWORD kPathCapacity = 6000;

// A path that a system call wrote into a buffer of kPathCapacity; empty when
// the call failed or the answer did not fit.
template <typename Char>
std::basic_string<Char> pathResult(const std::vector<Char>& buffer, DWORD length) {
    if (length == 0 || length >= kPathCapacity) return {};
    return std::basic_string<Char>(buffer.data(), length);
}

std::wstring longPathWide(const std::wstring& path, DWORD& length) {
    std::vector<wchar_t> buffer(kPathCapacity);
    length = GetLongPathNameW(path.c_str(), buffer.data(), kPathCapacity);
    return pathResult(buffer, length);
}

std::wstring shortPathWide(const std::wstring& path) {
    std::vector<wchar_t> buffer(kPathCapacity);
    return pathResult(buffer, GetShortPathNameW(path.c_str(), buffer.data(), kPathCapacity));
}

std::string moduleFileNameWithShortForm() {
    std::vector<char> buffer(kPathCapacity);
    const std::string name = pathResult(buffer, GetModuleFileNameA(nullptr, buffer.data(), kPathCapacity));
    if (name.empty()) return name;
    const std::string shortName = pathResult(buffer, GetShortPathNameA(name.c_str(), buffer.data(), kPathCapacity));
    return shortName.empty() ? name : shortName;
}

// A form that converts exactly and names an executable, else empty.
std::string cleanExecutableForm(const std::wstring& path) {
    if (path.empty()) return {};
    bool failed = false;
    std::string narrow = toFileCodePage(path, failed);
    if (failed || !kvn::hasExeSuffix(narrow)) return {};
    return narrow;
}

// Tries the long path, then its 8.3 form, then the shell's answer, and last the system's 8-bit
// name, which is returned unchecked and may be empty. A folder with characters outside the code
// page fails the first step, but a short name such as "FOLDER~1" can pass the second.
std::string narrowModulePath(const std::wstring& longPath) {
    if (std::string narrow = cleanExecutableForm(longPath); !narrow.empty()) return narrow;
    if (std::string narrow = cleanExecutableForm(shortPathWide(longPath)); !narrow.empty()) return narrow;
    // An interpreter that could not write a character shows "?", which names no file.
    const std::optional<std::string> shell = shortPathByShell(longPath);
    if (shell && kvn::hasExeSuffix(*shell) && shell->find('?') == std::string::npos) return *shell;
    return moduleFileNameWithShortForm();
}

struct ModulePaths {
    std::wstring wide;
    std::string narrow;
};

void computeModulePaths(ModulePaths& paths) {
    std::vector<wchar_t> buffer(kPathCapacity);
    const DWORD nameLength = GetModuleFileNameW(nullptr, buffer.data(), kPathCapacity);
    const std::wstring name = pathResult(buffer, nameLength);
    DWORD longLength = 0;
    const std::wstring longForm = longPathWide(name, longLength);
    const DWORD error = GetLastError();
    // Filled before the first log line: the log's own setup may ask for it.
    paths.wide = kvn::collapseBackslashes(longForm.empty() ? name : longForm);
    logInfo(L"init file name %s %s %d %d", name.c_str(), longForm.c_str(), static_cast<int>(longLength),
            static_cast<int>(error));
    paths.narrow = kvn::collapseBackslashesA(narrowModulePath(longForm.empty() ? name : longForm));
}

// Computed once; a call made while the computation logs gets what is known so far.
const ModulePaths& modulePaths() {
    static ModulePaths paths;
    static bool started = false;
    if (!started) {
        started = true;
        computeModulePaths(paths);
    }
    return paths;
}

HANDLE findFirst(const char* path, WIN32_FIND_DATAA& data) { return FindFirstFileA(path, &data); }
HANDLE findFirst(const wchar_t* path, WIN32_FIND_DATAW& data) { return FindFirstFileW(path, &data); }
DWORD fullPathName(const char* path, char* buffer, char** filePart) {
    return GetFullPathNameA(path, kPathCapacity, buffer, filePart);
}
DWORD fullPathName(const wchar_t* path, wchar_t* buffer, wchar_t** filePart) {
    return GetFullPathNameW(path, kPathCapacity, buffer, filePart);
}

// The system's full path (unchanged when it fails); with cutName, only its
// directory part including the trailing backslash.
template <typename Char>
std::basic_string<Char> fullPath(const std::basic_string<Char>& path, bool cutName) {
    std::vector<Char> buffer(kPathCapacity);
    Char* filePart = nullptr;
    std::basic_string<Char> full = pathResult(buffer, fullPathName(path.c_str(), buffer.data(), &filePart));
    if (full.empty()) return cutName ? kvn::directoryPart(std::basic_string_view<Char>(path)) : path;
    if (cutName && filePart) full.resize(static_cast<size_t>(filePart - buffer.data()));
    return full;
}

template <typename Char>
bool findFileEntry(const std::basic_string<Char>& path, FILETIME* lastWrite) {
    std::conditional_t<sizeof(Char) == 1, WIN32_FIND_DATAA, WIN32_FIND_DATAW> data;
    UniqueFindHandle found(findFirst(path.c_str(), data));
    if (!found) return false;
    if (lastWrite) *lastWrite = data.ftLastWriteTime;
    return true;
}

std::wstring widenBytes(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

UINT fileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

int convertToCodePage(const std::wstring& text, bool exactOnly, char* out, int capacity, BOOL* usedDefault) {
    const UINT codePage = fileCodePage();
    const int length = static_cast<int>(text.size());
    if (exactOnly) {
        return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, out, capacity, "?",
                                   usedDefault);
    }
    return WideCharToMultiByte(codePage, 0, text.data(), length, out, capacity, nullptr, nullptr);
}

}  // namespace

const std::string& getModulePath() { return modulePaths().narrow; }
const std::wstring& getModulePathWide() { return modulePaths().wide; }

const LauncherDirectory& getLauncherDirectory() {
    static LauncherDirectory directory;
    static bool started = false;
    if (!started) {
        started = true;
        directory.narrow = fullPath(getModulePath(), true);
        directory.widened = widenBytes(directory.narrow);
        directory.wide = fullPath(getModulePathWide(), true);
    }
    return directory;
}

std::string toFileCodePage(const std::wstring& text, bool& failed) {
    failed = false;
    if (text.empty()) return {};
    // Code pages such as UTF-8 refuse the flag and the default character;
    // they convert every character exactly anyway.
    bool exactOnly = true;
    int size = convertToCodePage(text, exactOnly, nullptr, 0, nullptr);
    if (size == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        exactOnly = false;
        size = convertToCodePage(text, exactOnly, nullptr, 0, nullptr);
    }
    if (size <= 0) {
        failed = true;
        return {};
    }
    std::string out(static_cast<size_t>(size), '\0');
    BOOL usedDefault = FALSE;
    const int written = convertToCodePage(text, exactOnly, out.data(), size, exactOnly ? &usedDefault : nullptr);
    if (written <= 0) {
        failed = true;
        return {};
    }
    out.resize(static_cast<size_t>(written));
    failed = usedDefault != FALSE;
    return out;
}

std::string lowerCasePath(const std::string& path) {
    if (path.empty()) return path;
    const UINT codePage = fileCodePage();
    const int length = static_cast<int>(path.size());
    const int size = MultiByteToWideChar(codePage, 0, path.data(), length, nullptr, 0);
    if (size <= 0) return path;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, 0, path.data(), length, wide.data(), size) != size) return path;
    bool failed = false;
    std::string lowered = toFileCodePage(kvn::asciiLowerCase(wide), failed);
    return failed ? path : lowered;
}

std::wstring resolvePathWide(const std::wstring& path, bool use8BitBase, const wchar_t* baseFile) {
    if (!kvn::isRelativePath(path)) return kvn::collapseBackslashes(path);
    std::wstring base;
    if (baseFile) {
        base = kvn::directoryPart(std::wstring_view(baseFile));
    } else {
        const LauncherDirectory& directory = getLauncherDirectory();
        base = use8BitBase ? directory.widened : directory.wide;
    }
    return kvn::collapseBackslashes(base + path);
}

std::string resolvePath(const std::string& path, const char* baseFile) {
    if (!kvn::isRelativePath(path)) return kvn::collapseBackslashesA(path);
    const std::string base = baseFile ? kvn::directoryPart(std::string_view(baseFile)) : getLauncherDirectory().narrow;
    return kvn::collapseBackslashesA(base + path);
}

std::string canonicalPath(const std::string& path, bool keepCase) {
    const std::string full = fullPath(resolvePath(path), false);
    return kvn::collapseBackslashesA(keepCase ? full : lowerCasePath(full));
}

std::wstring canonicalPathWide(const std::wstring& path, bool useBase8, bool keepCase) {
    const std::wstring full = fullPath(resolvePathWide(path, useBase8), false);
    return kvn::collapseBackslashes(keepCase ? full : kvn::asciiLowerCase(full));
}

bool findFile(const std::string& path, FILETIME* lastWrite) { return findFileEntry(path, lastWrite); }
bool findFileWide(const std::wstring& path, FILETIME* lastWrite) { return findFileEntry(path, lastWrite); }

bool pathExists(const std::string& path) { return kvn::isDriveRoot(path) || findFile(path, nullptr); }
bool pathExistsWide(const std::wstring& path) { return kvn::isDriveRoot(path) || findFileWide(path, nullptr); }

namespace {

constexpr DWORD kShellOutputCapacity = 6000;
// Once the pipe has ended the interpreter is about to exit; give it a moment
// rather than taking a process that is still closing for a hung one.
constexpr DWORD kShellExitWaitMs = 5000;

std::string readAll(HANDLE pipe) {
    std::string bytes;
    char chunk[512];
    while (bytes.size() < kShellOutputCapacity) {
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(sizeof chunk, kShellOutputCapacity - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, wanted, &got, nullptr) || got == 0) break;
        bytes.append(chunk, got);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> shortPathByShell(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) {
        logInfo(L"CreatePipe error (%d)", static_cast<int>(GetLastError()));
        return std::nullopt;
    }
    UniqueHandle readEnd(readRaw);
    UniqueHandle writeEnd(writeRaw);
    if (!SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
        logInfo(L"SetHandleInformation error (%d)", static_cast<int>(GetLastError()));
        return std::nullopt;
    }

    std::wstring command =
        windowsDirectoryWide() + L"\\system32\\cmd.exe /C for %I in (\"" + path + L"\") do @echo %~sI";
    logInfo(L"executing %s", command.c_str());

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        logInfo(L"could not execute cmd.exe");
        return std::nullopt;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    writeEnd.reset();

    const std::string bytes = readAll(readEnd.get());
    logInfo(L"finished reading from cmd.exe %d \"%S\"", static_cast<int>(bytes.size()), bytes.c_str());
    readEnd.reset();

    // The exit code is read only after waiting: read at once it races with
    // the interpreter's own exit and would take a finished query for a hung one.
    WaitForSingleObject(processHandle.get(), kShellExitWaitMs);
    DWORD exitCode = 0;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    logInfo(L"Exit Code %d", static_cast<int>(exitCode));
    if (exitCode == STILL_ACTIVE) {
        logInfo(L"Terminating process");
        TerminateProcess(processHandle.get(), 1);
        return std::nullopt;
    }
    if (exitCode != 0 || bytes.size() < 6) return std::nullopt;
    const size_t lineEnd = bytes.find_first_of("\r\n");
    if (lineEnd == std::string::npos) return std::nullopt;
    std::string answer = bytes.substr(0, lineEnd);
    logInfo(L"Using %S", answer.c_str());
    return answer;
}

std::wstring windowsDirectoryWide() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}
