#include "platform/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "platform/checked_removal.h"
#include "platform/extraction_hold.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/user_locale.h"
#include "platform/window_classes.h"

namespace {

std::atomic<HWND> messageOwner{nullptr};

// Checked like every entry in it: a link in its place is never followed.
void removeExtractionDirectoryItself(const std::string& directory) {
    if (directory[0] != '.') removeCheckedEntryA(directory, kvn::EntryKind::directory);
}

std::wstring withLogPath(const std::wstring& text) {
    const std::wstring logPath = getLogPath();
    if (logPath.empty()) return text;
    std::wstring path(kvn::kTextCapacity, L'\0');
    DWORD length = GetLongPathNameW(logPath.c_str(), path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) path = logPath;
    else path.resize(length);
    return text + L"\n\nLog: " + path;
}

void writeToConsoleOrStandardError(const std::wstring& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE && sys::GetFileType(output) == FILE_TYPE_CHAR) {
        DWORD written = 0;
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        sys::FlushFileBuffers(output);
        return;
    }
    std::string narrow;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        narrow.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                            nullptr);
    }
    fprintf(stderr, "%s\n", narrow.c_str());
    fflush(stderr);
}

}  // namespace

void showText(const std::wstring& text) {
    const std::wstring shown = withLogPath(text);
    if (runFlags().guiOutput) {
        const std::wstring caption = getMessageOrConfig(kvn::message::errorCaption);
        prepareWindows();
        sys::MessageBoxW(messageOwner.load(), shown.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
        return;
    }
    writeToConsoleOrStandardError(shown);
}

void showMessage(int id, const wchar_t* argument) { showText(composeMessage(id, argument)); }

void showMessageA(int id, const char* argument) { showText(composeMessageA(id, argument)); }

void fatalError(const wchar_t* text) {
    showText(text);
    exitLauncher(1);
}

void fatalMessage(int id) {
    showText(getMessage(id));
    exitLauncher(1);
}

void fatalMessageW(int id, const wchar_t* argument) {
    showMessage(id, argument);
    exitLauncher(1);
}

void fatalMessageA(int id, const char* argument) {
    showMessageA(id, argument);
    exitLauncher(1);
}

void fatalInternalError(int code) { fatalMessageA(kvn::message::internalError, std::to_string(code).c_str()); }

void exitLauncher(int code) {
    const std::string directory = extractionDirectory();
    if (!runFlags().languageRestart && !directory.empty()) {
        // Emptied while still held, so that nobody renames it meanwhile.
        emptyDirectory(directory, Descend::oneLevel);
        releaseExtractionDirectory();
        // The run works inside the extraction directory, and a process's
        // current directory cannot be removed: step out of it first.
        SetCurrentDirectoryA((directory + "\\..").c_str());
        removeExtractionDirectoryItself(directory);
    }
    sys::ExitProcess(static_cast<UINT>(code));
    // Only a test's replacement returns; a process never gets here.
    std::abort();
}

void setMessageOwner(HWND window) { messageOwner.store(window); }
