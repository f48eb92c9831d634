// `kvnpack inspect` of a signed installer: a fixed installer (the fake
// launcher and a small DataFile) whose certificate table holds the input as
// its PKCS #7 signature, so that every input reaches the signature's reader,
// the signer's check and the image digest, in both report formats.
//
// With KVN_FUZZ_WRITE_UNSIGNED=<file> it writes the installer unsigned and
// exits: signing that file gives seeds whose signature covers it.
#include <cstdio>
#include <cstdlib>

#include "fake_pe.h"
#include "fuzz_input.h"
#include "kvnpack.h"

namespace {

const std::string& unsignedInstaller() {
    static const std::string installer = [] {
        kvnpack::Manifest manifest;
        manifest.config = {{122, "com.example.Main"}};
        manifest.payload = {{"app.jar", std::string("PK jar bytes"), ""}};
        manifest.archiveBytes = "ARCHIVE";
        std::string dataFile;
        if (!kvnpack::serializeDataFile(manifest, dataFile)) std::abort();
        return fakepe::fakePe() + dataFile;
    }();
    return installer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* out = std::getenv("KVN_FUZZ_WRITE_UNSIGNED");
    if (!out) return 0;
    FILE* file = std::fopen(out, "wb");
    const std::string& installer = unsignedInstaller();
    const bool written = file && std::fwrite(installer.data(), 1, installer.size(), file) == installer.size();
    std::exit(file && std::fclose(file) == 0 && written ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string installer = fakepe::withCertificateTable(unsignedInstaller(), fuzz::bytes(data, size));
    fuzz::InputFile file(reinterpret_cast<const uint8_t*>(installer.data()), installer.size(), ".exe");
    std::string report;
    kvnpack::inspect(file.path(), report, kvnpack::ReportFormat::text);
    kvnpack::inspect(file.path(), report, kvnpack::ReportFormat::json);
    return 0;
}
