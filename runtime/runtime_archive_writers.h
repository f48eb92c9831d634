// The files of the runtime archive are created and written on a few threads
// of their own while the reading thread inflates the archive and checks its
// entries: creating a file costs far more than inflating a small one, and the
// file system takes several creations at once. The result is the one of
// making the entries in the archive's order: an entry whose name may reach
// a file or folder of an earlier entry still under way (the same file under
// another spelling, a folder on its path, an entry below a folder being
// made) waits for it, and after a failure the files of earlier entries are
// written whole and no file of a later one is left. The data waits in a
// bounded amount of memory whatever the archive holds; a file whose data is
// not all written is removed again.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/tar_entries.h"

// What went wrong on a writer, for the reading thread to report.
struct WriterFailure {
    enum class Kind { cannotCreate, writeFailed };
    Kind kind;
    std::string path;
    DWORD error = 0;
};

class FileWriters {
public:
    // Writers that could not be started leave the work to the others; with
    // none at all each file is written on the calling thread.
    explicit FileWriters(unsigned threads);
    ~FileWriters();
    FileWriters(const FileWriters&) = delete;
    FileWriters& operator=(const FileWriters&) = delete;

    // The calls below come from the reading thread only.

    // A new file of size bytes at path (relative to the current directory);
    // its data follows through add, ended by end or abandon. False once a
    // writer has failed: nothing more is written then.
    bool begin(const std::string& path, int32_t size);
    // A piece of the current file's data; waits while the memory is in use.
    bool add(std::vector<char> piece);
    void end();
    // The current file's data cannot be had: the file is removed.
    void abandon();
    // A folder entry, made on this thread once no earlier entry on its path
    // is under way (its result is not looked at). False once a writer has failed.
    bool makeFolder(const std::string& path);
    // An empty buffer of at least length bytes, recycled where one is spare.
    std::vector<char> buffer(size_t length);

    // Waits until every file handed over is written or given up after a
    // failure, ends the threads and removes the files of entries behind the
    // first failed one. The failure is handed out once.
    std::optional<WriterFailure> finish();

    // Bytes held at most at once: the data waiting and what each file under
    // way costs besides.
    static constexpr size_t kMemoryBudget = 32u << 20;
    // Each write is at most this large.
    static constexpr size_t kPieceSize = 1u << 20;

private:
    struct Job;
    static constexpr uint64_t kNoFailure = std::numeric_limits<uint64_t>::max();

    static DWORD WINAPI writerThread(void* self);
    void run();
    void handOver(bool abandoned);
    bool fits(size_t length) const;
    bool failed() const { return failedAt_ != kNoFailure; }
    bool collides(const kvn::tar::ResolvedName& name) const;
    void track(const Job& job, int change);
    // The next job to write; givenUp when it is not to be made at all.
    std::shared_ptr<Job> nextJob(bool& givenUp);
    std::optional<std::vector<char>> nextPiece(Job& job);
    bool create(Job& job);
    bool writePiece(Job& job, std::vector<char> piece);
    void release(std::vector<char> piece);
    // Closes the file and removes it unless all its data was written.
    void close(Job& job);
    void fail(const Job& job, WriterFailure::Kind kind);
    void retire(Job& job);
    void settle();
    void abandonAll();
    void joinThreads();
    void removeLaterFiles();

    // Everything below lock_ is guarded by it, but threads_ and current_
    // (the reading thread's alone) and the Job members that the job's one
    // writer uses while it holds the job (file, written, kept; kept is read
    // by finish once the writers have ended).
    std::mutex lock_;
    // Writers wait here for a job to take, or for the end (closing_).
    std::condition_variable jobs_;
    // A writer waits here for its job's next piece, its end, or a failure
    // that makes it give the job up.
    std::condition_variable pieces_;
    // The reading thread waits here for memory, and for earlier entries on a
    // name's path to settle.
    std::condition_variable space_;
    // finish waits here until no job is unfinished.
    std::condition_variable idle_;

    // A job's states, in order: begun (numbered, in unsettled_ and the name
    // indexes below, and in waiting_ until a writer takes it); taken by a
    // writer; done (retired: its file written, removed or never made); settled
    // (it and every job before it done, none failed: it leaves unsettled_ and
    // the indexes, and its cost is freed). A job behind the first failed one
    // never settles: finish removes its file.
    std::deque<std::shared_ptr<Job>> waiting_;
    std::deque<std::shared_ptr<Job>> unsettled_;
    // The resolved names of unsettled jobs, and every folder path above them, counted.
    std::unordered_map<std::wstring, unsigned> names_;
    std::unordered_map<std::wstring, unsigned> folders_;
    // Unsettled jobs whose name may be a short alias of any other.
    size_t shortNames_ = 0;
    // Hashes of the names of settled jobs: a job that writes such a file
    // again waits until every job before it has settled, so that removing
    // its file after a later failure never takes an earlier entry's.
    std::unordered_set<size_t> made_;
    // The job that the reading thread is handing over (its thread only).
    std::shared_ptr<Job> current_;
    std::vector<std::vector<char>> spare_;
    // Bytes of data waiting plus the costs of unsettled jobs.
    size_t held_ = 0;
    // Jobs begun and not yet done.
    size_t unfinished_ = 0;
    uint64_t nextNumber_ = 1;
    // The number of the first job that failed; every later job is given up.
    uint64_t failedAt_ = kNoFailure;
    std::optional<WriterFailure> failure_;
    bool closing_ = false;
    std::vector<HANDLE> threads_;
};
