// `kvnpack inspect`: what an installer carries, read with the launcher's own
// table reader, and whether its CRC-32 holds.
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/authenticode.h"
#include "core/datafile_format.h"
#include "files/files.h"
#include "files/text.h"
#include "inspect/inspect.h"
#include "inspect/signature.h"
#include "manifest/keys.h"
#include "pe/installer_resources.h"
#include "pe/pe.h"

namespace kvnpack {

using Json = nlohmann::ordered_json;

namespace {

// The DataFile part of an installer file, as the table reader sees it.
class FileSource : public kvn::ByteSource {
public:
    // The file must already stand size bytes before its end: skip() works out its position from
    // the file's end, so a range that stopped earlier would break it.
    FileSource(detail::InputFile& file, uint64_t size) : file_(file), remaining_(size) {}
    size_t read(void* buffer, size_t size) override {
        size_t got = 0;
        // The minimum is taken in 64 bits before the cast, so a remainder of more than size_t can
        // hold is not cut off. A read that fails returns 0 and leaves remaining_ as it was; at the
        // end of the range the size asked for shrinks to 0.
        if (!file_.read(buffer, static_cast<size_t>(std::min<uint64_t>(size, remaining_)), got)) return 0;
        remaining_ -= got;
        return got;
    }
    uint64_t remaining() const override { return remaining_; }
    // Passes over bytes that need no reading; size is at most remaining().
    void skip(uint64_t size) {
        // A size above remaining_ would wrap this unsigned value to a huge one, so callers compare
        // first. With a file of 1000 bytes and 400 remaining, skipping 150 leaves 250 and seeks to
        // 750.
        remaining_ -= size;
        file_.seek(file_.size() - remaining_);
    }

private:
    detail::InputFile& file_;
    uint64_t remaining_;
};

std::string hex32(uint32_t value) {
    // Room for "0x", eight digits and the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Shows a stored text on one line: control characters escaped, the rest as UTF-8.
std::string shown(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // Plain char may be signed; without the cast the bytes of a multi-byte UTF-8 character
        // would be negative, fall below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Holds a backslash, an x, two hex digits and the terminating zero, as in \x1B.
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

// Receives the locale blocks one entry at a time, as they are read: a file
// of millions of blocks takes no more memory than one of them.
class LocaleBlockVisitor {
public:
    virtual ~LocaleBlockVisitor() = default;
    // Called before the block's entries, with how many entry() calls follow. There is no call for
    // the end of a block, so a visitor that has to close something must count the entries or wait
    // for the next block.
    virtual void block(const std::string& prefix, int32_t entries) = 0;
    virtual void entry(int32_t id, const std::u16string& text) = 0;
};

// The table reader has already checked this region; this only passes its
// texts on.
void readLocaleBlocks(kvn::ByteSource& source, LocaleBlockVisitor& visitor) {
    kvn::DataFileReader reader(source);
    int32_t count = 0;
    reader.readInt32(count);
    for (int32_t b = 0; b < count; ++b) {
        std::string prefix;
        int32_t entries = 0;
        reader.readString(prefix);
        reader.readInt32(entries);
        // The count goes out before the first entry is read, because JsonLocaleBlocks needs it to
        // know which entry ends its array.
        visitor.block(prefix, entries);
        for (int32_t i = 0; i < entries; ++i) {
            int32_t id = 0;
            std::u16string text;
            reader.readInt32(id);
            reader.readWideString(text);
            visitor.entry(id, text);
        }
    }
}

// CRC-32 over the checked range; false when the file ends before it.
bool checksumOf(detail::InputFile& file, uint64_t start, uint64_t length, uint32_t& crc) {
    // Moves the file position, so whoever reads on afterwards has to seek again. crc is set on
    // success alone.
    if (!file.seek(start)) return false;
    std::vector<char> buffer(detail::kIoBlockSize);
    // With a null buffer zlib returns the starting value of a CRC-32.
    uLong value = crc32(0, Z_NULL, 0);
    for (uint64_t left = length; left > 0;) {
        size_t got = 0;
        // A read of no bytes means that the file has ended. Without that test left would stop
        // shrinking and the loop would not end.
        if (!file.read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)), got) || got == 0) {
            return false;
        }
        // Feeding the previous value back in gives the same CRC as one call over the whole range.
        // crc32_z takes a size_t length, where crc32 takes a uInt.
        value = crc32_z(value, reinterpret_cast<const Bytef*>(buffer.data()), got);
        left -= got;
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

// runsPastEnd also stands for a range that could not be read through. checkChecksum() picks the
// value; checksumText() and checksumProblem() word it for the two reports, so a new value needs a
// case in both.
enum class Checksum { holds, differs, runsPastEnd, negativeLength };
// The order matters: signatureLine() and jsonReport() use the value as an index into their own
// arrays of names, which must be changed along with it.
enum class SignaturePlace { behindCheckedRange, insideCheckedRange, pastEndOfFile };

// What `inspect` reports, in both of its forms.
struct InstallerFacts {
    std::string file;
    uint64_t dataFileOffset = 0;
    kvn::DataFileHeader header;
    Checksum checksum = Checksum::holds;
    // Empty when the range runs past the end or its length is negative, since nothing was computed
    // then. It is set for both holds and differs.
    std::optional<uint32_t> computedChecksum;
    kvn::ConfigTable config;
    kvn::MessageTable messages;  // as stored, before any locale block
    int32_t localeBlockCount = 0;
    uint64_t localeBlocksAt = 0;  // file offset of the locale block count
    struct Payload {
        std::string name;
        // The size as stored, sign included. A negative one is reported as it stands but takes up
        // no content.
        int64_t size;
        // Where the content starts in the file, just behind the record's size field.
        uint64_t offset;
    };
    std::vector<Payload> payload;
    uint64_t archiveOffset = 0;
    uint64_t archiveSize = 0;
    // Bytes from the end of the archive to the end of the file. A signature appended there is
    // counted in.
    uint64_t behindCheckedRange = 0;
    // A code signature: the PE certificate table, which a signing tool appends
    // behind the DataFile, outside the range that the checksum covers.
    std::optional<detail::CertificateTable> signature;
    // Has a meaning only when signature is set.
    SignaturePlace signaturePlace = SignaturePlace::behindCheckedRange;
    // The icon, version information and execution level of the image before
    // the DataFile; the problem when its resources cannot be read.
    detail::ResourceFacts resources;
    // Empty when the resources were read; otherwise both reports show this text in place of the
    // resource facts.
    std::string resourceProblem;
    // Who signed it and whether the signature covers the file as it is.
    struct Signer {
        bool readable = false;  // else problem says why the signature cannot be read
        std::string subject;
        std::string issuer;
        bool covers = false;
        std::string problem;  // why it does not cover the file, or cannot be read
    };
    std::optional<Signer> signer;
    // The signatures nested in the first one (a second signing adds one), in order.
    std::vector<Signer> nestedSigners;
};

// The signer's certificate and signature of one PKCS #7 signed data by the
// platform's crypto, the image digest that was signed against the digest of
// the file as it is now.
InstallerFacts::Signer checkSigner(detail::InputFile& file, const detail::CertificateTable& table,
                                   const std::string& pkcs7) {
    InstallerFacts::Signer signer;
    // Returns early with readable still false, and signedImageDigest() has been handed problem to
    // say why.
    const auto signedDigest = kvn::authenticode::signedImageDigest(pkcs7, signer.problem);
    if (!signedDigest) return signer;
    detail::SignerCheck check;
    if (Status checked = detail::checkSigner(pkcs7, signedDigest->content, check); !checked) {
        signer.problem = checked.error;
        return signer;
    }
    // From here on the names can be shown, even when the checks below find that the signature does
    // not cover the file.
    signer.readable = true;
    signer.subject = kvn::authenticode::nameText(check.subject);
    signer.issuer = kvn::authenticode::nameText(check.issuer);
    // The digest is computed afresh from the file, read through the callback, so that it can be
    // compared with the one that was signed.
    const auto digest = kvn::authenticode::imageDigest(
        [&](uint64_t at, void* buffer, size_t size) { return file.readAt(at, buffer, size); }, table.offset);
    // The order goes from the signature to the file. A digest taken from content that the
    // signature does not hold over proves nothing about the file, so that comes first. The
    // algorithm comes next, because a digest of another kind could not match and would be reported
    // as a changed installer. A digest that could not be computed counts as a mismatch.
    if (!check.signatureHolds) {
        signer.problem = "the signer's signature does not hold over what it signed";
    } else if (signedDigest->algorithmOid != kvn::authenticode::kSha256Oid) {
        signer.problem = "its image digest is not SHA-256 but " + signedDigest->algorithmOid + ", which is not checked";
    } else if (!digest || signedDigest->digest != std::string(digest->begin(), digest->end())) {
        signer.problem = "the installer was changed after it was signed";
    } else {
        signer.covers = true;
    }
    return signer;
}

// The signature of the certificate table and the ones nested in it.
void checkSigners(detail::InputFile& file, const detail::CertificateTable& table, InstallerFacts& facts) {
    // A certificate table entry begins with 8 bytes of length, revision and type, and the PKCS #7
    // data follows. The caller has made sure that size is above 8, or the subtraction would wrap.
    std::string pkcs7(table.size - 8, '\0');
    if (!file.readAt(table.offset + 8, pkcs7.data(), pkcs7.size())) {
        InstallerFacts::Signer unreadable;
        unreadable.problem = "the signature cannot be read";
        // A signer with readable false is stored, so the reports give the problem instead of
        // leaving the signer out.
        facts.signer = unreadable;
        return;
    }
    facts.signer = checkSigner(file, table, pkcs7);
    for (const std::string& nested : kvn::authenticode::nestedSignatures(pkcs7)) {
        // Nested signatures are checked against the same file and table as the first one, and each
        // gets its own result: one may cover the installer while another does not.
        facts.nestedSigners.push_back(checkSigner(file, table, nested));
    }
}

void readResourceFacts(detail::InputFile& file, InstallerFacts& facts) {
    // The image is everything before the DataFile, from offset 0 up to the end of the last
    // section. It is held in memory as a whole.
    std::string image(static_cast<size_t>(facts.dataFileOffset), '\0');
    if (!file.readAt(0, image.data(), image.size())) {
        // A failure here is noted in the facts and not returned, so an installer with unreadable
        // resources still gets the rest of its report.
        facts.resourceProblem = "the image cannot be read";
    } else if (Status read = detail::readResourceFacts(image, facts.resources); !read) {
        facts.resourceProblem = read.error;
    }
}

void checkChecksum(detail::InputFile& file, InstallerFacts& facts) {
    const kvn::DataFileHeader& header = facts.header;
    // The checked range begins behind the DataFile header, so the stored checksum is not part of
    // what it is computed over.
    const uint64_t checkedStart = facts.dataFileOffset + kvn::kDataFileHeaderSize;
    // The launcher, too, takes a negative length for a damaged file.
    if (header.checkedLength < 0) {
        facts.checksum = Checksum::negativeLength;
        return;
    }
    uint32_t computed = 0;
    // The subtraction cannot wrap, because the table reader has read the header by now and the
    // file reaches at least to checkedStart. With 700 bytes left behind the header, a checked
    // length of 800 ends here without reading the range.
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
Status readFacts(detail::InputFile& in, const std::string& installerPath, InstallerFacts& facts) {
    // The file belongs to the caller and stays open afterwards: both reports read the locale
    // blocks from it again.
    if (Status opened = in.open(installerPath); !opened) return opened;
    uint64_t start = 0;
    if (Status pe = detail::endOfLastSection(in, start); !pe) return pe;
    const uint64_t fileSize = in.size();
    // Must come before any fileSize - start, which would otherwise wrap to a huge remainder.
    if (start > fileSize) return {installerPath + ": the file ends before its last section does"};
    facts.file = installerPath;
    facts.dataFileOffset = start;

    in.seek(start);
    FileSource source(in, fileSize - start);
    kvn::DataFileTables tables;
    // Asked right after the messages are read, before any locale block applies.
    auto beforeLocaleBlocks = [&] {
        // Copied at this moment because a locale block may replace messages in tables later on,
        // and the report is to show them as stored.
        facts.messages = tables.messages;
        // The source now stands at the count of the locale blocks, so the bytes used up give its
        // offset: in a file of 9000 bytes with 6500 remaining it is 2500. This needs a reader that
        // takes no more bytes from the source than it hands out.
        facts.localeBlocksAt = fileSize - source.remaining();
        return std::string();
    };
    // The blocks are counted whatever the flag says, so the number covers those that do not apply.
    auto countLocaleBlock = [&](const std::string&, bool) { ++facts.localeBlockCount; };
    if (auto error = kvn::readDataFileTables(source, beforeLocaleBlocks, tables, {}, countLocaleBlock);
        error != kvn::DataFileError::none) {
        return {installerPath + ": no readable DataFile at offset " + std::to_string(start) + " (" +
                kvn::dataFileErrorText(error) + ")"};
    }
    facts.header = tables.header;
    facts.config = tables.config;
    checkChecksum(in, facts);

    // checkChecksum() has moved the file position, so the payload source needs a seek of its own.
    // payloadOffset counts from the start of the DataFile, not of the file.
    in.seek(start + tables.payloadOffset);
    FileSource payloadSource(in, fileSize - start - tables.payloadOffset);
    kvn::DataFileReader reader(payloadSource);
    // A payload record holds a size and the content but no name. The names come from the config
    // table, and the records must be read in the order this function gives them.
    for (const auto& name : kvn::payloadNamesToExtract(tables.config)) {
        int64_t size = 0;
        if (!reader.readInt64(size)) return {installerPath + ": the payload record of " + name + " is cut short"};
        // A size of zero or below means no content, so the next record follows straight after the
        // size field.
        const uint64_t contentSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        // Keeps the rule of skip(), whose subtraction would wrap on a larger size.
        if (contentSize > payloadSource.remaining()) {
            return {installerPath + ": the payload file " + name + " (" + std::to_string(size) +
                    " bytes) runs past the end of the file"};
        }
        // Taken after the size field was read and before the skip. In a file of 10000 bytes with
        // 6000 remaining the content is at 4000; if it is 1500 bytes long, the next record starts
        // at 5500.
        facts.payload.push_back({name, size, fileSize - payloadSource.remaining()});
        payloadSource.skip(contentSize);
    }

    facts.archiveOffset = fileSize - payloadSource.remaining();
    // A negative checked length counts as 0 here, which puts the end of the range right behind the
    // header.
    const uint64_t checkedEnd =
        start + kvn::kDataFileHeaderSize + static_cast<uint64_t>(std::max<int64_t>(0, facts.header.checkedLength));
    // Keeps the end between the archive's start and the file's end, so neither subtraction below
    // can wrap. With the archive at 5000 in a file of 9000, a checked end of 8000 gives 3000
    // archive bytes and 1000 behind them; 4000 gives 0 and 4000; 12000 gives 4000 and 0.
    const uint64_t archiveEnd = std::max(facts.archiveOffset, std::min(checkedEnd, fileSize));
    facts.archiveSize = archiveEnd - facts.archiveOffset;
    facts.behindCheckedRange = fileSize - archiveEnd;

    readResourceFacts(in, facts);
    facts.signature = detail::certificateTable(in);
    if (facts.signature) {
        const uint64_t signatureEnd = facts.signature->offset + facts.signature->size;
        // Running past the end is tested first and wins over the other two. With the archive
        // ending at 8000 in a file of 9000, a table of 1000 bytes lies behind the range at 8000,
        // inside it at 7500 and past the end at 8500.
        facts.signaturePlace = signatureEnd > fileSize                 ? SignaturePlace::pastEndOfFile
                               : facts.signature->offset < archiveEnd ? SignaturePlace::insideCheckedRange
                                                                      : SignaturePlace::behindCheckedRange;
        // Type 2 is the PKCS #7 form, the one checkSigner() can read. For other types, for a table
        // with nothing behind its 8-byte header and for one that the file does not hold in full,
        // signer stays empty and the reports show the table without a signer.
        if (facts.signaturePlace != SignaturePlace::pastEndOfFile && facts.signature->firstCertificateType == 2 &&
            facts.signature->size > 8) {
            checkSigners(in, *facts.signature, facts);
        }
    }
    return {};
}

std::string certificateTypeText(uint16_t type) {
    if (type == 2) return "PKCS #7 signed data";
    if (type == 0) return "no readable certificate";
    return "certificate type " + std::to_string(type);
}

std::string signerLines(const InstallerFacts::Signer& signer, const std::string& indent) {
    // Without a readable signature there are no names to show, so one line with the problem
    // replaces the three below.
    if (!signer.readable) return indent + "signer: cannot be read: " + signer.problem + "\n";
    return indent + "signer: " + shown(signer.subject) + "\n" + indent + "issued by: " + shown(signer.issuer) + "\n" +
           indent + "covers the installer as it is: " + (signer.covers ? "yes" : "no: " + signer.problem) + "\n";
}

std::string signerLines(const InstallerFacts& facts) {
    if (!facts.signer) return "";
    std::string lines = signerLines(*facts.signer, "  ");
    for (size_t i = 0; i < facts.nestedSigners.size(); ++i) {
        // Nested signatures are numbered from 1 and set two spaces deeper than the lines of the
        // first one.
        lines += "  nested signature " + std::to_string(i + 1) + ":\n" + signerLines(facts.nestedSigners[i], "    ");
    }
    return lines;
}

std::string signatureLine(const InstallerFacts& facts) {
    if (!facts.signature) return "signature: none\n";
    // Indexed by SignaturePlace, so the texts must stand in the order of its values.
    const char* place[] = {"behind the checked range", "inside the checked range", "runs past the end of the file"};
    return "signature: " + std::to_string(facts.signature->size) + " bytes at offset " +
           std::to_string(facts.signature->offset) + " (" + certificateTypeText(facts.signature->firstCertificateType) +
           "), " + place[static_cast<int>(facts.signaturePlace)] + "\n" + signerLines(facts);
}

std::string versionText(const std::array<uint16_t, 4>& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string iconImageText(const detail::ResourceFacts::IconImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height) + " " + std::to_string(image.bitCount) +
           "-bit " + std::to_string(image.size) + " bytes";
}

std::string resourceLines(const InstallerFacts& facts) {
    // The problem takes the place of the icon, version and execution level lines, whose facts may
    // not have been filled in.
    if (!facts.resourceProblem.empty()) return "resources: cannot be read: " + facts.resourceProblem + "\n";
    const detail::ResourceFacts& resources = facts.resources;
    std::string out = "icon: ";
    if (resources.icon.empty()) out += "none";
    for (size_t i = 0; i < resources.icon.size(); ++i) out += (i ? ", " : "") + iconImageText(resources.icon[i]);
    out += "\nversion: ";
    if (!resources.hasVersion) {
        out += "none\n";
    } else {
        out += "file " + versionText(resources.fileVersion) + ", product " + versionText(resources.productVersion) + "\n";
        for (const auto& [key, text] : resources.versionTexts) out += "  " + key + " = " + shown(text) + "\n";
    }
    return out + "execution level: " + (resources.executionLevel.empty() ? "none" : resources.executionLevel) + "\n";
}

std::string checksumText(const InstallerFacts& facts) {
    switch (facts.checksum) {
    case Checksum::holds:
        return "holds";
    case Checksum::differs:
        // The value is there: checkChecksum() sets computedChecksum before it can choose differs.
        return "does not hold: computed " + hex32(*facts.computedChecksum);
    case Checksum::runsPastEnd:
        return "does not hold: the checked range runs past the end of the file";
    case Checksum::negativeLength:
        return "does not hold: the checked length is negative";
    }
    return "";
}

// "1000 errorCaption", or the id alone for a message the launcher does not show.
std::string messageLabel(int32_t id) {
    const std::string name = messageName(id);
    return std::to_string(id) + (name.empty() ? "" : " " + name);
}

// The locale blocks of the file, read again from where the tables held them.
void visitLocaleBlocks(detail::InputFile& in, const InstallerFacts& facts, LocaleBlockVisitor& visitor) {
    // Needs the offset that readFacts() recorded and the file still open. Reading a second time
    // spares InstallerFacts from holding the blocks, but it moves the file position.
    in.seek(facts.localeBlocksAt);
    FileSource source(in, in.size() - facts.localeBlocksAt);
    readLocaleBlocks(source, visitor);
}

class TextLocaleBlocks : public LocaleBlockVisitor {
public:
    explicit TextLocaleBlocks(std::ostream& out) : out_(out) {}
    void block(const std::string& prefix, int32_t entries) override {
        // Prefixes are stored as Latin-1 and the report is UTF-8, so they are converted before
        // they are shown.
        out_ << "  prefix " << shown(detail::latin1ToUtf8(prefix)) << ", messages: " << entries << "\n";
    }
    void entry(int32_t id, const std::u16string& text) override {
        out_ << "    " << messageLabel(id) << " = " << shownWide(text) << "\n";
    }

private:
    std::ostream& out_;
};

void textReport(detail::InputFile& in, const InstallerFacts& facts, std::ostream& report) {
    const kvn::DataFileHeader& header = facts.header;
    std::string out = "file: " + facts.file + "\n";
    out += "DataFile offset: " + std::to_string(facts.dataFileOffset) + "\n";
    out += "magic: " + hex32(header.magic) + "\n";
    out += "verify: " + std::to_string(header.verify) + (header.verify ? " (checked at start)" : " (not checked)") + "\n";
    out += "checksum: " + hex32(header.checksum) + " (" + checksumText(facts) + ")\n";
    out += "checked length: " + std::to_string(header.checkedLength) + "\n";

    out += "config keys: " + std::to_string(facts.config.size()) + "\n";
    for (const auto& [id, value] : facts.config) {
        const std::string name = configKeyName(id);
        const std::string valueName = configValueName(id, value);
        out += "  " + std::to_string(id) + (name.empty() ? "" : " " + name) + " = " +
               shown(detail::latin1ToUtf8(value)) + (valueName.empty() ? "" : " (" + valueName + ")") + "\n";
    }
    out += "messages: " + std::to_string(facts.messages.size()) + "\n";
    for (const auto& [id, text] : facts.messages) out += "  " + messageLabel(id) + " = " + shownWide(text) + "\n";
    out += "locale blocks: " + std::to_string(facts.localeBlockCount) + "\n";
    // What has been gathered so far must go out now, because the locale blocks are written
    // straight to the stream and would otherwise come before it.
    report << out;
    TextLocaleBlocks locales(report);
    visitLocaleBlocks(in, facts, locales);
    // Assigned, not appended, so that the part already written does not go out twice.
    out = "payload files: " + std::to_string(facts.payload.size()) + "\n";
    for (const auto& file : facts.payload) {
        out += "  " + shown(detail::latin1ToUtf8(file.name)) + " " + std::to_string(file.size) + " bytes at offset " +
               std::to_string(file.offset) + "\n";
    }
    out += "installer archive: offset " + std::to_string(facts.archiveOffset) + ", size " +
           std::to_string(facts.archiveSize) + " bytes\n";
    // The line is left out at 0, while the JSON document has the member in either case.
    if (facts.behindCheckedRange > 0) {
        out += "behind the checked range: " + std::to_string(facts.behindCheckedRange) + " bytes\n";
    }
    report << out << resourceLines(facts) << signatureLine(facts);
}

// These names are part of the JSON document, so tools may depend on them. A null pointer means no
// problem and becomes JSON null through textOrNull().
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

// The null test is needed because a Json built from a null char pointer would try to read a string
// there.
Json textOrNull(const char* text) { return text ? Json(text) : Json(nullptr); }

// The JSON document's indentation depth levels deep.
std::string indent(int depth) { return std::string(2 * static_cast<size_t>(depth), ' '); }

// A value as the JSON document shows it, nested depth levels deep.
std::string jsonText(const Json& value, int depth) {
    // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8; by default
    // dump() throws on them, which would break off a report that is half written.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string indentation = indent(depth);
    std::string out;
    for (char c : text) {
        out += c;
        // Line breaks inside string values are dumped as \n escapes, so a real one belongs to the
        // layout and indenting after it changes no value. The first line gets no indentation, as
        // it follows its key or is indented by the caller.
        if (c == '\n') out += indentation;
    }
    return out;
}

Json messageJson(int32_t id, const std::u16string& text) {
    const std::string name = messageName(id);
    return {{"id", id}, {"name", name.empty() ? Json(nullptr) : Json(name)}, {"text", detail::utf16ToUtf8(text)}};
}

// Writes the JSON document member by member, laid out as a whole dump(2) would be.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::ostream& out) : out_(out) {}
    // Begins a member; its value follows.
    std::ostream& key(const std::string& name) {
        // The separator goes before a member, not after it, so the last one needs no special case:
        // the first call opens the object and later ones write the comma.
        out_ << (first_ ? "{\n" : ",\n") << indent(1) << Json(name).dump() << ": ";
        first_ = false;
        // The stream is handed back so that a value too large to build in memory can be written in
        // pieces. It must be complete before the next key() or close().
        return out_;
    }
    void member(const std::string& name, const Json& value) { key(name) << jsonText(value, 1); }
    // To be called once, after the last member; an object without members comes out as {}.
    void close() { out_ << (first_ ? "{}" : "\n}") << "\n"; }

private:
    std::ostream& out_;
    bool first_ = true;
};

// "locales": [ {"prefix": ..., "messages": [...]}, ... ], one entry at a time.
class JsonLocaleBlocks : public LocaleBlockVisitor {
public:
    explicit JsonLocaleBlocks(std::ostream& out) : out_(out) {}
    void block(const std::string& prefix, int32_t entries) override {
        // Ends the block before this one, as no call marks a block's end. It has to run before
        // blocks_ is raised below, or the first block would begin with a stray closing brace.
        closeBlock();
        out_ << (blocks_++ == 0 ? "[\n" : ",\n") << indent(2) << "{\n"
             << indent(3) << "\"prefix\": " << jsonText(detail::latin1ToUtf8(prefix), 3) << ",\n"
             << indent(3) << "\"messages\": ";
        entriesLeft_ = entries;
        entriesWritten_ = 0;
        // No entry() call follows for an empty block, so its array is opened and closed right
        // here.
        if (entries == 0) out_ << "[]";
    }
    void entry(int32_t id, const std::u16string& text) override {
        out_ << (entriesWritten_++ == 0 ? "[\n" : ",\n") << indent(4) << jsonText(messageJson(id, text), 4);
        // The last entry closes the array. For a block of two, the first entry writes the opening
        // bracket and leaves 1, and the second writes a comma, leaves 0 and closes.
        if (--entriesLeft_ == 0) out_ << "\n" << indent(3) << "]";
    }
    void close() {
        // The last block is still open at this point, since no further block() call came to end
        // it. Without any block closeBlock() writes nothing and the value is an empty array.
        closeBlock();
        out_ << (blocks_ == 0 ? "[]" : "\n" + indent(1) + "]");
    }

private:
    void closeBlock() {
        if (blocks_ > 0) out_ << "\n" << indent(2) << "}";
    }
    std::ostream& out_;
    int64_t blocks_ = 0;
    int32_t entriesLeft_ = 0;
    int32_t entriesWritten_ = 0;
};

Json resourcesJson(const InstallerFacts& facts) {
    // An object with problem as its one member replaces the usual shape, so tools can tell
    // unreadable resources from absent ones, which show as an empty icon array and nulls.
    if (!facts.resourceProblem.empty()) return {{"problem", facts.resourceProblem}};
    const detail::ResourceFacts& resources = facts.resources;
    Json icon = Json::array();
    for (const auto& image : resources.icon) {
        icon.push_back({{"width", image.width}, {"height", image.height}, {"bitCount", image.bitCount}, {"size", image.size}});
    }
    Json version = nullptr;
    if (resources.hasVersion) {
        Json texts = Json::object();
        for (const auto& [key, text] : resources.versionTexts) texts[key] = text;
        version = {{"fileVersion", versionText(resources.fileVersion)},
                   {"productVersion", versionText(resources.productVersion)},
                   {"texts", std::move(texts)}};
    }
    return {{"icon", std::move(icon)},
            {"version", std::move(version)},
            {"executionLevel", resources.executionLevel.empty() ? Json(nullptr) : Json(resources.executionLevel)}};
}

Json signerJson(const InstallerFacts::Signer& signer) {
    // An unreadable signature gives null names, not empty texts. problem is null exactly when
    // covers is true.
    return {{"subject", signer.readable ? Json(signer.subject) : Json(nullptr)},
            {"issuer", signer.readable ? Json(signer.issuer) : Json(nullptr)},
            {"covers", signer.covers},
            {"problem", signer.covers ? Json(nullptr) : Json(signer.problem)}};
}

Json signerJson(const InstallerFacts& facts) { return facts.signer ? signerJson(*facts.signer) : Json(nullptr); }

Json nestedSignersJson(const InstallerFacts& facts) {
    // Without nested signatures this stays an empty array, not null.
    Json nested = Json::array();
    for (const InstallerFacts::Signer& signer : facts.nestedSigners) nested.push_back(signerJson(signer));
    return nested;
}

// The shape documented in docs/datafile.md; texts are UTF-8.
void jsonReport(detail::InputFile& in, const InstallerFacts& facts, std::ostream& out) {
    const kvn::DataFileHeader& header = facts.header;
    JsonObjectWriter report(out);
    report.member("file", facts.file);
    report.member("dataFileOffset", facts.dataFileOffset);
    report.member("magic", hex32(header.magic));
    report.member("verify", header.verify);
    report.member("checkedAtStart", header.verify != 0);
    report.member("checksum", {
        {"stored", hex32(header.checksum)},
        {"computed", facts.computedChecksum ? Json(hex32(*facts.computedChecksum)) : Json(nullptr)},
        {"holds", facts.checksum == Checksum::holds},
        {"problem", textOrNull(checksumProblem(facts.checksum))},
    });
    report.member("checkedLength", header.checkedLength);
    Json config = Json::array();
    for (const auto& [id, value] : facts.config) {
        const std::string name = configKeyName(id);
        const std::string valueName = configValueName(id, value);
        config.push_back({{"id", id},
                          {"name", name.empty() ? Json(nullptr) : Json(name)},
                          {"value", detail::latin1ToUtf8(value)},
                          {"valueName", valueName.empty() ? Json(nullptr) : Json(valueName)}});
    }
    report.member("config", config);
    Json messages = Json::array();
    for (const auto& [id, text] : facts.messages) messages.push_back(messageJson(id, text));
    report.member("messages", messages);
    // The one member not built as a Json value first: the blocks go to the stream as they are
    // read, so memory does not grow with their number.
    report.key("locales");
    // Writes to the same stream as report, and its close() must come before the next member or the
    // document would be malformed.
    JsonLocaleBlocks locales(out);
    visitLocaleBlocks(in, facts, locales);
    locales.close();
    Json payload = Json::array();
    for (const auto& file : facts.payload) {
        payload.push_back({{"name", detail::latin1ToUtf8(file.name)}, {"size", file.size}, {"offset", file.offset}});
    }
    report.member("payload", payload);
    report.member("archive", {{"offset", facts.archiveOffset}, {"size", facts.archiveSize}});
    report.member("behindCheckedRange", facts.behindCheckedRange);
    report.member("resources", resourcesJson(facts));
    if (facts.signature) {
        // The names in the order of SignaturePlace, by which they are indexed.
        const char* place[] = {"behindCheckedRange", "insideCheckedRange", "pastEndOfFile"};
        report.member("signature", {{"offset", facts.signature->offset},
                                    {"size", facts.signature->size},
                                    {"certificateType", facts.signature->firstCertificateType},
                                    {"place", place[static_cast<int>(facts.signaturePlace)]},
                                    {"signer", signerJson(facts)},
                                    {"nested", nestedSignersJson(facts)}});
    } else {
        report.member("signature", nullptr);
    }
    report.close();
}

}  // namespace

Status inspect(const std::string& installerPath, std::ostream& report, ReportFormat format) {
    detail::InputFile in;
    InstallerFacts facts;
    // The facts are complete before anything is written, so a file that fails here leaves report
    // untouched.
    if (Status read = readFacts(in, installerPath, facts); !read) return read;
    if (format == ReportFormat::json) jsonReport(in, facts, report);
    else textReport(in, facts, report);
    return {};
}

Status inspect(const std::string& installerPath, std::string& report, ReportFormat format) {
    std::ostringstream out;
    Status inspected = inspect(installerPath, out, format);
    // On failure the caller's text keeps what it held before.
    if (inspected) report = out.str();
    return inspected;
}

}  // namespace kvnpack
