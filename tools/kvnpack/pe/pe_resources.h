// The resource section of a PE image, read into a tree and written back. The
// section is rewritten where it stands; the base relocations, the only section
// a linker puts behind it, move up behind the new one, so the image still ends
// with its last section, where the DataFile goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "files/status.h"

namespace kvnpack::detail {

// A resource type or name: a number, or a text when name is not empty.
struct ResourceName {
    uint16_t id = 0;
    std::u16string name;
    // Named entries come first, as the section's directories order them.
    bool operator<(const ResourceName& other) const {
        if (name.empty() != other.name.empty()) return !name.empty();
        return name.empty() ? id < other.id : name < other.name;
    }
    bool operator==(const ResourceName& other) const { return id == other.id && name == other.name; }
};

struct ResourceData {
    std::string bytes;
    uint32_t codePage = 0;
    bool operator==(const ResourceData& other) const { return bytes == other.bytes && codePage == other.codePage; }
};

// Type, then name, then language, as the section's three directory levels.
using ResourceLanguages = std::map<uint16_t, ResourceData>;
using ResourceNames = std::map<ResourceName, ResourceLanguages>;
using ResourceTree = std::map<ResourceName, ResourceNames>;

namespace resource_type {
constexpr uint16_t icon = 3;
constexpr uint16_t groupIcon = 14;
constexpr uint16_t version = 16;
constexpr uint16_t manifest = 24;
}  // namespace resource_type

// The most directory entries a resource section may hold, all levels
// together: far more than any program carries, few enough to read at once.
constexpr size_t kMaxResourceEntries = size_t{1} << 18;

// The resources of a PE image (an empty tree when it has none).
Status readResources(const std::string& image, ResourceTree& tree);

// Replaces the image's resource section by the tree and updates the headers
// (sizes, data directories, the PE checksum when the image carries one).
Status writeResources(std::string& image, const ResourceTree& tree);

// Little-endian fields of an image in memory; the caller has checked the bounds.
uint16_t read16(const std::string& bytes, size_t offset);
uint32_t read32(const std::string& bytes, size_t offset);
void write32(std::string& bytes, size_t offset, uint32_t value);
void append16(std::string& out, uint32_t value);
void append32(std::string& out, uint32_t value);

// The PE checksum of an image: its 16-bit words summed with the checksum
// field taken as 0, the carries folded in, plus the file's length.
uint32_t peChecksum(const std::string& image);

}  // namespace kvnpack::detail
