// The icon, version information and execution level that a manifest gives an
// installer: read from the manifest, written into the stub's resources and
// read back for `inspect`.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/status.h"
#include "model/manifest_json.h"
#include "model/manifest_types.h"

namespace kvnpack::detail {

// Whether a top-level manifest field is one of the resources ("icon",
// "version", "executionLevel").
bool isResourceField(const std::string& field);

// Parses such a field into resources; relative paths are taken against folder.
std::optional<JsonProblem> parseResourceField(const std::string& field, const Json& value,
                                              const std::filesystem::path& folder, InstallerResources& resources);

// Checks the versions and that the icon file is there, naming the field.
Status validateResources(const Manifest& manifest);

// Writes the resources into the image of the stub (icon group 1001, version
// information 1, the manifest's execution level).
Status applyResources(std::string& image, const std::string& stubPath, const Manifest& manifest);

// What an installer's resources say, as `inspect` shows them.
struct ResourceFacts {
    struct IconImage {
        uint16_t width, height, bitCount;
        uint32_t size;
    };
    std::vector<IconImage> icon;  // of icon group 1001
    bool hasVersion = false;
    std::array<uint16_t, 4> fileVersion{}, productVersion{};
    std::vector<std::pair<std::string, std::string>> versionTexts;  // UTF-8, in stored order
    std::string executionLevel;  // "" when the manifest resource names none
};

Status readResourceFacts(const std::string& image, ResourceFacts& facts);

}  // namespace kvnpack::detail
