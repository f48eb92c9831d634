// kvnpack build's manifest: JSON reading, field checks and validation.
#include "fuzz_input.h"
#include "kvnpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputFile manifestFile(data, size, ".json");
    kvnpack::Manifest manifest;
    if (kvnpack::loadManifest(manifestFile.path(), manifest)) {
        kvnpack::validateManifest(manifest);
        std::string dataFile;
        // Reached whatever validateManifest returns, but only for a manifest with neither payload
        // entries nor an archive path, so the serializer gets just the tables' side.
        if (manifest.payload.empty() && manifest.archivePath.empty()) kvnpack::serializeDataFile(manifest, dataFile);
    }
    return 0;
}
