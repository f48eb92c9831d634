// kvnpack: builds an installer from the launcher and a manifest, or shows
// what an installer carries.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <iostream>
#include <system_error>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "files/progress.h"
#include "files/text.h"
#include "kvn_version.h"
#include "kvnpack.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Plus the signal's number, as a shell reports a command that a signal ended.
constexpr int kSignalExitBase = 128;

const char kUsageText[] =
    "usage: kvnpack build [--stub <launcher.exe>] [--java-side <kvnruntime.jar>]\n"
    "                     --manifest <manifest.json> --out <setup.exe>\n"
    "                     [--set <field>=<value>]...\n"
    "                     [--quiet] [--verbose]\n"
    "       kvnpack inspect [--json] <setup.exe>\n"
    "       kvnpack keys [<name or id>]\n"
    "       kvnpack <command> --help\n"
    "       kvnpack --version\n";

const char kHelpText[] =
    "kvnpack builds installers from the launcher and a manifest, and shows what\n"
    "an installer carries.\n"
    "\n"
    "usage: kvnpack build [--stub <launcher.exe>] [--java-side <kvnruntime.jar>]\n"
    "                     --manifest <manifest.json> --out <setup.exe>\n"
    "                     [--set <field>=<value>]...\n"
    "                     [--quiet] [--verbose]\n"
    "       kvnpack inspect [--json] <setup.exe>\n"
    "       kvnpack keys [<name or id>]\n"
    "       kvnpack <command> --help\n"
    "       kvnpack --version\n"
    "\n"
    "Commands:\n"
    "  build    writes an installer: a copy of the launcher with the DataFile that\n"
    "           the manifest describes behind its last section\n"
    "  inspect  shows the configuration, messages, payload files and archive of an\n"
    "           installer, whether its CRC-32 holds and whether it is signed;\n"
    "           --json gives the same as a JSON document for tools\n"
    "  keys     describes the config keys and messages that a manifest may set:\n"
    "           type, values, limits, meaning and the built-in message texts\n"
    "\n"
    "The manifest is described in docs/manifest.md, the DataFile and the\n"
    "commands in docs/datafile.md of the kvn launcher sources.\n"
    "\n"
    "Exit codes: 0 done; 1 failed (standard error says why, naming the file and\n"
    "the field); 2 the command line is wrong.\n";

const char kBuildHelpText[] =
    "usage: kvnpack build [--stub <launcher.exe>] [--java-side <kvnruntime.jar>]\n"
    "                     --manifest <manifest.json> --out <setup.exe>\n"
    "                     [--set <field>=<value>]...\n"
    "                     [--quiet] [--verbose]\n"
    "\n"
    "Copies the launcher (--stub, a stripped kvnlauncher.exe) and appends the\n"
    "DataFile that the manifest describes. The installer is written beside --out\n"
    "and renamed to it when complete, so a failed build leaves --out as it was.\n"
    "An output that is one of the inputs is refused.\n"
    "\n"
    "Without --stub the launcher installed with kvnpack is used:\n"
    "../share/kvn/kvnlauncher.exe from the folder that holds kvnpack (for\n"
    "/usr/bin/kvnpack, /usr/share/kvn/kvnlauncher.exe).\n"
    "\n"
    "A manifest with \"javaSide\": \"builtin\" gets the launcher's own Java side\n"
    "as the payload file kvnruntime.jar: --java-side names it, else the\n"
    "kvnruntime.jar beside the stub is used (installed with kvnpack, and made\n"
    "beside kvnlauncher.exe in a build tree).\n"
    "\n"
    "--set sets a manifest field over the manifest's own value, so that a release\n"
    "step need not write the manifest; it may be given more than once and the\n"
    "fields are named as in the errors. Behind \"=\" the value is a string,\n"
    "behind \":=\" it is JSON (a number, true or false, an object, a list):\n"
    "  --set version.fileVersion=1.4.2 --set config.mainClass=com.example.Main\n"
    "  --set 'config.\"107\"=gui' --set verify:=false --set locales[0].prefix=de\n"
    "\n"
    "A build of more than 4 MiB of payload files and archive shows its progress\n"
    "(the file and the bytes so far) on standard error when that is a terminal.\n"
    "--quiet prints nothing when the build succeeds: no progress and no \"wrote\"\n"
    "line; warnings still go to standard error.\n"
    "\n"
    "Every message that the manifest leaves out gets a built-in English text,\n"
    "and a German one for locales beginning with \"de\"; --verbose names them.\n"
    "\n"
    "The manifest is a JSON object (JSON has no comments); file paths in it are\n"
    "relative to its folder and must name regular files. Its fields, each with an\n"
    "example:\n"
    "\n"
    "  config    config keys by name or by decimal id (such as executableKind\n"
    "            for 107 or mainClass for 122); kvnpack keys lists them with\n"
    "            their types and values, and a value that does not fit its key\n"
    "            is refused; without executableKind the installer is a GUI\n"
    "            program (\"gui\"), whose errors appear in message boxes\n"
    "              \"config\": {\"executableKind\": \"gui\", \"122\": \"com.example.Main\"}\n"
    "  messages  message name or id to text\n"
    "              \"messages\": {\"errorCaption\": \"Setup\", \"20016\": \"Damaged.\"}\n"
    "  locales   message blocks for the locales whose name begins with the prefix\n"
    "            (\"\" for every locale, \"de_CH\" or its BCP 47 form \"de-CH\");\n"
    "            later blocks override earlier ones\n"
    "              \"locales\": [{\"prefix\": \"de\", \"messages\": {\"1000\": \"Installation\"}}]\n"
    "  payload   the files that the launcher extracts, in this order; a name has\n"
    "            at most one backslash (one subfolder)\n"
    "              \"payload\": [{\"name\": \"lib\\\\kvnruntime.jar\", \"file\": \"build/kvnruntime.jar\"}]\n"
    "  archive   the installer archive behind the payload files (optional)\n"
    "              \"archive\": \"build/installer.dat\"\n"
    "  runtime   a Windows x64 runtime folder (a jlink image or a JDK) that kvnpack\n"
    "            packs as the payload file jre.tar.gz, checked and byte for byte\n"
    "            the same on every build (docs/shipping-a-runtime.md)\n"
    "              \"runtime\": {\"directory\": \"build/image\"}\n"
    "  verify    whether the launcher checks the CRC-32 at start (default true)\n"
    "              \"verify\": true\n"
    "  javaSide  \"builtin\": the launcher's own kvnruntime.jar is added to the\n"
    "            payload and starts mainClass with the user's arguments\n"
    "              \"javaSide\": \"builtin\"\n"
    "  icon      an .ico file that replaces the launcher's icon\n"
    "              \"icon\": \"images/setup.ico\"\n"
    "  version   the version information that Windows shows: fileVersion (one to\n"
    "            four numbers from 0 to 65535, required), productVersion (the\n"
    "            file version when left out), productName, companyName,\n"
    "            fileDescription, copyright\n"
    "              \"version\": {\"fileVersion\": \"2.1.0\", \"productName\": \"Example\"}\n"
    "  executionLevel  what the installer asks Windows for: asInvoker (the\n"
    "            launcher's own), highestAvailable or requireAdministrator\n"
    "              \"executionLevel\": \"highestAvailable\"\n"
    "  $schema   the manifest's JSON Schema, for editors; kvnpack ignores it\n"
    "              \"$schema\": \"https://example.com/kvn/manifest.schema.json\"\n"
    "\n"
    "Unknown fields, keys given twice and payload names that Windows cannot hold\n"
    "as files are errors. The format is described in docs/datafile.md of the kvn\n"
    "launcher sources.\n"
    "\n"
    "Exit codes: 0 the installer was written; 1 it was not (standard error names\n"
    "the file and the field); 2 the command line is wrong; 130 (143, 129) the\n"
    "build was interrupted by Ctrl-C (asked to end, its terminal closed) and\n"
    "--out was left as it was.\n";

const char kInspectHelpText[] =
    "usage: kvnpack inspect [--json] <setup.exe>\n"
    "\n"
    "Reads the installer as the launcher does and shows its DataFile: the header,\n"
    "whether the CRC-32 holds, the config keys with their catalogue names, the\n"
    "messages, the locale blocks, the payload files that the launcher extracts\n"
    "(sizes and offsets), the installer archive, and the code signature behind\n"
    "it, if any.\n"
    "\n"
    "--json prints the same facts as one JSON document whose shape is described\n"
    "in docs/datafile.md, for example for a release step:\n"
    "  kvnpack inspect --json setup.exe | jq -e .checksum.holds\n"
    "\n"
    "Exit codes: 0 the report was printed (also when the checksum does not hold:\n"
    "the report says so); 1 the file holds no readable DataFile or cannot be\n"
    "read; 2 the command line is wrong.\n";

const char kKeysHelpText[] =
    "usage: kvnpack keys [<name or id>]\n"
    "       kvnpack keys --markdown | --schema\n"
    "\n"
    "Describes the config keys and the messages that a manifest may set: for a\n"
    "config key its id, type, meaning, the values with a fixed meaning, what the\n"
    "launcher does without it and the longest value it reads; for a message what\n"
    "it is shown for and its built-in English and German texts. With a name or an\n"
    "id, only that key or message.\n"
    "\n"
    "--markdown prints the same as the page docs/config-keys.md, --schema the\n"
    "JSON Schema of a manifest (docs/manifest.schema.json).\n"
    "\n"
    "Exit codes: 0 printed; 1 there is no such key or message; 2 the command line\n"
    "is wrong.\n";

// For mistakes in the command line itself. Returning the code lets a caller report and leave in
// one statement, as in "return usage(...)".
int usage(const std::string& problem) {
    std::cerr << "kvnpack: " << problem << "\n" << kUsageText;
    return kUsage;
}

// For a well-formed command whose work failed. The status must hold an error, since its text is
// all that the user gets to see.
int failed(const kvnpack::Status& status) {
    std::cerr << "kvnpack: " << status.error << "\n";
    return kFailed;
}

int help(const char* text) {
    std::cout << text;
    return 0;
}

// Looks at each word, option values included, so a command shows its help even when the rest of
// its line is incomplete or wrong.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

struct BuildOptions {
    std::optional<std::string> stub, javaSide, manifest, out;
    std::vector<std::string> settings;
};

// The option's value slot, or none for anything that is not a build option.
std::optional<std::string>* optionSlot(BuildOptions& options, const std::string& arg) {
    if (arg == "--stub") return &options.stub;
    if (arg == "--java-side") return &options.javaSide;
    if (arg == "--manifest") return &options.manifest;
    if (arg == "--out") return &options.out;
    return nullptr;
}

// The problem with the build's command line, or "" when options holds it.
std::string parseBuildOptions(const std::vector<std::string>& args, BuildOptions& options) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--set") {
            if (i + 1 >= args.size() || !kvnpack::isManifestSetting(args[i + 1])) {
                return "--set needs a field and a value: <field>=<text> or <field>:=<JSON>";
            }
            options.settings.push_back(args[++i]);
            continue;
        }
        std::optional<std::string>* slot = optionSlot(options, arg);
        if (!slot) {
            if (arg.rfind('-', 0) == 0) return "unknown option " + arg;
            return "unexpected argument " + arg + ": each path follows its option (--stub, --java-side, --manifest or --out)";
        }
        if (*slot) return arg + " is given twice";
        if (i + 1 >= args.size() || args[i + 1].empty() || optionSlot(options, args[i + 1])) return arg + " needs a value";
        *slot = args[++i];
    }
    if (!options.manifest || !options.out) return "build needs --manifest and --out";
    return "";
}

bool namesFolder(const std::string& path) {
    if (path.back() == '/' || path.back() == '\\') return true;
    std::error_code error;
    return std::filesystem::is_directory(kvnpack::detail::toPath(path), error);
}

// Whether the flag is given; it is taken out of the arguments.
bool takeFlag(std::vector<std::string>& args, const std::string& flag) {
    const auto end = std::remove(args.begin(), args.end(), flag);
    const bool given = end != args.end();
    args.erase(end, args.end());
    return given;
}

// The stub named by --stub, else the one installed with kvnpack.
int findStub(std::string& stub) {
    if (!stub.empty()) return 0;
    stub = kvnpack::installedStubPath();
    std::error_code error;
    if (!stub.empty() && std::filesystem::exists(kvnpack::detail::toPath(stub), error)) return 0;
    return usage("build needs --stub: no launcher is installed with kvnpack (" +
                 (stub.empty() ? std::string("its folder is unknown") : "looked for " + stub) + ")");
}

// "kvnpack: default messages (English, German for "de"): 1000 errorCaption, ..."
void reportDefaults(const kvnpack::DefaultMessagesUsed& used) {
    if (used.ids.empty()) {
        std::cerr << "kvnpack: default messages: none, the manifest gives every message\n";
        return;
    }
    std::cerr << "kvnpack: default messages (English, and German for locales beginning with \""
              << kvnpack::kDefaultGermanPrefix << "\"):";
    for (size_t i = 0; i < used.ids.size(); ++i) {
        std::cerr << (i ? ", " : " ") << used.ids[i] << " " << kvnpack::messageName(used.ids[i]);
    }
    std::cerr << "\n";
}

int build(std::vector<std::string> args) {
    if (asksForHelp(args)) return help(kBuildHelpText);
    const bool quiet = takeFlag(args, "--quiet");
    const bool verbose = takeFlag(args, "--verbose");
    BuildOptions options;
    if (std::string problem = parseBuildOptions(args, options); !problem.empty()) return usage(problem);
    std::string stub = options.stub.value_or("");
    const std::string& manifestPath = *options.manifest;
    const std::string& out = *options.out;
    if (namesFolder(out)) return usage("--out " + out + " names a folder; give the installer's file name, such as setup.exe");
    if (int missing = findStub(stub); missing != 0) return missing;
    kvnpack::Manifest manifest;
    if (auto loaded = kvnpack::loadManifest(manifestPath, manifest, options.settings); !loaded) return failed(loaded);
    if (manifest.builtinJavaSide) {
        const std::string jar = options.javaSide.value_or(kvnpack::javaSideBeside(stub));
        if (auto added = kvnpack::addBuiltinJavaSide(manifest, jar); !added) return failed(added);
        if (auto valid = kvnpack::validateManifest(manifest); !valid) return failed(valid);
    } else if (options.javaSide) {
        std::cerr << "kvnpack: warning: --java-side is not used: " << manifestPath
                  << " does not say \"javaSide\": \"builtin\"\n";
    }
    const kvnpack::DefaultMessagesUsed defaults = kvnpack::addDefaultMessages(manifest);
    if (verbose) reportDefaults(defaults);
    for (const std::string& warning : kvnpack::manifestWarnings(manifest)) {
        std::cerr << "kvnpack: warning: " << manifestPath << ": " << warning << "\n";
    }
    kvnpack::ProgressLine progress(std::cerr, !quiet && kvnpack::standardErrorIsTerminal());
    const kvnpack::InterruptWatch interrupt;
    const kvnpack::Status built =
        kvnpack::buildInstaller(stub, manifest, out, [&](const kvnpack::BuildProgress& done) {
            progress.show(done);
            return interrupt.signal() == 0;
        });
    progress.finish();
    if (!built && interrupt.signal() != 0) {
        std::cerr << "kvnpack: interrupted; " << out << " was left as it was\n";
        return kSignalExitBase + interrupt.signal();
    }
    if (!built) return failed(built);
    if (!quiet) std::cout << "kvnpack: wrote " << out << "\n";
    return 0;
}

int inspect(const std::vector<std::string>& args) {
    if (asksForHelp(args)) return help(kInspectHelpText);
    auto format = kvnpack::ReportFormat::text;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            format = kvnpack::ReportFormat::json;
        } else if (args[i].rfind("--", 0) == 0) {
            return usage("unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 1) return usage("inspect needs one installer file");
    if (auto inspected = kvnpack::inspect(files[0], std::cout, format); !inspected) return failed(inspected);
    std::cout.flush();
    return std::cout ? 0 : failed({"writing the report failed"});
}

int keys(const std::vector<std::string>& args) {
    if (asksForHelp(args)) return help(kKeysHelpText);
    if (args.size() > 2) return usage("keys takes at most one name or id");
    if (args.size() == 1) return help(kvnpack::keyReference().c_str());
    if (args[1] == "--markdown") return help(kvnpack::keyReferenceMarkdown().c_str());
    if (args[1] == "--schema") return help(kvnpack::manifestSchema().c_str());
    if (args[1].rfind("--", 0) == 0) return usage("unknown option " + args[1]);
    const std::optional<std::string> entry = kvnpack::keyReference(args[1]);
    if (!entry) {
        const std::optional<std::string> meant = kvnpack::nearestKeyName(args[1]);
        return failed({"no config key or message is named " + args[1] +
                       (meant ? "; did you mean " + *meant + "?" : " (kvnpack keys lists them)")});
    }
    return help(entry->c_str());
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("no command given");
    if (args[0] == "build") return build(args);
    if (args[0] == "inspect") return inspect(args);
    if (args[0] == "keys") return keys(args);
    if (args[0] == "--help" || args[0] == "-h") return help(kHelpText);
    if (args[0] == "--version") return help("kvnpack " KVN_VERSION_TEXT "\n");
    return usage("unknown command " + args[0]);
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that paths outside the ANSI code page arrive intact.
int wmain(int argc, wchar_t** argv) {
    // Reports are UTF-8 with plain line ends, byte for byte those of the
    // native build, so that tools read the same from both.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // wchar_t has 16 bits on Windows, so each unit is copied unchanged into the UTF-16 string
        // and surrogate pairs stay together for the conversion.
        args.push_back(kvnpack::detail::utf16ToUtf8(std::u16string(argv[i], argv[i] + std::char_traits<wchar_t>::length(argv[i]))));
    }
    return run(args);
}
#else
// The arguments are passed on byte for byte, without the program name, so that args[0] is the
// command as in wmain.
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
