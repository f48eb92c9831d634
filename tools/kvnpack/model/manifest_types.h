// What a manifest describes: the config, the messages, the payload and the
// resources of an installer, as every part of kvnpack hands it on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvnpack {

struct LocaleBlock {
    std::string prefix;
    std::vector<std::pair<int32_t, std::u16string>> messages;
};

struct PayloadFile {
    // Name inside the extraction directory; at most one backslash.
    std::string name;
    // Content: taken from bytes when set, else streamed from sourcePath.
    std::optional<std::string> bytes;
    std::string sourcePath;
};

// What Windows shows of an installer, written into its copy of the stub.
// Versions are one to four numbers from 0 to 65535, such as "2.1" or
// "2.1.0.7"; the texts are UTF-8.
struct VersionResource {
    std::string fileVersion;
    std::string productVersion;  // the file version when empty
    std::string productName;
    std::string companyName;
    std::string fileDescription;
    std::string copyright;
};

// The requested execution level of the manifest resource.
enum class ExecutionLevel { asInvoker, highestAvailable, requireAdministrator };

struct InstallerResources {
    // The icon (a .ico file) that replaces the launcher's: bytes when set, else the file.
    std::optional<std::string> iconBytes;
    std::string iconPath;
    std::optional<VersionResource> version;
    std::optional<ExecutionLevel> executionLevel;
    bool empty() const { return !iconBytes && iconPath.empty() && !version && !executionLevel; }
};

// A Windows runtime folder (a jlink image or a JDK) from which the build
// makes the payload file "jre.tar.gz".
struct RuntimeFolder {
    std::string directory;
};

struct Manifest {
    // In file order; a later record with the same id replaces an earlier one
    // when read. Keys 2002 and 2003 are written from the payload list, ahead
    // of these records, so an explicit record of either id overrides them.
    std::vector<std::pair<int32_t, std::string>> config;
    std::vector<std::pair<int32_t, std::u16string>> messages;
    std::vector<LocaleBlock> locales;
    std::vector<PayloadFile> payload;
    // The installer archive behind the payload: bytes when set, else the file
    // (an empty path and no bytes: no archive).
    std::optional<std::string> archiveBytes;
    std::string archivePath;
    bool verify = true;
    // Whether a payload "jre.tar.gz" is read whole and must be a Windows x64
    // runtime that the launcher unpacks entry by entry (the unpacked size,
    // key 151, is then written when not given and checked when given). Only
    // tests of the launcher's own refusal of such an archive turn this off.
    bool checkRuntimeArchive = true;
    // The runtime archive is made from this folder and put behind the payload
    // files; the payload then holds no "jre.tar.gz" of its own.
    std::optional<RuntimeFolder> runtime;
    // Nothing given: the installer keeps the stub's resources byte for byte.
    InstallerResources resources;
    // "javaSide": "builtin": the build adds the launcher's own kvnruntime.jar
    // (addBuiltinJavaSide) instead of a payload file of the manifest's.
    bool builtinJavaSide = false;
    // The manifest file this came from; named in error messages when set.
    std::string source;
    // What reading the manifest file found worth saying but not refusing,
    // each "<field>: <problem>"; manifestWarnings reports them.
    std::vector<std::string> warnings;
};

}  // namespace kvnpack
