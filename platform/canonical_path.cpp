#include "platform/canonical_path.h"

#include "core/path_text.h"
#include "platform/code_page.h"
#include "platform/module_path.h"
#include "platform/path_forms.h"

std::wstring resolvePathWide(const std::wstring& path, Base base, const wchar_t* baseFile) {
    if (!kvn::isRelativePath(path)) return kvn::collapseBackslashes(path);
    std::wstring directory;
    if (baseFile) {
        directory = kvn::directoryPart(std::wstring_view(baseFile));
    } else {
        const LauncherDirectory& launcher = getLauncherDirectory();
        directory = base == Base::widenedNarrow ? launcher.widened : launcher.wide;
    }
    return kvn::collapseBackslashes(directory + path);
}

std::string resolvePath(const std::string& path, const char* baseFile) {
    if (!kvn::isRelativePath(path)) return kvn::collapseBackslashesA(path);
    const std::string base = baseFile ? kvn::directoryPart(std::string_view(baseFile)) : getLauncherDirectory().narrow;
    return kvn::collapseBackslashesA(base + path);
}

std::string canonicalPath(const std::string& path, Case letters) {
    const std::string full = fullPath(resolvePath(path), PathPart::whole);
    return kvn::collapseBackslashesA(letters == Case::keep ? full : lowerCasePath(full));
}

std::wstring canonicalPathWide(const std::wstring& path, Base base, Case letters) {
    const std::wstring full = fullPath(resolvePathWide(path, base), PathPart::whole);
    return kvn::collapseBackslashes(letters == Case::keep ? full : kvn::asciiLowerCase(full));
}
