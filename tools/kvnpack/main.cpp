// kvnpack: builds an installer from the launcher and a manifest, or shows
// what an installer carries.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "internal.h"
#include "kvnpack.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kvnpack build --stub <launcher.exe> --manifest <manifest.json> --out <setup.exe>\n"
    "       kvnpack inspect [--json] <setup.exe>\n"
    "       kvnpack <command> --help\n";

const char kHelpText[] =
    "kvnpack builds installers from the launcher and a manifest, and shows what\n"
    "an installer carries.\n"
    "\n"
    "usage: kvnpack build --stub <launcher.exe> --manifest <manifest.json> --out <setup.exe>\n"
    "       kvnpack inspect [--json] <setup.exe>\n"
    "       kvnpack <command> --help\n"
    "\n"
    "Commands:\n"
    "  build    writes an installer: a copy of the launcher with the DataFile that\n"
    "           the manifest describes behind its last section\n"
    "  inspect  shows the configuration, messages, payload files and archive of an\n"
    "           installer, whether its CRC-32 holds and whether it is signed;\n"
    "           --json gives the same as a JSON document for tools\n"
    "\n"
    "The DataFile, the manifest and both commands are described in\n"
    "docs/datafile.md of the kvn launcher sources.\n"
    "\n"
    "Exit codes: 0 done; 1 failed (standard error says why, naming the file and\n"
    "the field); 2 the command line is wrong.\n";

const char kBuildHelpText[] =
    "usage: kvnpack build --stub <launcher.exe> --manifest <manifest.json> --out <setup.exe>\n"
    "\n"
    "Copies the launcher (--stub, a stripped kvnlauncher.exe) and appends the\n"
    "DataFile that the manifest describes. The installer is written beside --out\n"
    "and renamed to it when complete, so a failed build leaves --out as it was.\n"
    "An output that is one of the inputs is refused.\n"
    "\n"
    "The manifest is a JSON object; file paths in it are relative to its folder\n"
    "and must name regular files. Its fields, each with an example:\n"
    "\n"
    "  config    config keys by decimal id or by catalogue name (such as\n"
    "            executableKind for 107 or mainClass for 122); a value is a\n"
    "            string, a whole number or true/false\n"
    "              \"config\": {\"executableKind\": \"0\", \"122\": \"com.example.Main\"}\n"
    "  messages  message id to text\n"
    "              \"messages\": {\"1000\": \"Setup\"}\n"
    "  locales   message blocks for the locales whose name begins with the prefix\n"
    "            (\"\" for every locale); later blocks override earlier ones\n"
    "              \"locales\": [{\"prefix\": \"de\", \"messages\": {\"1000\": \"Installation\"}}]\n"
    "  payload   the files that the launcher extracts, in this order; a name has\n"
    "            at most one backslash (one subfolder)\n"
    "              \"payload\": [{\"name\": \"lib\\\\kvnruntime.jar\", \"file\": \"build/kvnruntime.jar\"}]\n"
    "  archive   the installer archive behind the payload files (optional)\n"
    "              \"archive\": \"build/installer.dat\"\n"
    "  verify    whether the launcher checks the CRC-32 at start (default true)\n"
    "              \"verify\": true\n"
    "\n"
    "Unknown fields, keys given twice and payload names that Windows cannot hold\n"
    "as files are errors. The format is described in docs/datafile.md of the kvn\n"
    "launcher sources.\n"
    "\n"
    "Exit codes: 0 the installer was written; 1 it was not (standard error names\n"
    "the file and the field); 2 the command line is wrong.\n";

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

int usage(const std::string& problem) {
    std::cerr << "kvnpack: " << problem << "\n" << kUsageText;
    return kUsage;
}

int failed(const kvnpack::Status& status) {
    std::cerr << "kvnpack: " << status.error << "\n";
    return kFailed;
}

int help(const char* text) {
    std::cout << text;
    return 0;
}

bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

int build(const std::vector<std::string>& args) {
    if (asksForHelp(args)) return help(kBuildHelpText);
    std::string stub, manifestPath, out;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage(args[i] + " needs a value");
        if (args[i] == "--stub") {
            stub = args[i + 1];
        } else if (args[i] == "--manifest") {
            manifestPath = args[i + 1];
        } else if (args[i] == "--out") {
            out = args[i + 1];
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (stub.empty() || manifestPath.empty() || out.empty()) return usage("build needs --stub, --manifest and --out");
    kvnpack::Manifest manifest;
    if (auto loaded = kvnpack::loadManifest(manifestPath, manifest); !loaded) return failed(loaded);
    for (const std::string& warning : kvnpack::manifestWarnings(manifest)) {
        std::cerr << "kvnpack: warning: " << manifestPath << ": " << warning << "\n";
    }
    if (auto built = kvnpack::buildInstaller(stub, manifest, out); !built) return failed(built);
    std::cout << "kvnpack: wrote " << out << "\n";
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

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("no command given");
    if (args[0] == "build") return build(args);
    if (args[0] == "inspect") return inspect(args);
    if (args[0] == "--help" || args[0] == "-h") return help(kHelpText);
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
        args.push_back(kvnpack::detail::utf16ToUtf8(std::u16string(argv[i], argv[i] + std::char_traits<wchar_t>::length(argv[i]))));
    }
    return run(args);
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
