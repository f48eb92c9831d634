// Runtime archive headers: the fields of one 512-byte block, long names, pax
// records and the check of entry names that decide where files go.
#include <string>

#include "core/tar_entries.h"
#include "core/tar_header.h"
#include "fuzz_input.h"

// Reads the input as one header block followed by that entry's data. The same block gives the
// entry's type and, once the data has been taken as a long name or pax records, the header from
// which the final name is formed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::bytes(data, size);
    std::string block = input.substr(0, 512);
    // A shorter input is filled up with NULs, so the block is full even for empty input.
    block.resize(512, '\0');
    kvn::tar::hasUstarMagic(block);
    kvn::tar::entryType(block);
    if (const auto entry = kvn::tar::entrySize(block)) kvn::tar::paddingOf(*entry);
    kvn::tar::checkEntryName(kvn::tar::headerName(block));
    if (input.size() > 512) {
        const std::string_view data = std::string_view(input).substr(512);
        const std::string longName = kvn::tar::longNameFrom(data);
        kvn::tar::checkEntryName(longName);
        kvn::tar::longNameFits(static_cast<int32_t>(input.size() - 512));
        kvn::tar::EntryNames names;
        // Any type but a long name is read as pax records, whatever the header says.
        if (kvn::tar::entryKind(kvn::tar::entryType(block)) == kvn::tar::EntryKind::longName) names.takeLongName(data);
        else names.takePaxHeader(data);
        const std::string name = names.nameOf(block);
        kvn::tar::treatmentOf(kvn::tar::entryKind(kvn::tar::entryType(block)), name);
    }
    kvn::tar::parseSize(std::string_view(input).substr(0, 12));
    // Widened before multiplying: 3,000,000 bytes give 3,000,000,000, beyond 32 bits.
    kvn::tar::archiveProgress(static_cast<int64_t>(size) * 1000, static_cast<int32_t>(size));
    return 0;
}
