#include "log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "module_path.h"
#include "temp_dirs.h"
#include "windows_format.h"

namespace {

constexpr int kLastLogNumber = 1000;

struct LogState {
    std::wstring path;
    FILE* stream = nullptr;
    uint64_t startMillis = 0;
    bool initialised = false;
    bool keep = false;
    bool requested = false;
    bool lockCreated = false;
    CRITICAL_SECTION lock;
};

LogState& state() {
    static LogState log;
    return log;
}

uint64_t nowMillis() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    // FILETIME counts units of 100 nanoseconds, so 10,000 of them make one millisecond.
    return value.QuadPart / 10000;
}

bool environmentSaysYes(const char* name) {
    char value[6000];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value && std::string(value, length) == "yes";
}

void deleteUnkeptLog() {
    LogState& log = state();
    if (!log.keep && !log.path.empty()) DeleteFileW(log.path.c_str());
}

std::wstring logFolder() {
    std::wstring folder = getTempRootWide(false);
    if (folder.empty()) return L"c:\\";
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder;
}

std::wstring chooseLogName(const std::wstring& folder) {
    for (int number = 1;; ++number) {
        std::wstring name = folder + L"kvn_nlog_" + std::to_wstring(number) + L".log";
        if (number == kLastLogNumber || !pathExistsWide(name)) return name;
    }
}

FILE* openLog(const std::wstring& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }

void writeFirstLine(FILE* stream) {
    wchar_t module[6000];
    DWORD length = GetModuleFileNameW(nullptr, module, 6000);
    if (length >= 6000) length = 5999;
    module[length] = L'\0';
    time_t now = time(nullptr);
    const char* calendar = ctime(&now);
    std::wstring line = kvn::formatWindowsStyle(kvn::widenBytes, L"Started executable %s at %S\n", module,
                                                calendar ? calendar : "\n");
    fputws(line.c_str(), stream);
}

// Runs once, inside the first logging call and under the log lock.
void setUpLog() {
    LogState& log = state();
    log.initialised = true;
    const bool asked = log.requested || environmentSaysYes("ORVIX_LOG") || environmentSaysYes("KELVANE_LOG");
    if (!asked) atexit(deleteUnkeptLog);

    log.path = chooseLogName(logFolder());
    FILE* stream = openLog(log.path, L"w,ccs=UTF-8");
    if (!stream) {
        log.path = L"c:\\kvn_nlog";
        stream = openLog(log.path, L"w,ccs=UTF-8");
    }
    if (!stream) {
        log.path.clear();
        return;
    }
    writeFirstLine(stream);
    fflush(stream);
    fclose(stream);
    log.startMillis = nowMillis();
}

std::wstring decodeFileCodePage(const char* text, size_t length) {
    if (length == 0) return std::wstring();
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    int units = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
    if (units <= 0) return kvn::widenBytes(text, length);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), wide.data(), units);
    return wide;
}

void writeLine(bool isError, const wchar_t* format, va_list args) {
    LogState& log = state();
    // The first call happens on the main thread before any other thread exists.
    if (!log.lockCreated) {
        InitializeCriticalSection(&log.lock);
        log.lockCreated = true;
    }
    EnterCriticalSection(&log.lock);
    if (!log.initialised) setUpLog();
    if (!log.path.empty() && !log.stream) log.stream = openLog(log.path, L"a,ccs=UTF-8");
    if (log.stream) {
        const uint64_t elapsed = nowMillis() - log.startMillis;
        std::wstring line = kvn::formatWindowsStyle(kvn::widenBytes, L"[%d:%d] ", static_cast<int>(elapsed / 1000),
                                                    static_cast<int>(elapsed % 1000));
        if (isError) line += L"ERROR: ";
        line += kvn::formatWindowsStyleV(decodeFileCodePage, format, args);
        line += L'\n';
        fputws(line.c_str(), log.stream);
        fclose(log.stream);
        log.stream = nullptr;
    }
    LeaveCriticalSection(&log.lock);
}

}  // namespace

void logInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(false, format, args);
    va_end(args);
}

void logError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(true, format, args);
    va_end(args);
}

const wchar_t* getLogPath() {
    LogState& log = state();
    log.keep = true;
    return log.path.empty() ? nullptr : log.path.c_str();
}

void setLogRequested() { state().requested = true; }

std::wstring formatText(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = kvn::formatWindowsStyleV(decodeFileCodePage, format, args);
    va_end(args);
    return text;
}
