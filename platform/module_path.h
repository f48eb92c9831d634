// The launcher's own path in both encodings and its directory; each computed
// once and never changed afterwards.
#pragma once

#include <string>

// The 8-bit module path: converts cleanly into the file-function code page.
const std::string& getModulePath();
// The long UTF-16 module path.
const std::wstring& getModulePathWide();
// The module file name as the system reports it now (possibly an 8.3 form);
// empty when it does not fit the text capacity.
std::wstring reportedModuleFileName();

struct LauncherDirectory {
    std::string narrow;      // directory of the 8-bit module path, trailing backslash
    std::wstring widened;    // the narrow form widened byte for byte
    std::wstring wide;       // directory of the UTF-16 module path, trailing backslash
};
const LauncherDirectory& getLauncherDirectory();
