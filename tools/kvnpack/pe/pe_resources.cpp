#include "pe/pe_resources.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "files/progress.h"

namespace kvnpack::detail {

namespace {

constexpr size_t kSectionEntrySize = 40;
constexpr size_t kDirectoryEntrySize = 8;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr int kResourceLevels = 3;
// The PE format's bounds of the file alignment.
constexpr uint32_t kSmallestFileAlignment = 512;
constexpr uint32_t kLargestFileAlignment = 64 * 1024;
// Offsets in the section carry the subdirectory bit above them.
constexpr uint64_t kLargestSection = kSubdirectoryBit;
constexpr uint64_t kLargest32 = 0xFFFFFFFFu;
// What a directory's two 16-bit counts hold, of named and of id entries each.
constexpr size_t kLargestDirectoryCount = 0xFFFF;

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::string hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) {
        if (!text.empty() || (value >> shift) != 0 || shift == 0) text += digits[(value >> shift) & 0xF];
    }
    return "0x" + text;
}

struct Section {
    size_t entry;  // file offset of its section table entry
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

// The headers that locating and rewriting the resource section need.
struct PeHeaders {
    size_t optionalHeader = 0;
    size_t dataDirectories = 0;
    size_t headersEnd = 0;  // behind the section table: the headers the writer changes
    uint32_t directoryCount = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    std::vector<Section> sections;

    size_t directory(uint32_t index) const { return dataDirectories + 8 * size_t{index}; }
    size_t checksumField() const { return optionalHeader + 64; }
};

Status readHeaders(const std::string& image, PeHeaders& headers) {
    const Status damaged{"not a PE image whose headers can be read"};
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return damaged;
    const size_t pe = read32(image, 0x3C);
    if (pe > image.size() || image.size() - pe < 24 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return damaged;
    }
    const uint16_t sectionCount = read16(image, pe + 6);
    const uint16_t optionalSize = read16(image, pe + 20);
    headers.optionalHeader = pe + 24;
    const size_t sectionTable = headers.optionalHeader + optionalSize;
    if (optionalSize < 2 || sectionTable + kSectionEntrySize * sectionCount > image.size()) return damaged;
    const uint16_t magic = read16(image, headers.optionalHeader);
    if (magic != 0x10B && magic != 0x20B) return damaged;
    const size_t countField = headers.optionalHeader + (magic == 0x20B ? 108 : 92);
    if (countField + 4 > sectionTable) return damaged;
    headers.directoryCount = read32(image, countField);
    headers.dataDirectories = countField + 4;
    if (headers.directoryCount > (sectionTable - headers.dataDirectories) / 8) return damaged;
    headers.sectionAlignment = read32(image, headers.optionalHeader + 32);
    headers.fileAlignment = read32(image, headers.optionalHeader + 36);
    headers.headersEnd = sectionTable + kSectionEntrySize * sectionCount;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t entry = sectionTable + kSectionEntrySize * i;
        headers.sections.push_back(
            {entry, read32(image, entry + 8), read32(image, entry + 12), read32(image, entry + 16), read32(image, entry + 20)});
    }
    return {};
}

// The resource directory's address and size; nothing when the image has none.
bool resourceDirectory(const std::string& image, const PeHeaders& headers, uint32_t& rva, uint32_t& size) {
    if (headers.directoryCount <= kResourceDirectory) return false;
    rva = read32(image, headers.directory(kResourceDirectory));
    size = read32(image, headers.directory(kResourceDirectory) + 4);
    return rva != 0 && size != 0;
}

const Section* sectionAt(const PeHeaders& headers, uint32_t rva) {
    for (const auto& section : headers.sections) {
        const uint32_t extent = std::max(section.virtualSize, section.rawSize);
        if (rva >= section.virtualAddress && rva - section.virtualAddress < extent) return &section;
    }
    return nullptr;
}

// Reads the three directory levels; offsets are relative to the section's
// start, data addresses are RVAs. Each directory is read once and the data
// named may not pass the image's size, so a small file cannot name a huge
// tree by naming one directory or one resource over and over.
class TreeReader {
public:
    TreeReader(const std::string& image, const PeHeaders& headers, const Section& section)
        : image_(image), headers_(headers), base_(section.rawOffset),
          size_(std::min<uint64_t>(section.rawSize, image.size() - std::min<uint64_t>(image.size(), section.rawOffset))) {}

    Status read(ResourceTree& tree) {
        ResourceTree result;
        if (Status read = readDirectory(0, 0, [&](const ResourceName& type, uint32_t at) {
                return readDirectory(at, 1, [&](const ResourceName& name, uint32_t nameAt) {
                    return readDirectory(nameAt, 2, [&](const ResourceName& language, uint32_t dataAt) {
                        return readData(dataAt, result[type][name][language.id]);
                    });
                });
            });
            !read) {
            return read;
        }
        tree = std::move(result);
        return {};
    }

private:
    static Status damaged(const std::string& what) { return {"the resource section is damaged: " + what}; }

    bool inside(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    template <typename Visit>
    Status readDirectory(uint32_t offset, int level, Visit visit) {
        if (!inside(offset, 16)) return damaged("a directory lies outside it");
        if (!directoriesRead_.insert(offset).second) return damaged("a directory is named by more than one entry");
        const uint32_t entries = uint32_t{read16(image_, base_ + offset + 12)} + read16(image_, base_ + offset + 14);
        if (!inside(uint64_t{offset} + 16, uint64_t{entries} * kDirectoryEntrySize)) {
            return damaged("a directory's entries run past its end");
        }
        entriesRead_ += entries;
        if (entriesRead_ > kMaxResourceEntries) {
            return damaged("it holds more than " + std::to_string(kMaxResourceEntries) + " directory entries");
        }
        for (uint32_t i = 0; i < entries; ++i) {
            if (interruptRequested()) return {kInterruptedProblem};
            const size_t entry = base_ + offset + 16 + kDirectoryEntrySize * i;
            ResourceName name;
            if (Status named = readName(read32(image_, entry), level, name); !named) return named;
            const uint32_t target = read32(image_, entry + 4);
            const bool subdirectory = (target & kSubdirectoryBit) != 0;
            if (subdirectory != (level < kResourceLevels - 1)) return damaged("its directories are not three levels deep");
            if (Status visited = visit(name, target & ~kSubdirectoryBit); !visited) return visited;
        }
        return {};
    }

    Status readName(uint32_t field, int level, ResourceName& name) {
        if ((field & kSubdirectoryBit) == 0) {
            name.id = static_cast<uint16_t>(field);
            return {};
        }
        const uint32_t at = field & ~kSubdirectoryBit;
        if (level == kResourceLevels - 1 || !inside(at, 2)) return damaged("a name lies outside it");
        const uint16_t length = read16(image_, base_ + at);
        if (!inside(uint64_t{at} + 2, uint64_t{length} * 2)) return damaged("a name runs past its end");
        for (uint16_t i = 0; i < length; ++i) name.name += static_cast<char16_t>(read16(image_, base_ + at + 2 + 2 * i));
        if (name.name.empty()) return damaged("a name is empty");
        return {};
    }

    Status readData(uint32_t offset, ResourceData& data) {
        if (!inside(offset, 16)) return damaged("a data entry lies outside it");
        const uint32_t rva = read32(image_, base_ + offset);
        const uint32_t size = read32(image_, base_ + offset + 4);
        data.codePage = read32(image_, base_ + offset + 8);
        // An empty resource may stand right at the end of its section's data.
        const auto holds = [&](const Section& s) {
            return rva >= s.virtualAddress && uint64_t{rva - s.virtualAddress} + size <= s.rawSize;
        };
        const auto section = std::find_if(headers_.sections.begin(), headers_.sections.end(), holds);
        if (section == headers_.sections.end() ||
            uint64_t{section->rawOffset} + (rva - section->virtualAddress) + size > image_.size()) {
            return damaged("the data of a resource lies outside the file");
        }
        dataBytesRead_ += size;
        if (dataBytesRead_ > image_.size()) return damaged("its resources name more bytes than the image holds");
        data.bytes = image_.substr(section->rawOffset + (rva - section->virtualAddress), size);
        return {};
    }

    const std::string& image_;
    const PeHeaders& headers_;
    size_t base_;
    uint64_t size_;
    std::set<uint32_t> directoriesRead_;
    uint64_t entriesRead_ = 0;
    uint64_t dataBytesRead_ = 0;
};

// The entries of the tree's directories, as the reader counts them, and
// whether each directory's counts fit their 16-bit fields.
Status checkTreeFits(const ResourceTree& tree) {
    const auto countsFit = [](const auto& entries) {
        const size_t named = static_cast<size_t>(
            std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.first.name.empty(); }));
        return named <= kLargestDirectoryCount && entries.size() - named <= kLargestDirectoryCount;
    };
    const Status tooMany{"a resource directory would hold more than " + std::to_string(kLargestDirectoryCount) +
                         " entries of one kind"};
    uint64_t entries = tree.size();
    if (!countsFit(tree)) return tooMany;
    for (const auto& [type, names] : tree) {
        if (!countsFit(names)) return tooMany;
        entries += names.size();
        for (const auto& [name, languages] : names) {
            if (languages.size() > kLargestDirectoryCount) return tooMany;
            entries += languages.size();
        }
    }
    if (entries > kMaxResourceEntries) {
        return {"the resources would hold " + std::to_string(entries) + " directory entries, more than " +
                std::to_string(kMaxResourceEntries) + " entries"};
    }
    return {};
}

// Lays the tree out as the loader reads it: the directories level by level,
// then the names, the data entries and the data, the data 8-byte aligned.
class TreeWriter {
public:
    TreeWriter(const ResourceTree& tree, uint32_t sectionRva) : tree_(tree), rva_(sectionRva) {}

    // The section, or nothing when it would not fit its 31-bit offsets.
    std::optional<std::string> write() {
        if (layOut() > kLargestSection) return std::nullopt;
        std::string out;
        writeDirectory(out, tree_, [&](const ResourceNames& names) { return directoryOf(&names); });
        for (const auto& [type, names] : tree_) {
            writeDirectory(out, names, [&](const ResourceLanguages& languages) { return directoryOf(&languages); });
        }
        for (const auto& [type, names] : tree_) {
            for (const auto& [name, languages] : names) {
                writeDirectory(out, languages, [&](const ResourceData& data) { return dataEntryOf(&data); });
            }
        }
        for (const auto& name : names_) {
            append16(out, static_cast<uint16_t>(name->size()));
            for (char16_t unit : *name) append16(out, unit);
        }
        out.resize(alignUp(static_cast<uint32_t>(out.size()), 4), '\0');
        for (const auto* data : data_) {
            append32(out, rva_ + static_cast<uint32_t>(dataAt_[data]));
            append32(out, static_cast<uint32_t>(data->bytes.size()));
            append32(out, data->codePage);
            append32(out, 0);
        }
        for (const auto* data : data_) {
            out.resize(dataAt_[data], '\0');
            out += data->bytes;
        }
        out.resize(size_, '\0');
        return out;
    }

private:
    static uint32_t directorySize(size_t entries) { return static_cast<uint32_t>(16 + kDirectoryEntrySize * entries); }

    // The section's size.
    uint64_t layOut() {
        uint64_t at = directorySize(tree_.size());
        for (const auto& [type, names] : tree_) {
            directoryAt_[&names] = at;
            at += directorySize(names.size());
        }
        for (const auto& [type, names] : tree_) {
            for (const auto& [name, languages] : names) {
                directoryAt_[&languages] = at;
                at += directorySize(languages.size());
            }
        }
        const auto addName = [&](const ResourceName& name) {
            if (name.name.empty()) return;
            nameAt_[&name.name] = at;
            names_.push_back(&name.name);
            at += 2 + 2 * name.name.size();
        };
        for (const auto& [type, names] : tree_) {
            addName(type);
            for (const auto& [name, languages] : names) {
                addName(name);
                for (const auto& [language, data] : languages) data_.push_back(&data);
            }
        }
        at = alignUp(at, 4);
        for (const auto* data : data_) {
            dataEntryAt_[data] = at;
            at += 16;
        }
        for (const auto* data : data_) {
            at = alignUp(at, 8);
            dataAt_[data] = at;
            // An empty resource, too, gets a byte, so that its address lies
            // inside the section even when it comes last.
            at += std::max<size_t>(data->bytes.size(), 1);
        }
        size_ = at;
        return at;
    }

    uint32_t directoryOf(const void* children) { return kSubdirectoryBit | static_cast<uint32_t>(directoryAt_[children]); }
    uint32_t dataEntryOf(const ResourceData* data) { return static_cast<uint32_t>(dataEntryAt_[data]); }

    uint32_t nameField(const ResourceName& name) {
        return name.name.empty() ? name.id : kSubdirectoryBit | static_cast<uint32_t>(nameAt_[&name.name]);
    }
    static uint32_t nameField(uint16_t language) { return language; }

    template <typename Entries, typename Target>
    void writeDirectory(std::string& out, const Entries& entries, Target target) {
        uint16_t named = 0;
        for (const auto& entry : entries) named += nameCount(entry.first);
        append32(out, 0);  // characteristics
        append32(out, 0);  // time stamp: none, so that a build is reproducible
        append32(out, 0);  // major and minor version
        append16(out, named);
        append16(out, static_cast<uint16_t>(entries.size() - named));
        for (const auto& [name, child] : entries) {
            append32(out, nameField(name));
            append32(out, target(child));
        }
    }
    static uint16_t nameCount(const ResourceName& name) { return name.name.empty() ? 0 : 1; }
    static uint16_t nameCount(uint16_t) { return 0; }

    const ResourceTree& tree_;
    uint32_t rva_;
    uint64_t size_ = 0;
    std::map<const void*, uint64_t> directoryAt_;
    std::map<const std::u16string*, uint64_t> nameAt_;
    std::map<const ResourceData*, uint64_t> dataEntryAt_;
    std::map<const ResourceData*, uint64_t> dataAt_;
    std::vector<const std::u16string*> names_;
    std::vector<const ResourceData*> data_;
};

// The resource section, and behind it only the base relocations, which refer
// to the sections before them and nothing to them but their data directory.
Status movableLayout(const std::string& image, const PeHeaders& headers, size_t& resourceIndex) {
    uint32_t rva = 0, size = 0;
    if (!resourceDirectory(image, headers, rva, size)) return {"the image has no resource section to rewrite"};
    const auto& sections = headers.sections;
    const auto found = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.virtualAddress == rva; });
    if (found == sections.end()) return {"the resource directory does not start a section of its own"};
    resourceIndex = static_cast<size_t>(found - sections.begin());
    // The section is rewritten from its start on: the headers before it stay.
    if (found->rawOffset < headers.headersEnd) return {"the resource section starts inside the headers"};
    const uint32_t relocations =
        headers.directoryCount > kRelocationDirectory ? read32(image, headers.directory(kRelocationDirectory)) : 0;
    for (size_t i = resourceIndex + 1; i < sections.size(); ++i) {
        if (sections[i].virtualAddress != relocations || relocations == 0) {
            return {"the resource section is followed by a section other than the base relocations, which cannot be "
                    "moved"};
        }
    }
    if (sections.size() - resourceIndex > 2) {
        return {"more than one section follows the resource section at the base relocations' address"};
    }
    for (size_t i = 0; i < resourceIndex; ++i) {
        if (sections[i].rawSize != 0 && sections[i].rawOffset > found->rawOffset) {
            return {"a section before the resource section in the table has its data behind it"};
        }
        // Else the grown section's addresses, and the data there, would be another's.
        if (uint64_t{sections[i].virtualAddress} + sections[i].virtualSize > found->virtualAddress) {
            return {"a section before the resource section in the table reaches into its addresses"};
        }
    }
    if (uint64_t{found->rawOffset} > image.size()) return {"the resource section lies outside the file"};
    for (size_t i = resourceIndex + 1; i < sections.size(); ++i) {
        if (sections[i].rawOffset > image.size() || sections[i].rawSize > image.size() - sections[i].rawOffset) {
            return {"a section behind the resource section runs past the end of the file"};
        }
    }
    return {};
}

// A file alignment the PE format allows (a power of two from 512 to 64 KiB)
// and a section alignment no smaller, so that aligning neither wraps nor
// grows the image beyond reason.
Status checkAlignments(const PeHeaders& headers) {
    if (headers.sectionAlignment == 0 || headers.fileAlignment == 0) return {"the image names no section or file alignment"};
    if (!isPowerOfTwo(headers.fileAlignment) || headers.fileAlignment < kSmallestFileAlignment ||
        headers.fileAlignment > kLargestFileAlignment) {
        return {"its file alignment " + hex(headers.fileAlignment) + " is not a power of two from 512 to 65536"};
    }
    if (!isPowerOfTwo(headers.sectionAlignment) || headers.sectionAlignment < headers.fileAlignment) {
        return {"its section alignment " + hex(headers.sectionAlignment) +
                " is not a power of two at least as large as the file alignment"};
    }
    return {};
}

}  // namespace

Status readResources(const std::string& image, ResourceTree& tree) {
    tree.clear();
    PeHeaders headers;
    if (Status read = readHeaders(image, headers); !read) return read;
    uint32_t rva = 0, size = 0;
    if (!resourceDirectory(image, headers, rva, size)) return {};
    const Section* section = sectionAt(headers, rva);
    if (!section || section->virtualAddress != rva) return {"the resource directory does not start a section of its own"};
    // Read from there, the headers' own bytes would pass for a directory.
    if (section->rawOffset < headers.headersEnd) return {"the resource section starts inside the headers"};
    return TreeReader(image, headers, *section).read(tree);
}

Status writeResources(std::string& image, const ResourceTree& tree) {
    PeHeaders headers;
    if (Status read = readHeaders(image, headers); !read) return read;
    if (Status aligned = checkAlignments(headers); !aligned) return aligned;
    size_t index = 0;
    if (Status layout = movableLayout(image, headers, index); !layout) return layout;
    if (Status fits = checkTreeFits(tree); !fits) return fits;
    std::vector<Section> sections = headers.sections;
    Section& resources = sections[index];
    const std::optional<std::string> section = TreeWriter(tree, resources.virtualAddress).write();
    if (!section) return {"the resources would take more than 2 GiB"};
    const uint32_t oldRawSize = resources.rawSize;

    // The new places, worked out before anything is written: none may pass
    // the 32-bit offsets and addresses.
    const uint64_t rawSize = alignUp(section->size(), headers.fileAlignment);
    uint64_t fileEnd = uint64_t{resources.rawOffset} + rawSize;
    uint64_t memoryEnd = uint64_t{resources.virtualAddress} + std::max<uint64_t>(section->size(), 1);
    std::vector<std::pair<uint64_t, uint64_t>> movedTo;  // file offset and address of each section behind
    for (size_t i = index + 1; i < sections.size(); ++i) {
        movedTo.emplace_back(fileEnd, alignUp(memoryEnd, headers.sectionAlignment));
        fileEnd += sections[i].rawSize;
        memoryEnd = movedTo.back().second + std::max(sections[i].virtualSize, 1u);
    }
    if (fileEnd > kLargest32 || alignUp(memoryEnd, headers.sectionAlignment) > kLargest32) {
        return {"the rewritten sections would end beyond 4 GiB"};
    }

    std::string out = image.substr(0, resources.rawOffset);
    resources.virtualSize = static_cast<uint32_t>(section->size());
    resources.rawSize = static_cast<uint32_t>(rawSize);
    out += *section;
    out.resize(uint64_t{resources.rawOffset} + resources.rawSize, '\0');
    for (size_t i = index + 1; i < sections.size(); ++i) {
        Section& moved = sections[i];
        out += image.substr(moved.rawOffset, moved.rawSize);
        moved.rawOffset = static_cast<uint32_t>(movedTo[i - index - 1].first);
        moved.virtualAddress = static_cast<uint32_t>(movedTo[i - index - 1].second);
        write32(out, headers.directory(kRelocationDirectory), moved.virtualAddress);
    }
    for (const auto& changed : sections) {
        write32(out, changed.entry + 8, changed.virtualSize);
        write32(out, changed.entry + 12, changed.virtualAddress);
        write32(out, changed.entry + 16, changed.rawSize);
        write32(out, changed.entry + 20, changed.rawOffset);
    }
    write32(out, headers.directory(kResourceDirectory) + 4, resources.virtualSize);
    const Section& last = sections.back();
    write32(out, headers.optionalHeader + 56,
            static_cast<uint32_t>(alignUp(uint64_t{last.virtualAddress} + last.virtualSize, headers.sectionAlignment)));
    // The resources are initialised data: the linker counted their raw size.
    write32(out, headers.optionalHeader + 8, read32(out, headers.optionalHeader + 8) - oldRawSize + resources.rawSize);
    if (read32(out, headers.checksumField()) != 0) write32(out, headers.checksumField(), peChecksum(out));
    image = std::move(out);
    return {};
}

uint16_t read16(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 static_cast<unsigned char>(bytes[offset + 1]) << 8);
}
uint32_t read32(const std::string& bytes, size_t offset) {
    return read16(bytes, offset) | uint32_t{read16(bytes, offset + 2)} << 16;
}
void write32(std::string& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void append16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void append32(std::string& out, uint32_t value) {
    append16(out, value & 0xFFFF);
    append16(out, value >> 16);
}

uint32_t peChecksum(const std::string& image) {
    PeHeaders headers;
    const size_t field = readHeaders(image, headers) ? headers.checksumField() : image.size();
    uint64_t sum = 0;
    for (size_t at = 0; at < image.size(); at += 2) {
        if (at == field || at == field + 2) continue;
        sum += at + 1 < image.size() ? read16(image, at) : static_cast<unsigned char>(image[at]);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}

}  // namespace kvnpack::detail
