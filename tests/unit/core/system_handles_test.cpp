#include "core/system_handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Record {
    std::uint64_t processId;
    std::uint64_t handleValue;
    std::uint32_t grantedAccess;
};

void put64(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t value) {
    // Stores the low byte first, so the layout does not depend on the machine that runs the test:
    // 0x10004 becomes 04 00 01 00 followed by four zero bytes.
    for (int index = 0; index < 8; ++index) bytes[at + index] = static_cast<unsigned char>(value >> (8 * index));
}

void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) bytes[at + index] = static_cast<unsigned char>(value >> (8 * index));
}

// A list as class 64 returns it; the object pointer, the access mask and the
// type index are filled in too, which the reader must not take for ids.
std::vector<unsigned char> handleList(const std::vector<Record>& records, std::uint64_t claimedCount) {
    // Bytes that no put call writes keep 0xEE, so a reader that takes a wrong offset gets a
    // conspicuous value instead of a harmless zero.
    std::vector<unsigned char> bytes(kvn::kHandleListHeaderSize + records.size() * kvn::kHandleRecordSize, 0xEE);
    put64(bytes, 0, claimedCount);
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::size_t at = kvn::kHandleListHeaderSize + index * kvn::kHandleRecordSize;
        put64(bytes, at + 8, records[index].processId);
        put64(bytes, at + 16, records[index].handleValue);
        put32(bytes, at + 24, records[index].grantedAccess);
    }
    return bytes;
}

TEST(SystemHandles, RecordsOfTheProcessWithFullWidthIdsAndValues) {
    const std::vector<Record> records = {
        {70004, 0x10004, 0x0012019F},  // beyond 16 bits: class 16 would report pid 4468, handle 4
        {4468, 0x4, 0x1},              // the same low halves in another process
        {70004, 0x44, 0x00100020},
        {70004, 0x80000000, 0x1},      // a Java int cannot carry it
        {70004, 0x7FFFFFFC, 0x2},
    };
    const auto bytes = handleList(records, records.size());
    // 70004 is 65536 + 4468, so a comparison of the low 16 bits alone would also pick the second
    // record. Of the four records of this process, the one with 0x80000000 is left out because it
    // exceeds 2147483647.
    const auto found = kvn::handlesOfProcess(bytes.data(), bytes.size(), 70004);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].handleValue, 0x10004u);
    EXPECT_EQ(found[1].handleValue, 0x44u);
    EXPECT_EQ(found[2].handleValue, 0x7FFFFFFCu);
}

TEST(SystemHandles, CountAndSizeNeverLeadPastTheBytes) {
    const std::vector<Record> records = {{8, 0x10, 0}, {8, 0x14, 0}};
    struct Case {
        const char* name;
        std::uint64_t claimed;
        std::size_t cut;  // bytes removed from the end
        std::size_t expected;
    };
    // The result is bounded by both the claimed count and the whole records in the bytes. Cutting
    // one byte off two records leaves one whole record. With a count of all ones, multiplying it
    // by the record size would wrap around in 64 bits.
    const Case cases[] = {
        {"count as stored", 2, 0, 2},
        {"count larger than the records", 1000000, 0, 2},
        {"count of all ones", ~0ull, 0, 2},
        {"last record cut short", 2, 1, 1},
        {"count smaller than the records", 1, 0, 1},
        {"no records", 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto bytes = handleList(records, c.claimed);
        bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(kvn::handlesOfProcess(bytes.data(), bytes.size(), 8).size(), c.expected) << c.name;
    }
    const auto bytes = handleList(records, 2);
    // One byte short of the header, the count cannot be relied on and nothing is returned. A null
    // pointer with size 0 takes the same way out.
    EXPECT_TRUE(kvn::handlesOfProcess(bytes.data(), kvn::kHandleListHeaderSize - 1, 8).empty());
    EXPECT_TRUE(kvn::handlesOfProcess(nullptr, 0, 8).empty());
}

}  // namespace
