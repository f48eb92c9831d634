// The resource section of a stub from anyone, as `build` meets it: read,
// written back unchanged, and rewritten with an icon, version information
// and an execution level. A section that was written must read back as it
// was written, with the image still ending at its last section.
#include <cstdio>
#include <cstdlib>

#include "core/pe_layout.h"
#include "fuzz_input.h"
#include "icon_file.h"
#include "pe/installer_resources.h"
#include "kvnpack.h"
#include "pe/pe_resources.h"

namespace {

using kvnpack::detail::ResourceTree;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "kvnpack wrote resources that do not hold: %s\n", what);
    std::abort();
}

bool endsWithLastSection(const std::string& image) {
    const kvn::PeLayout layout = kvn::readPeLayout([&](uint64_t at, void* buffer, size_t size) {
        if (at > image.size() || size > image.size() - at) return false;
        image.copy(static_cast<char*>(buffer), size, static_cast<size_t>(at));
        return true;
    });
    return layout.failed == kvn::PeField::done && layout.endOfLastSection() == image.size();
}

// A manifest's resources: an icon of two images and version information,
// with or without an execution level (which needs the stub's manifest).
kvnpack::Manifest resourceManifest(bool withLevel) {
    kvnpack::Manifest manifest;
    manifest.resources.iconBytes = icontest::iconFile({{16, 0xFF0000FF}, {32, 0xFF00FF00}});
    manifest.resources.version = kvnpack::VersionResource{"1.2.3.4", "", "Gr\xC3\xB6\xC3\x9F" "e", "Example", "Setup", "(c)"};
    if (withLevel) manifest.resources.executionLevel = kvnpack::ExecutionLevel::requireAdministrator;
    return manifest;
}

void rewriteWith(const std::string& image, const kvnpack::Manifest& manifest) {
    std::string built = image;
    if (!kvnpack::detail::applyResources(built, "stub.exe", manifest)) return;
    require(endsWithLastSection(built), "the rewritten image does not end with its last section");
    kvnpack::detail::ResourceFacts facts;
    require(static_cast<bool>(kvnpack::detail::readResourceFacts(built, facts)), "the rewritten resources cannot be read");
    require(facts.icon.size() == 2 && facts.hasVersion, "the icon or the version information is missing");
    require(!manifest.resources.executionLevel || facts.executionLevel == "requireAdministrator",
            "the execution level is not the one written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string image = fuzz::bytes(data, size);
    ResourceTree tree;
    if (!kvnpack::detail::readResources(image, tree)) return 0;
    std::string copy = image;
    if (kvnpack::detail::writeResources(copy, tree)) {
        ResourceTree back;
        require(static_cast<bool>(kvnpack::detail::readResources(copy, back)), "the written section cannot be read");
        require(back == tree, "the written section reads back as another tree");
        require(endsWithLastSection(copy), "the written image does not end with its last section");
    }
    static const kvnpack::Manifest withoutLevel = resourceManifest(false);
    static const kvnpack::Manifest withLevel = resourceManifest(true);
    rewriteWith(image, withoutLevel);
    rewriteWith(image, withLevel);
    return 0;
}
