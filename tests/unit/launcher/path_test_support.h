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

#include "platform/handles.h"
#include "win_test_support.h"

namespace pathtest {

// A folder name that the Western code page cannot hold.
inline const std::wstring kJapaneseName = L"\u65E5\u672C\u8A9E\u30D5\u30A9\u30EB\u30C0";

using testsupport::ansi;
using testsupport::environment;
using testsupport::fileExists;
using testsupport::fromUtf8;
using testsupport::readFile;
using testsupport::removeTree;
using testsupport::testFolder;
using testsupport::utf8;
using testsupport::writeFile;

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

    std::vector<wchar_t> environmentBlock = testsupport::environmentBlock(changes);

    std::wstring command = L"\"" + exe + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!testsupport::createProcessRidingOutWine(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environmentBlock.data(), folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW failed: error " << GetLastError();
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
