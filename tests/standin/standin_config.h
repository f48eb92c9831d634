// The configuration file beside the stand-in programs ("standin.cfg"): what
// java.exe prints and returns, how unpack200.exe behaves, what jvm.dll's
// JNI_CreateJavaVM answers. One "key=value" per line; blank lines and lines
// starting with "#" are ignored. A missing file means every default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

constexpr const char* kConfigFileName = "standin.cfg";
constexpr const char* kDefaultFirstLine = "openjdk version \"11.0.2\" 2019-01-15";
// A delay longer than this is refused: a stand-in never hangs a test for good.
constexpr uint32_t kLongestDelayMs = 3600000;

enum class UnpackOutput { jar, partial, none };
enum class CreateResult { ok, error };

struct Config {
    // java.exe: its first line on standard error; an empty text prints nothing at all.
    std::string javaFirstLine = kDefaultFirstLine;
    uint32_t javaExitCode = 0;
    uint32_t javaDelayMs = 0;
    // After its first line and the delay, java.exe dies of an unhandled
    // access violation instead of exiting.
    bool javaCrashes = false;
    // unpack200.exe: exit code, what it writes to the jar, whether it deletes the packed file.
    uint32_t unpackExitCode = 0;
    UnpackOutput unpackOutput = UnpackOutput::jar;
    bool unpackRemovesPack = false;
    // unpack200.exe waits this long before it reads the packed file.
    uint32_t unpackDelayMs = 0;
    // jvm.dll: JNI_CreateJavaVM creates a VM or returns JNI_ERR.
    CreateResult jvmCreateResult = CreateResult::ok;
};

struct ConfigParse {
    bool ok = false;
    Config config;
    std::string error;  // "line N: ..." when not ok
};

ConfigParse parseConfig(std::string_view text);

// The file text that parseConfig reads back as config. A first line holding a
// line break cannot be written: empty result.
std::string configText(const Config& config);

}  // namespace standin
