// kvnpack: writes the DataFile behind a launcher executable and reads it back.
// Paths are UTF-8 text on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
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

// Result of an operation: empty error on success.
struct Status {
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// Parses a JSON manifest; relative file paths are taken against its folder.
// The result is validated too. Config values and names are stored as 8-bit
// text: the launcher widens each byte to the UTF-16 unit of the same value, so
// the manifest's UTF-8 is stored as ISO-8859-1 and characters beyond U+00FF
// are refused.
Status loadManifest(const std::string& manifestPath, Manifest& manifest);
// The same with values set over the manifest's own, in order, each
// "path=text" (the value a string) or "path:=json" (any JSON value), the path
// naming a field as the errors do: "version.fileVersion=1.4.2",
// "config.\"107\"=gui", "verify:=false", "locales[0].prefix=de".
Status loadManifest(const std::string& manifestPath, Manifest& manifest, const std::vector<std::string>& settings);
// Whether a setting has the form path=text or path:=json (the value may be empty).
bool isManifestSetting(const std::string& setting);

// Checks the manifest (payload names, files) without writing anything.
// A payload name is a relative path with at most one backslash, no "/", ":",
// ";", "." or ".." parts; names must differ regardless of ASCII case.
Status validateManifest(const Manifest& manifest);

// What a build should mention but not refuse: the warnings of reading the
// manifest file (ids the launcher never reads, locale blocks it never
// applies) and a runtime download over plain http without a configured digest.
std::vector<std::string> manifestWarnings(const Manifest& manifest);

// How far a build has come: the payload file (by its name) or "archive"
// being copied, and the content bytes copied so far of all of them.
struct BuildProgress {
    std::string item;
    uint64_t done = 0;
    uint64_t total = 0;
};
// Called after every block of content that a build copies; false stops the
// build, which then fails and leaves the output path as it was.
using ProgressObserver = std::function<bool(const BuildProgress&)>;

// Copies the stub and appends the DataFile; the output is removed on failure.
// The stub must be a PE file that ends with its last section. Payload files
// are streamed; the CRC-32 is computed while writing and patched into the header.
Status buildInstaller(const std::string& stubPath, const Manifest& manifest, const std::string& outPath,
                      const ProgressObserver& progress = {});

// The launcher that an installed kvnpack builds from when no stub is named:
// ../share/kvn/kvnlauncher.exe from the folder of the running kvnpack ("" when
// the system does not say where that is).
std::string installedStubPath();

// The launcher's own Java side, installed beside the stub (and made beside it
// in a build tree).
constexpr const char* kJavaSideName = "kvnruntime.jar";
// kvnruntime.jar in the folder of the stub ("" without a stub).
std::string javaSideBeside(const std::string& stubPath);
// Adds jarPath as the first payload file kvnruntime.jar, for a manifest that
// asks for the built-in Java side. Refused, naming the field, beside a
// payload file of that name of the manifest's own or without a main class
// (the jar starts it); the result is validated again.
Status addBuiltinJavaSide(Manifest& manifest, const std::string& jarPath);

// Appends raw bytes behind a copy of the stub (for damaged DataFiles in tests).
Status appendRaw(const std::string& stubPath, const std::string& bytes, const std::string& outPath);

// The DataFile as bytes (header with CRC-32, tables, scrambled payload, archive).
Status serializeDataFile(const Manifest& manifest, std::string& out);

// Offset of the byte behind the last PE section, or an error for a non-PE file.
Status endOfLastSection(const std::string& path, uint64_t& offset);

enum class ReportFormat { text, json };

// The report of `kvnpack inspect`: lines for people, or the JSON document
// that docs/datafile.md describes, for tools. Both carry the same facts.
// Written to report as the file is read, once the file has proved readable,
// so memory stays bounded however many locale blocks it holds.
Status inspect(const std::string& installerPath, std::ostream& report, ReportFormat format = ReportFormat::text);
// The same report as one text (for small files and tests).
Status inspect(const std::string& installerPath, std::string& report, ReportFormat format = ReportFormat::text);

// The built-in text of a message that the launcher can show, in English and
// in German.
struct DefaultMessage {
    int32_t id;
    std::u16string english;
    std::u16string german;
};
// One for each message of the launcher's catalogue, in id order.
const std::vector<DefaultMessage>& defaultMessages();

// The locale prefix of the built-in German texts.
constexpr const char* kDefaultGermanPrefix = "de";

struct DefaultMessagesUsed {
    std::vector<int32_t> ids;  // in English and, in the locale block "de", in German
};
// Gives every message that the manifest leaves out its built-in texts: the
// English one in the message table and the German one in a locale block "de"
// ahead of the manifest's own blocks, so that those still override it. A
// message that the manifest gives keeps its text in every locale but those of
// the manifest's own blocks.
DefaultMessagesUsed addDefaultMessages(Manifest& manifest);

// The reference of every config key and message (`kvnpack keys`), of one of
// them by name or id (none when there is no such key or message), the same as
// the Markdown page docs/config-keys.md, and the JSON Schema of a manifest.
std::string keyReference();
std::optional<std::string> keyReference(const std::string& nameOrId);
std::string keyReferenceMarkdown();
// The config key or message name that a name given to keyReference most
// likely meant (a slip of case or letters, an abbreviation), or none.
std::optional<std::string> nearestKeyName(const std::string& name);
std::string manifestSchema();

// Catalogue name of a config id ("" when it has none) and the reverse lookup.
std::string configKeyName(int32_t id);
std::optional<int32_t> configKeyId(const std::string& name);
// Catalogue name of a message id ("" when it has none).
std::string messageName(int32_t id);
// The name of a config value with a fixed meaning ("gui" for key 107 and "1"), or "".
std::string configValueName(int32_t id, const std::string& stored);

}  // namespace kvnpack
