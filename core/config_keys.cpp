#include "core/config_keys.h"

#include <algorithm>
#include <climits>

#include "core/config_ids.h"
#include "core/sha256.h"

namespace kvn {

namespace {

using T = ConfigType;
constexpr size_t kText = kTextCapacity;
constexpr size_t kShort = kShortConfigTextCapacity;

std::vector<ConfigKey> buildTable() {
    const std::vector<ConfigValueName> kPathEntryKinds = {
        {"A", "archive", "a jar file, relative to the installer's folder"},
        {"D", "directory", "a folder of classes, relative to the installer's folder"},
        {"E", "environment", "the name of an environment variable that holds a path"},
        {"S", "scan", "a folder whose jar files are all added"},
    };
    return {
        {config::errorLogRedirect, "errorLogRedirect", T::boolean, "off", kText, {},
         "Hands the error log file of errorLogFile to the Java side, which sends its standard error there."},
        {config::errorLogFile, "errorLogFile", T::path, "an empty file name is passed", kText, {},
         "The file for the Java side's standard error, with variables expanded; kept as it is when it begins with "
         "\"$\", else taken relative to the installer's folder."},
        {config::outputLogRedirect, "outputLogRedirect", T::boolean, "off", kText, {},
         "Hands the output log file of outputLogFile to the Java side, which sends its standard output there."},
        {config::outputLogFile, "outputLogFile", T::path, "an empty file name is passed", kText, {},
         "The file for the Java side's standard output, read like errorLogFile."},
        {config::redirectAppend, "redirectAppend", T::boolean, "false", kText, {},
         "Tells the Java side to append to the two log files instead of replacing them."},
        {config::executableKind, "executableKind", T::number,
         "console: errors go to the console (a manifest file without it gets \"gui\")", kText,
         {{"0", "console", "a console program: errors are printed, java.exe is used"},
          {"1", "gui", "a windowed program: errors are shown in message boxes, javaw.exe is used"},
          {"5", "gui-console-runtime", "errors are shown in message boxes, but the console java.exe is used"}},
         "What kind of program the installer is: where its errors appear and which Java executable it starts."},
        {config::splashPresent, "splashPresent", T::boolean, "no splash settings are passed", kText, {},
         "Passes the splash settings (splashSecondFlag and the splashStatus and splashVersion keys) to the Java "
         "side once the JVM runs."},
        {config::classPath, "classPath", T::list, "nothing is added to the class path", kText, {},
         "Class path entries, separated by \";\", each a type letter, \"1\" when the entry is required (else \"0\") "
         "and its text with variables expanded, such as \"A1lib\\app.jar\".",
         kPathEntryKinds},
        {config::mainClass, "mainClass", T::text, "there is no main class", kText, {},
         "The installer's main class (in module mode, the module and the class) handed to the Java side."},
        {config::vmOptions, "vmOptions", T::text, "no options", kText, {},
         "VM options for the JVM, with variables expanded and split into arguments like a command line."},
        {config::programArguments, "programArguments", T::text, "none", kShort, {},
         "Arguments for the installer's main class, with variables expanded, placed before the user's own."},
        {config::jArgumentsAreVmOptions, "jArgumentsAreVmOptions", T::boolean,
         "command-line arguments beginning with -J are program arguments", kText, {},
         "Makes the user's command-line arguments that begin with \"-J\" VM options."},
        {config::minimumJavaVersion, "minimumJavaVersion", T::text, "no lower bound", kText, {},
         "The lowest Java version a runtime may have, such as \"11\" or \"1.8.0_202\"."},
        {config::maximumJavaVersion, "maximumJavaVersion", T::text, "no upper bound", kText, {},
         "The highest Java version a runtime may have."},
        {config::searchSequence, "searchSequence", T::list, "only the fixed steps of the search run", kText, {},
         "Where the search for an installed runtime looks, in order: entries separated by \";\", each a letter "
         "and its text, such as \"R.\\.\\jre;Y\".",
         {{"A", "directory", "a runtime folder, absolute or relative to the installer's folder"},
          {"B", "directory", "a runtime folder, also tried again as written in the fallback pass"},
          {"R", "directory", "a runtime folder, relative to the installer's folder"},
          {"E", "environment", "the name of an environment variable that holds a runtime folder"},
          {"S", "search path", "the runtimes on the search path"},
          {"Y", "registry", "the runtimes that the registry records"}}},
        {config::allowPrerelease, "allowPrerelease", T::boolean, "pre-release runtimes are refused", kText, {},
         "Lets the search accept early-access and other pre-release runtimes."},
        {config::requireJdk, "requireJdk", T::boolean, "any runtime will do", kText, {},
         "Accepts only runtimes that are development kits."},
        {config::modulePath, "modulePath", T::list, "nothing is added to the module path", kText, {},
         "Module path entries, in the form of classPath.", kPathEntryKinds},
        {config::moduleMode, "moduleMode", T::boolean, "the application runs from the class path", kText, {},
         "Runs the application from the module path; mainClass then names the module too."},
        {config::workingDirectory, "workingDirectory", T::path, "the working directory is left as it is", kText, {},
         "The folder to work in, with variables expanded, relative to the installer's folder."},
        {config::downloadUrl, "downloadUrl", T::text, "no download is offered", kText, {},
         "Where a runtime archive can be downloaded when none is found."},
        {config::runtimeUnpackedSize, "runtimeUnpackedSize", T::number, "0", kText, {},
         "The unpacked size in bytes of the shipped runtime archive, for the progress bar."},
        {config::jvmSubdirectory, "jvmSubdirectory", T::path, "none", kJvmSubdirectoryCapacity, {},
         "A folder of a runtime in which the JVM library is looked for first."},
        {config::runtimePacked, "runtimePacked", T::boolean, "the shipped runtime is not packed", kText, {},
         "The shipped runtime's jars are packed and are unpacked before it starts."},
        {config::hostMode, "hostMode", T::boolean, "the start-up dialog is shown", kText, {},
         "Runs without the start-up dialog, reporting progress to a host installer's window."},
        {config::downloadWithoutAsking, "downloadWithoutAsking", T::boolean,
         "the user is asked (a quiet run stops instead)", kText, {},
         "Downloads a runtime from downloadUrl without asking when none is found."},
        {config::globalSingleInstance, "globalSingleInstance", T::boolean, "the session's namespace", kText, {},
         "Creates the single-instance objects in the global namespace, across sessions."},
        {config::watchdogNoTimeout, "watchdogNoTimeout", T::boolean, "the run ends after 240 seconds", kText, {},
         "Keeps the run going when the installer's window has not appeared within 240 seconds."},
        {config::applicationId, "applicationId", T::text, "earlier installations are not searched", kText, {},
         "The application id under which earlier installations recorded their runtime."},
        {config::preferInstalledRuntime, "preferInstalledRuntime", T::boolean, "the shipped runtime first", kText,
         {}, "Searches for an installed runtime first and uses the shipped one only when none is found."},
        {config::splashSecondFlag, "splashSecondFlag", T::boolean, "false", kText, {},
         "The second flag of the splash settings."},
        {config::productFamilyOnly, "productFamilyOnly", T::boolean, "all runtimes", kText, {},
         "Considers only runtimes that installers of the product family recorded."},
        {config::readDefaultVmOptions, "readDefaultVmOptions", T::boolean, "not read", kText, {},
         "Reads the default VM options file."},
        {config::downloadSha256, "downloadSha256", T::text, "the download is not checked", kText, {},
         "The SHA-256 of the runtime archive at downloadUrl, as 64 hexadecimal digits; a download that differs is "
         "refused."},
        {config::productKind, "productKind", T::text, "the kelvane installer's name with the orvix classes", kText,
         {{"i", "kelvane", "the kelvane installer"}, {"e", "orvix", "the orvix product"}},
         "Which product the launcher starts: its name, its Java launcher class and its runtime module."},
        {config::payloadCount, "payloadCount", T::number, "nothing is extracted", kText, {},
         "The number of payload files; written from the manifest's \"payload\" list."},
        {config::payloadNames, "payloadNames", T::list, "none", 0, {},
         "The payload file names, separated by \";\"; written from the manifest's \"payload\" list."},
        {config::preferredRuntimeBase, "preferredRuntimeBase", T::path, "none", kText, {},
         "The folder, relative to the installer's, whose .kelvane folder holds the preferred-runtime files."},
        {config::nativeLibraryDirectory, "nativeLibraryDirectory", T::path, "PATH is left as it is", kText, {},
         "A folder of native libraries, with variables expanded, put in front of PATH before the JVM starts."},
        {config::singleInstance, "singleInstance", T::boolean, "several copies may run", kText, {},
         "Lets only one copy of the installer run: a second start ends."},
        {config::singleInstanceToFront, "singleInstanceToFront", T::boolean, "not done", kText, {},
         "In single-instance mode, brings the running copy's windows to the front before a second start ends."},
        {config::tempLongForm, "tempLongForm", T::boolean, "the short form is kept", kText, {},
         "Uses the long form of the temporary folder's path."},
        {config::reducePath, "reducePath", T::boolean, "PATH is kept", kText, {}, "Shortens PATH before the launch."},
        {config::clearJavaOptions, "clearJavaOptions", T::boolean, "they are kept", kText, {},
         "Removes the Java option environment variables before the JVM starts."},
        {config::splashStatusX, "splashStatusX", T::number, "0", kText, {}, "The x position of the splash status line."},
        {config::splashStatusY, "splashStatusY", T::number, "0", kText, {}, "The y position of the splash status line."},
        {config::splashStatusText, "splashStatusText", T::text, "empty", kShort, {},
         "The text of the splash status line."},
        {config::splashStatusFontSize, "splashStatusFontSize", T::number, "0", kText, {},
         "The font size of the splash status line."},
        {config::splashStatusColor, "splashStatusColor", T::text, "empty", kShort, {},
         "The colour of the splash status line: red, green and blue as decimal numbers, such as \"0,0,128\"."},
        {config::splashStatusFontWeight, "splashStatusFontWeight", T::number, "0", kText, {},
         "The font weight of the splash status line."},
        {config::splashVersionX, "splashVersionX", T::number, "0", kText, {},
         "The x position of the splash version line."},
        {config::splashVersionY, "splashVersionY", T::number, "0", kText, {},
         "The y position of the splash version line."},
        {config::splashVersionText, "splashVersionText", T::text, "empty", kShort, {},
         "The text of the splash version line."},
        {config::splashVersionFontSize, "splashVersionFontSize", T::number, "0", kText, {},
         "The font size of the splash version line."},
        {config::splashVersionColor, "splashVersionColor", T::text, "empty", kShort, {},
         "The colour of the splash version line, in the form of splashStatusColor."},
        {config::splashVersionFontWeight, "splashVersionFontWeight", T::number, "0", kText, {},
         "The font weight of the splash version line."},
        {config::versionOptionLineCount, "versionOptionLineCount", T::number, "none", kText, {},
         "The number of version-specific VM option lines: line i has its condition at id 10201 + 2i (two Java "
         "feature numbers joined by \"-\", or \"*\" and a pattern) and its options at 10202 + 2i."},
    };
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string valueList(const std::vector<ConfigValueName>& values) {
    std::string list;
    for (const ConfigValueName& value : values) {
        if (!list.empty()) list += ", ";
        list += quoted(value.name) + " (" + quoted(value.stored) + ")";
    }
    return list;
}

// Whether text is a decimal number that a signed 32-bit conversion reads whole.
bool isWholeNumber(const std::string& text) {
    const size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() == digits || text.size() > digits + 10) return false;
    long long value = 0;
    for (size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    return value >= INT32_MIN && value <= INT32_MAX;
}

std::string namedValueProblem(const ConfigKey& key, std::string& value) {
    for (const ConfigValueName& allowed : key.values) {
        if (value == allowed.stored) return "";
        if (value == allowed.name) {
            value = allowed.stored;
            return "";
        }
    }
    return "allowed values: " + valueList(key.values);
}

std::string listEntriesProblem(const ConfigKey& key, const std::string& value) {
    size_t start = 0;
    while (start <= value.size()) {
        const size_t end = std::min(value.find(';', start), value.size());
        if (end > start) {
            bool known = false;
            for (const ConfigValueName& kind : key.entryKinds) known = known || value[start] == kind.stored[0];
            if (!known) {
                std::string letters;
                for (const ConfigValueName& kind : key.entryKinds) letters += kind.stored;
                return "the entry " + quoted(value.substr(start, end - start)) + " must begin with one of the letters " +
                       letters;
            }
        }
        start = end + 1;
    }
    return "";
}

std::string typeProblem(const ConfigKey& key, std::string& value) {
    if (!key.values.empty()) return namedValueProblem(key, value);
    switch (key.type) {
    case ConfigType::boolean:
        if (value == "true") value = "1";
        if (value == "false") value = "0";
        return value == "0" || value == "1" ? "" : "must be true or false (or 1 or 0)";
    case ConfigType::number:
        return isWholeNumber(value) ? "" : "must be a whole number (-2147483648 to 2147483647)";
    case ConfigType::list:
        return key.entryKinds.empty() ? "" : listEntriesProblem(key, value);
    case ConfigType::text:
    case ConfigType::path:
        break;
    }
    if (key.id == config::downloadSha256 && !value.empty() && !parseSha256Hex(value)) {
        return "must be the SHA-256 of the downloaded runtime archive: 64 hexadecimal digits";
    }
    return "";
}

}  // namespace

const char* configTypeName(ConfigType type) {
    switch (type) {
    case ConfigType::text:
        return "text";
    case ConfigType::number:
        return "number";
    case ConfigType::boolean:
        return "boolean";
    case ConfigType::list:
        return "list";
    case ConfigType::path:
        return "path";
    }
    return "";
}

const std::vector<ConfigKey>& configKeys() {
    static const std::vector<ConfigKey> table = buildTable();
    return table;
}

const ConfigKey* findConfigKey(int32_t id) {
    return firstWhere(configKeys(), [id](const ConfigKey& key) { return key.id == id; });
}

const ConfigKey* findConfigKey(std::string_view name) {
    return firstWhere(configKeys(), [name](const ConfigKey& key) { return name == key.name; });
}

std::optional<size_t> configValueCapacity(int32_t id) {
    // The caption of the error boxes falls back to the config key of its message id.
    if (id == message::errorCaption || id > config::versionOptionLineBase) return kTextCapacity;
    const ConfigKey* key = findConfigKey(id);
    if (!key || key->capacity == 0) return std::nullopt;
    return key->capacity;
}

std::string configLengthProblem(int32_t id, const std::string& stored) {
    const std::optional<size_t> capacity = configValueCapacity(id);
    if (!capacity || stored.size() < *capacity) return "";
    const ConfigKey* key = findConfigKey(id);
    return "is " + std::to_string(stored.size()) + " characters long; the launcher reads at most " +
           std::to_string(*capacity - 1) + " characters of config key " + std::to_string(id) +
           (key ? " (" + std::string(key->name) + ")" : "");
}

CheckedConfigValue checkConfigValue(int32_t id, const std::string& value) {
    CheckedConfigValue checked{value, ""};
    if (const ConfigKey* key = findConfigKey(id)) checked.problem = typeProblem(*key, checked.stored);
    if (checked.problem.empty()) checked.problem = configLengthProblem(id, checked.stored);
    return checked;
}

}  // namespace kvn
