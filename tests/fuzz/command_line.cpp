// The command line: the splitter, the markers of the 8-bit tail and the switches.
#include <vector>

#include "core/command_line.h"
#include "core/run_options.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::wstring> arguments;
    splitCommandLine(fuzz::wide(data, size), arguments);
    kvn::findSwitches(arguments);
    kvn::parseMarkers(fuzz::bytes(data, size));
    return 0;
}
