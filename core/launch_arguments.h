// The system-free halves of the JVM launch: the launch properties in their
// order with their conditions, and the argument list of the launcher class's
// main.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvn {

// What the launch properties are made of, gathered by the launcher.
struct LaunchFacts {
    std::optional<std::string> semaphoreName;  // when the single-instance check created one
    bool manualRuntime = false;
    bool installerProduct = false;             // product type "i"
    std::string modulePath;                    // 8-bit
    std::string extractionDirectory;
    int64_t unextractedPosition = -1;          // -1: an earlier run's directory is reused
    std::string path;                          // PATH as it is now
    std::optional<unsigned> consoleCodePage;   // none when MANPATH is set
};

// "-Djava.library.path=" and PATH together stay within this many characters;
// a PATH that does not fit gives an empty value.
constexpr size_t kLibraryPathOptionLength = 11999;

// The at most nine "-D" options that open the option list, in their order.
std::vector<std::string> launchProperties(const LaunchFacts& facts);

// What main's argument array is made of; the texts already in UTF-16 and
// the redirections already expanded and made absolute.
struct MainArgumentFacts {
    bool windowlessExecutable = false; // config key 107 equals 1
    std::wstring mainClass;            // config key 122
    bool moduleMode = false;           // config key 133
    std::wstring errorLog;             // empty without redirection
    std::wstring outputLog;
    bool appendToLogs = false;         // config key 106
    std::vector<std::wstring> programArguments;  // config key 124, split
    bool javaArgumentsAreVmOptions = false;      // config key 125
    std::vector<std::wstring> commandLine;       // element 0 the launcher's path as typed
};

std::vector<std::wstring> mainArguments(const MainArgumentFacts& facts);

}  // namespace kvn
