// Where the untar's bytes come from: the gzip stream read front to back by
// zlib's gzip layer, or, for an archive whose first member indexes its gzip
// members, the members inflated side by side on a few threads into bounded
// buffers and handed over in the archive's order. The index is checked, never
// trusted: a member that does not inflate to exactly its stated size and
// place, that does not begin with a header where the index says it does, or
// whose first entry is not the one the index names, and the reading goes on
// front to back from where the members stopped agreeing, logged. What the
// reader sees is the same bytes either way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ArchiveInput {
public:
    virtual ~ArchiveInput() = default;
    // Up to length bytes; -1 on an error, fewer than length at the end of the data.
    virtual int read(char* buffer, unsigned length) = 0;
    // zlib's reason why the stream cannot be read on; empty while it is sound.
    virtual bool failed(std::string& reason) = 0;
    // True once a read has met the end of the compressed data.
    virtual bool atEnd() = 0;
    // The reader found a tar header starting offset bytes into the stream.
    virtual void headerAt(int64_t offset) = 0;
};

// The archive at path; none when it cannot be opened. threads: how many
// inflate members side by side (1 or less: front to back).
std::unique_ptr<ArchiveInput> openArchiveInput(const std::string& path, unsigned threads);
