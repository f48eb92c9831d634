#include "core/gzip_members.h"

namespace kvn::gzip {

namespace {

constexpr unsigned char kId1 = 0x1f;
constexpr unsigned char kId2 = 0x8b;
constexpr unsigned char kDeflate = 8;
constexpr unsigned char kExtraFlag = 0x04;
constexpr unsigned char kUnknownSystem = 255;
// Header, an empty deflate stream and the trailer.
constexpr uint64_t kSmallestMember = kFixedHeaderSize + 2 + 8;

void putLittle(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getLittle(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

std::string fixedHeader(unsigned char flags) {
    std::string header;
    header.push_back(static_cast<char>(kId1));
    header.push_back(static_cast<char>(kId2));
    header.push_back(static_cast<char>(kDeflate));
    header.push_back(static_cast<char>(flags));
    putLittle(header, 0, 4);
    header.push_back(0);
    header.push_back(static_cast<char>(kUnknownSystem));
    return header;
}

IndexReading malformed(std::string fault) {
    IndexReading reading;
    reading.outcome = IndexReading::Outcome::malformed;
    reading.fault = std::move(fault);
    return reading;
}

}  // namespace

bool operator==(const Member& a, const Member& b) {
    return a.compressedSize == b.compressedSize && a.uncompressedSize == b.uncompressedSize &&
           a.firstEntry == b.firstEntry;
}

std::string plainMemberHeader() { return fixedHeader(0); }

size_t indexedHeaderSize(size_t members) { return kFixedHeaderSize + kIndexPrefixSize + members * kMemberRecordSize; }

std::string indexedMemberHeader(const std::vector<Member>& members) {
    if (members.empty() || members.size() > kMaximumIndexedMembers) return {};
    const size_t subfield = 1 + 4 + members.size() * kMemberRecordSize;
    std::string header = fixedHeader(kExtraFlag);
    putLittle(header, 4 + subfield, 2);
    header.push_back(kIndexId1);
    header.push_back(kIndexId2);
    putLittle(header, subfield, 2);
    header.push_back(static_cast<char>(kIndexVersion));
    putLittle(header, members.size(), 4);
    for (const Member& member : members) {
        putLittle(header, member.compressedSize, 8);
        putLittle(header, member.uncompressedSize, 8);
        putLittle(header, member.firstEntry, 4);
    }
    return header;
}

IndexReading readMemberIndex(std::string_view start, uint64_t archiveSize) {
    if (start.size() < kFixedHeaderSize || static_cast<unsigned char>(start[0]) != kId1 ||
        static_cast<unsigned char>(start[1]) != kId2 || static_cast<unsigned char>(start[2]) != kDeflate) {
        return {};
    }
    if ((static_cast<unsigned char>(start[3]) & kExtraFlag) == 0) return {};
    if (start.size() < kFixedHeaderSize + 2) return malformed("the extra field is cut");
    const size_t extraLength = static_cast<size_t>(getLittle(start, kFixedHeaderSize, 2));
    const size_t extraEnd = kFixedHeaderSize + 2 + extraLength;
    if (start.size() < extraEnd) return malformed("the extra field is cut");
    // Subfields one after the other; ours may stand among others.
    for (size_t at = kFixedHeaderSize + 2; at + 4 <= extraEnd;) {
        const size_t length = static_cast<size_t>(getLittle(start, at + 2, 2));
        const size_t data = at + 4;
        if (data + length > extraEnd) return malformed("a subfield runs past the extra field");
        if (start[at] != kIndexId1 || start[at + 1] != kIndexId2) {
            at = data + length;
            continue;
        }
        if (length < 5) return malformed("the member index is cut");
        if (static_cast<unsigned char>(start[data]) != kIndexVersion) return malformed("the member index has another version");
        const uint64_t count = getLittle(start, data + 1, 4);
        if (count == 0 || length != 5 + count * kMemberRecordSize) {
            return malformed("the member count does not match the index's length");
        }
        IndexReading reading;
        reading.outcome = IndexReading::Outcome::found;
        uint64_t end = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const size_t record = data + 5 + static_cast<size_t>(i) * kMemberRecordSize;
            Member member{getLittle(start, record, 8), getLittle(start, record + 8, 8),
                          static_cast<uint32_t>(getLittle(start, record + 16, 4))};
            const uint64_t smallest = i == 0 ? extraEnd + 2 + 8 : kSmallestMember;
            if (member.compressedSize < smallest) return malformed("a member is too short to be one");
            if (member.compressedSize > archiveSize - end) return malformed("the members run past the archive's end");
            end += member.compressedSize;
            reading.members.push_back(member);
        }
        if (end != archiveSize) return malformed("the members end before the archive does");
        if (reading.members.front().firstEntry != 0) return malformed("the first member does not begin with the first entry");
        return reading;
    }
    return {};
}

std::vector<uint64_t> memberOffsets(const std::vector<Member>& members) {
    std::vector<uint64_t> offsets;
    uint64_t at = 0;
    for (const Member& member : members) {
        offsets.push_back(at);
        at += member.compressedSize;
    }
    return offsets;
}

}  // namespace kvn::gzip
