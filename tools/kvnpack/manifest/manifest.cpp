// The JSON manifest: what goes into an installer's DataFile.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "core/config_ids.h"
#include "core/config_keys.h"
#include "core/datafile_format.h"
#include "core/device_names.h"
#include "core/download_texts.h"
#include "core/message_catalogue.h"
#include "core/narrow_text.h"
#include "core/sha256.h"
#include "files/files.h"
#include "files/text.h"
#include "manifest/java_side.h"
#include "manifest/keys.h"
#include "manifest/manifest.h"
#include "manifest/manifest_checks.h"
#include "manifest/manifest_settings.h"
#include "model/manifest_json.h"
#include "model/payload_names.h"
#include "pe/installer_resources.h"
#include "runtime_archive/runtime_payload.h"

namespace kvnpack {

using detail::Json;
using detail::foldedName;

std::string configKeyName(int32_t id) {
    const kvn::ConfigKey* key = kvn::findConfigKey(id);
    return key ? key->name : "";
}

std::optional<int32_t> configKeyId(const std::string& name) {
    const kvn::ConfigKey* key = kvn::findConfigKey(name);
    if (!key) return std::nullopt;
    return key->id;
}

std::string messageName(int32_t id) {
    const kvn::MessageInfo* message = kvn::findMessage(id);
    return message ? message->name : "";
}

std::string configValueName(int32_t id, const std::string& stored) {
    const kvn::ConfigKey* key = kvn::findConfigKey(id);
    if (!key) return "";
    for (const kvn::ConfigValueName& value : key->values) {
        if (stored == value.stored) return value.name;
    }
    return "";
}

namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// An optional "-" and digits: an id as written in the manifest, in range or not.
bool looksLikeId(const std::string& text) {
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits) return false;
    for (size_t i = digits; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// A decimal id as written in the manifest, in range.
std::optional<int32_t> parseId(const std::string& text) {
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (!looksLikeId(text) || text.size() > digits + 10) return std::nullopt;
    int64_t value = 0;
    for (size_t i = digits; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
    if (digits) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Windows allows this many characters in one part of a path.
constexpr size_t kLongestNamePart = 255;
// The launcher extracts to "<extraction directory>\<name>" in a path of
// kTextCapacity characters. The directory is a temporary file name (at most
// MAX_PATH - 1 characters) with "_dir" and the seconds behind it, so a name of
// two parts that Windows accepts always fits: no check of the whole is needed.
constexpr size_t kLongestExtractionDirectory = 259 + 4 + 20;
static_assert(kLongestExtractionDirectory + 1 + (2 * kLongestNamePart + 1) < kvn::kTextCapacity,
              "a payload path must fit the launcher's path buffer");

}  // namespace

namespace {

std::string namePartProblem(const std::string& part) {
    if (part.empty()) return "has an empty part before or after its backslash";
    if (part == "." || part == "..") return "must stay inside the extraction folder (no \".\" or \"..\")";
    if (part.back() == '.' || part.back() == ' ') {
        return "has a part that ends with a dot or a space, which Windows drops (\"a.\" and \"a \" are the file "
               "\"a\")";
    }
    if (part.size() > kLongestNamePart) {
        return "has a part of " + std::to_string(part.size()) + " characters; Windows allows at most " +
               std::to_string(kLongestNamePart);
    }
    if (kvn::namesDevice(part)) {
        return "has the part " + inQuotes(part) +
               ", which Windows takes for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM and LPT with a "
               "digit or a superscript 1 to 3, also with an extension)";
    }
    return "";
}

std::string payloadNameProblem(const std::string& name) {
    if (name.empty()) return "is empty";
    if (name.find(';') != std::string::npos) {
        return "contains \";\", which separates the payload names in the DataFile";
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return "contains a control character";
        if (std::string("<>:\"/|?*").find(c) != std::string::npos) {
            return "contains \"" + std::string(1, c) + "\", which a Windows file name cannot hold" +
                   (c == '/' ? " (use \"\\\" for a subfolder)" : "");
        }
    }
    const size_t backslash = name.find('\\');
    if (backslash != std::string::npos && name.find('\\', backslash + 1) != std::string::npos) {
        return "has more than one backslash: only one subfolder level is created at extraction";
    }
    std::vector<std::string> parts{name.substr(0, backslash)};
    if (backslash != std::string::npos) parts.push_back(name.substr(backslash + 1));
    for (const auto& part : parts) {
        if (std::string problem = namePartProblem(part); !problem.empty()) return problem;
    }
    return "";
}

constexpr const char* kCaseRule = " (names are compared without regard to case)";

// The folder that a payload file needs in the extraction directory: the part
// of its name before the backslash, or the folder the runtime archive is
// unpacked into.
struct FolderNeed {
    std::string folder;
    const char* how;
};

std::optional<FolderNeed> folderNeededBy(const std::string& name) {
    if (const size_t backslash = name.find('\\'); backslash != std::string::npos) {
        return FolderNeed{name.substr(0, backslash), "needs"};
    }
    if (detail::isRuntimeArchive(name)) return FolderNeed{detail::kRuntimeFolderName, "is unpacked into"};
    return std::nullopt;
}

// Payload i against the names before it: Windows holds one entry per name
// (in any case), a file or a folder. Records the file and the folder it needs.
std::string nameClashProblem(const std::vector<PayloadFile>& payload, size_t i,
                             std::unordered_map<std::string, size_t>& files,
                             std::unordered_map<std::string, size_t>& folders) {
    const std::string& name = payload[i].name;
    const auto earlier = [&](size_t index) {
        return "payload[" + std::to_string(index) + "] (" + inQuotes(payload[index].name) + ")";
    };
    const std::string folded = foldedName(name);
    if (auto [file, fresh] = files.emplace(folded, i); !fresh) {
        return inQuotes(name) + " is already the name of payload[" + std::to_string(file->second) + "]";
    }
    if (auto folder = folders.find(folded); folder != folders.end()) {
        const std::optional<FolderNeed> need = folderNeededBy(payload[folder->second].name);
        return inQuotes(name) + " is a file, where " + earlier(folder->second) + " " + need->how + " a folder of that name";
    }
    const std::optional<FolderNeed> need = folderNeededBy(name);
    if (!need) return "";
    if (auto file = files.find(foldedName(need->folder)); file != files.end()) {
        return inQuotes(name) + " " + need->how + " the folder " + inQuotes(need->folder) + ", which " +
               earlier(file->second) + " is as a file";
    }
    folders.emplace(foldedName(need->folder), i);
    return "";
}

// What a message must take, in order: "1 8-bit text (\"%S\")", "4 numbers (...)".
std::string formatArgumentsText(const std::vector<kvn::FormatArgument>& arguments) {
    std::string text;
    for (size_t i = 0; i < arguments.size();) {
        size_t run = 1;
        while (i + run < arguments.size() && arguments[i + run] == arguments[i]) ++run;
        const bool narrow = arguments[i] == kvn::FormatArgument::narrowText;
        text += (i == 0 ? "" : ", then ") + std::to_string(run) +
                (narrow ? run == 1 ? " 8-bit text (\"%S\")" : " 8-bit texts (\"%S\")"
                        : run == 1 ? " number (\"%f\", \"%e\" or \"%g\")" : " numbers (\"%f\", \"%e\" or \"%g\")");
        i += run;
    }
    return "it takes at most " + text;
}

Status checkInputFile(const std::string& source, const std::string& field, const std::string& path) {
    if (path.empty()) return {detail::errorIn(source, field, "no file given")};
    if (Status regular = detail::checkRegularFile(path); !regular) return {detail::errorIn(source, field, regular.error)};
    return {};
}

// The manifest may also come through a pipe: it is read as a stream.
Status openManifest(const std::string& path, std::ifstream& in) {
    std::error_code error;
    const auto native = detail::toPath(path);
    if (!std::filesystem::exists(native, error)) return {"file not found: " + path};
    if (std::filesystem::is_directory(native, error)) return {"is a folder, not a file: " + path};
    in.open(native, std::ios::binary);
    if (!in) return {"cannot open " + path + ": " + std::strerror(errno)};
    return {};
}

// The launcher sets aside a message that does not fit the arguments it
// formats the message with, and shows a text of its own instead: why text
// may not stand as message id ("" when it may).
std::string messageFormatProblem(int32_t id, const std::u16string& text) {
    if (kvn::messageFitsItsArguments(id, std::wstring(text.begin(), text.end()))) return "";
    return "message " + std::to_string(id) +
           " does not fit the arguments the launcher formats it with, so the launcher would not use it (" +
           formatArgumentsText(*kvn::messageFormatArguments(id)) + "; widths and precisions of at most " +
           std::to_string(kvn::kMessageFieldDigits) + " digits, no \"*\"; \"%%\" for a percent sign)";
}

Status checkMessageFormats(const std::string& source, const std::string& where,
                           const std::vector<std::pair<int32_t, std::u16string>>& messages) {
    for (const auto& [id, text] : messages) {
        if (std::string problem = messageFormatProblem(id, text); !problem.empty()) {
            return {detail::errorIn(source, where + "." + inQuotes(std::to_string(id)), problem)};
        }
    }
    return {};
}

Status checkMessageFormats(const Manifest& manifest) {
    if (Status fits = checkMessageFormats(manifest.source, "messages", manifest.messages); !fits) return fits;
    for (size_t i = 0; i < manifest.locales.size(); ++i) {
        const std::string where = "locales[" + std::to_string(i) + "].messages";
        if (Status fits = checkMessageFormats(manifest.source, where, manifest.locales[i].messages); !fits) return fits;
    }
    return {};
}

}  // namespace

Status validateManifest(const Manifest& manifest) {
    for (size_t i = 0; i < manifest.config.size(); ++i) {
        const auto& [id, value] = manifest.config[i];
        // Only the length: a manifest made in code may hold an odd value on
        // purpose, to see how the launcher reads it.
        if (std::string problem = kvn::configLengthProblem(id, value); !problem.empty()) {
            return {detail::errorIn(manifest.source, "config[" + std::to_string(i) + "]", problem)};
        }
    }
    std::unordered_map<std::string, size_t> files;
    std::unordered_map<std::string, size_t> folders;
    if (Status formats = checkMessageFormats(manifest); !formats) return formats;
    for (size_t i = 0; i < manifest.payload.size(); ++i) {
        const PayloadFile& file = manifest.payload[i];
        const std::string field = "payload[" + std::to_string(i) + "]";
        if (std::string problem = payloadNameProblem(file.name); !problem.empty()) {
            return {detail::errorIn(manifest.source, field + ".name", inQuotes(file.name) + " " + problem)};
        }
        if (std::string problem = nameClashProblem(manifest.payload, i, files, folders); !problem.empty()) {
            return {detail::errorIn(manifest.source, field + ".name", problem + kCaseRule)};
        }
        if (!file.bytes) {
            if (Status input = checkInputFile(manifest.source, field + ".file", file.sourcePath); !input) return input;
        }
    }
    if (manifest.runtime) {
        if (Status runtime = detail::validateRuntimeFolder(manifest); !runtime) return runtime;
        // The archive made from the folder goes behind the payload files.
        std::vector<PayloadFile> names;
        for (const PayloadFile& file : manifest.payload) names.push_back({file.name, std::nullopt, ""});
        names.push_back({detail::kRuntimeArchiveName, std::nullopt, ""});
        if (std::string problem = nameClashProblem(names, names.size() - 1, files, folders); !problem.empty()) {
            return {detail::errorIn(manifest.source, "runtime", problem + kCaseRule)};
        }
    }
    if (!manifest.archiveBytes && !manifest.archivePath.empty()) {
        if (Status input = checkInputFile(manifest.source, "archive", manifest.archivePath); !input) return input;
    }
    return detail::validateResources(manifest);
}

std::vector<std::string> manifestWarnings(const Manifest& manifest) {
    // A later record of the same id replaces an earlier one, as the launcher reads them.
    std::string location, digest;
    for (const auto& [id, value] : manifest.config) {
        if (id == kvn::config::downloadUrl) location = value;
        if (id == kvn::config::downloadSha256) digest = value;
    }
    std::vector<std::string> warnings = manifest.warnings;
    if (kvn::isPlainHttpLocation(location) && digest.empty()) {
        warnings.push_back("config key 150 (downloadUrl) is a plain http location and no downloadSha256 (key 167) "
                           "is set: the downloaded runtime will not be checked");
    }
    return warnings;
}

namespace {

struct ManifestError {
    std::string field;
    std::string problem;
};

[[noreturn]] void fail(const std::string& field, const std::string& problem) {
    throw ManifestError{field, problem};
}

class ManifestParser {
public:
    ManifestParser(std::filesystem::path folder, Manifest& manifest)
        : folder_(std::move(folder)), manifest_(manifest) {}

    void parse(const Json& root) {
        if (!root.is_object()) fail("(top level)", "must be a JSON object");
        for (const auto& [field, value] : root.items()) {
            if (field == "config") {
                parseConfig(value);
            } else if (field == "messages") {
                manifest_.messages = parseMessages(value, "messages");
            } else if (field == "locales") {
                parseLocales(value);
            } else if (field == "payload") {
                parsePayload(value);
            } else if (field == "archive") {
                manifest_.archivePath = path(text(value, "archive"));
            } else if (detail::isResourceField(field)) {
                if (auto problem = detail::parseResourceField(field, value, folder_, manifest_.resources)) {
                    fail(problem->field, problem->problem);
                }
            } else if (field == detail::kJavaSideField) {
                if (std::string problem = detail::parseJavaSideField(value, manifest_.builtinJavaSide); !problem.empty()) {
                    fail(field, problem);
                }
            } else if (field == "runtime") {
                manifest_.runtime = parseRuntime(value);
            } else if (field == "verify") {
                if (!value.is_boolean()) fail("verify", "must be true or false");
                manifest_.verify = value.get<bool>();
            } else if (field == "$schema") {
                // For editors that check the manifest against docs/manifest.schema.json.
                text(value, field);
            } else {
                fail(field, "unknown field" + detail::didYouMean(field, kTopLevelFields) +
                                " (known: config, messages, locales, payload, archive, runtime, verify, icon, version, "
                                "executionLevel, javaSide, $schema)");
            }
        }
        addDefaultExecutableKind();
        warnOfUnreadIds();
    }

private:
    static inline const std::vector<std::string> kTopLevelFields = {
        "config", "messages", "locales", "payload", "archive", "runtime", "verify", "icon", "version", "executionLevel", "javaSide", "$schema"};

    // An installer is started by a double click, where only message boxes
    // reach the user: without a kind of its own a manifest makes a GUI one.
    void addDefaultExecutableKind() {
        for (const auto& [id, value] : manifest_.config) {
            if (id == kvn::config::executableKind) return;
        }
        manifest_.config.insert(manifest_.config.begin(), {kvn::config::executableKind, "1"});
    }

    void warn(const std::string& field, const std::string& problem) {
        manifest_.warnings.push_back(field + ": " + problem);
    }

    void warnOfUnreadIds() {
        int32_t optionLines = 0;
        for (const auto& [id, value] : manifest_.config) {
            // Checked as a whole number when read, and read as the launcher does.
            if (id == kvn::config::versionOptionLineCount) optionLines = std::atoi(value.c_str());
        }
        for (const auto& [id, field] : configFields_) {
            if (std::string problem = detail::unreadConfigIdProblem(id, optionLines); !problem.empty()) warn(field, problem);
        }
        for (const auto& [id, field] : messageFields_) {
            if (std::string problem = detail::unshownMessageIdProblem(id); !problem.empty()) warn(field, problem);
        }
    }

    static const std::string& text(const Json& value, const std::string& field) {
        if (!value.is_string()) fail(field, "must be a string");
        return value.get_ref<const std::string&>();
    }

    // 8-bit text as the launcher reads it (see loadManifest).
    static std::string eightBit(const Json& value, const std::string& field) {
        std::string out;
        if (!detail::utf8ToLatin1(text(value, field), out)) {
            fail(field, "holds a character beyond U+00FF, which an 8-bit value cannot carry");
        }
        return out;
    }

    std::string path(const std::string& value) const {
        const std::filesystem::path given = detail::toPath(value);
        return detail::pathText(given.is_absolute() ? given : folder_ / given);
    }

    static std::string configValue(const Json& value, const std::string& field) {
        if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
        if (value.is_number_integer()) return value.dump();
        if (!value.is_string()) fail(field, "must be a string, a whole number or true/false");
        return eightBit(value, field);
    }

    // "mainClass (122, text): ", so that an error names the key however the manifest gave it.
    static std::string ruleOf(int32_t id) {
        const kvn::ConfigKey* key = kvn::findConfigKey(id);
        if (!key) return "";
        return std::string(key->name) + " (" + std::to_string(id) + ", " + kvn::configTypeName(key->type) + "): ";
    }

    static int32_t configId(const std::string& key, const std::string& field) {
        if (auto id = parseId(key)) return *id;
        if (looksLikeId(key)) fail(field, "config id out of range: ids are signed 32-bit numbers (-2147483648 to 2147483647)");
        if (auto id = configKeyId(key)) return *id;
        std::vector<std::string> names;
        for (const kvn::ConfigKey& known : kvn::configKeys()) names.push_back(known.name);
        if (std::string suggestion = detail::didYouMean(key, names); !suggestion.empty()) {
            fail(field, "unknown config key name" + suggestion);
        }
        fail(field, "unknown config key name; give a numeric id or a name such as \"executableKind\"");
    }

    // Bounds that the launcher reads otherwise than meant, or that no runtime meets.
    void checkVersionBounds(const std::map<int32_t, std::string>& keys) const {
        std::map<int32_t, std::string> bounds;
        for (const auto& [id, value] : manifest_.config) {
            if (id != kvn::config::minimumJavaVersion && id != kvn::config::maximumJavaVersion) continue;
            const std::string field = "config." + inQuotes(keys.at(id));
            if (std::string problem = detail::versionBoundProblem(value); !problem.empty()) fail(field, ruleOf(id) + problem);
            bounds[id] = value;
        }
        const std::string range = detail::versionRangeProblem(bounds[kvn::config::minimumJavaVersion],
                                                              bounds[kvn::config::maximumJavaVersion]);
        if (!range.empty()) fail("config." + inQuotes(keys.at(kvn::config::minimumJavaVersion)), range);
    }

    void parseConfig(const Json& config) {
        if (!config.is_object()) fail("config", "must be an object of keys and values");
        std::map<int32_t, std::string> keys;
        for (const auto& [key, value] : config.items()) {
            const std::string field = "config." + inQuotes(key);
            const int32_t id = configId(key, field);
            if (id == kvn::config::payloadCount || id == kvn::config::payloadNames) {
                fail(field, "config key " + std::to_string(id) +
                                " is written from the \"payload\" list; list the files there");
            }
            if (auto [it, fresh] = keys.emplace(id, key); !fresh) {
                fail(field, "config key " + std::to_string(id) + " is already given as " + inQuotes(it->second));
            }
            kvn::CheckedConfigValue checked = kvn::checkConfigValue(id, configValue(value, field));
            if (!checked.problem.empty()) fail(field, ruleOf(id) + checked.problem);
            manifest_.config.emplace_back(id, std::move(checked.stored));
            configFields_.emplace_back(id, field);
        }
        checkVersionBounds(keys);
    }

    static int32_t messageId(const std::string& key, const std::string& field) {
        if (auto id = parseId(key)) return *id;
        if (const kvn::MessageInfo* message = kvn::findMessage(key)) return message->id;
        std::vector<std::string> names;
        for (const kvn::MessageInfo& known : kvn::messageCatalogue()) names.push_back(known.name);
        fail(field, "a message is given by its id or by a name such as \"errorCaption\" (kvnpack keys lists them)" +
                        detail::didYouMean(key, names));
    }

    // Refused as written, so that the error names the field as the manifest
    // gives it.
    static void checkFormat(int32_t id, const std::u16string& text, const std::string& field) {
        if (std::string problem = messageFormatProblem(id, text); !problem.empty()) fail(field, problem);
        if (std::string problem = detail::formatPlaceholderProblem(id, text); !problem.empty()) fail(field, problem);
    }

    std::vector<std::pair<int32_t, std::u16string>> parseMessages(const Json& messages, const std::string& where) {
        if (!messages.is_object()) fail(where, "must be an object of message ids and texts");
        std::vector<std::pair<int32_t, std::u16string>> out;
        std::set<int32_t> ids;
        for (const auto& [key, value] : messages.items()) {
            const std::string field = where + "." + inQuotes(key);
            const int32_t id = messageId(key, field);
            if (!ids.insert(id).second) fail(field, "message " + std::to_string(id) + " is given twice");
            std::u16string wide;
            if (!detail::utf8ToUtf16(text(value, field), wide)) fail(field, "is not valid UTF-8");
            checkFormat(id, wide, field);
            out.emplace_back(id, std::move(wide));
            messageFields_.emplace_back(id, field);
        }
        return out;
    }

    void parseLocales(const Json& locales) {
        if (!locales.is_array()) fail("locales", "must be a list of locale blocks");
        for (size_t i = 0; i < locales.size(); ++i) {
            const std::string where = "locales[" + std::to_string(i) + "]";
            const Json& entry = locales[i];
            if (!entry.is_object()) fail(where, "must be an object with \"prefix\" and \"messages\"");
            LocaleBlock block;
            bool hasPrefix = false;
            for (const auto& [field, value] : entry.items()) {
                if (field == "prefix") {
                    block.prefix = localePrefix(eightBit(value, where + ".prefix"), where + ".prefix");
                    hasPrefix = true;
                } else if (field == "messages") {
                    block.messages = parseMessages(value, where + ".messages");
                } else {
                    fail(where + "." + field, "unknown field (known: prefix, messages)");
                }
            }
            if (!hasPrefix) fail(where + ".prefix", "missing (\"\" applies the block to every locale)");
            manifest_.locales.push_back(std::move(block));
        }
    }

    // The launcher's form of the prefix; a block it never applies is worth a warning.
    std::string localePrefix(const std::string& given, const std::string& field) {
        const detail::LocalePrefix prefix = detail::launcherLocalePrefix(given);
        if (!prefix.problem.empty()) fail(field, prefix.problem);
        if (std::string problem = detail::unmatchedLocaleProblem(prefix.prefix); !problem.empty()) warn(field, problem);
        return prefix.prefix;
    }

    void parsePayload(const Json& payload) {
        if (!payload.is_array()) fail("payload", "must be a list of files");
        for (size_t i = 0; i < payload.size(); ++i) {
            const std::string where = "payload[" + std::to_string(i) + "]";
            const Json& entry = payload[i];
            if (!entry.is_object()) fail(where, "must be an object with \"name\" and \"file\"");
            PayloadFile file;
            bool hasName = false;
            bool hasFile = false;
            for (const auto& [field, value] : entry.items()) {
                if (field == "name") {
                    file.name = eightBit(value, where + ".name");
                    hasName = true;
                } else if (field == "file") {
                    file.sourcePath = path(text(value, where + ".file"));
                    hasFile = true;
                } else {
                    fail(where + "." + field, "unknown field (known: name, file)");
                }
            }
            if (!hasName) fail(where + ".name", "missing");
            if (!hasFile) fail(where + ".file", "missing");
            manifest_.payload.push_back(std::move(file));
        }
    }

    // "runtime": {"directory": "build/image"}, the folder kvnpack makes "jre.tar.gz" from.
    RuntimeFolder parseRuntime(const Json& runtime) const {
        if (!runtime.is_object()) fail("runtime", "must be an object with \"directory\"");
        RuntimeFolder folder;
        bool hasDirectory = false;
        for (const auto& [field, value] : runtime.items()) {
            if (field != "directory") fail("runtime." + field, "unknown field (known: directory)");
            folder.directory = path(text(value, "runtime.directory"));
            hasDirectory = true;
        }
        if (!hasDirectory) fail("runtime.directory", "missing: the Windows runtime folder (a jlink image or a JDK)");
        return folder;
    }

    std::filesystem::path folder_;
    Manifest& manifest_;
    // Each config key and message as the manifest names it, for the warnings.
    std::vector<std::pair<int32_t, std::string>> configFields_;
    std::vector<std::pair<int32_t, std::string>> messageFields_;
};

// The id that a member of the config or of a messages object names, whether
// by its name or by its number.
std::string keyIdentity(const std::string& objectField, const std::string& member) {
    std::optional<int32_t> id = parseId(member);
    const bool messages = objectField == "messages" ||
                          (objectField.rfind("locales[", 0) == 0 && objectField.size() > 9 &&
                           objectField.compare(objectField.size() - 9, 9, ".messages") == 0);
    if (objectField == "config") {
        if (!id) id = configKeyId(member);
    } else if (messages) {
        if (const kvn::MessageInfo* message = kvn::findMessage(member); !id && message) id = message->id;
    } else {
        return "";
    }
    return id ? std::to_string(*id) : "";
}

}  // namespace

Status loadManifest(const std::string& manifestPath, Manifest& manifest) { return loadManifest(manifestPath, manifest, {}); }

Status loadManifest(const std::string& manifestPath, Manifest& manifest, const std::vector<std::string>& settings) {
    std::ifstream in;
    if (Status opened = openManifest(manifestPath, in); !opened) return opened;
    Json root;
    if (detail::JsonProblem problem; !detail::parseManifestJson(in, root, problem)) {
        if (problem.field.empty()) return {manifestPath + ": not valid JSON: " + problem.problem};
        return {detail::errorIn(manifestPath, problem.field, problem.problem)};
    }
    if (Status set = detail::applySettings(root, settings, keyIdentity); !set) return set;
    Manifest parsed;
    try {
        ManifestParser(detail::toPath(manifestPath).parent_path(), parsed).parse(root);
    } catch (const ManifestError& error) {
        return {detail::errorIn(manifestPath, error.field, error.problem)};
    }
    parsed.source = manifestPath;
    if (Status valid = validateManifest(parsed); !valid) return valid;
    manifest = std::move(parsed);
    return {};
}

}  // namespace kvnpack
