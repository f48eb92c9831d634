// The DataFile's header and tables, read as the launcher reads its own file.
#include <cstring>

#include "core/datafile_format.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemorySource source(data, size);
    kvn::DataFileTables tables;
    if (kvn::readDataFileTables(source, [] { return std::string("de_CH"); }, tables) == kvn::DataFileError::none) {
        kvn::payloadNamesToExtract(tables.config);
        for (const auto& entry : tables.config) kvn::configValueToInt(entry.second);
    }
    return 0;
}
