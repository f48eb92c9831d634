// unpack200.exe's command line: options, the packed file, the jar to write.
// The launcher hands the tool's path over separately and starts the command
// line with the options, so the first token is the program only when it
// names this program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct UnpackCommand {
    bool ok = false;
    std::string error;  // when not ok
    std::wstring packedPath;
    std::wstring jarPath;
};

// tokens: the command line split by the system's rules; programFileName: this
// program's file name (for example "unpack200.exe"). The only option is "-r"
// (remove the packed file): accepted, while the configuration decides whether
// the tool really removes it, so that tests reach both outcomes.
UnpackCommand parseUnpackCommand(std::vector<std::wstring> tokens, std::wstring_view programFileName);

}  // namespace standin
