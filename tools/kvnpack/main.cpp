// kvnpack: builds an installer from the launcher and a manifest, or shows
// what an installer carries.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "internal.h"
#include "kvnpack.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kvnpack build --stub <launcher.exe> --manifest <manifest.json> --out <setup.exe>\n"
    "       kvnpack inspect [--json] <setup.exe>\n";

int usage(const std::string& problem) {
    std::cerr << "kvnpack: " << problem << "\n" << kUsageText;
    return kUsage;
}

int failed(const kvnpack::Status& status) {
    std::cerr << "kvnpack: " << status.error << "\n";
    return kFailed;
}

int build(const std::vector<std::string>& args) {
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
    if (auto built = kvnpack::buildInstaller(stub, manifest, out); !built) return failed(built);
    std::cout << "kvnpack: wrote " << out << "\n";
    return 0;
}

int inspect(const std::vector<std::string>& args) {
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
    std::string report;
    if (auto inspected = kvnpack::inspect(files[0], report, format); !inspected) return failed(inspected);
    std::cout << report;
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage("no command given");
    if (args[0] == "build") return build(args);
    if (args[0] == "inspect") return inspect(args);
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsageText;
        return 0;
    }
    return usage("unknown command " + args[0]);
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that paths outside the ANSI code page arrive intact.
int wmain(int argc, wchar_t** argv) {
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
