// Helpers of the path and temporary-folder tests: per-test folders in the
// group's scratch area, and the test binary run again as a child process for
// what is computed once per process (module path, temp roots).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "handles.h"

namespace pathtest {

// A folder name that the Western code page cannot hold.
inline const std::wstring kJapaneseName = L"\u65E5\u672C\u8A9E\u30D5\u30A9\u30EB\u30C0";

inline std::wstring environment(const wchar_t* name) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    return length && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

inline void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &data));
    }
    RemoveDirectoryW(path.c_str());
}

// A fresh, empty folder named after the running test (the scratch folder is a
// host path, reached through Z:).
inline std::wstring testFolder() {
    std::wstring base = environment(L"KVN_TEST_SCRATCH");
    if (base.empty()) base = L".";
    if (base[0] == L'/') base = L"Z:" + base;
    for (wchar_t& c : base) {
        if (c == L'/') c = L'\\';
    }
    CreateDirectoryW(base.c_str(), nullptr);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::wstring folder = base + L"\\" + std::wstring(name.begin(), name.end());
    removeTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline void writeFile(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

inline std::string readFile(const std::wstring& path) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

// Bytes that differ from their neighbours, so a block copied twice or out of
// place shows up.
inline std::string patternBytes(size_t size, uint32_t seed = 12345) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::wstring ownExecutable() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

inline std::wstring shortPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return length && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

inline std::wstring longPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return length && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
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

// The child's side: the file it reports into, named by the parent; empty in
// an ordinary run, where the child-only test has nothing to do.
constexpr const wchar_t* kResultVariable = L"KVN_PATHS_RESULT";

inline std::wstring childResultFile() { return environment(kResultVariable); }

struct ChildRun {
    DWORD exitCode = 0;
    std::wstring resultFile;
};

// Runs exe (this test binary or a copy of it) with one gtest filter and the
// environment changes (an empty value removes the variable).
inline ChildRun runChild(const std::wstring& exe, const std::string& filter, const std::wstring& folder,
                         std::vector<std::pair<std::wstring, std::wstring>> changes) {
    ChildRun run;
    run.resultFile = folder + L"\\child_result.txt";
    DeleteFileW(run.resultFile.c_str());
    changes.emplace_back(kResultVariable, run.resultFile);

    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& change : changes) replaced = replaced || _wcsicmp(change.first.c_str(), name.c_str()) == 0;
        if (!replaced) entries.push_back(text);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        if (!value.empty()) entries.push_back(name + L"=" + value);
    }
    std::wstring environmentBlock;
    for (const std::wstring& entry : entries) environmentBlock += entry + L'\0';
    environmentBlock += L'\0';

    std::wstring command = L"\"" + exe + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environmentBlock.data(), folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        run.exitCode = ~0u;
        return run;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "child did not finish";
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    return run;
}

// The child's report: "name=value" lines in UTF-8.
inline std::string resultValue(const std::string& report, const std::string& name) {
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
        start = end + 1;
    }
    return "<missing " + name + ">";
}

}  // namespace pathtest
