#include "runtime/runtime_archive_writers.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

// What a file costs the budget beyond its data: its name and bookkeeping,
// so that many empty files cannot pile up without bound either.
constexpr size_t kFileCost = 512;

// The file system folds case: two names that differ only in it are one file.
std::string foldedName(const std::string& path) {
    std::string folded = path;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

struct FileWriters::Job {
    std::string path;
    std::string key;
    int64_t size = 0;
    int64_t written = 0;
    std::deque<std::vector<char>> pieces;
    bool allHanded = false;
    bool abandoned = false;
    UniqueHandle file;
};

FileWriters::FileWriters(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        HANDLE thread = sys::CreateThread(nullptr, 0, &FileWriters::writerThread, this, 0, nullptr);
        if (!thread) break;
        threads_.push_back(thread);
    }
}

FileWriters::~FileWriters() {
    stop();
    joinThreads();
    if (current_ && current_->file.valid()) close(*current_);
}

DWORD WINAPI FileWriters::writerThread(void* self) {
    static_cast<FileWriters*>(self)->run();
    return 0;
}

void FileWriters::run() {
    while (std::shared_ptr<Job> job = nextJob()) {
        if (create(*job)) {
            while (std::optional<std::vector<char>> piece = nextPiece(*job)) {
                if (!writePiece(*job, std::move(*piece))) break;
            }
            close(*job);
        }
        retire(*job);
    }
}

bool FileWriters::begin(const std::string& path, int32_t size) {
    auto job = std::make_shared<Job>();
    job->path = path;
    job->key = foldedName(path);
    job->size = size;
    {
        std::unique_lock<std::mutex> guard(lock_);
        // A name met again is written after the earlier file, as the archive orders them.
        space_.wait(guard, [&] { return stopping_ || (fits(kFileCost) && inFlight_.count(job->key) == 0); });
        if (stopping_) return false;
        inFlight_.insert(job->key);
        held_ += kFileCost;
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
    if (threads_.empty()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return false;
        }
        return writePiece(job, std::move(piece));
    }
    std::unique_lock<std::mutex> guard(lock_);
    space_.wait(guard, [&] { return stopping_ || fits(piece.size()); });
    if (stopping_) return false;
    held_ += piece.size();
    job.pieces.push_back(std::move(piece));
    pieces_.notify_all();
    return true;
}

void FileWriters::end() { handOver(false); }

void FileWriters::abandon() { handOver(true); }

void FileWriters::handOver(bool abandoned) {
    std::shared_ptr<Job> job = std::move(current_);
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
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [&] { return stopping_ || unfinished_ == 0; });
    }
    stop();
    joinThreads();
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(failure_, std::nullopt);
}

bool FileWriters::fits(size_t length) const { return held_ == 0 || held_ + length <= kMemoryBudget; }

std::shared_ptr<FileWriters::Job> FileWriters::nextJob() {
    std::unique_lock<std::mutex> guard(lock_);
    jobs_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return nullptr;
    std::shared_ptr<Job> job = std::move(waiting_.front());
    waiting_.pop_front();
    return job;
}

std::optional<std::vector<char>> FileWriters::nextPiece(Job& job) {
    std::unique_lock<std::mutex> guard(lock_);
    pieces_.wait(guard, [&] { return stopping_ || !job.pieces.empty() || job.allHanded; });
    if (stopping_ || job.abandoned || job.pieces.empty()) return std::nullopt;
    std::vector<char> piece = std::move(job.pieces.front());
    job.pieces.pop_front();
    return piece;
}

bool FileWriters::create(Job& job) {
    job.file.reset(sys::CreateFileA(job.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!job.file.valid()) {
        fail({WriterFailure::Kind::cannotCreate, job.path});
        return false;
    }
    // A file of one piece gets its size from its one write; a larger one gets
    // it at once, so that the file system places it whole and a full disk shows
    // before its data is written.
    if (job.size <= static_cast<int64_t>(kPieceSize)) return true;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = job.size;
    if (SetFileInformationByHandle(job.file.get(), FileEndOfFileInfo, &end, sizeof end)) return true;
    fail({WriterFailure::Kind::writeFailed, job.path});
    close(job);
    return false;
}

bool FileWriters::writePiece(Job& job, std::vector<char> piece) {
    DWORD wrote = 0;
    // A short write is a failed one: counting what was handed over would report a cut file as whole.
    const bool whole = sys::WriteFile(job.file.get(), piece.data(), static_cast<DWORD>(piece.size()), &wrote, nullptr) &&
                       wrote == piece.size();
    if (whole) job.written += static_cast<int64_t>(piece.size());
    release(std::move(piece));
    if (!whole) fail({WriterFailure::Kind::writeFailed, job.path});
    return whole;
}

void FileWriters::release(std::vector<char> piece) {
    std::lock_guard<std::mutex> guard(lock_);
    held_ -= std::min(held_, piece.size());
    if (piece.capacity() == kPieceSize && spare_.size() < kMemoryBudget / kPieceSize / 4) spare_.push_back(std::move(piece));
    space_.notify_all();
}

void FileWriters::close(Job& job) {
    job.file.reset();
    if (job.abandoned || job.written != job.size) sys::DeleteFileA(job.path.c_str());
}

void FileWriters::fail(WriterFailure failure) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!failure_) failure_ = std::move(failure);
    }
    stop();
}

void FileWriters::retire(Job& job) {
    std::lock_guard<std::mutex> guard(lock_);
    inFlight_.erase(job.key);
    for (const std::vector<char>& piece : job.pieces) held_ -= std::min(held_, piece.size());
    job.pieces.clear();
    held_ -= std::min(held_, kFileCost);
    --unfinished_;
    space_.notify_all();
    idle_.notify_all();
}

void FileWriters::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    jobs_.notify_all();
    pieces_.notify_all();
    space_.notify_all();
    idle_.notify_all();
}

void FileWriters::joinThreads() {
    for (HANDLE thread : threads_) {
        sys::WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    threads_.clear();
}
