#include "fatal.h"

#include <cstdio>
#include <string>

#include "config_ids.h"
#include "datafile.h"
#include "handles.h"
#include "locale.h"
#include "log.h"
#include "run_flags.h"
#include "temp_dirs.h"

namespace {

HWND& messageOwner() {
    static HWND owner = nullptr;
    return owner;
}

std::wstring withLogPath(const std::wstring& text) {
    const wchar_t* logPath = getLogPath();
    if (!logPath) return text;
    std::wstring path(6000, L'\0');
    DWORD length = GetLongPathNameW(logPath, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) path = logPath;
    else path.resize(length);
    return text + L"\n\nLog: " + path;
}

// WriteConsoleW works only on a real console, hence the character-device test. Redirected or
// absent output goes to standard error in the ANSI code page instead.
void writeToConsoleOrStandardError(const std::wstring& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_CHAR) {
        DWORD written = 0;
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(output);
        return;
    }
    std::string narrow;
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and an empty text leaves narrow empty.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        narrow.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), bytes, nullptr,
                            nullptr);
    }
    fprintf(stderr, "%s\n", narrow.c_str());
    fflush(stderr);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

}  // namespace

void showText(const std::wstring& text) {
    const std::wstring shown = withLogPath(text);
    if (runFlags().guiOutput) {
        const std::wstring caption = getMessageOrConfig(kvn::message::errorCaption);
        MessageBoxW(messageOwner(), shown.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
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
        emptyDirectory(directory, true);
        // The run works inside the extraction directory, and a process's
        // current directory cannot be removed: step out of it first.
        SetCurrentDirectoryA((directory + "\\..").c_str());
        RemoveDirectoryA(directory.c_str());
    }
    ExitProcess(static_cast<UINT>(code));
}

void emptyDirectory(const std::string& path, bool descend) {
    if (path.empty() || path[0] == '.') return;
    logInfo(L"emptying %S", path.c_str());
    WIN32_FIND_DATAA entry;
    UniqueFindHandle find(FindFirstFileA(joinPath(path, "*.*").c_str(), &entry));
    if (!find) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string entryPath = joinPath(path, name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            logInfo(L"attempting to remove %S (%d)", entryPath.c_str(), descend ? 1 : 0);
            if (descend) emptyDirectory(entryPath, false);
            RemoveDirectoryA(entryPath.c_str());
        } else {
            logInfo(L"attempting to delete %S", entryPath.c_str());
            DeleteFileA(entryPath.c_str());
        }
    } while (FindNextFileA(find.get(), &entry));
}

void setMessageOwner(HWND window) { messageOwner() = window; }
