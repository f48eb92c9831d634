// Helpers of the runtime-check and registry tests: stand-in runtime homes in
// the test's folder with their cached versions forgotten, 8-bit paths as the
// launcher takes them, and the candidates the log shows were checked.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/runtime_registry.h"
#include "jvm/version_cache.h"
#include "log_test_support.h"
#include "platform/canonical_path.h"
#include "platform/module_path.h"
#include "runtime_home.h"
#include "win_test_support.h"

namespace runtimetest {

inline std::string narrow(const std::wstring& path) { return testsupport::ansi(path); }

// A home whose java.exe announces version in the openjdk form.
inline standin::HomeSetup reporting(const std::string& version) {
    standin::HomeSetup setup;
    setup.config.javaFirstLine = "openjdk version \"" + version + "\" 2024-01-16";
    return setup;
}

inline void forgetCachedVersion(const std::string& executable) {
    const std::string key = std::string(kVersionCacheKey) + "\\" +
                            kvn::registryNameForPath(canonicalPath(executable, Case::lower));
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

// Lays the home out and forgets what an earlier run in the same prefix cached
// for its executables (copies keep the stand-in's last-write time).
inline void layOutRuntime(const std::wstring& home, const standin::HomeSetup& setup) {
    standin::layOutHome(home, setup);
    for (const wchar_t* executable : {L"\\bin\\java.exe", L"\\bin\\javaw.exe", L"\\jre\\bin\\java.exe"}) {
        forgetCachedVersion(narrow(home + executable));
    }
}

inline size_t runCount(const std::wstring& home, standin::HomeKind kind = standin::HomeKind::runtime) {
    return standin::runsIn(standin::runtimeBin(home, kind)).size();
}

// The paths checkJavaExe was given, in order, from its first log line.
inline std::vector<std::string> checkedExecutables() {
    const std::string prefix = "checkJavaExe (";
    std::vector<std::string> checked;
    for (const std::string& line : logtest::loggedLines()) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        checked.push_back(line.substr(prefix.size(), line.find(", [out]") - prefix.size()));
    }
    return checked;
}

inline size_t countLogged(const std::string& line) {
    size_t count = 0;
    for (const std::string& entry : logtest::loggedLines()) count += entry == line ? 1 : 0;
    return count;
}

// An absolute path below the launcher's directory as a path relative to it.
inline std::string relativeToLauncher(const std::string& absolute) {
    const std::string base = getLauncherDirectory().narrow;
    EXPECT_EQ(_strnicmp(absolute.c_str(), base.c_str(), base.size()), 0) << absolute << " lies below " << base;
    return absolute.substr(base.size());
}

// The lines of the last search trace in the log, each without its number; none when there is none.
inline std::vector<std::string> lastSearchTrace() {
    const std::vector<std::string> lines = logtest::loggedLines();
    std::vector<std::string> trace;
    for (const std::string& line : lines) {
        if (line.rfind("search trace: ", 0) == 0) {
            trace.clear();
            continue;
        }
        const size_t dot = line.find(". ");
        if (line.rfind("  ", 0) != 0 || dot == std::string::npos) continue;
        trace.push_back(line.substr(dot + 2));
    }
    return trace;
}

inline bool loggedContaining(const std::string& part) {
    for (const std::string& entry : logtest::loggedLines()) {
        if (entry.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace runtimetest
