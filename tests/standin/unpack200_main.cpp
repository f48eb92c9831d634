// The stand-in unpack200.exe: records its start, reads its command line
// (options, the packed file, the jar to write), undoes the stand-in's packed
// form (pack_format.h) and writes the whole jar, half of it or nothing, as
// configured; then deletes the packed file if so configured and exits with
// the configured code. Bad arguments or configuration: exit code 2; a packed
// file that cannot be read or is not in the packed form: exit code 1, no jar.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "module_files.h"
#include "pack_format.h"
#include "platform/handles.h"
#include "unpack_command.h"

namespace {

constexpr UINT kBadInput = 1;
constexpr UINT kBadUsage = 2;

std::vector<std::wstring> commandLineTokens() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> tokens;
    if (!arguments) return tokens;
    tokens.assign(arguments, arguments + count);
    LocalFree(arguments);
    return tokens;
}

UINT fail(UINT code, const std::string& message) {
    standin::writeStandardError("standin unpack200: " + message + "\r\n");
    return code;
}

// 0, or the system error code.
DWORD writeJar(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return GetLastError();
    return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
}

UINT unpack() {
    const standin::ConfigParse parse = standin::loadConfigBeside(nullptr);
    if (!parse.ok) return fail(kBadUsage, parse.error);
    const standin::Config& config = parse.config;

    const standin::UnpackCommand command =
        standin::parseUnpackCommand(commandLineTokens(), standin::fileNameOf(standin::moduleFileName(nullptr)));
    if (!command.ok) return fail(kBadUsage, command.error);
    Sleep(config.unpackDelayMs);

    std::string packed;
    if (const DWORD error = standin::readWholeFile(command.packedPath, packed)) {
        return fail(kBadInput, "cannot read " + standin::utf8(command.packedPath) + " (error " + std::to_string(error) + ")");
    }
    std::string jar;
    if (!standin::unpackJar(packed, jar)) return fail(kBadInput, standin::utf8(command.packedPath) + " is not packed");

    if (config.unpackOutput != standin::UnpackOutput::none) {
        const std::string written = config.unpackOutput == standin::UnpackOutput::jar ? jar : standin::partialJar(jar);
        if (const DWORD error = writeJar(command.jarPath, written)) {
            return fail(kBadInput, "cannot write " + standin::utf8(command.jarPath) + " (error " + std::to_string(error) + ")");
        }
    }
    if (config.unpackRemovesPack && !DeleteFileW(command.packedPath.c_str())) {
        return fail(kBadInput, "cannot delete " + standin::utf8(command.packedPath) + " (error " +
                                   std::to_string(GetLastError()) + ")");
    }
    return config.unpackExitCode;
}

}  // namespace

int main() {
    standin::recordRun();
    ExitProcess(unpack());
}
