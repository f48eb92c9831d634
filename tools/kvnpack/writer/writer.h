// The installer: a copy of the stub with the DataFile behind it.
#pragma once

#include <string>

#include "files/progress.h"
#include "files/status.h"
#include "model/manifest_types.h"

namespace kvnpack {

// Copies the stub and appends the DataFile; the output is removed on failure.
// The stub must be a PE file that ends with its last section. Payload files
// are streamed; the CRC-32 is computed while writing and patched into the header.
Status buildInstaller(const std::string& stubPath, const Manifest& manifest, const std::string& outPath,
                      const ProgressObserver& progress = {});

// Appends raw bytes behind a copy of the stub (for damaged DataFiles in tests).
Status appendRaw(const std::string& stubPath, const std::string& bytes, const std::string& outPath);

// The DataFile as bytes (header with CRC-32, tables, scrambled payload, archive).
Status serializeDataFile(const Manifest& manifest, std::string& out);

}  // namespace kvnpack
