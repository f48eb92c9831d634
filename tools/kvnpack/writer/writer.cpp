// Writes the DataFile: header, tables, scrambled payload records, archive.
// Content is streamed in large blocks; the CRC-32 is taken over the bytes as
// they are written and patched into the header at the end.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/config_ids.h"
#include "core/datafile_format.h"
#include "files/files.h"
#include "files/text.h"
#include "manifest/manifest.h"
#include "pe/installer_resources.h"
#include "pe/pe.h"
#include "runtime_archive/runtime_payload.h"
#include "writer/writer.h"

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

class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual Status write(const char* data, size_t size) = 0;
};

// Where the DataFile goes: a file that is being built, or memory.
class Sink : public ByteWriter {
public:
    // Replaces bytes written before (the header, once the CRC is known).
    virtual Status patch(uint64_t offset, const std::string& bytes) = 0;
};

class FileSink : public Sink {
public:
    explicit FileSink(detail::OutputFile& file) : file_(file) {}
    Status write(const char* data, size_t size) override { return file_.write(data, size); }
    Status patch(uint64_t offset, const std::string& bytes) override {
        return file_.patch(offset, bytes.data(), bytes.size());
    }

private:
    detail::OutputFile& file_;
};

class MemorySink : public Sink {
public:
    Status write(const char* data, size_t size) override {
        bytes.append(data, size);
        return {};
    }
    Status patch(uint64_t offset, const std::string& replacement) override {
        bytes.replace(static_cast<size_t>(offset), replacement.size(), replacement);
        return {};
    }
    std::string bytes;
};

// Writes to the sink and keeps the CRC-32 and the count of what it wrote.
class ChecksummedOutput : public ByteWriter {
public:
    explicit ChecksummedOutput(Sink& sink) : sink_(sink) {}
    Status write(const char* data, size_t size) override {
        if (Status written = sink_.write(data, size); !written) return written;
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
        written_ += size;
        return {};
    }
    Status write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    uint32_t crc() const { return static_cast<uint32_t>(crc_); }
    uint64_t written() const { return written_; }

private:
    Sink& sink_;
    uLong crc_ = crc32(0, Z_NULL, 0);
    uint64_t written_ = 0;
};

// Passes content on and tells the observer, after each block, how far the build has come.
class ProgressOutput : public ByteWriter {
public:
    ProgressOutput(ByteWriter& out, const ProgressObserver& observer, uint64_t total) : out_(out), observer_(observer) {
        progress_.total = total;
    }
    void startItem(const std::string& item) { progress_.item = item; }
    Status write(const char* data, size_t size) override {
        if (Status written = out_.write(data, size); !written) return written;
        progress_.done += size;
        if (observer_ && !observer_(progress_)) return {"the build was stopped while it copied " + progress_.item};
        return {};
    }

private:
    ByteWriter& out_;
    const ProgressObserver& observer_;
    BuildProgress progress_;
};

// The content bytes a build will copy, for its progress only: a file that
// changes meanwhile is refused while it is copied.
uint64_t contentSize(const std::optional<std::string>& bytes, const std::string& path) {
    if (bytes) return bytes->size();
    std::error_code error;
    const uint64_t size = path.empty() ? 0 : std::filesystem::file_size(detail::toPath(path), error);
    return error ? 0 : size;
}

uint64_t contentSize(const Manifest& manifest) {
    uint64_t total = contentSize(manifest.archiveBytes, manifest.archivePath);
    for (const auto& file : manifest.payload) total += contentSize(file.bytes, file.sourcePath);
    return total;
}

// The files that went into the output, to make sure it replaces none of them.
struct Input {
    std::string path;
    detail::FileIdentity identity;
};

// A plain pointer and value: a char store may alias the vector's pointer or
// the optional, and the loop would reload both at every byte.
void applyMask(char* data, size_t size, std::optional<unsigned char> mask) {
    if (!mask) return;
    const char value = static_cast<char>(*mask);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(data[i] ^ value);
}

// Copies a whole input file: as many bytes as it had when it was opened, and
// then not one more, so that a file that changes meanwhile is noticed.
Status copyFile(detail::InputFile& file, ByteWriter& out, std::vector<char>& buffer, std::optional<unsigned char> mask) {
    for (uint64_t left = file.size(); left > 0;) {
        size_t got = 0;
        const auto wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
        if (Status read = file.read(buffer.data(), wanted, got); !read) return read;
        if (got == 0) return {file.path() + ": became shorter while it was read"};
        applyMask(buffer.data(), got, mask);
        if (Status written = out.write(buffer.data(), got); !written) return written;
        left -= got;
    }
    size_t more = 0;
    if (Status read = file.read(buffer.data(), 1, more); !read) return read;
    if (more != 0) {
        return {file.path() + ": grew while it was read (it had " + std::to_string(file.size()) +
                " bytes when it was opened); only files that stay unchanged can be packed"};
    }
    return {};
}

// Payload or archive content, from memory or from its file, which is opened here once.
class Content {
public:
    Status open(const std::optional<std::string>& bytes, const std::string& path, std::vector<Input>* inputs) {
        if (bytes) {
            bytes_ = &*bytes;
            return {};
        }
        if (path.empty()) return {};
        if (Status opened = file_.open(path); !opened) return opened;
        if (inputs) inputs->push_back({path, file_.identity()});
        fromFile_ = true;
        return {};
    }
    uint64_t size() const { return fromFile_ ? file_.size() : bytes_ ? bytes_->size() : 0; }
    const std::string& path() const { return file_.path(); }
    // Up to size bytes at offset; fewer only at the end.
    Status readAt(uint64_t offset, char* buffer, size_t size, size_t& got) {
        got = 0;
        if (fromFile_) {
            if (Status sought = file_.seek(offset); !sought) return sought;
            return file_.read(buffer, size, got);
        }
        if (!bytes_ || offset >= bytes_->size()) return {};
        got = bytes_->copy(buffer, size, static_cast<size_t>(offset));
        return {};
    }
    Status copyTo(ByteWriter& out, std::vector<char>& buffer, std::optional<unsigned char> mask) {
        if (fromFile_) {
            if (Status sought = file_.seek(0); !sought) return sought;
            return copyFile(file_, out, buffer, mask);
        }
        if (!bytes_) return {};
        for (size_t at = 0; at < bytes_->size(); at += buffer.size()) {
            const size_t part = std::min(buffer.size(), bytes_->size() - at);
            std::memcpy(buffer.data(), bytes_->data() + at, part);
            applyMask(buffer.data(), part, mask);
            if (Status written = out.write(buffer.data(), part); !written) return written;
        }
        return {};
    }

private:
    const std::string* bytes_ = nullptr;
    detail::InputFile file_;
    bool fromFile_ = false;
};

// The DataFile at the sink's current end, which lies at fileOffset in the
// finished file (to keep the payload addressable for the launcher). Input
// files are opened once each and recorded in inputs.
Status writeDataFile(const Manifest& manifest, Sink& sink, uint64_t fileOffset, std::vector<Input>* inputs,
                     const ProgressObserver& observer) {
    if (Status written = sink.write(encodeHeader(manifest.verify, 0, 0).data(), kvn::kDataFileHeaderSize); !written) {
        return written;
    }
    ChecksummedOutput out(sink);
    if (Status written = out.write(encodeTables(manifest)); !written) return written;
    ProgressOutput content(out, observer, contentSize(manifest));
    std::vector<char> buffer(detail::kIoBlockSize);
    for (size_t i = 0; i < manifest.payload.size(); ++i) {
        const PayloadFile& file = manifest.payload[i];
        const std::string field = "payload[" + std::to_string(i) + "].file";
        Content source;
        if (Status opened = source.open(file.bytes, file.sourcePath, inputs); !opened) {
            return {detail::errorIn(manifest.source, field, opened.error)};
        }
        const uint64_t recordEnd = fileOffset + kvn::kDataFileHeaderSize + out.written() + 8 + source.size();
        if (recordEnd > kLargestFileOffset) {
            return {"the payload files would end at offset " + std::to_string(recordEnd) +
                    ", beyond the 4 GiB that the launcher can address"};
        }
        std::string size;
        putInt64(size, static_cast<int64_t>(source.size()));
        if (Status written = out.write(size); !written) return written;
        content.startItem(file.name);
        if (Status copied = source.copyTo(content, buffer, kvn::kPayloadMask); !copied) {
            return {detail::errorIn(manifest.source, field, copied.error)};
        }
    }

    Content archive;
    if (Status opened = archive.open(manifest.archiveBytes, manifest.archivePath, inputs); !opened) {
        return {detail::errorIn(manifest.source, "archive", opened.error)};
    }
    content.startItem("archive");
    if (Status copied = archive.copyTo(content, buffer, std::nullopt); !copied) {
        return {detail::errorIn(manifest.source, "archive", copied.error)};
    }
    return sink.patch(fileOffset, encodeHeader(manifest.verify, out.crc(), out.written()));
}

// Refuses an output that is one of the inputs: replacing it would destroy the
// input. Files are compared by identity, so links and other spellings count.
Status checkOutputIsNew(const std::vector<Input>& inputs, const std::string& outPath) {
    const auto output = detail::identityOf(outPath);
    if (!output) return {};
    for (const auto& input : inputs) {
        if (input.identity == *output) return {outPath + ": the output is one of the inputs (" + input.path + ")"};
    }
    return {};
}

// The inputs as their paths name them now, before anything is opened: a
// mistaken output is refused before the work.
std::vector<Input> namedInputs(const std::string& stubPath, const Manifest* manifest) {
    std::vector<std::string> paths{stubPath};
    if (manifest) {
        paths.push_back(manifest->source);
        for (const auto& file : manifest->payload) {
            if (!file.bytes) paths.push_back(file.sourcePath);
        }
        if (!manifest->archiveBytes) paths.push_back(manifest->archivePath);
        if (!manifest->resources.iconBytes) paths.push_back(manifest->resources.iconPath);
    }
    std::vector<Input> inputs;
    for (const auto& path : paths) {
        if (path.empty()) continue;
        if (auto identity = detail::identityOf(path)) inputs.push_back({path, *identity});
    }
    return inputs;
}

// The stub with the manifest's resources written into it, in memory: the
// resource section is rebuilt and what follows it moves.
Status stubWithResources(detail::InputFile& stub, const Manifest& manifest, std::string& image) {
    image.assign(static_cast<size_t>(stub.size()), '\0');
    if (!stub.readAt(0, image.data(), image.size())) return {stub.path() + ": cannot be read"};
    return detail::applyResources(image, stub.path(), manifest);
}

// Writes the output beside its path and puts it in place once it is complete
// and replaces no input. The stub is opened once: checked, then copied.
template <typename WriteBehindStub>
Status writeInstaller(const std::string& stubPath, const Manifest* manifest, const std::string& outPath,
                      WriteBehindStub writeBehindStub) {
    detail::InputFile stub;
    if (Status opened = stub.open(stubPath); !opened) return opened;
    if (Status checked = detail::checkStub(stub); !checked) return checked;
    if (Status fresh = checkOutputIsNew(namedInputs(stubPath, manifest), outPath); !fresh) return fresh;

    detail::OutputFile out;
    if (Status created = out.create(outPath); !created) return created;
    FileSink sink(out);
    uint64_t stubSize = stub.size();
    if (manifest && !manifest->resources.empty()) {
        std::string image;
        if (Status rewritten = stubWithResources(stub, *manifest, image); !rewritten) return rewritten;
        if (Status written = sink.write(image.data(), image.size()); !written) return written;
        stubSize = image.size();
    } else {
        std::vector<char> buffer(detail::kIoBlockSize);
        if (Status copied = copyFile(stub, sink, buffer, std::nullopt); !copied) return copied;
    }
    std::vector<Input> inputs{{stubPath, stub.identity()}};
    if (Status written = writeBehindStub(sink, stubSize, inputs); !written) return written;
    if (manifest && !manifest->source.empty()) {
        if (auto identity = detail::identityOf(manifest->source)) inputs.push_back({manifest->source, *identity});
    }
    if (Status fresh = checkOutputIsNew(inputs, outPath); !fresh) return fresh;
    return out.commit();
}

}  // namespace

Status serializeDataFile(const Manifest& given, std::string& out) {
    if (Status valid = validateManifest(given); !valid) return valid;
    std::optional<Manifest> withRuntime;
    if (Status runtime = detail::manifestWithRuntime(given, withRuntime); !runtime) return runtime;
    const Manifest& manifest = withRuntime ? *withRuntime : given;
    MemorySink sink;
    if (Status written = writeDataFile(manifest, sink, 0, nullptr, {}); !written) return written;
    out = std::move(sink.bytes);
    return {};
}

Status buildInstaller(const std::string& stubPath, const Manifest& given, const std::string& outPath,
                      const ProgressObserver& progress) {
    if (Status valid = validateManifest(given); !valid) return valid;
    std::optional<Manifest> withRuntime;
    if (Status runtime = detail::manifestWithRuntime(given, withRuntime); !runtime) return runtime;
    const Manifest& manifest = withRuntime ? *withRuntime : given;
    return writeInstaller(stubPath, &manifest, outPath, [&](Sink& sink, uint64_t stubSize, std::vector<Input>& inputs) {
        return writeDataFile(manifest, sink, stubSize, &inputs, progress);
    });
}

Status appendRaw(const std::string& stubPath, const std::string& bytes, const std::string& outPath) {
    return writeInstaller(stubPath, nullptr, outPath, [&](Sink& sink, uint64_t, std::vector<Input>&) {
        return sink.write(bytes.data(), bytes.size());
    });
}

}  // namespace kvnpack
