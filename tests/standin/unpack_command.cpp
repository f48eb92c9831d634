/*
 * Turns the tokens of a command line into an UnpackCommand: it skips the program's own name if
 * that comes first, then the options, and takes the two tokens left as the packed file and the
 * jar. On failure ok stays false and error holds the reason.
 */
#include "unpack_command.h"

#include <cwctype>

namespace standin {

namespace {

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

// Looks at the part after the last slash or backslash and lets the extension be missing: for
// "unpack200.exe", both "C:\bin\UNPACK200.EXE" and "unpack200" match.
bool namesProgram(std::wstring_view token, std::wstring_view programFileName) {
    const size_t slash = token.find_last_of(L"\\/");
    const std::wstring_view name = slash == std::wstring_view::npos ? token : token.substr(slash + 1);
    if (equalsIgnoringCase(name, programFileName)) return true;
    constexpr std::wstring_view kExtension = L".exe";
    return programFileName.size() > kExtension.size() &&
           equalsIgnoringCase(programFileName.substr(programFileName.size() - kExtension.size()), kExtension) &&
           equalsIgnoringCase(name, programFileName.substr(0, programFileName.size() - kExtension.size()));
}

}  // namespace

UnpackCommand parseUnpackCommand(std::vector<std::wstring> tokens, std::wstring_view programFileName) {
    UnpackCommand command;
    size_t next = 0;
    if (!tokens.empty() && namesProgram(tokens[0], programFileName)) next = 1;
    for (; next < tokens.size() && !tokens[next].empty() && tokens[next][0] == L'-'; ++next) {
        if (tokens[next] != L"-r") {
            command.error = "unknown option";
            return command;
        }
    }
    // next cannot pass tokens.size(), so the subtraction does not wrap.
    if (tokens.size() - next != 2) {
        command.error = "usage: unpack200 [-r] packed-file jar-file";
        return command;
    }
    command.packedPath = tokens[next];
    command.jarPath = tokens[next + 1];
    command.ok = true;
    return command;
}

}  // namespace standin
