// The lines of a VM option file: splitting, comments, classification, the
// path lists of the class-path slots.
#include "core/narrow_text.h"
#include "core/path_text.h"
#include "core/vm_option_lines.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::bytes(data, size);
    for (std::string_view line : kvn::optionFileLines(text)) {
        const auto kept = kvn::optionLineText(line);
        if (!kept) continue;
        kvn::classifyOptionLine(kvn::widenBytes(*kept));
        kvn::listEntries(*kept);
    }
    kvn::optionTokenLines({fuzz::wide(data, size), L"-include-options", fuzz::wide(data, size)});
    return 0;
}
