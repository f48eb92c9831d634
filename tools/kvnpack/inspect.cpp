// `kvnpack inspect`: what an installer carries, read with the launcher's own
// table reader, and whether its CRC-32 holds.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "datafile_format.h"
#include "files.h"
#include "internal.h"

namespace kvnpack {

namespace {

// The DataFile part of an installer file, as the table reader sees it.
class FileSource : public kvn::ByteSource {
public:
    FileSource(detail::InputFile& file, uint64_t size) : file_(file), remaining_(size) {}
    size_t read(void* buffer, size_t size) override {
        size_t got = 0;
        if (!file_.read(buffer, static_cast<size_t>(std::min<uint64_t>(size, remaining_)), got)) return 0;
        remaining_ -= got;
        return got;
    }
    uint64_t remaining() const override { return remaining_; }
    // Passes over bytes that need no reading; size is at most remaining().
    void skip(uint64_t size) {
        remaining_ -= size;
        file_.seek(file_.size() - remaining_);
    }

private:
    detail::InputFile& file_;
    uint64_t remaining_;
};

std::string hex32(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Shows a stored text on one line: control characters escaped, the rest as UTF-8.
std::string shown(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string shownWide(const std::u16string& text) {
    return shown(detail::utf16ToUtf8(text));
}

struct LocaleBlockContent {
    std::string prefix;
    std::vector<kvn::LocaleBlockEntry> entries;
};

// The locale blocks with their entries; the table reader has already checked
// this region, it only keeps the matching texts.
std::vector<LocaleBlockContent> readLocaleBlocks(kvn::ByteSource& source) {
    kvn::DataFileReader reader(source);
    std::vector<LocaleBlockContent> blocks;
    int32_t count = 0;
    reader.readInt32(count);
    for (int32_t b = 0; b < count; ++b) {
        LocaleBlockContent block;
        int32_t entries = 0;
        reader.readString(block.prefix);
        reader.readInt32(entries);
        for (int32_t i = 0; i < entries; ++i) {
            kvn::LocaleBlockEntry entry{0, {}};
            reader.readInt32(entry.id);
            reader.readWideString(entry.text);
            block.entries.push_back(std::move(entry));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// CRC-32 over the checked range; false when the file ends before it.
bool checksumOf(detail::InputFile& file, uint64_t start, uint64_t length, uint32_t& crc) {
    if (!file.seek(start)) return false;
    std::vector<char> buffer(detail::kIoBlockSize);
    uLong value = crc32(0, Z_NULL, 0);
    for (uint64_t left = length; left > 0;) {
        size_t got = 0;
        if (!file.read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)), got) || got == 0) {
            return false;
        }
        value = crc32_z(value, reinterpret_cast<const Bytef*>(buffer.data()), got);
        left -= got;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

std::string checksumLine(detail::InputFile& file, uint64_t dataFileStart, const kvn::DataFileHeader& header) {
    const uint64_t checkedStart = dataFileStart + kvn::kDataFileHeaderSize;
    std::string line = "checksum: " + hex32(header.checksum);
    // The launcher, too, takes a negative length for a damaged file.
    if (header.checkedLength < 0) return line + " (does not hold: the checked length is negative)\n";
    uint32_t computed = 0;
    if (static_cast<uint64_t>(header.checkedLength) > file.size() - checkedStart ||
        !checksumOf(file, checkedStart, static_cast<uint64_t>(header.checkedLength), computed)) {
        return line + " (does not hold: the checked range runs past the end of the file)\n";
    }
    if (computed != header.checksum) return line + " (does not hold: computed " + hex32(computed) + ")\n";
    return line + " (holds)\n";
}

}  // namespace

Status inspect(const std::string& installerPath, std::string& report) {
    detail::InputFile in;
    if (Status opened = in.open(installerPath); !opened) return opened;
    uint64_t start = 0;
    if (Status pe = detail::endOfLastSection(in, start); !pe) return pe;
    const uint64_t fileSize = in.size();
    if (start > fileSize) return {installerPath + ": the file ends before its last section does"};

    in.seek(start);
    FileSource source(in, fileSize - start);
    kvn::DataFileTables tables;
    kvn::MessageTable storedMessages;
    uint64_t localeBlocksAt = 0;
    // Asked right after the messages are read, before any locale block applies.
    auto beforeLocaleBlocks = [&] {
        storedMessages = tables.messages;
        localeBlocksAt = fileSize - source.remaining();
        return std::string();
    };
    if (auto error = kvn::readDataFileTables(source, beforeLocaleBlocks, tables); error != kvn::DataFileError::none) {
        return {installerPath + ": no readable DataFile at offset " + std::to_string(start) + " (" +
                kvn::dataFileErrorText(error) + ")"};
    }
    const kvn::DataFileHeader& header = tables.header;

    std::string out = "file: " + installerPath + "\n";
    out += "DataFile offset: " + std::to_string(start) + "\n";
    out += "magic: " + hex32(header.magic) + "\n";
    out += "verify: " + std::to_string(header.verify) + (header.verify ? " (checked at start)" : " (not checked)") + "\n";
    out += checksumLine(in, start, header);
    out += "checked length: " + std::to_string(header.checkedLength) + "\n";

    out += "config keys: " + std::to_string(tables.config.size()) + "\n";
    for (const auto& [id, value] : tables.config) {
        const std::string name = configKeyName(id);
        out += "  " + std::to_string(id) + (name.empty() ? "" : " " + name) + " = " +
               shown(detail::latin1ToUtf8(value)) + "\n";
    }
    out += "messages: " + std::to_string(storedMessages.size()) + "\n";
    for (const auto& [id, text] : storedMessages) out += "  " + std::to_string(id) + " = " + shownWide(text) + "\n";

    in.seek(localeBlocksAt);
    FileSource localeSource(in, fileSize - localeBlocksAt);
    const auto blocks = readLocaleBlocks(localeSource);
    out += "locale blocks: " + std::to_string(blocks.size()) + "\n";
    for (const auto& block : blocks) {
        out += "  prefix " + shown(block.prefix) + ", messages: " + std::to_string(block.entries.size()) + "\n";
        for (const auto& entry : block.entries) {
            out += "    " + std::to_string(entry.id) + " = " + shownWide(entry.text) + "\n";
        }
    }

    // The records that the launcher extracts, then the archive behind them.
    in.seek(start + tables.payloadOffset);
    FileSource payloadSource(in, fileSize - start - tables.payloadOffset);
    kvn::DataFileReader reader(payloadSource);
    const auto names = kvn::payloadNamesToExtract(tables.config);
    out += "payload files: " + std::to_string(names.size()) + "\n";
    for (const auto& name : names) {
        int64_t size = 0;
        if (!reader.readInt64(size)) return {installerPath + ": the payload record of " + name + " is cut short"};
        const uint64_t contentSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        if (contentSize > payloadSource.remaining()) {
            return {installerPath + ": the payload file " + name + " (" + std::to_string(size) +
                    " bytes) runs past the end of the file"};
        }
        out += "  " + shown(detail::latin1ToUtf8(name)) + " " + std::to_string(size) + " bytes at offset " +
               std::to_string(fileSize - payloadSource.remaining()) + "\n";
        payloadSource.skip(contentSize);
    }

    const uint64_t position = fileSize - payloadSource.remaining();
    const uint64_t checkedEnd = start + kvn::kDataFileHeaderSize + static_cast<uint64_t>(std::max<int64_t>(0, header.checkedLength));
    const uint64_t archiveEnd = std::max(position, std::min(checkedEnd, fileSize));
    out += "installer archive: offset " + std::to_string(position) + ", size " + std::to_string(archiveEnd - position) +
           " bytes\n";
    if (fileSize > archiveEnd) {
        out += "behind the checked range: " + std::to_string(fileSize - archiveEnd) + " bytes\n";
    }
    report = std::move(out);
    return {};
}

}  // namespace kvnpack
