// kvnpack inspect over an installer file: the PE layout, the DataFile and the
// payload records, in both report formats.
#include "fuzz_input.h"
#include "kvnpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputFile installer(data, size, ".exe");
    std::string report;
    kvnpack::inspect(installer.path(), report, kvnpack::ReportFormat::text);
    kvnpack::inspect(installer.path(), report, kvnpack::ReportFormat::json);
    return 0;
}
