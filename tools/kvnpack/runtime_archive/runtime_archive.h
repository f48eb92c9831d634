// The runtime archive "jre.tar.gz" that kvnpack writes from a runtime folder,
// in steps that stand alone: the folder's tree walked into entries in a fixed
// order, the entries written as a tar stream, the stream compressed. Nothing
// of the folder's times, owners or modes reaches the archive, so the same
// folder always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/status.h"

namespace kvnpack::detail {

// One entry of the archive: a folder or a regular file, named as the archive
// stores it (relative to the runtime home, "/" between parts, a folder's name
// ending in "/").
struct RuntimeEntry {
    std::string name;
    bool directory = false;
    // The file whose bytes a regular file's entry carries (a link's target).
    std::string sourcePath;
    uint64_t size = 0;
};

// The tree below folder: each folder before what it holds, the names of one
// folder in byte order. Links are followed; a link that leads out of the
// folder, that loops or that leads nowhere is refused, naming it, as are
// names the launcher cannot create and anything that is neither a folder nor
// a regular file.
Status runtimeEntries(const std::string& folder, std::vector<RuntimeEntry>& entries);

// Where a stream of bytes goes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Status write(const char* data, size_t size) = 0;
};

// The length of the tar stream of the entries, which is what the launcher
// reads when it unpacks the archive.
uint64_t tarStreamSize(const std::vector<RuntimeEntry>& entries);

// The entries as a tar stream: ustar headers with GNU long names (the form the
// launcher reads), folders 0755 and files 0644, owner 0, time 0, two zero
// blocks at the end. A file whose size changed since the walk is refused.
Status writeTarStream(const std::vector<RuntimeEntry>& entries, ByteSink& out);

// Compresses what it is given into one gzip member whose header holds no
// time and no name, into bytes.
class GzipSink : public ByteSink {
public:
    GzipSink();
    ~GzipSink() override;
    GzipSink(const GzipSink&) = delete;
    GzipSink& operator=(const GzipSink&) = delete;
    Status write(const char* data, size_t size) override;
    // Ends the member; the bytes are complete afterwards.
    Status finish();
    std::string bytes;

private:
    Status deflateInto(const char* data, size_t size, int flush);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kvnpack::detail
