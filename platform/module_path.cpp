#include "platform/module_path.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "core/narrow_text.h"
#include "core/path_text.h"
#include "platform/code_page.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/shell_short_path.h"

namespace {

std::string moduleFileNameWithShortForm() {
    std::vector<char> buffer(kvn::kTextCapacity);
    const std::string name = pathResult(buffer, GetModuleFileNameA(nullptr, buffer.data(), kvn::kTextCapacity));
    if (name.empty()) return name;
    const std::string shortName = pathResult(buffer, GetShortPathNameA(name.c_str(), buffer.data(), kvn::kTextCapacity));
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

ModulePaths computeModulePaths() {
    std::vector<wchar_t> buffer(kvn::kTextCapacity);
    const DWORD nameLength = GetModuleFileNameW(nullptr, buffer.data(), kvn::kTextCapacity);
    const std::wstring name = pathResult(buffer, nameLength);
    DWORD longLength = 0;
    const std::wstring longForm = longPathWide(name, longLength);
    const DWORD error = GetLastError();
    logInfo(L"init file name %s %s %d %d", name.c_str(), longForm.c_str(), static_cast<int>(longLength),
            static_cast<int>(error));
    const std::wstring chosen = longForm.empty() ? name : longForm;
    return {kvn::collapseBackslashes(chosen), kvn::collapseBackslashesA(narrowModulePath(chosen))};
}

const ModulePaths& modulePaths() {
    static const ModulePaths paths = computeModulePaths();
    return paths;
}

LauncherDirectory computeLauncherDirectory() {
    LauncherDirectory directory;
    directory.narrow = fullPath(getModulePath(), PathPart::directory);
    directory.widened = kvn::widenBytes(directory.narrow);
    directory.wide = fullPath(getModulePathWide(), PathPart::directory);
    return directory;
}

}  // namespace

const std::string& getModulePath() { return modulePaths().narrow; }
const std::wstring& getModulePathWide() { return modulePaths().wide; }

const LauncherDirectory& getLauncherDirectory() {
    static const LauncherDirectory directory = computeLauncherDirectory();
    return directory;
}

std::wstring reportedModuleFileName() {
    std::vector<wchar_t> buffer(kvn::kTextCapacity);
    return pathResult(buffer, GetModuleFileNameW(nullptr, buffer.data(), kvn::kTextCapacity));
}
