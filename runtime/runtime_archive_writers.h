// The files of the runtime archive are created and written on a few threads
// of their own while the reading thread inflates the archive and checks its
// entries: creating a file costs far more than inflating a small one, and the
// file system takes several creations at once. The data waits in a bounded
// amount of memory whatever the archive holds; a file whose data is not all
// written is removed again.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// What went wrong on a writer, for the reading thread to report.
struct WriterFailure {
    enum class Kind { cannotCreate, writeFailed };
    Kind kind;
    std::string path;
};

class FileWriters {
public:
    // Writers that could not be started leave the work to the others; with
    // none at all each file is written on the calling thread.
    explicit FileWriters(unsigned threads);
    ~FileWriters();
    FileWriters(const FileWriters&) = delete;
    FileWriters& operator=(const FileWriters&) = delete;

    // A new file of size bytes at path (relative to the current directory);
    // its data follows through add, ended by end or abandon. False once a
    // writer has failed: nothing more is written then.
    bool begin(const std::string& path, int32_t size);
    // A piece of the current file's data; waits while the memory is in use.
    bool add(std::vector<char> piece);
    void end();
    // The current file's data cannot be had: the file is removed.
    void abandon();
    // An empty buffer of at least length bytes, recycled where one is spare.
    std::vector<char> buffer(size_t length);

    // Waits until every file handed over is written or a writer has failed;
    // the threads have ended when it returns. The failure is handed out once.
    std::optional<WriterFailure> finish();

    // Bytes of file data held at most at once.
    static constexpr size_t kMemoryBudget = 32u << 20;
    // Each write is at most this large.
    static constexpr size_t kPieceSize = 1u << 20;

private:
    struct Job;
    static DWORD WINAPI writerThread(void* self);
    void run();
    void handOver(bool abandoned);
    bool fits(size_t length) const;
    std::shared_ptr<Job> nextJob();
    std::optional<std::vector<char>> nextPiece(Job& job);
    bool create(Job& job);
    bool writePiece(Job& job, std::vector<char> piece);
    void release(std::vector<char> piece);
    // Closes the file and removes it unless all its data was written.
    void close(Job& job);
    void fail(WriterFailure failure);
    void retire(Job& job);
    void stop();
    void joinThreads();

    std::mutex lock_;
    std::condition_variable jobs_;
    std::condition_variable pieces_;
    std::condition_variable space_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::shared_ptr<Job> current_;
    std::unordered_set<std::string> inFlight_;
    std::vector<std::vector<char>> spare_;
    size_t held_ = 0;
    size_t unfinished_ = 0;
    bool stopping_ = false;
    std::optional<WriterFailure> failure_;
    std::vector<HANDLE> threads_;
};
