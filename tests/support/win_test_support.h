// Helpers that every Windows-side test shares: the group's scratch folder and
// a fresh folder per test, whole-file reads and writes, text conversions and
// environment blocks for child processes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Name and value; an empty value removes the variable.
using EnvironmentChanges = std::vector<std::pair<std::wstring, std::wstring>>;

// CreateProcessW for tests, with its signature. Under heavy load Wine now
// and then loses a process it is starting and reports ERROR_INTERNAL_ERROR;
// nothing of the program has run then, so it is started again (up to three
// times in all), and standard error says so.
inline BOOL WINAPI createProcessRidingOutWine(LPCWSTR application, LPWSTR commandLine,
                                              LPSECURITY_ATTRIBUTES processAttributes,
                                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                                              LPVOID environmentBlock, LPCWSTR directory, LPSTARTUPINFOW startup,
                                              LPPROCESS_INFORMATION information) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine, processAttributes, threadAttributes, inherit, flags,
                           environmentBlock, directory, startup, information)) {
            return TRUE;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
            SetLastError(error);
            return FALSE;
        }
        std::fprintf(stderr, "test: a process start failed with error %lu (attempt %d), starting it again\n",
                     error, attempt);
        Sleep(200);
    }
}

inline std::wstring environment(const wchar_t* name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    return length && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

// Sets a process environment variable for the object's lifetime.
class ScopedVariable {
public:
    ScopedVariable(const std::wstring& name, const std::wstring& value) : name_(name) {
        const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            old.resize(GetEnvironmentVariableW(name.c_str(), old.data(), size));
            previous_ = old;
        }
        EXPECT_TRUE(SetEnvironmentVariableW(name.c_str(), value.c_str()));
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

inline std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    std::string out(text.size() * 4, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                           static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(length > 0 ? length : 0));
    return out;
}

inline std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    std::wstring out(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                           static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(length > 0 ? length : 0));
    return out;
}

// The text in the ANSI code page; empty when a character has no equivalent.
inline std::string ansi(const std::wstring& text) {
    if (text.empty()) return {};
    BOOL usedDefault = FALSE;
    std::string out(text.size() * 4, '\0');
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                           out.data(), static_cast<int>(out.size()), "?", &usedDefault);
    if (length <= 0 || usedDefault) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

// The attributes of what the handle reaches; INVALID_FILE_ATTRIBUTES when unknown.
inline DWORD openedAttributes(HANDLE handle) {
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                                   : INVALID_FILE_ATTRIBUTES;
}

// Removes a link or junction itself, never what it points to. Windows opens
// the link as itself and deletes it through that handle. Wine opens a host
// link's target even so (and its RemoveDirectoryW would remove an empty
// target): the host unlinks such a link, and Wine shows when it is gone.
inline void removeLink(const std::wstring& link) {
    HANDLE opened = CreateFileW(link.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE) {
        const DWORD attributes = openedAttributes(opened);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            SetFileInformationByHandle(opened, FileDispositionInfo, &disposition, sizeof disposition);
        }
        CloseHandle(opened);
    }
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (link.size() < 3 || (link[0] != L'Z' && link[0] != L'z') || link[1] != L':') return;
    std::wstring host = link.substr(2);
    std::replace(host.begin(), host.end(), L'\\', L'/');
    std::wstring command = L"rm -f \"" + host + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!createProcessRidingOutWine(L"Z:\\bin\\rm", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process)) {
        return;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // A host program's end does not come back through Wine: its effect is awaited.
    for (int waited = 0; waited < 10000 && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 50) {
        Sleep(50);
    }
}

// The entries of path, "." and ".." left out.
inline std::vector<WIN32_FIND_DATAW> entriesOf(const std::wstring& path) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") entries.push_back(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return entries;
}

// Every link below path, removed while what it points to is still there:
// Wine no longer sees a host link whose target has gone, so nothing could
// remove it or the folder that holds it.
inline void removeLinksBelow(const std::wstring& path) {
    for (const WIN32_FIND_DATAW& entry : entriesOf(path)) {
        const std::wstring child = path + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            removeLink(child);
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            removeLinksBelow(child);
        }
    }
}

// What removeTree does once no link is left below path.
inline void removeEntries(const std::wstring& path) {
    for (const WIN32_FIND_DATAW& entry : entriesOf(path)) {
        const std::wstring child = path + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            removeEntries(child);
        } else {
            DeleteFileW(child.c_str());
        }
    }
    RemoveDirectoryW(path.c_str());
}

// Removes path and everything below it; a link inside goes as a link, and
// nothing is removed through it.
inline void removeTree(const std::wstring& path) {
    removeLinksBelow(path);
    removeEntries(path);
}

inline void makeDirectories(const std::wstring& path) {
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
}

// The group's scratch folder: a host path from CTest, which Wine reaches through Z:.
inline std::wstring scratchRoot() {
    std::wstring root = environment(L"KVN_TEST_SCRATCH");
    if (root.empty()) root = L".";
    if (root[0] == L'/') root = L"Z:" + root;
    std::replace(root.begin(), root.end(), L'/', L'\\');
    return root;
}

// A fresh, empty folder named after the running test ("Suite.Test", rows' "/" as "_").
inline std::wstring testFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = fromUtf8(std::string(info->test_suite_name()) + "." + info->name());
    std::replace(name.begin(), name.end(), L'/', L'_');
    const std::wstring folder = scratchRoot() + L"\\" + name;
    removeTree(folder);
    makeDirectories(folder);
    return folder;
}

inline std::string readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

inline void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8(path) << ": error " << GetLastError();
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << utf8(path);
}

inline bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// This process's environment with the changes applied (names compared without
// regard to case, as Windows does), as a CREATE_UNICODE_ENVIRONMENT block.
inline std::vector<wchar_t> environmentBlock(const EnvironmentChanges& changes) {
    const auto upper = [](std::wstring text) {
        for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
        return text;
    };
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // by upper-case name
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const size_t equals = entry.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            const std::wstring name = entry.substr(0, equals);
            variables[upper(name)] = {name, entry.substr(equals + 1)};
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            variables.erase(upper(name));
        } else {
            variables[upper(name)] = {name, value};
        }
    }
    std::vector<wchar_t> block;
    for (const auto& entry : variables) {
        const std::wstring line = entry.second.first + L"=" + entry.second.second;
        block.insert(block.end(), line.begin(), line.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace testsupport
