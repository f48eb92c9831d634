#include "jvm/vm_assembly.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "core/command_line.h"
#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "core/option_masking.h"
#include "core/path_text.h"
#include "core/vm_arguments.h"
#include "core/vm_option_lines.h"
#include "jvm/jvm_home.h"
#include "jvm/variables.h"
#include "jvm/vm_options.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/tables.h"
#include "platform/user_locale.h"

namespace {

// Config texts are in the file code page, as option-file lines are.
std::wstring configuredText(int id) { return fileTextToWide(getConfigCopy(id)); }

// A configured option string, expanded and split like a command line.
void addConfiguredTokens(int id) {
    // Expansion comes before splitting, so a replaced value with spaces is split as well unless
    // the configured text quotes it. The 8-bit forms are used because addVmOptionLine converts
    // options to the file code page.
    std::wstring text = configuredText(id);
    expandVariablesWide(text, EightBitForms::yes);
    std::vector<std::wstring> tokens;
    splitCommandLine(text, tokens);
    addVmOptionTokens(tokens, vmOptionRecord());
}

void addVersionSpecificOptions() {
    const int32_t count = getConfigInt(kvn::config::versionOptionLineCount);
    if (count <= 0) return;
    const std::string version = getRuntimeVersion();
    logInfo(L"check %d version specific vm option lines for %S", static_cast<int>(count), version.c_str());
    const int feature = kvn::featureNumber(version);
    for (int32_t i = 0; i < count; ++i) {
        const std::string condition = getConfigCopy(kvn::config::versionOptionLineBase + 2 * i + 1);
        const kvn::VersionCondition result = kvn::evaluateVersionCondition(condition, version, feature);
        if (result.kind == kvn::ConditionKind::range) {
            logInfo(L"checking min %d max %d with %d", result.lower, result.upper, feature);
        } else if (result.kind == kvn::ConditionKind::noDash) {
            logError(L"expected dash");
        }
        logInfo(L"checking version %S %d", condition.c_str(), result.holds ? 1 : 0);
        if (!result.holds) continue;
        const int optionsId = kvn::config::versionOptionLineBase + 2 * i + 2;
        logInfo(L"adding specific %s", configuredText(optionsId).c_str());
        addConfiguredTokens(optionsId);
        // The first condition that holds ends the search, so where ranges overlap the earlier line
        // wins.
        return;
    }
}

void addLocaleOptions(const std::vector<std::wstring>& arguments) {
    const std::optional<std::wstring> option = kvn::lastLocaleOption(arguments);
    if (!option) return;
    VmOptionRecord& record = vmOptionRecord();
    addVmOptionLine(nullptr, *option, record);
    // This one value leaves language and country alone. For other values they follow as
    // properties, each only when its lookup succeeds.
    if (*option == kvn::kLocaleOptionKeepsFormat) return;
    std::string code;
    if (getLocaleLanguage(code)) record.options.push_back("-Duser.language=" + code);
    if (getLocaleCountry(code)) record.options.push_back("-Duser.country=" + code);
}

void addDefaultOptionFile() {
    if (getConfigInt(kvn::config::readDefaultVmOptions) == 0) return;
    std::optional<OptionFile> file = openDefaultVmOptionsFile();
    logInfo(L"default vmoptions file: %p", file ? static_cast<void*>(file->file.get()) : nullptr);
    if (!file) return;
    // Its own path as the base: relative includes resolve against the
    // launcher's directory all the same, and an include of itself is caught.
    readVmOptionsFile(file->path, std::move(file->file), vmOptionRecord());
}

void addJavaOptionArguments(const std::vector<std::wstring>& arguments) {
    if (getConfigInt(kvn::config::jArgumentsAreVmOptions) == 0) return;
    for (const std::wstring& option : kvn::javaOptionArguments(arguments)) {
        addVmOptionLine(nullptr, option, vmOptionRecord());
    }
}

// The value of an environment variable of a path entry, whole; none when it is not set.
std::optional<std::string> pathVariable(const std::string& name) { return readEnvironmentVariableA(name.c_str()); }

enum class PathKind { classPath, modulePath };

// Appends one entry; false when what it names was not found.
bool appendPathEntry(const kvn::PathEntry& entry, PathKind kind, std::string& builder) {
    switch (entry.letter) {
    case 'A':
    case 'D': {
        const std::string path = absolutePathList(entry.text);
        builder += path + ";";
        // The path is in builder by now, so an optional entry that does not exist stays on the
        // list.
        return pathExists(path);
    }
    case 'E': {
        const std::optional<std::string> value = pathVariable(entry.text);
        if (!value) {
            if (entry.required) fatalMessageA(kvn::message::pathVariableUndefined, entry.text.c_str());
            // The undefined variable has been dealt with under its own message; false would make
            // appendPathEntries report a missing path as well.
            return true;
        }
        builder += kvn::variablePathEntry(*value);
        return true;
    }
    case 'S': {
        const std::string directory = absolutePathList(entry.text);
        // A module path takes the directory itself, since the JVM looks for modules in it; a class
        // path needs each archive named, here jars before zips.
        if (kind == PathKind::modulePath) {
            builder += directory + ";";
            return pathExists(directory);
        }
        const bool exists = appendArchivesOfDirectory(builder, directory, "jar");
        appendArchivesOfDirectory(builder, directory, "zip");
        return exists;
    }
    default:
        return true;
    }
}

void addClassAndModulePaths() {
    VmOptionRecord& record = vmOptionRecord();
    const bool moduleMode = getConfigInt(kvn::config::moduleMode) != 0;

    logInfo(L"adding preconfigured modulepath");
    std::string modulePath;
    appendPathEntries(kvn::config::modulePath, modulePath);

    std::string classPath = "-Djava.class.path=";
    // Chosen before any archive is added: with a configured module path or in module mode the
    // extracted archives join the module path, otherwise the class path. Those in the "user"
    // subdirectory go to the class path either way.
    std::string& archives = !modulePath.empty() || moduleMode ? modulePath : classPath;
    if (record.prependedClassPath) classPath += *record.prependedClassPath + ";";

    const std::string extracted = extractionDirectory();
    appendArchivesOfDirectory(archives, extracted, "jar");
    appendArchivesOfDirectory(archives, extracted, "zip");
    appendArchivesOfDirectory(classPath, extracted + "\\user", "jar");
    appendArchivesOfDirectory(classPath, extracted + "\\user", "zip");

    // The replacement stands in for the configured entries only; the prepended path and the
    // archives added above stay in front of it.
    if (record.replacementClassPath) {
        classPath += *record.replacementClassPath;
    } else {
        logInfo(L"adding preconfigured classpath");
        appendPathEntries(kvn::config::classPath, classPath);
    }
    if (record.appendedClassPath) {
        // No separator right behind "=": an empty first entry would put the
        // current directory on the class path.
        if (classPath.back() != ';' && classPath.back() != '=') classPath += ';';
        classPath += *record.appendedClassPath;
    }
    record.options.push_back(kvn::withoutTrailingSeparator(classPath));

    // Module mode alone is not enough: with neither a configured entry nor an extracted archive on
    // the module path, the module options are left out.
    if (modulePath.empty()) return;
    record.options.push_back("--module-path=" + kvn::withoutTrailingSeparator(modulePath));
    const std::string runtimeModule = kvn::runtimeModuleName(getConfigCopy(kvn::config::productKind));
    for (std::string& option :
         kvn::moduleListOptions(getConfigCopy(kvn::config::mainClass), moduleMode, runtimeModule)) {
        record.options.push_back(std::move(option));
    }
}

void fillRecord(VmInitArguments& record) {
    const std::deque<std::string>& options = vmOptionRecord().options;
    record.options.clear();
    for (const std::string& option : options) {
        record.options.push_back(JavaVMOption{const_cast<char*>(option.c_str()), nullptr});
    }
    record.args.version = JNI_VERSION_1_2;
    record.args.nOptions = static_cast<jint>(record.options.size());
    record.args.options = record.options.data();
    record.args.ignoreUnrecognized = JNI_TRUE;
    logInfo(L"vmoption count %d", static_cast<int>(record.options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
        // Options may carry credentials (proxy passwords): the log shows them masked.
        const std::wstring shown = kvn::maskPasswordOption(kvn::widenBytes(options[i]));
        logInfo(L"vmoption %d: %s", static_cast<int>(i), shown.c_str());
    }
}

}  // namespace

void addConfiguredOptions(const std::vector<std::wstring>& arguments) {
    logInfo(L"adding options");
    addConfiguredTokens(kvn::config::vmOptions);
    addVersionSpecificOptions();
    addLocaleOptions(arguments);
}

void appendPathEntries(int key, std::string& builder) {
    const std::string value = getConfigCopy(key);
    logInfo(L"entry %S", value.c_str());
    const std::vector<std::string_view> entries = kvn::listEntries(value);
    logInfo(L"entries %d", static_cast<int>(entries.size()));
    const PathKind kind = key == kvn::config::modulePath ? PathKind::modulePath : PathKind::classPath;
    for (std::string_view text : entries) {
        kvn::PathEntry entry = kvn::parsePathEntry(text);
        expandVariables(entry.text);
        if (!appendPathEntry(entry, kind, builder) && entry.required) {
            fatalMessageA(kvn::message::pathEntryMissing, entry.text.c_str());
        }
    }
}

void buildVmOptions(const std::vector<std::string>& launchProperties, const std::vector<std::wstring>& arguments,
                    VmInitArguments& record) {
    VmOptionRecord& options = vmOptionRecord();
    for (const std::string& property : launchProperties) options.options.push_back(property);
    addConfiguredOptions(arguments);
    addDefaultOptionFile();
    addJavaOptionArguments(arguments);
    // Has to follow the option sources, because their lines may set the class-path slots. A "-J"
    // argument that sets a slot overrides the default option file, being handled after it.
    addClassAndModulePaths();
    // Needs the module options just added, and must precede fillRecord, which stores pointers to
    // the strings.
    kvn::mergeModuleOptions(options.options);
    fillRecord(record);
}
