// The runtime archive "jre.tar.gz" that kvnpack writes from a runtime folder,
// in steps that stand alone: the folder's tree walked into entries in a fixed
// order, the entries written as a tar stream, the stream compressed in gzip
// members that the launcher can inflate side by side. Nothing
// of the folder's times, owners or modes reaches the archive, so the same
// folder always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/gzip_members.h"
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

// Where the tar stream is cut into gzip members, in the tar stream's bytes.
struct MemberCut {
    uint64_t offset = 0;
    // As the member index counts it: the tar headers before the cut, or
    // kvn::gzip::kInsideEntry for a cut inside a file's data.
    uint32_t firstEntry = 0;
};

// A member of about this many bytes of tar stream: large enough that the
// members' own headers and cold starts cost nothing measurable, small enough
// that a runtime gives every core of the launcher's machine several.
constexpr uint64_t kMemberTarget = 4u << 20;

// The cuts for the entries' tar stream: one at the start, then one before
// the first entry that begins once a member holds target bytes; a file
// larger than target also gets cuts inside its data, target bytes apart
// (target is taken up to a multiple of the tar block, so every cut is at a
// block's start, and up to what keeps the members within what the index
// holds). The two end blocks go with the last member.
std::vector<MemberCut> memberCuts(const std::vector<RuntimeEntry>& entries, uint64_t target = kMemberTarget);

// Compresses what it is given into independent gzip members cut where the
// cuts say, on threads threads, into bytes; the first member's header
// carries the member index. The bytes are the same for any number of threads.
class MemberSink : public ByteSink {
public:
    MemberSink(std::vector<MemberCut> cuts, unsigned threads);
    ~MemberSink() override;
    MemberSink(const MemberSink&) = delete;
    MemberSink& operator=(const MemberSink&) = delete;
    Status write(const char* data, size_t size) override;
    // Ends the last member and puts the archive together.
    Status finish();
    std::string bytes;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kvnpack::detail
