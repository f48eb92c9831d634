#include "launch.h"

#include "log.h"

namespace {

std::optional<std::string>& instanceSemaphoreName() {
    static std::optional<std::string> name;
    return name;
}

}  // namespace

void setInstanceSemaphoreName(const std::optional<std::string>& name) { instanceSemaphoreName() = name; }

// Until the JVM thread is built, a launch fails as a JVM that cannot be created does.
bool launchJava(const std::vector<std::wstring>&) {
    logInfo(L"launching program");
    logError(L"could not initialize JVM");
    return false;
}
