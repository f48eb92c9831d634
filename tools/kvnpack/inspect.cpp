// `kvnpack inspect`: what an installer carries, read with the launcher's own
// table reader, and whether its CRC-32 holds.
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/datafile_format.h"
#include "files.h"
#include "internal.h"

namespace kvnpack {

using Json = nlohmann::ordered_json;

namespace {

// The DataFile part of an installer file, as the table reader sees it.
class FileSource : public kvn::ByteSource {
public:
    // The file must already stand at the first byte of the part, and size must reach exactly to
    // the end of the file: skip and the offsets in readFacts derive positions from the file size
    // minus what remains. The file is borrowed and has to outlive the source.
    FileSource(detail::InputFile& file, uint64_t size) : file_(file), remaining_(size) {}
    size_t read(void* buffer, size_t size) override {
        size_t got = 0;
        // The request is cut to what remains, and the minimum never exceeds size, so the cast
        // loses nothing. A read error returns 0, just as the end does.
        if (!file_.read(buffer, static_cast<size_t>(std::min<uint64_t>(size, remaining_)), got)) return 0;
        remaining_ -= got;
        return got;
    }
    uint64_t remaining() const override { return remaining_; }
    // Passes over bytes that need no reading; size is at most remaining().
    void skip(uint64_t size) {
        // The new position is counted back from the end of the file: with a size of 1000 and 300
        // remaining, skipping 100 leaves 200 and seeks to 800. A size above remaining() would wrap
        // the unsigned count.
        remaining_ -= size;
        file_.seek(file_.size() - remaining_);
    }

private:
    detail::InputFile& file_;
    uint64_t remaining_;
};

std::string hex32(uint32_t value) {
    // Room for 0x, eight digits and the terminating null.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Shows a stored text on one line: control characters escaped, the rest as UTF-8.
std::string shown(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass the test for values below 0x20. Compared as unsigned they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Four characters and the terminating null: byte 0x1B becomes \x1B.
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

// One locale block as stored: its prefix, still in Latin-1, and its entries in file order.
struct LocaleBlockContent {
    std::string prefix;
    std::vector<kvn::LocaleBlockEntry> entries;
};

// The locale blocks with their entries; the table reader has already checked
// this region, it only keeps the matching texts.
std::vector<LocaleBlockContent> readLocaleBlocks(kvn::ByteSource& source) {
    kvn::DataFileReader reader(source);
    std::vector<LocaleBlockContent> blocks;
    // The calls follow the stored order: the number of blocks, then for each block its prefix, its
    // number of entries, and an id and a text for each entry. The source has to start at the
    // number of blocks.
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
    // With a null buffer, zlib's crc32 returns the starting value for a new checksum.
    uLong value = crc32(0, Z_NULL, 0);
    // Reads may come back short, so the loop counts down the bytes received. An empty read while
    // bytes are still due means the file ended early. A length of 0 skips the loop and gives the
    // starting value.
    for (uint64_t left = length; left > 0;) {
        size_t got = 0;
        if (!file.read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)), got) || got == 0) {
            return false;
        }
        // crc32_z takes the length as size_t, so got needs no narrowing.
        value = crc32_z(value, reinterpret_cast<const Bytef*>(buffer.data()), got);
        left -= got;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

// Only holds and differs come with a computed checksum; in the other two cases the range could not
// be read in full or has no valid length.
enum class Checksum { holds, differs, runsPastEnd, negativeLength };
// The order matters: signatureLine and jsonReport use the value as an index into their arrays of
// texts, so a change here has to be made in both.
enum class SignaturePlace { behindCheckedRange, insideCheckedRange, pastEndOfFile };

// What `inspect` reports, in both of its forms.
struct InstallerFacts {
    std::string file;
    // Where the last section of the executable ends. The table offsets are relative to this; the
    // offsets kept in these facts count from the start of the file.
    uint64_t dataFileOffset = 0;
    kvn::DataFileHeader header;
    Checksum checksum = Checksum::holds;
    // Set only when the whole checked range was read.
    std::optional<uint32_t> computedChecksum;
    kvn::ConfigTable config;
    kvn::MessageTable messages;  // as stored, before any locale block
    std::vector<LocaleBlockContent> locales;
    struct Payload {
        std::string name;
        // The size as stored, with its sign. Zero and negative values are reported as they are but
        // take up no content bytes.
        int64_t size;
        // Where the content starts, directly behind the 64-bit size in the record.
        uint64_t offset;
    };
    std::vector<Payload> payload;
    uint64_t archiveOffset = 0;
    uint64_t archiveSize = 0;
    // Bytes between the end of the archive and the end of the file, such as an appended signature.
    uint64_t behindCheckedRange = 0;
    // A code signature: the PE certificate table, which a signing tool appends
    // behind the DataFile, outside the range that the checksum covers.
    std::optional<detail::CertificateTable> signature;
    // Has a meaning only when signature is set.
    SignaturePlace signaturePlace = SignaturePlace::behindCheckedRange;
};

// Moves the file's read position, so readFacts has to seek before it reads on. A checksum that
// does not hold is recorded as a fact, not returned as an error.
void checkChecksum(detail::InputFile& file, InstallerFacts& facts) {
    const kvn::DataFileHeader& header = facts.header;
    const uint64_t checkedStart = facts.dataFileOffset + kvn::kDataFileHeaderSize;
    // The launcher, too, takes a negative length for a damaged file.
    if (header.checkedLength < 0) {
        facts.checksum = Checksum::negativeLength;
        return;
    }
    uint32_t computed = 0;
    // Comparing with what is left of the file avoids adding a huge length to checkedStart, which
    // could overflow. The subtraction needs the header to lie inside the file, so this runs only
    // after the tables were read. The cast relies on the negative case having returned above.
    if (static_cast<uint64_t>(header.checkedLength) > file.size() - checkedStart ||
        !checksumOf(file, checkedStart, static_cast<uint64_t>(header.checkedLength), computed)) {
        facts.checksum = Checksum::runsPastEnd;
        return;
    }
    facts.computedChecksum = computed;
    facts.checksum = computed == header.checksum ? Checksum::holds : Checksum::differs;
}

// Reads the installer as the launcher does: the tables, then the records that
// it extracts, then the archive behind them.
Status readFacts(const std::string& installerPath, InstallerFacts& facts) {
    detail::InputFile in;
    if (Status opened = in.open(installerPath); !opened) return opened;
    uint64_t start = 0;
    if (Status pe = detail::endOfLastSection(in, start); !pe) return pe;
    const uint64_t fileSize = in.size();
    // Also protects the unsigned subtraction fileSize - start below, which would wrap to a huge
    // size.
    if (start > fileSize) return {installerPath + ": the file ends before its last section does"};
    facts.file = installerPath;
    facts.dataFileOffset = start;

    // Finding the last section reads from the same file, so the position is set explicitly before
    // the source takes over.
    in.seek(start);
    FileSource source(in, fileSize - start);
    kvn::DataFileTables tables;
    uint64_t localeBlocksAt = 0;
    // Asked right after the messages are read, before any locale block applies.
    auto beforeLocaleBlocks = [&] {
        facts.messages = tables.messages;
        // What the source has not yet read gives the position in the file: with a size of 1000 and
        // 400 remaining, the locale blocks start at 600.
        localeBlocksAt = fileSize - source.remaining();
        return std::string();
    };
    if (auto error = kvn::readDataFileTables(source, beforeLocaleBlocks, tables); error != kvn::DataFileError::none) {
        return {installerPath + ": no readable DataFile at offset " + std::to_string(start) + " (" +
                kvn::dataFileErrorText(error) + ")"};
    }
    facts.header = tables.header;
    facts.config = tables.config;
    // The result does not stop the inspection, so a damaged installer is still reported as far as
    // it can be read.
    checkChecksum(in, facts);

    // The locale blocks are read a second time, because the first pass keeps only the texts that
    // match. The seek is needed since checkChecksum has moved the position.
    in.seek(localeBlocksAt);
    FileSource localeSource(in, fileSize - localeBlocksAt);
    facts.locales = readLocaleBlocks(localeSource);

    // payloadOffset counts from the start of the DataFile, so start is added to get a file
    // position.
    in.seek(start + tables.payloadOffset);
    FileSource payloadSource(in, fileSize - start - tables.payloadOffset);
    kvn::DataFileReader reader(payloadSource);
    // The records read here hold a size and the content but no name. The names come from the
    // config, so their order has to match the order of the records, or sizes would be given to the
    // wrong files.
    for (const auto& name : kvn::payloadNamesToExtract(tables.config)) {
        int64_t size = 0;
        if (!reader.readInt64(size)) return {installerPath + ": the payload record of " + name + " is cut short"};
        // A zero or negative size means no content, so the next record follows directly.
        const uint64_t contentSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        // Has to come before skip, which relies on the size being at most remaining().
        if (contentSize > payloadSource.remaining()) {
            return {installerPath + ": the payload file " + name + " (" + std::to_string(size) +
                    " bytes) runs past the end of the file"};
        }
        // The size has been read and the content not yet skipped, so this is the offset of the
        // first content byte.
        facts.payload.push_back({name, size, fileSize - payloadSource.remaining()});
        payloadSource.skip(contentSize);
    }

    // Whatever follows the last payload record is the archive; it has no size field that is read
    // here.
    facts.archiveOffset = fileSize - payloadSource.remaining();
    // A negative length counts as 0, which puts the end of the checked range directly behind the
    // header.
    const uint64_t checkedEnd =
        start + kvn::kDataFileHeaderSize + static_cast<uint64_t>(std::max<int64_t>(0, facts.header.checkedLength));
    // The archive ends with the checked range, but not beyond the file and not before its own
    // start. In a file of 1000 bytes with the archive at 600 and the range ending at 900, it has
    // 300 bytes and 100 lie behind. A range that ends at 500 gives an archive of 0 bytes and 400
    // behind.
    const uint64_t archiveEnd = std::max(facts.archiveOffset, std::min(checkedEnd, fileSize));
    facts.archiveSize = archiveEnd - facts.archiveOffset;
    facts.behindCheckedRange = fileSize - archiveEnd;

    facts.signature = detail::certificateTable(in);
    if (facts.signature) {
        const uint64_t signatureEnd = facts.signature->offset + facts.signature->size;
        // The end of the file is tested first, so a table that both starts inside the range and
        // runs past the file is reported as pastEndOfFile. With archiveEnd 900 and a file of 1000
        // bytes, a table at 904 with 96 bytes lies behind the range, and one at 880 with 50 bytes
        // lies inside it.
        facts.signaturePlace = signatureEnd > fileSize                 ? SignaturePlace::pastEndOfFile
                               : facts.signature->offset < archiveEnd ? SignaturePlace::insideCheckedRange
                                                                      : SignaturePlace::behindCheckedRange;
    }
    return {};
}

std::string certificateTypeText(uint16_t type) {
    if (type == 2) return "PKCS #7 signed data";
    if (type == 0) return "no readable certificate";
    return "certificate type " + std::to_string(type);
}

std::string signatureLine(const InstallerFacts& facts) {
    if (!facts.signature) return "signature: none\n";
    // These texts are in the order of the SignaturePlace values that index them.
    const char* place[] = {"behind the checked range", "inside the checked range", "runs past the end of the file"};
    return "signature: " + std::to_string(facts.signature->size) + " bytes at offset " +
           std::to_string(facts.signature->offset) + " (" + certificateTypeText(facts.signature->firstCertificateType) +
           "), " + place[static_cast<int>(facts.signaturePlace)] + "\n";
}

std::string checksumText(const InstallerFacts& facts) {
    switch (facts.checksum) {
    case Checksum::holds:
        return "holds";
    case Checksum::differs:
        // The value can be taken without a test, because checkChecksum sets it before it chooses
        // differs.
        return "does not hold: computed " + hex32(*facts.computedChecksum);
    case Checksum::runsPastEnd:
        return "does not hold: the checked range runs past the end of the file";
    case Checksum::negativeLength:
        return "does not hold: the checked length is negative";
    }
    return "";
}

std::string textReport(const InstallerFacts& facts) {
    const kvn::DataFileHeader& header = facts.header;
    std::string out = "file: " + facts.file + "\n";
    out += "DataFile offset: " + std::to_string(facts.dataFileOffset) + "\n";
    out += "magic: " + hex32(header.magic) + "\n";
    out += "verify: " + std::to_string(header.verify) + (header.verify ? " (checked at start)" : " (not checked)") + "\n";
    out += "checksum: " + hex32(header.checksum) + " (" + checksumText(facts) + ")\n";
    out += "checked length: " + std::to_string(header.checkedLength) + "\n";

    out += "config keys: " + std::to_string(facts.config.size()) + "\n";
    for (const auto& [id, value] : facts.config) {
        // Keys without a known name give an empty string and are listed by number alone.
        const std::string name = configKeyName(id);
        out += "  " + std::to_string(id) + (name.empty() ? "" : " " + name) + " = " +
               shown(detail::latin1ToUtf8(value)) + "\n";
    }
    out += "messages: " + std::to_string(facts.messages.size()) + "\n";
    for (const auto& [id, text] : facts.messages) out += "  " + std::to_string(id) + " = " + shownWide(text) + "\n";
    out += "locale blocks: " + std::to_string(facts.locales.size()) + "\n";
    for (const auto& block : facts.locales) {
        out += "  prefix " + shown(detail::latin1ToUtf8(block.prefix)) + ", messages: " +
               std::to_string(block.entries.size()) + "\n";
        for (const auto& entry : block.entries) {
            out += "    " + std::to_string(entry.id) + " = " + shownWide(entry.text) + "\n";
        }
    }
    out += "payload files: " + std::to_string(facts.payload.size()) + "\n";
    for (const auto& file : facts.payload) {
        out += "  " + shown(detail::latin1ToUtf8(file.name)) + " " + std::to_string(file.size) + " bytes at offset " +
               std::to_string(file.offset) + "\n";
    }
    out += "installer archive: offset " + std::to_string(facts.archiveOffset) + ", size " +
           std::to_string(facts.archiveSize) + " bytes\n";
    // The text report leaves this line out when nothing lies behind the range; the JSON report
    // gives the 0.
    if (facts.behindCheckedRange > 0) {
        out += "behind the checked range: " + std::to_string(facts.behindCheckedRange) + " bytes\n";
    }
    return out + signatureLine(facts);
}

// The value of "problem" in the JSON report. A null pointer stands for no problem and becomes a
// JSON null through textOrNull.
const char* checksumProblem(Checksum checksum) {
    switch (checksum) {
    case Checksum::holds:
        return nullptr;
    case Checksum::differs:
        return "differs";
    case Checksum::runsPastEnd:
        return "runsPastEnd";
    case Checksum::negativeLength:
        return "negativeLength";
    }
    return nullptr;
}

// A null pointer must not reach the JSON string constructor, which would read through it. Both
// branches are made Json so that the conditional has one type.
Json textOrNull(const char* text) { return text ? Json(text) : Json(nullptr); }

// The shape documented in docs/datafile.md; texts are UTF-8.
std::string jsonReport(const InstallerFacts& facts) {
    const kvn::DataFileHeader& header = facts.header;
    // ordered_json keeps keys in the order they are added, so the order of the assignments below
    // is the order in the output.
    Json report = Json::object();
    report["file"] = facts.file;
    report["dataFileOffset"] = facts.dataFileOffset;
    report["magic"] = hex32(header.magic);
    report["verify"] = header.verify;
    report["checkedAtStart"] = header.verify != 0;
    // "computed" is null when the range could not be read in full, which sets it apart from a
    // computed value that merely differs.
    report["checksum"] = {
        {"stored", hex32(header.checksum)},
        {"computed", facts.computedChecksum ? Json(hex32(*facts.computedChecksum)) : Json(nullptr)},
        {"holds", facts.checksum == Checksum::holds},
        {"problem", textOrNull(checksumProblem(facts.checksum))},
    };
    report["checkedLength"] = header.checkedLength;
    Json config = Json::array();
    for (const auto& [id, value] : facts.config) {
        const std::string name = configKeyName(id);
        config.push_back({{"id", id},
                          {"name", name.empty() ? Json(nullptr) : Json(name)},
                          {"value", detail::latin1ToUtf8(value)}});
    }
    report["config"] = std::move(config);
    // Takes any container of pairs, so the message table and the locale entries get the same JSON
    // shape.
    const auto messageList = [](const auto& messages) {
        Json list = Json::array();
        for (const auto& message : messages) {
            list.push_back({{"id", message.first}, {"text", detail::utf16ToUtf8(message.second)}});
        }
        return list;
    };
    report["messages"] = messageList(facts.messages);
    Json locales = Json::array();
    for (const auto& block : facts.locales) {
        // Locale entries have named fields, not first and second, so they are copied into pairs
        // for messageList. Their stored order is kept, and repeated ids stay separate entries.
        std::vector<std::pair<int32_t, std::u16string>> entries;
        for (const auto& entry : block.entries) entries.emplace_back(entry.id, entry.text);
        locales.push_back({{"prefix", detail::latin1ToUtf8(block.prefix)}, {"messages", messageList(entries)}});
    }
    report["locales"] = std::move(locales);
    Json payload = Json::array();
    for (const auto& file : facts.payload) {
        payload.push_back({{"name", detail::latin1ToUtf8(file.name)}, {"size", file.size}, {"offset", file.offset}});
    }
    report["payload"] = std::move(payload);
    report["archive"] = {{"offset", facts.archiveOffset}, {"size", facts.archiveSize}};
    report["behindCheckedRange"] = facts.behindCheckedRange;
    if (facts.signature) {
        // In the order of the SignaturePlace values, like the texts in signatureLine.
        const char* place[] = {"behindCheckedRange", "insideCheckedRange", "pastEndOfFile"};
        report["signature"] = {{"offset", facts.signature->offset},
                               {"size", facts.signature->size},
                               {"certificateType", facts.signature->firstCertificateType},
                               {"place", place[static_cast<int>(facts.signaturePlace)]}};
    } else {
        // The key is written even without a signature, so readers can rely on it being there.
        report["signature"] = nullptr;
    }
    return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

// The report is assigned only when the facts were read, so on an error it keeps its earlier
// content. A checksum that does not hold still gives a successful Status; callers find it in the
// report.
Status inspect(const std::string& installerPath, std::string& report, ReportFormat format) {
    InstallerFacts facts;
    if (Status read = readFacts(installerPath, facts); !read) return read;
    report = format == ReportFormat::json ? jsonReport(facts) : textReport(facts);
    return {};
}

}  // namespace kvnpack
