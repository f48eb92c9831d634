// The member index of a runtime archive written as several gzip members one
// after the other: every gzip reader reads such a file as one stream, and a
// reader that knows the index can inflate the members side by side. The
// index sits in an extra field of the first member's header, which plain
// readers skip (docs/shipping-a-runtime.md has the layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::gzip {

// What the index says of one member.
struct Member {
    // The whole member: header, compressed data and trailer.
    uint64_t compressedSize = 0;
    // What it inflates to.
    uint64_t uncompressedSize = 0;
    // The number of tar headers before the one the member begins with, long
    // names' headers counted; kInsideEntry when it begins inside an entry's data.
    uint32_t firstEntry = 0;
};
constexpr uint32_t kInsideEntry = 0xFFFFFFFFu;

bool operator==(const Member& a, const Member& b);

// The subfield's two identifying bytes, its version and the bytes per member.
constexpr char kIndexId1 = 'K';
constexpr char kIndexId2 = 'M';
constexpr unsigned char kIndexVersion = 1;
constexpr size_t kMemberRecordSize = 20;
// The fixed gzip header, the extra field's length, the subfield's header and
// the index's own count and version.
constexpr size_t kFixedHeaderSize = 10;
constexpr size_t kIndexPrefixSize = 2 + 4 + 1 + 4;
// An extra field holds at most 65535 bytes.
constexpr size_t kMaximumIndexedMembers = (65535 - 4 - 1 - 4) / kMemberRecordSize;
// Enough of an archive's start to hold any first member's header with its index.
constexpr size_t kLongestIndexedHeader = kFixedHeaderSize + 2 + 65535;

// A member's header without an extra field: no time, no name, system byte 255.
std::string plainMemberHeader();
// The first member's header carrying the index of every member (its own
// compressed size included, which counts this header); empty when there are
// no members or more than kMaximumIndexedMembers.
std::string indexedMemberHeader(const std::vector<Member>& members);
// The length of indexedMemberHeader for that many members.
size_t indexedHeaderSize(size_t members);

// What the start of an archive says about its members.
struct IndexReading {
    enum class Outcome { none, found, malformed } outcome = Outcome::none;
    std::vector<Member> members;
    // Why a malformed index is not taken.
    std::string fault;
};
// Reads the index from the archive's first bytes (at most
// kLongestIndexedHeader are looked at). A gzip header without the subfield
// has none; a subfield that is cut, of another version, with a count that
// does not match its length, members that cannot be gzip members, or
// members that do not cover exactly archiveSize bytes are malformed. Reading it never trusts it: the
// reader still checks each member against what it inflates.
IndexReading readMemberIndex(std::string_view start, uint64_t archiveSize);

// The offset of each member in the archive.
std::vector<uint64_t> memberOffsets(const std::vector<Member>& members);

}  // namespace kvn::gzip
