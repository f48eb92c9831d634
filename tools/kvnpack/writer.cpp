// Writes the DataFile: header, tables, scrambled payload records, archive.
// Content is streamed in large blocks; the CRC-32 is taken over the bytes as
// they are written and patched into the header at the end.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "datafile_format.h"
#include "config_ids.h"
#include "internal.h"

namespace kvnpack {

namespace {

// The launcher keeps the unextracted position, and seeks, as 32-bit offsets.
constexpr uint64_t kLargestFileOffset = 0xFFFFFFFFu;

void putInt32(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

void putInt64(std::string& out, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

void putString(std::string& out, const std::string& text) {
    putInt32(out, static_cast<int32_t>(text.size()));
    out += text;
}

void putWideString(std::string& out, const std::u16string& text) {
    putInt32(out, static_cast<int32_t>(text.size() * 2));
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

std::string payloadNameList(const std::vector<PayloadFile>& payload) {
    std::string names;
    for (const auto& file : payload) {
        if (!names.empty()) names += ';';
        names += file.name;
    }
    return names;
}

std::string encodeTables(const Manifest& manifest) {
    std::vector<std::pair<int32_t, std::string>> config;
    if (!manifest.payload.empty()) {
        config.emplace_back(kvn::config::payloadCount, std::to_string(manifest.payload.size()));
        config.emplace_back(kvn::config::payloadNames, payloadNameList(manifest.payload));
    }
    config.insert(config.end(), manifest.config.begin(), manifest.config.end());

    std::string tables;
    putInt32(tables, static_cast<int32_t>(config.size()));
    for (const auto& [id, value] : config) {
        putInt32(tables, id);
        putString(tables, value);
    }
    putInt32(tables, static_cast<int32_t>(manifest.messages.size()));
    for (const auto& [id, text] : manifest.messages) {
        putInt32(tables, id);
        putWideString(tables, text);
    }
    putInt32(tables, static_cast<int32_t>(manifest.locales.size()));
    for (const auto& block : manifest.locales) {
        putString(tables, block.prefix);
        putInt32(tables, static_cast<int32_t>(block.messages.size()));
        for (const auto& [id, text] : block.messages) {
            putInt32(tables, id);
            putWideString(tables, text);
        }
    }
    return tables;
}

std::string encodeHeader(bool verify, uint32_t checksum, uint64_t checkedLength) {
    std::string header;
    putInt32(header, static_cast<int32_t>(kvn::kDataFileMagic));
    putInt32(header, verify ? 1 : 0);
    putInt32(header, static_cast<int32_t>(checksum));
    putInt64(header, static_cast<int64_t>(checkedLength));
    return header;
}

// Payload or archive content, from memory or streamed from its file.
class Content {
public:
    Status open(const std::optional<std::string>& bytes, const std::string& path) {
        if (bytes) {
            bytes_ = &*bytes;
            size_ = bytes->size();
            return {};
        }
        if (path.empty()) return {};
        if (Status opened = detail::openInput(path, file_); !opened) return opened;
        size_ = detail::inputSize(file_);
        return {};
    }
    uint64_t size() const { return size_; }
    size_t read(char* buffer, size_t capacity) {
        const auto wanted = static_cast<size_t>(std::min<uint64_t>(capacity, size_ - position_));
        size_t got = wanted;
        if (bytes_) {
            std::memcpy(buffer, bytes_->data() + position_, wanted);
        } else {
            file_.read(buffer, static_cast<std::streamsize>(wanted));
            got = static_cast<size_t>(file_.gcount());
        }
        position_ += got;
        return got;
    }

private:
    const std::string* bytes_ = nullptr;
    std::ifstream file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// Writes to the output and keeps the CRC-32 and the count of what it wrote.
class ChecksummedOutput {
public:
    ChecksummedOutput(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}
    Status write(const char* data, size_t size) {
        out_.write(data, static_cast<std::streamsize>(size));
        if (!out_) return {"writing " + name_ + " failed"};
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
        written_ += size;
        return {};
    }
    Status write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    uint32_t crc() const { return static_cast<uint32_t>(crc_); }
    uint64_t written() const { return written_; }

private:
    std::ostream& out_;
    std::string name_;
    uLong crc_ = crc32(0, Z_NULL, 0);
    uint64_t written_ = 0;
};

Status copyContent(Content& content, ChecksummedOutput& out, bool scramble, std::vector<char>& buffer,
                   const std::string& what) {
    uint64_t left = content.size();
    while (left > 0) {
        const size_t got = content.read(buffer.data(), buffer.size());
        if (got == 0) return {what + " became shorter while it was read"};
        if (scramble) {
            for (size_t i = 0; i < got; ++i) buffer[i] = static_cast<char>(buffer[i] ^ kvn::kPayloadMask);
        }
        if (Status written = out.write(buffer.data(), got); !written) return written;
        left -= got;
    }
    return {};
}

std::string describe(const std::optional<std::string>& bytes, const std::string& path, const std::string& fallback) {
    return bytes || path.empty() ? fallback : path;
}

// The DataFile at the output's current position; fileOffset is where that is
// in the finished file (to keep the archive's offset addressable).
Status writeDataFile(const Manifest& manifest, std::ostream& stream, const std::string& outName,
                     uint64_t fileOffset) {
    const std::streampos headerPosition = stream.tellp();
    const std::string placeholder = encodeHeader(manifest.verify, 0, 0);
    stream.write(placeholder.data(), static_cast<std::streamsize>(placeholder.size()));
    if (!stream) return {"writing " + outName + " failed"};

    ChecksummedOutput out(stream, outName);
    if (Status written = out.write(encodeTables(manifest)); !written) return written;
    std::vector<char> buffer(detail::kIoBlockSize);
    for (const PayloadFile& file : manifest.payload) {
        Content content;
        if (Status opened = content.open(file.bytes, file.sourcePath); !opened) return opened;
        const uint64_t recordEnd = fileOffset + kvn::kDataFileHeaderSize + out.written() + 8 + content.size();
        if (recordEnd > kLargestFileOffset) {
            return {"the payload files would end at offset " + std::to_string(recordEnd) +
                    ", beyond the 4 GiB that the launcher can address"};
        }
        std::string size;
        putInt64(size, static_cast<int64_t>(content.size()));
        if (Status written = out.write(size); !written) return written;
        const std::string what = describe(file.bytes, file.sourcePath, "payload file " + file.name);
        if (Status copied = copyContent(content, out, true, buffer, what); !copied) return copied;
    }

    Content archive;
    if (Status opened = archive.open(manifest.archiveBytes, manifest.archivePath); !opened) return opened;
    const std::string what = describe(manifest.archiveBytes, manifest.archivePath, "the installer archive");
    if (Status copied = copyContent(archive, out, false, buffer, what); !copied) return copied;

    const std::string finalHeader = encodeHeader(manifest.verify, out.crc(), out.written());
    stream.seekp(headerPosition);
    stream.write(finalHeader.data(), static_cast<std::streamsize>(finalHeader.size()));
    stream.seekp(0, std::ios::end);
    if (!stream) return {"writing " + outName + " failed"};
    return {};
}

// Removes a partly written output unless it was finished.
class OutputFile {
public:
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    ~OutputFile() {
        if (finished_) return;
        stream.close();
        std::error_code ignored;
        std::filesystem::remove(detail::toPath(path_), ignored);
    }
    Status open() {
        stream.open(detail::toPath(path_), std::ios::binary | std::ios::trunc);
        if (!stream) return {"cannot create " + path_ + ": " + std::strerror(errno)};
        return {};
    }
    Status finish() {
        stream.close();
        if (stream.fail()) return {"writing " + path_ + " failed"};
        finished_ = true;
        return {};
    }
    std::ofstream stream;

private:
    std::string path_;
    bool finished_ = false;
};

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && std::filesystem::equivalent(detail::toPath(a), detail::toPath(b), error);
}

// Refuses an output that is one of the inputs: truncating it would destroy the input.
Status checkOutputIsNew(const std::string& stubPath, const Manifest* manifest, const std::string& outPath) {
    std::vector<std::string> inputs{stubPath};
    if (manifest) {
        for (const auto& file : manifest->payload) {
            if (!file.bytes) inputs.push_back(file.sourcePath);
        }
        if (!manifest->archiveBytes) inputs.push_back(manifest->archivePath);
    }
    for (const auto& input : inputs) {
        if (sameFile(input, outPath)) return {outPath + ": the output is one of the inputs (" + input + ")"};
    }
    return {};
}

Status copyStub(const std::string& stubPath, uint64_t size, std::ostream& out, const std::string& outPath) {
    std::ifstream in;
    if (Status opened = detail::openInput(stubPath, in); !opened) return opened;
    std::vector<char> buffer(detail::kIoBlockSize);
    for (uint64_t left = size; left > 0;) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<uint64_t>(buffer.size(), left)));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) return {stubPath + ": became shorter while it was read"};
        out.write(buffer.data(), static_cast<std::streamsize>(got));
        if (!out) return {"writing " + outPath + " failed"};
        left -= got;
    }
    return {};
}

}  // namespace

Status serializeDataFile(const Manifest& manifest, std::string& out) {
    if (Status valid = validateManifest(manifest); !valid) return valid;
    std::ostringstream stream(std::ios::binary);
    if (Status written = writeDataFile(manifest, stream, "the DataFile", 0); !written) return written;
    out = std::move(stream).str();
    return {};
}

Status buildInstaller(const std::string& stubPath, const Manifest& manifest, const std::string& outPath) {
    if (Status valid = validateManifest(manifest); !valid) return valid;
    uint64_t stubSize = 0;
    if (Status stub = detail::checkStub(stubPath, stubSize); !stub) return stub;
    if (Status fresh = checkOutputIsNew(stubPath, &manifest, outPath); !fresh) return fresh;
    OutputFile out(outPath);
    if (Status opened = out.open(); !opened) return opened;
    if (Status copied = copyStub(stubPath, stubSize, out.stream, outPath); !copied) return copied;
    if (Status written = writeDataFile(manifest, out.stream, outPath, stubSize); !written) return written;
    return out.finish();
}

Status appendRaw(const std::string& stubPath, const std::string& bytes, const std::string& outPath) {
    uint64_t stubSize = 0;
    if (Status stub = detail::checkStub(stubPath, stubSize); !stub) return stub;
    if (Status fresh = checkOutputIsNew(stubPath, nullptr, outPath); !fresh) return fresh;
    OutputFile out(outPath);
    if (Status opened = out.open(); !opened) return opened;
    if (Status copied = copyStub(stubPath, stubSize, out.stream, outPath); !copied) return copied;
    out.stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.stream) return {"writing " + outPath + " failed"};
    return out.finish();
}

}  // namespace kvnpack
