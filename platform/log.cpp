#include "platform/log.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/log_name.h"
#include "core/narrow_text.h"
#include "core/windows_format.h"
#include "platform/checked_removal.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/system_calls.h"

namespace {

struct LogState {
    std::recursive_mutex lock;  // a thread may log while it formats a line
    std::atomic<bool> started{false};
    std::wstring path;
    uint64_t startMillis = 0;
    bool keep = false;
    // The file while a LogHeldOpen lives, and how many live.
    FILE* held = nullptr;
    int holders = 0;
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
    return value.QuadPart / 10000;
}

bool environmentSaysYes(const char* name) {
    const std::optional<std::string> value = readEnvironmentVariableA(name);
    return value && *value == "yes";
}

void closeHeldLog(LogState& log);

void deleteUnkeptLog() {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    closeHeldLog(log);
    // The temporary folder is the user's: a folder on the way swapped for a
    // link meanwhile leads the deletion nowhere else.
    if (!log.keep && !log.path.empty()) removeCheckedEntry(log.path, kvn::EntryKind::file, Way::finalPath);
}

FILE* openLog(const std::wstring& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }

std::wstring decodeFileCodePage(const char* text, size_t length) {
    std::optional<std::wstring> wide = fromFileCodePage(std::string_view(text, length));
    return wide ? *wide : kvn::widenBytes(text, length);
}

// Launchers started together in one folder test the same free name at the
// same moment: the name is this process's only once it has created the file.
// A creation that fails for another reason leaves the name to the open that
// follows, whose failure has its own fallback.
bool claimedElsewhere(const std::wstring& name) {
    HANDLE file = sys::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

void writeFirstLine(FILE* stream) {
    wchar_t module[kvn::kTextCapacity];
    DWORD length = GetModuleFileNameW(nullptr, module, kvn::kTextCapacity);
    if (length >= kvn::kTextCapacity) length = kvn::kTextCapacity - 1;
    module[length] = L'\0';
    time_t now = time(nullptr);
    const char* calendar = ctime(&now);
    std::wstring line = kvn::formatWindowsStyle(kvn::widenBytes, L"Started executable %s at %S\n", module,
                                                calendar ? calendar : "\n");
    fputws(line.c_str(), stream);
}

// The line as the CRT's UTF-8 text mode writes it: UTF-8, each '\n' as "\r\n".
std::string textModeUtf8(const std::wstring& line) {
    std::wstring crlf;
    crlf.reserve(line.size() + 4);
    for (wchar_t c : line) {
        if (c == L'\n') crlf += L'\r';
        crlf += c;
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, crlf.data(), static_cast<int>(crlf.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, crlf.data(), static_cast<int>(crlf.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

void writeLine(bool isError, const wchar_t* format, va_list args) {
    LogState& log = state();
    if (!log.started.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    if (log.path.empty()) return;
    // Closed after every line, so a hard end of the process loses nothing.
    // Opened as bytes: the CRT's UTF-8 append mode would also read and seek
    // to look for the byte-order mark, which doubles a line's cost under Wine.
    FILE* stream = log.held ? log.held : openLog(log.path, L"ab");
    if (!stream) return;
    const uint64_t elapsed = nowMillis() - log.startMillis;
    std::wstring line = kvn::formatWindowsStyle(kvn::widenBytes, L"[%d:%d] ", static_cast<int>(elapsed / 1000),
                                                static_cast<int>(elapsed % 1000));
    if (isError) line += L"ERROR: ";
    line += kvn::formatWindowsStyleV(decodeFileCodePage, format, args);
    line += L'\n';
    const std::string bytes = textModeUtf8(line);
    fwrite(bytes.data(), 1, bytes.size(), stream);
    if (stream == log.held) fflush(stream);
    else fclose(stream);
}

void closeHeldLog(LogState& log) {
    if (log.held) fclose(log.held);
    log.held = nullptr;
    log.holders = 0;
}

}  // namespace

void startLog(const std::wstring& folder, const std::function<bool(const std::wstring&)>& nameTaken) {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    if (log.started.load()) return;
    static std::once_flag exitHandler;
    const bool asked = environmentSaysYes("ORVIX_LOG") || environmentSaysYes("KELVANE_LOG");
    if (!asked) std::call_once(exitHandler, [] { atexit(deleteUnkeptLog); });

    log.path = kvn::chooseLogName(folder, [&nameTaken](const std::wstring& name) {
        return nameTaken(name) || claimedElsewhere(name);
    });
    FILE* stream = openLog(log.path, L"w,ccs=UTF-8");
    if (!stream) {
        log.path = L"c:\\kvn_nlog";
        stream = openLog(log.path, L"w,ccs=UTF-8");
    }
    if (stream) {
        writeFirstLine(stream);
        fflush(stream);
        fclose(stream);
        log.startMillis = nowMillis();
    } else {
        log.path.clear();
    }
    log.started.store(true, std::memory_order_release);
}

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

LogHeldOpen::LogHeldOpen() {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    if (log.holders++ == 0 && !log.path.empty()) log.held = openLog(log.path, L"ab");
}

LogHeldOpen::~LogHeldOpen() {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    if (log.holders > 0 && --log.holders == 0) closeHeldLog(log);
}

std::wstring getLogPath() {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    log.keep = true;
    return log.path;
}

void resetLog() {
    LogState& log = state();
    std::lock_guard<std::recursive_mutex> guard(log.lock);
    closeHeldLog(log);
    log.started.store(false);
    log.path.clear();
    log.keep = false;
    log.startMillis = 0;
}
