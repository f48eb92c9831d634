#include "core/launch_arguments.h"

#include "core/vm_arguments.h"

namespace kvn {

std::vector<std::string> launchProperties(const LaunchFacts& facts) {
    std::vector<std::string> properties;
    if (facts.semaphoreName) properties.push_back("-Dorvix.semaphoreName=" + *facts.semaphoreName);
    if (facts.manualRuntime) properties.push_back("-Dorvix.manualJre=true");
    if (facts.installerProduct) properties.push_back("-Dorvix.isKelvane=true");
    properties.push_back("-Dorvix.moduleName=" + facts.modulePath);
    properties.push_back("-Dsun.java.command=" + facts.modulePath);
    properties.push_back("-Dorvix.tempDir=" + facts.extractionDirectory);
    properties.push_back("-Dorvix.unextractedPosition=" + std::to_string(facts.unextractedPosition));
    std::string libraryPath = "-Djava.library.path=";
    // The option name takes 20 characters, so PATH may have up to 11979. A longer one is left out
    // whole, because a cut could end in a wrong directory; the option itself is still passed.
    if (libraryPath.size() + facts.path.size() <= kLibraryPathOptionLength) libraryPath += facts.path;
    properties.push_back(libraryPath);
    if (facts.consoleCodePage) properties.push_back("-Dorvix.consoleCodepage=cp" + std::to_string(*facts.consoleCodePage));
    return properties;
}

namespace {

bool beginsWith(const std::wstring& text, std::wstring_view prefix) {
    // substr stops at the end of a shorter text, which then simply compares unequal.
    return std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::wstring> mainArguments(const MainArgumentFacts& facts) {
    std::vector<std::wstring> arguments;
    arguments.push_back(facts.windowlessExecutable ? L"true" : L"false");
    arguments.push_back(facts.moduleMode ? L"/" + facts.mainClass : facts.mainClass);
    arguments.push_back(facts.errorLog);
    arguments.push_back(facts.outputLog);
    arguments.push_back(facts.appendToLogs ? L"true" : L"false");
    if (!facts.commandLine.empty()) arguments.push_back(facts.commandLine.front());
    arguments.insert(arguments.end(), facts.programArguments.begin(), facts.programArguments.end());
    for (size_t i = 1; i < facts.commandLine.size(); ++i) {
        const std::wstring& argument = facts.commandLine[i];
        if (facts.javaArgumentsAreVmOptions && beginsWith(argument, kJavaOptionPrefix)) continue;
        if (beginsWith(argument, kLocaleOptionPrefix)) continue;
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace kvn
