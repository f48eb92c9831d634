#include "runtime_archive/runtime_archive.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/narrow_text.h"
#include "core/tar_header.h"
#include "files/files.h"
#include "files/text.h"
#include "model/payload_names.h"

namespace kvnpack::detail {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = kvn::tar::kBlockSize;
// The launcher keeps an entry's size in 32 bits.
constexpr uint64_t kLargestFile = 0x7FFFFFFF;
constexpr const char* kLongNameEntry = "././@LongLink";

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Why the launcher could not create an entry of this name ("" when it can):
// its own name checks, and 8-bit names, which it would take in the user's
// code page rather than as the folder's UTF-8.
std::string entryNameProblem(const std::string& name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return "has a character beyond ASCII, which the launcher would create in the user's code page";
        if (byte < 0x20) return "has a control character";
        if (c == '\\') return "has a backslash, which Windows takes for a folder separator";
        if (std::string("<>\"|?*").find(c) != std::string::npos) {
            return "has \"" + std::string(1, c) + "\", which a Windows file name cannot hold";
        }
    }
    const std::string part = name.substr(name.rfind('/') + 1);
    if (!part.empty() && part != "." && part != ".." && (part.back() == '.' || part.back() == ' ')) {
        return "ends with a dot or a space, which Windows drops";
    }
    if (kvn::tar::checkEntryName(name) != kvn::tar::NameProblem::none) {
        return std::string("cannot be unpacked by the launcher (") + kvn::tar::describe(kvn::tar::checkEntryName(name)) + ")";
    }
    // The long-name entry holds the name and its NUL.
    if (!kvn::tar::longNameFits(static_cast<int32_t>(std::min<size_t>(name.size() + 1, kLargestFile)))) {
        return "is " + std::to_string(name.size()) + " bytes long; the launcher reads names of at most " +
               std::to_string(kvn::kTextCapacity - 2);
    }
    return "";
}

class TreeWalk {
public:
    TreeWalk(fs::path root, std::vector<RuntimeEntry>& entries) : root_(std::move(root)), entries_(entries) {}

    // The root is open from the start: a link back to it loops.
    void enterRoot() {
        if (const auto identity = identityOf(pathText(root_))) open_.push_back(*identity);
    }

    Status folder(const fs::path& folder, const std::string& prefix) {
        std::vector<std::pair<std::string, fs::path>> children;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            children.emplace_back(pathText(it->path().filename()), it->path());
        }
        if (error) return {"cannot list " + shown(prefix) + ": " + error.message()};
        std::sort(children.begin(), children.end());
        std::map<std::string, std::string> folded;
        for (const auto& [name, path] : children) {
            const std::string entryName = prefix + name;
            if (auto [other, fresh] = folded.emplace(lowerAscii(name), name); !fresh) {
                return {shown(prefix + other->second) + " and " + shown(entryName) +
                        " differ only in case, and Windows holds only one of them"};
            }
            if (std::string problem = entryNameProblem(entryName); !problem.empty()) {
                return {shown(entryName) + " " + problem};
            }
            if (Status added = child(path, entryName); !added) return added;
        }
        return {};
    }

private:
    std::string shown(const std::string& name) const { return "\"" + (name.empty() ? "." : name) + "\""; }

    // The path a child leads to: itself, or a link's target inside the root.
    Status resolved(const fs::path& path, const std::string& entryName, fs::path& target) {
        std::error_code error;
        const fs::file_status own = fs::symlink_status(path, error);
        if (error) return {"cannot read " + shown(entryName) + ": " + error.message()};
        if (!fs::is_symlink(own)) {
            target = path;
            return {};
        }
        target = fs::canonical(path, error);
        if (error == std::errc::too_many_symbolic_link_levels) return {shown(entryName) + " is a link that loops"};
        if (error) {
            std::error_code readError;
            const fs::path to = fs::read_symlink(path, readError);
            return {shown(entryName) + " is a link to \"" + pathText(to) + "\", which does not exist"};
        }
        const fs::path inside = target.lexically_relative(root_);
        if (inside.empty() || *inside.begin() == "..") {
            return {shown(entryName) + " is a link to \"" + pathText(target) +
                    "\", outside the runtime folder; copy what it leads to into the folder"};
        }
        return {};
    }

    Status child(const fs::path& path, const std::string& entryName) {
        fs::path target;
        if (Status found = resolved(path, entryName, target); !found) return found;
        std::error_code error;
        const fs::file_status status = fs::status(target, error);
        if (fs::is_directory(status)) return directory(target, entryName);
        if (!fs::is_regular_file(status)) {
            return {shown(entryName) + " is neither a folder nor a regular file (a pipe, socket or device)"};
        }
        const uint64_t size = fs::file_size(target, error);
        if (error) return {"cannot read " + shown(entryName) + ": " + error.message()};
        if (size > kLargestFile) {
            return {shown(entryName) + " has " + std::to_string(size) +
                    " bytes; the launcher unpacks files of less than 2 GiB"};
        }
        entries_.push_back({entryName, false, pathText(target), size});
        return {};
    }

    // A folder that is already being walked, reached again through a link, loops.
    Status directory(const fs::path& target, const std::string& entryName) {
        const std::optional<FileIdentity> identity = identityOf(pathText(target));
        if (!identity) return {"cannot read " + shown(entryName)};
        if (std::find(open_.begin(), open_.end(), *identity) != open_.end()) {
            return {shown(entryName) + " is a link to a folder that holds it, which loops"};
        }
        entries_.push_back({entryName + "/", true, "", 0});
        open_.push_back(*identity);
        Status walked = folder(target, entryName + "/");
        open_.pop_back();
        return walked;
    }

    fs::path root_;
    std::vector<RuntimeEntry>& entries_;
    std::vector<FileIdentity> open_;

};

uint64_t paddedLength(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

bool needsLongName(const std::string& name) { return name.size() > kvn::tar::kNameFieldSize; }

void putText(std::string& block, size_t offset, const std::string& text, size_t width) {
    block.replace(offset, std::min(text.size(), width), text.substr(0, width));
}

// An octal number in width - 1 digits and a NUL.
void putOctal(std::string& block, size_t offset, uint64_t value, size_t width) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    putText(block, offset, text, width - 1);
}

std::string headerBlock(const std::string& name, char type, uint64_t size, unsigned mode) {
    std::string block(kBlock, '\0');
    putText(block, 0, name, kvn::tar::kNameFieldSize);
    putOctal(block, 100, mode, 8);
    putOctal(block, 108, 0, 8);
    putOctal(block, 116, 0, 8);
    putOctal(block, kvn::tar::kSizeFieldOffset, size, kvn::tar::kSizeFieldWidth);
    putOctal(block, 136, 0, 12);
    block[kvn::tar::kTypeOffset] = type;
    // GNU's magic and version: the long names are GNU's too.
    putText(block, kvn::tar::kMagicOffset, std::string("ustar  \0", 8), 8);
    putText(block, 148, "        ", 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    putOctal(block, 148, sum, 7);
    block[155] = ' ';
    return block;
}

Status writePadding(ByteSink& out, uint64_t size) {
    static const char zeros[kBlock] = {};
    const uint64_t padding = paddedLength(size) - size;
    return padding == 0 ? Status{} : out.write(zeros, static_cast<size_t>(padding));
}

Status writeHeader(const RuntimeEntry& entry, ByteSink& out) {
    const char type = entry.directory ? kvn::tar::kDirectory : kvn::tar::kRegularFile;
    const unsigned mode = entry.directory ? 0755 : 0644;
    if (needsLongName(entry.name)) {
        const std::string data = entry.name + '\0';
        const std::string longName = headerBlock(kLongNameEntry, kvn::tar::kLongName, data.size(), 0644);
        if (Status written = out.write(longName.data(), longName.size()); !written) return written;
        if (Status written = out.write(data.data(), data.size()); !written) return written;
        if (Status padded = writePadding(out, data.size()); !padded) return padded;
    }
    const std::string header = headerBlock(entry.name, type, entry.size, mode);
    return out.write(header.data(), header.size());
}

Status writeFileData(const RuntimeEntry& entry, ByteSink& out, std::vector<char>& buffer) {
    InputFile file;
    if (Status opened = file.open(entry.sourcePath); !opened) return opened;
    if (file.size() != entry.size) return {entry.sourcePath + ": changed while the runtime archive was made"};
    for (uint64_t left = entry.size; left > 0;) {
        size_t got = 0;
        const auto wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
        if (Status read = file.read(buffer.data(), wanted, got); !read) return read;
        if (got == 0) return {entry.sourcePath + ": became shorter while it was read"};
        if (Status written = out.write(buffer.data(), got); !written) return written;
        left -= got;
    }
    return writePadding(out, entry.size);
}

}  // namespace

Status runtimeEntries(const std::string& folder, std::vector<RuntimeEntry>& entries) {
    std::error_code error;
    const fs::path root = fs::canonical(toPath(folder), error);
    if (error) return {folder + ": " + (error == std::errc::no_such_file_or_directory ? "no such folder" : error.message())};
    if (!fs::is_directory(root, error)) return {folder + ": is not a folder"};
    std::vector<RuntimeEntry> walked;
    TreeWalk walk(root, walked);
    walk.enterRoot();
    if (Status done = walk.folder(root, ""); !done) return {folder + ": " + done.error};
    entries = std::move(walked);
    return {};
}

uint64_t tarStreamSize(const std::vector<RuntimeEntry>& entries) {
    uint64_t size = 2 * kBlock;
    for (const RuntimeEntry& entry : entries) {
        if (needsLongName(entry.name)) size += kBlock + paddedLength(entry.name.size() + 1);
        size += kBlock + paddedLength(entry.size);
    }
    return size;
}

Status writeTarStream(const std::vector<RuntimeEntry>& entries, ByteSink& out) {
    std::vector<char> buffer(kIoBlockSize);
    for (const RuntimeEntry& entry : entries) {
        if (Status written = writeHeader(entry, out); !written) return written;
        if (entry.directory) continue;
        if (Status written = writeFileData(entry, out, buffer); !written) return written;
    }
    const std::string end(2 * kBlock, '\0');
    return out.write(end.data(), end.size());
}

namespace {

// A member's deflate data and its trailer's figures.
struct CompressedMember {
    std::string data;
    uint32_t crc = 0;
    uint64_t size = 0;
    bool failed = false;
};

CompressedMember compressMember(const std::string& input) {
    CompressedMember member;
    member.size = input.size();
    member.crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(input.data()),
                                             static_cast<uInt>(input.size())));
    z_stream stream{};
    // Raw deflate: the headers are the member index's business.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        member.failed = true;
        return member;
    }
    member.data.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(member.data.data());
    stream.avail_out = static_cast<uInt>(member.data.size());
    member.failed = deflate(&stream, Z_FINISH) != Z_STREAM_END;
    member.data.resize(stream.total_out);
    deflateEnd(&stream);
    return member;
}

void putLittle32(std::string& out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::vector<MemberCut> memberCuts(const std::vector<RuntimeEntry>& entries, uint64_t target) {
    // Members large enough that the index holds them all, whatever the runtime.
    const uint64_t fitting = tarStreamSize(entries) / (kvn::gzip::kMaximumIndexedMembers - 1) + 1;
    target = paddedLength(std::max({target, fitting, static_cast<uint64_t>(kBlock)}));
    std::vector<MemberCut> cuts{{0, 0}};
    uint64_t offset = 0;
    uint32_t headers = 0;
    for (const RuntimeEntry& entry : entries) {
        if (offset - cuts.back().offset >= target) cuts.push_back({offset, headers});
        if (needsLongName(entry.name)) {
            offset += kBlock + paddedLength(entry.name.size() + 1);
            ++headers;
        }
        offset += kBlock;
        ++headers;
        const uint64_t data = paddedLength(entry.size);
        for (uint64_t at = target; at < data; at += target) {
            if (offset + at - cuts.back().offset >= target) cuts.push_back({offset + at, kvn::gzip::kInsideEntry});
        }
        offset += data;
    }
    return cuts;
}

struct MemberSink::State {
    std::vector<MemberCut> cuts;
    // The tar stream's bytes taken so far and the member they go to.
    uint64_t offset = 0;
    size_t member = 0;
    std::string pending;
    std::vector<CompressedMember> members;
    std::vector<std::string> inputs;
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;       // the next input a thread takes
    size_t submitted = 0;  // inputs handed over
    size_t inFlight = 0;
    size_t inFlightLimit = 0;
    bool closing = false;
    std::vector<std::thread> threads;

    void work() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return next < submitted || closing; });
            if (next >= submitted) return;
            const size_t index = next++;
            std::string input = std::move(inputs[index]);
            guard.unlock();
            CompressedMember done = compressMember(input);
            guard.lock();
            members[index] = std::move(done);
            --inFlight;
            changed.notify_all();
        }
    }

    // Hands the pending bytes over as the next member; waits while enough are in flight.
    void submit() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return inFlight < inFlightLimit; });
        inputs.push_back(std::move(pending));
        members.emplace_back();
        ++submitted;
        ++inFlight;
        pending.clear();
        changed.notify_all();
    }
};

MemberSink::MemberSink(std::vector<MemberCut> cuts, unsigned threads) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.cuts = std::move(cuts);
    if (s.cuts.empty()) s.cuts.push_back({0, 0});
    const unsigned count = std::max(threads, 1u);
    // Two members per thread in memory at most, whatever the archive.
    s.inFlightLimit = 2 * count;
    for (unsigned i = 0; i < count; ++i) s.threads.emplace_back([&s] { s.work(); });
}

MemberSink::~MemberSink() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.closing = true;
    }
    s.changed.notify_all();
    for (std::thread& thread : s.threads) thread.join();
}

Status MemberSink::write(const char* data, size_t size) {
    State& s = *state_;
    while (size > 0) {
        const bool last = s.member + 1 >= s.cuts.size();
        const uint64_t room = last ? size : s.cuts[s.member + 1].offset - s.offset;
        if (room == 0) {
            s.submit();
            ++s.member;
            continue;
        }
        const size_t part = static_cast<size_t>(std::min<uint64_t>(room, size));
        s.pending.append(data, part);
        s.offset += part;
        data += part;
        size -= part;
    }
    return {};
}

Status MemberSink::finish() {
    State& s = *state_;
    s.submit();
    {
        std::unique_lock<std::mutex> guard(s.lock);
        s.closing = true;
        s.changed.notify_all();
        s.changed.wait(guard, [&s] { return s.inFlight == 0; });
    }
    for (std::thread& thread : s.threads) thread.join();
    s.threads.clear();
    // The cuts that the stream never reached leave no member.
    std::vector<kvn::gzip::Member> index;
    for (size_t i = 0; i < s.members.size(); ++i) {
        const CompressedMember& member = s.members[i];
        if (member.failed) return {"the runtime archive cannot be compressed"};
        const uint64_t header = i == 0 ? kvn::gzip::indexedHeaderSize(s.members.size()) : kvn::gzip::kFixedHeaderSize;
        index.push_back({header + member.data.size() + 8, member.size, s.cuts[i].firstEntry});
    }
    const std::string first = kvn::gzip::indexedMemberHeader(index);
    if (first.empty()) return {"the runtime archive would need more gzip members than its index can hold"};
    bytes.clear();
    for (size_t i = 0; i < s.members.size(); ++i) {
        CompressedMember& member = s.members[i];
        bytes += i == 0 ? first : kvn::gzip::plainMemberHeader();
        bytes += member.data;
        putLittle32(bytes, member.crc);
        putLittle32(bytes, member.size & 0xffffffffu);
        member.data = std::string();
    }
    return {};
}

}  // namespace kvnpack::detail
