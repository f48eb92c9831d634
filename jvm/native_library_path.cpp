#include "jvm/native_library_path.h"

#include <windows.h>

#include <optional>
#include <string>

#include "core/config_ids.h"
#include "core/jvm_library_paths.h"
#include "core/native_library_path.h"
#include "core/path_text.h"
#include "jvm/jvm_loader.h"
#include "jvm/variables.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/log.h"
#include "platform/process_path.h"
#include "platform/tables.h"

void addNativeLibraryPath() {
    std::string configured(kvn::kTextCapacity, '\0');
    configured.resize(getConfigString(kvn::config::nativeLibraryDirectory, configured.data(), configured.size()));
    logInfo(L"native lib dir is %S", configured.c_str());
    expandVariables(configured);

    std::string joined;
    for (std::string_view entry : kvn::listEntries(configured)) {
        const std::string directory = resolvePath(std::string(entry));
        addDllDirectory(directory);
        if (!joined.empty()) joined += ';';
        joined += directory;
    }
    const std::optional<std::wstring> directories = fromFileCodePage(joined);
    const PathValue current = readProcessPath();
    if (!directories || !current.readable) {
        logError(L"Setting PATH (native libs): %S cannot go in front of PATH; PATH left unchanged", joined.c_str());
        return;
    }
    const std::optional<std::wstring> path = kvn::pathWithDirectoriesInFront(*directories, current.value.value_or(L""));
    if (!path) {
        logError(L"Setting PATH (native libs): %S in front would make PATH longer than %d characters; PATH left unchanged",
                 joined.c_str(), static_cast<int>(kvn::kEnvironmentValueCapacity - 1));
        return;
    }
    if (setProcessPath(*path)) logInfo(L"Setting PATH (native libs) %s", path->c_str());
    else logError(L"Setting PATH (native libs) %s failed with error %d", path->c_str(), static_cast<int>(GetLastError()));
}
