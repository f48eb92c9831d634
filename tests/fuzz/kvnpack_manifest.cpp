// kvnpack build's manifest: JSON reading, field checks and validation, and
// the writer: the tables, the payload streamed from its files and the
// archive. What it writes must read back with the launcher's table reader.
#include <cstdio>
#include <cstdlib>

#include "core/datafile_format.h"
#include "fuzz_input.h"
#include "kvnpack.h"

namespace {

// The manifest's folder, with the "a.jar" that the seeds name for payload and archive.
const std::string& manifestFolder() {
    static const std::string folder = [] {
        const std::string& path = fuzz::scratchFolder();
        FILE* jar = std::fopen((path + "/a.jar").c_str(), "wb");
        if (!jar || std::fputs("PK jar bytes", jar) < 0 || std::fclose(jar) != 0) std::abort();
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string manifestPath = manifestFolder() + "/manifest.json";
    FILE* file = std::fopen(manifestPath.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) std::abort();
    kvnpack::Manifest manifest;
    if (!kvnpack::loadManifest(manifestPath, manifest)) return 0;
    kvnpack::manifestWarnings(manifest);
    std::string dataFile;
    if (!kvnpack::serializeDataFile(manifest, dataFile)) return 0;
    fuzz::MemorySource source(reinterpret_cast<const uint8_t*>(dataFile.data()), dataFile.size());
    kvn::DataFileTables tables;
    if (kvn::readDataFileTables(source, [] { return std::string("de_DE"); }, tables) != kvn::DataFileError::none) {
        std::fprintf(stderr, "kvnpack wrote a DataFile that the launcher cannot read\n");
        std::abort();
    }
    return 0;
}
