#include "runtime/archive_input.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/gzip_members.h"
#include "platform/log.h"

namespace {

namespace gzip = kvn::gzip;

// Compressed input is read in large pieces: the inflater, not the file, sets the pace.
constexpr unsigned kGzipInputBuffer = 256u << 10;
// Each member is inflated whole in memory; an index that names a larger one
// is not followed, whatever the archive's writer meant.
constexpr uint64_t kLargestMember = 16u << 20;
// Members inflated ahead of the one being read, per thread: one each kept
// the untar as fast as two (bench/runtime_archive.sh) in half the memory.
constexpr size_t kMembersAheadPerThread = 1;

class StdioFile {
public:
    explicit StdioFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    ~StdioFile() {
        if (file_) std::fclose(file_);
    }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;
    bool open() const { return file_ != nullptr; }
    bool seek(uint64_t offset) {
#ifdef _WIN32
        return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
        return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    }
    uint64_t size() {
#ifdef _WIN32
        if (_fseeki64(file_, 0, SEEK_END) != 0) return 0;
        const long long end = _ftelli64(file_);
#else
        if (fseeko(file_, 0, SEEK_END) != 0) return 0;
        const off_t end = ftello(file_);
#endif
        return end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    size_t read(void* buffer, size_t size) { return std::fread(buffer, 1, size, file_); }

private:
    std::FILE* file_;
};

class StreamInput : public ArchiveInput {
public:
    explicit StreamInput(gzFile file) : file_(file) { gzbuffer(file_, kGzipInputBuffer); }
    ~StreamInput() override { gzclose(file_); }
    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;
    int read(char* buffer, unsigned length) override { return gzread(file_, buffer, length); }
    bool failed(std::string& reason) override {
        int code = Z_OK;
        const char* text = gzerror(file_, &code);
        if (code == Z_OK) return false;
        reason = text ? text : "";
        return true;
    }
    bool atEnd() override { return gzeof(file_) != 0; }
    void headerAt(int64_t) override {}

private:
    gzFile file_;
};

std::unique_ptr<ArchiveInput> openStream(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return nullptr;
    return std::make_unique<StreamInput>(file);
}

struct InflatedMember {
    std::vector<char> data;
    bool ready = false;
    // Why the member does not agree with the index; empty when it does.
    std::string fault;
};

// One member read at its stated place and inflated whole: it must be a gzip
// member (its own CRC-32 and length checked by zlib) that ends exactly where
// the index says and inflates to exactly the stated size.
InflatedMember inflateMember(StdioFile& file, uint64_t offset, const gzip::Member& member) {
    InflatedMember result;
    std::vector<unsigned char> input(static_cast<size_t>(member.compressedSize));
    if (!file.seek(offset) || file.read(input.data(), input.size()) != input.size()) {
        result.fault = "the member runs past the archive's end";
        return result;
    }
    result.data.resize(static_cast<size_t>(member.uncompressedSize));
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        result.fault = "zlib could not be initialised";
        return result;
    }
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    // One byte more than stated shows a member that inflates to more.
    std::vector<char> extra(1);
    stream.next_out = reinterpret_cast<Bytef*>(result.data.data());
    stream.avail_out = static_cast<uInt>(result.data.size());
    int code = inflate(&stream, Z_FINISH);
    if (code == Z_BUF_ERROR && stream.avail_out == 0) {
        stream.next_out = reinterpret_cast<Bytef*>(extra.data());
        stream.avail_out = 1;
        code = inflate(&stream, Z_FINISH);
    }
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (code != Z_STREAM_END) {
        result.fault = produced > member.uncompressedSize ? "the member inflates to more than its stated size"
                                                           : "the member does not inflate";
    } else if (produced != member.uncompressedSize) {
        result.fault = "the member inflates to another size than stated";
    } else if (stream.avail_in != 0) {
        result.fault = "the member ends before its stated end";
    } else if (member.firstEntry != gzip::kInsideEntry &&
               (result.data.size() < 512 || std::memcmp(result.data.data() + 257, "ustar", 5) != 0)) {
        result.fault = "the member does not begin with a tar header";
    }
    if (!result.fault.empty()) result.data.clear();
    return result;
}

class MemberInput : public ArchiveInput {
public:
    MemberInput(const std::string& path, std::vector<gzip::Member> members, unsigned threads)
        : path_(path), members_(std::move(members)), offsets_(gzip::memberOffsets(members_)),
          slots_(members_.size()), ahead_(kMembersAheadPerThread * threads) {
        uint64_t at = 0;
        for (size_t i = 0; i < members_.size(); ++i) {
            starts_[at] = i;
            at += members_[i].uncompressedSize;
        }
        // Opened here: the reading goes on in another current directory.
        for (unsigned i = 0; i < threads; ++i) files_.push_back(std::make_unique<StdioFile>(path));
        try {
            for (auto& file : files_) workers_.emplace_back([this, handle = file.get()] { work(*handle); });
        } catch (const std::system_error&) {
            // The threads that did start do the work; without any the stream is read.
        }
    }
    ~MemberInput() override { stopWorkers(); }
    MemberInput(const MemberInput&) = delete;
    MemberInput& operator=(const MemberInput&) = delete;

    int read(char* buffer, unsigned length) override {
        if (!stream_ && workers_.empty()) followStream(current_, "no thread to inflate on could be started");
        if (stream_) return readStream(buffer, length);
        unsigned given = 0;
        while (given < length) {
            if (current_ == members_.size()) {
                end_ = true;
                break;
            }
            InflatedMember& member = waitFor(current_);
            if (!member.fault.empty()) {
                const std::string fault = member.fault;
                followStream(current_, fault);
                const int more = readStream(buffer + given, length - given);
                if (more < 0) return given > 0 ? static_cast<int>(given) : -1;
                return static_cast<int>(given) + more;
            }
            const size_t part = std::min<size_t>(length - given, member.data.size() - position_);
            std::memcpy(buffer + given, member.data.data() + position_, part);
            position_ += part;
            given += static_cast<unsigned>(part);
            delivered_ += part;
            if (position_ == member.data.size()) release();
        }
        return static_cast<int>(given);
    }

    bool failed(std::string& reason) override { return stream_ && stream_->failed(reason); }
    bool atEnd() override { return stream_ ? stream_->atEnd() : end_; }

    void headerAt(int64_t offset) override {
        const uint32_t ordinal = headers_++;
        if (stream_) return;
        const auto found = starts_.find(static_cast<uint64_t>(offset));
        if (found == starts_.end()) return;
        const uint32_t stated = members_[found->second].firstEntry;
        if (stated == gzip::kInsideEntry || stated == ordinal) return;
        // The bytes so far are right (every member checked itself); the index is not.
        followStream(found->second, "the member's first entry is not the one the index names");
    }

private:
    void work(StdioFile& file) {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [this] { return stop_ || (next_ < members_.size() && next_ < released_ + ahead_); });
                if (stop_) return;
                index = next_++;
            }
            InflatedMember member = file.open() ? inflateMember(file, offsets_[index], members_[index])
                                                : InflatedMember{{}, false, "the archive cannot be opened again"};
            member.ready = true;
            std::lock_guard<std::mutex> guard(lock_);
            slots_[index] = std::move(member);
            changed_.notify_all();
        }
    }

    InflatedMember& waitFor(size_t index) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this, index] { return slots_[index].ready; });
        return slots_[index];
    }

    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        slots_[current_].data = std::vector<char>();
        ++current_;
        position_ = 0;
        ++released_;
        changed_.notify_all();
    }

    void stopWorkers() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }

    // From here on the stream is read front to back, from where the members
    // were handed over up to.
    void followStream(size_t member, const std::string& fault) {
        logInfo(L"gzip member %d of %d does not match the member index (%S): reading the archive front to back",
                static_cast<int>(member + 1), static_cast<int>(members_.size()), fault.c_str());
        stopWorkers();
        slots_.clear();
        stream_ = openStream(path_);
        if (!stream_) return;
        std::vector<char> skipped(kGzipInputBuffer);
        for (uint64_t left = delivered_; left > 0;) {
            const int count = stream_->read(skipped.data(), static_cast<unsigned>(std::min<uint64_t>(left, skipped.size())));
            if (count <= 0) return;
            left -= static_cast<uint64_t>(count);
        }
    }

    int readStream(char* buffer, unsigned length) {
        if (!stream_) return -1;
        const int count = stream_->read(buffer, length);
        if (count > 0) delivered_ += static_cast<uint64_t>(count);
        return count;
    }

    std::string path_;
    std::vector<gzip::Member> members_;
    std::vector<uint64_t> offsets_;
    // The uncompressed offset at which each member begins.
    std::map<uint64_t, size_t> starts_;
    std::vector<InflatedMember> slots_;
    size_t ahead_;
    std::vector<std::unique_ptr<StdioFile>> files_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stop_ = false;
    size_t next_ = 0;
    size_t released_ = 0;
    // The reading thread's own: the member being read and the place in it.
    size_t current_ = 0;
    size_t position_ = 0;
    uint64_t delivered_ = 0;
    uint32_t headers_ = 0;
    bool end_ = false;
    std::unique_ptr<ArchiveInput> stream_;
};

}  // namespace

std::unique_ptr<ArchiveInput> openArchiveInput(const std::string& path, unsigned threads) {
    StdioFile probe(path);
    if (!probe.open()) return openStream(path);
    const uint64_t size = probe.size();
    std::string start(static_cast<size_t>(std::min<uint64_t>(size, gzip::kLongestIndexedHeader)), '\0');
    if (!probe.seek(0) || probe.read(start.data(), start.size()) != start.size()) return openStream(path);
    gzip::IndexReading index = gzip::readMemberIndex(start, size);
    if (index.outcome == gzip::IndexReading::Outcome::none) return openStream(path);
    if (index.outcome == gzip::IndexReading::Outcome::malformed) {
        logInfo(L"member index not used (%S): reading the archive front to back", index.fault.c_str());
        return openStream(path);
    }
    const bool fits = std::all_of(index.members.begin(), index.members.end(),
                                  [](const gzip::Member& member) { return member.uncompressedSize <= kLargestMember; });
    if (!fits) {
        logInfo(L"member index names members larger than %d bytes: reading the archive front to back",
                static_cast<int>(kLargestMember));
        return openStream(path);
    }
    if (threads <= 1 || index.members.size() < 2) return openStream(path);
    logInfo(L"runtime archive of %d gzip members, inflated on %d threads", static_cast<int>(index.members.size()),
            static_cast<int>(threads));
    return std::make_unique<MemberInput>(path, std::move(index.members), threads);
}
