// The member index in the first member's extra field: written and read back,
// and every way an index can be damaged or lie about the archive it sits in
// is refused rather than trusted.
#include "core/gzip_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvn::gzip::IndexReading;
using kvn::gzip::Member;

// Three members as kvnpack lays them out; the first one's size counts its header.
std::vector<Member> threeMembers() {
    const uint64_t first = kvn::gzip::indexedHeaderSize(3) + 1000;
    return {{first, 4 << 20, 0}, {2000, 4 << 20, 17}, {300, 1024, kvn::gzip::kInsideEntry}};
}

uint64_t total(const std::vector<Member>& members) {
    uint64_t sum = 0;
    for (const Member& member : members) sum += member.compressedSize;
    return sum;
}

TEST(GzipMembers, TheIndexReadsBackAsWrittenAndGivesTheOffsets) {
    const std::vector<Member> members = threeMembers();
    const std::string header = kvn::gzip::indexedMemberHeader(members);
    ASSERT_EQ(header.size(), kvn::gzip::indexedHeaderSize(members.size()));
    const IndexReading reading = kvn::gzip::readMemberIndex(header, total(members));
    ASSERT_EQ(reading.outcome, IndexReading::Outcome::found) << reading.fault;
    EXPECT_EQ(reading.members, members);
    EXPECT_EQ(kvn::gzip::memberOffsets(members),
              (std::vector<uint64_t>{0, members[0].compressedSize, members[0].compressedSize + 2000}));
}

TEST(GzipMembers, AHeaderWithoutTheSubfieldHasNoIndex) {
    EXPECT_EQ(kvn::gzip::readMemberIndex(kvn::gzip::plainMemberHeader(), 100).outcome, IndexReading::Outcome::none);
    EXPECT_EQ(kvn::gzip::readMemberIndex("not gzip at all", 100).outcome, IndexReading::Outcome::none);
    // Another writer's subfield alone.
    std::string other = kvn::gzip::plainMemberHeader();
    other[3] = 0x04;
    other += std::string("\x06\x00" "AB\x02\x00xy", 8);
    EXPECT_EQ(kvn::gzip::readMemberIndex(other, 100).outcome, IndexReading::Outcome::none);
}

TEST(GzipMembers, TheIndexIsFoundBehindAnotherSubfield) {
    const std::vector<Member> members = threeMembers();
    std::string header = kvn::gzip::indexedMemberHeader(members);
    // Put a foreign subfield of four bytes in front of ours.
    const std::string foreign("AB\x04\x00wxyz", 8);
    const size_t extraLength = static_cast<unsigned char>(header[10]) | static_cast<unsigned char>(header[11]) << 8;
    const size_t longer = extraLength + foreign.size();
    header[10] = static_cast<char>(longer & 0xff);
    header[11] = static_cast<char>(longer >> 8);
    header.insert(12, foreign);
    // The sizes in the index stay as written; the archive is as long as they say.
    const IndexReading reading = kvn::gzip::readMemberIndex(header, total(members));
    ASSERT_EQ(reading.outcome, IndexReading::Outcome::found) << reading.fault;
    EXPECT_EQ(reading.members, members);
}

TEST(GzipMembers, ADamagedOrLyingIndexIsRefused) {
    const std::vector<Member> members = threeMembers();
    const std::string good = kvn::gzip::indexedMemberHeader(members);
    const size_t data = 10 + 2 + 4;  // the index's version byte
    struct Case {
        const char* what;
        std::string header;
        uint64_t archiveSize;
    };
    auto changed = [&good](size_t at, char value) {
        std::string header = good;
        header[at] = value;
        return header;
    };
    std::vector<Member> tooShort = members;
    tooShort[1].compressedSize = 5;
    std::vector<Member> notFirst = members;
    notFirst[0].firstEntry = 3;
    const Case cases[] = {
        {"cut inside the index", good.substr(0, good.size() - 7), total(members)},
        {"cut inside the extra field's length", good.substr(0, 11), total(members)},
        {"another version", changed(data, 2), total(members)},
        {"a count larger than the records", changed(data + 1, 4), total(members)},
        {"a count of zero", changed(data + 1, 0), total(members)},
        {"a subfield longer than the extra field", changed(14, static_cast<char>(0xff)), total(members)},
        {"a member too short to be one", kvn::gzip::indexedMemberHeader(tooShort), total(tooShort)},
        {"members past the archive's end", good, total(members) - 1},
        {"members ending before the archive does", good, total(members) + 512},
        {"a first member that does not begin with the first entry", kvn::gzip::indexedMemberHeader(notFirst),
         total(notFirst)},
    };
    for (const Case& c : cases) {
        const IndexReading reading = kvn::gzip::readMemberIndex(c.header, c.archiveSize);
        EXPECT_EQ(reading.outcome, IndexReading::Outcome::malformed) << c.what;
        EXPECT_FALSE(reading.fault.empty()) << c.what;
    }
}

TEST(GzipMembers, NoIndexIsWrittenBeyondWhatAnExtraFieldHolds) {
    std::vector<Member> members(kvn::gzip::kMaximumIndexedMembers, Member{100, 100, 0});
    members[0].compressedSize = kvn::gzip::indexedHeaderSize(members.size()) + 100;
    const std::string largest = kvn::gzip::indexedMemberHeader(members);
    ASSERT_FALSE(largest.empty());
    EXPECT_EQ(kvn::gzip::readMemberIndex(largest, total(members)).outcome, IndexReading::Outcome::found);
    members.push_back(Member{100, 100, 0});
    EXPECT_TRUE(kvn::gzip::indexedMemberHeader(members).empty());
    EXPECT_TRUE(kvn::gzip::indexedMemberHeader({}).empty());
}

}  // namespace
