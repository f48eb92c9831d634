#include "runtime/runtime_archive_writers.h"

#include <algorithm>
#include <utility>

#include "platform/code_page.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

namespace tar = kvn::tar;

// What one heap block costs beyond what it holds.
constexpr size_t kAllocationOverhead = 16;
// A counted entry of a name index (its node, its share of the buckets), beside its copy of the path.
constexpr size_t kIndexEntry = sizeof(std::pair<const std::wstring, unsigned>) + 4 * sizeof(void*) + kAllocationOverhead;

// The name as the file system compares it: in the code page the 8-bit file
// calls use, case folded by the system's own rules (not ASCII alone). A name
// that does not convert may be anything and so meets every other.
tar::ResolvedName resolvedNameOf(const std::string& path) {
    const std::optional<std::wstring> wide = fromFileCodePage(path);
    if (!wide) return {L"", 0, true};
    std::wstring folded(*wide);
    if (!folded.empty()) {
        const int length = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide->data(), static_cast<int>(wide->size()),
                                        folded.data(), static_cast<int>(folded.size()));
        if (length != static_cast<int>(folded.size())) return {L"", 0, true};
    }
    return tar::resolvedName(folded);
}

// Marks an open file for deletion: it goes when its last handle closes, and
// no name is looked up again on the way.
void deleteThrough(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

struct FileWriters::Job {
    uint64_t number = 0;
    std::string path;
    tar::ResolvedName name;
    int64_t size = 0;
    // What the job holds of the budget while it is unsettled.
    size_t cost = 0;
    // The pieces handed over; those before taken are written.
    std::vector<std::vector<char>> pieces;
    size_t taken = 0;
    bool allHanded = false;
    bool abandoned = false;
    // Its file is on disk, written whole and closed.
    bool kept = false;
    bool done = false;
    // The writer's own while it holds the job.
    int64_t written = 0;
    UniqueHandle file;
};

namespace {

// The job and its shared count, the path twice (as given and resolved), its
// places in the queues, and an index entry with a copy of the path up to
// there for the name and each folder above it.
size_t costOf(const std::string& path, const tar::ResolvedName& name, size_t jobSize) {
    const size_t nameBytes = (name.path.size() + 1) * sizeof(wchar_t);
    const size_t entries = std::max<size_t>(name.components, 1);
    return jobSize + 2 * sizeof(void*) + 4 * sizeof(void*) + path.capacity() + 1 + nameBytes +
           entries * (kIndexEntry + nameBytes) + 3 * kAllocationOverhead;
}

}  // namespace

FileWriters::FileWriters(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        HANDLE thread = sys::CreateThread(nullptr, 0, &FileWriters::writerThread, this, 0, nullptr);
        if (!thread) break;
        threads_.push_back(thread);
    }
}

FileWriters::~FileWriters() {
    if (threads_.empty()) {
        if (current_ && current_->file.valid()) {
            current_->abandoned = true;
            close(*current_);
        }
        return;
    }
    abandonAll();
    joinThreads();
}

DWORD WINAPI FileWriters::writerThread(void* self) {
    static_cast<FileWriters*>(self)->run();
    return 0;
}

void FileWriters::run() {
    bool givenUp = false;
    while (std::shared_ptr<Job> job = nextJob(givenUp)) {
        if (!givenUp && create(*job)) {
            while (std::optional<std::vector<char>> piece = nextPiece(*job)) {
                if (!writePiece(*job, std::move(*piece))) break;
            }
            close(*job);
        }
        retire(*job);
    }
}

bool FileWriters::collides(const tar::ResolvedName& name) const {
    if (unsettled_.empty()) return false;
    if (name.mayBeShortName || shortNames_ > 0 || name.components == 0) return true;
    // An earlier entry below this name, or this name itself.
    if (folders_.count(name.path) != 0 || names_.count(name.path) != 0) return true;
    // An earlier entry at a folder of this name's path.
    for (size_t at = name.path.find(L'\\'); at != std::wstring::npos; at = name.path.find(L'\\', at + 1)) {
        if (names_.count(name.path.substr(0, at)) != 0) return true;
    }
    return false;
}

void FileWriters::track(const Job& job, int change) {
    auto count = [change](std::unordered_map<std::wstring, unsigned>& index, const std::wstring& key) {
        if (change > 0) {
            ++index[key];
        } else {
            const auto found = index.find(key);
            if (found != index.end() && --found->second == 0) index.erase(found);
        }
    };
    if (job.name.mayBeShortName) shortNames_ += change;
    count(names_, job.name.path);
    for (size_t at = job.name.path.find(L'\\'); at != std::wstring::npos; at = job.name.path.find(L'\\', at + 1)) {
        count(folders_, job.name.path.substr(0, at));
    }
}

bool FileWriters::begin(const std::string& path, int32_t size) {
    auto job = std::make_shared<Job>();
    job->path = path;
    job->name = resolvedNameOf(path);
    job->size = size;
    job->cost = costOf(job->path, job->name, sizeof(Job));
    {
        std::unique_lock<std::mutex> guard(lock_);
        // A name that may meet an earlier entry's waits for it, as the archive orders them.
        const size_t hash = std::hash<std::wstring>()(job->name.path);
        space_.wait(guard, [&] {
            return failed() ||
                   (fits(job->cost) && !collides(job->name) && (unsettled_.empty() || made_.count(hash) == 0));
        });
        if (failed()) return false;
        job->number = nextNumber_++;
        unsettled_.push_back(job);
        track(*job, 1);
        held_ += job->cost;
        ++unfinished_;
        current_ = job;
        if (!threads_.empty()) {
            waiting_.push_back(job);
            jobs_.notify_one();
            return true;
        }
    }
    if (create(*job)) return true;
    retire(*job);
    current_.reset();
    return false;
}

bool FileWriters::add(std::vector<char> piece) {
    Job& job = *current_;
    if (threads_.empty()) return writePiece(job, std::move(piece));
    std::unique_lock<std::mutex> guard(lock_);
    space_.wait(guard, [&] { return failed() || fits(piece.capacity()); });
    if (failed()) return false;
    held_ += piece.capacity();
    job.pieces.push_back(std::move(piece));
    pieces_.notify_all();
    return true;
}

void FileWriters::end() { handOver(false); }

void FileWriters::abandon() { handOver(true); }

void FileWriters::handOver(bool abandoned) {
    std::shared_ptr<Job> job = std::move(current_);
    if (!job) return;
    if (threads_.empty()) {
        job->abandoned = abandoned;
        if (job->file.valid()) close(*job);
        retire(*job);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    job->allHanded = true;
    job->abandoned = abandoned;
    pieces_.notify_all();
}

bool FileWriters::makeFolder(const std::string& path) {
    const tar::ResolvedName name = resolvedNameOf(path);
    {
        std::unique_lock<std::mutex> guard(lock_);
        space_.wait(guard, [&] { return failed() || !collides(name); });
        if (failed()) return false;
    }
    sys::CreateDirectoryA(path.c_str(), nullptr);
    return true;
}

std::vector<char> FileWriters::buffer(size_t length) {
    std::vector<char> piece;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (length == kPieceSize && !spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    piece.resize(length);
    return piece;
}

std::optional<WriterFailure> FileWriters::finish() {
    // The reading thread stopped in the middle of a file.
    handOver(true);
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [&] { return unfinished_ == 0; });
        closing_ = true;
        jobs_.notify_all();
    }
    joinThreads();
    std::lock_guard<std::mutex> guard(lock_);
    removeLaterFiles();
    return std::exchange(failure_, std::nullopt);
}

bool FileWriters::fits(size_t length) const { return held_ == 0 || held_ + length <= kMemoryBudget; }

std::shared_ptr<FileWriters::Job> FileWriters::nextJob(bool& givenUp) {
    std::unique_lock<std::mutex> guard(lock_);
    jobs_.wait(guard, [&] { return closing_ || !waiting_.empty(); });
    if (waiting_.empty()) return nullptr;
    std::shared_ptr<Job> job = std::move(waiting_.front());
    waiting_.pop_front();
    // Reading in order would never have reached an entry behind a failed
    // one. A file whose data the reading thread could not have is still
    // created first, as in order, so that a file that cannot be created ends
    // the run all the same; it is removed again.
    givenUp = job->number > failedAt_;
    if (givenUp) job->abandoned = true;
    return job;
}

std::optional<std::vector<char>> FileWriters::nextPiece(Job& job) {
    std::unique_lock<std::mutex> guard(lock_);
    pieces_.wait(guard, [&] { return job.number > failedAt_ || job.taken < job.pieces.size() || job.allHanded; });
    if (job.number > failedAt_) job.abandoned = true;
    if (job.abandoned || job.taken == job.pieces.size()) return std::nullopt;
    return std::move(job.pieces[job.taken++]);
}

bool FileWriters::create(Job& job) {
    job.file.reset(sys::CreateFileA(job.path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!job.file.valid()) {
        fail(job, WriterFailure::Kind::cannotCreate);
        return false;
    }
    // A file of one piece gets its size from its one write; a larger one gets
    // it at once, so that the file system places it whole and a full disk shows
    // before its data is written.
    if (job.size <= static_cast<int64_t>(kPieceSize)) return true;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = job.size;
    if (SetFileInformationByHandle(job.file.get(), FileEndOfFileInfo, &end, sizeof end)) return true;
    fail(job, WriterFailure::Kind::writeFailed);
    close(job);
    return false;
}

bool FileWriters::writePiece(Job& job, std::vector<char> piece) {
    DWORD wrote = 0;
    // A short write is a failed one: counting what was handed over would report a cut file as whole.
    const bool whole = sys::WriteFile(job.file.get(), piece.data(), static_cast<DWORD>(piece.size()), &wrote, nullptr) &&
                       wrote == piece.size();
    if (whole) job.written += static_cast<int64_t>(piece.size());
    else fail(job, WriterFailure::Kind::writeFailed);
    release(std::move(piece));
    return whole;
}

void FileWriters::release(std::vector<char> piece) {
    if (threads_.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    held_ -= std::min(held_, piece.capacity());
    if (piece.capacity() == kPieceSize && spare_.size() < kMemoryBudget / kPieceSize / 4) spare_.push_back(std::move(piece));
    space_.notify_all();
}

void FileWriters::close(Job& job) {
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        abandoned = job.abandoned;
    }
    const bool whole = !abandoned && job.written == job.size;
    if (!whole) deleteThrough(job.file.get());
    job.file.reset();
    job.kept = whole;
}

void FileWriters::fail(const Job& job, WriterFailure::Kind kind) {
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (job.number < failedAt_) {
            failedAt_ = job.number;
            failure_ = WriterFailure{kind, job.path, error};
        }
    }
    jobs_.notify_all();
    pieces_.notify_all();
    space_.notify_all();
}

void FileWriters::retire(Job& job) {
    std::lock_guard<std::mutex> guard(lock_);
    job.done = true;
    for (size_t i = job.taken; i < job.pieces.size(); ++i) held_ -= std::min(held_, job.pieces[i].capacity());
    job.pieces.clear();
    job.taken = 0;
    --unfinished_;
    settle();
    space_.notify_all();
    idle_.notify_all();
}

void FileWriters::settle() {
    while (!unsettled_.empty() && unsettled_.front()->done && unsettled_.front()->number < failedAt_) {
        const std::shared_ptr<Job> job = std::move(unsettled_.front());
        unsettled_.pop_front();
        track(*job, -1);
        made_.insert(std::hash<std::wstring>()(job->name.path));
        held_ -= std::min(held_, job->cost);
    }
}

void FileWriters::abandonAll() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        failedAt_ = 0;
        closing_ = true;
        if (current_) current_->allHanded = true;
    }
    jobs_.notify_all();
    pieces_.notify_all();
    space_.notify_all();
}

void FileWriters::joinThreads() {
    for (HANDLE thread : threads_) {
        sys::WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    threads_.clear();
}

// Files of entries behind the failed one that were written before the
// failure was known: reading in order would never have made them.
void FileWriters::removeLaterFiles() {
    for (const std::shared_ptr<Job>& job : unsettled_) {
        if (job->number <= failedAt_ || !job->kept) continue;
        UniqueHandle file(sys::CreateFileA(job->path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid()) deleteThrough(file.get());
        job->kept = false;
    }
}
