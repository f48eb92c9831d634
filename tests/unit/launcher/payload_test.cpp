// The payload copy loop and the extraction of one record, over real files.
#include "launcher/payload.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/datafile_format.h"
#include "fault_support.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

// Writes files with known bytes, runs copyBlocks and extractOne on open handles, and compares
// result codes, output files and the position left in the source. A record is an eight-byte size
// followed by that many masked bytes, and extractOne takes the next one from wherever the handle
// stands. Masking is an XOR, so applying it twice gives the original bytes, and this helper can
// build both masked input and the expected output of a descrambling copy. The codes seen here are
// 0 for success, 1 for a source that ends early and 2 for a failed write.
std::string scrambled(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(c ^ kvn::kPayloadMask);
    return bytes;
}

using pathtest::patternBytes;

// Copies the integer as it lies in memory, lowest byte first on Windows: 5 becomes 05 followed by
// seven zero bytes.
std::string sizeField(int64_t size) {
    return std::string(reinterpret_cast<const char*>(&size), sizeof size);
}

class PayloadFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = pathtest::ansi(pathtest::testFolder()); }

    std::string path(const std::string& name) const { return folder_ + "\\" + name; }

    void writeFile(const std::string& name, const std::string& bytes) const {
        // Opened without sharing and closed on return, so the same file can be opened again right
        // after the call.
        UniqueHandle file(CreateFileA(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // ASSERT needs a function returning void, and a failure leaves this helper only, not the
        // test that called it.
        ASSERT_TRUE(file.valid());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    std::string readFile(const std::string& name) const {
        UniqueHandle file(CreateFileA(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // A marker instead of an empty string, so a file that was never created differs from one
        // that is empty.
        if (!file) return "<missing>";
        std::string bytes;
        char block[65536];
        DWORD got = 0;
        while (ReadFile(file.get(), block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
        return bytes;
    }

    bool exists(const std::string& name) const { return GetFileAttributesA(path(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

    UniqueHandle openForRead(const std::string& name) const {
        return UniqueHandle(CreateFileA(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }

    UniqueHandle createForWrite(const std::string& name) const {
        return UniqueHandle(CreateFileA(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }

    static int64_t position(HANDLE file) {
        // Moving by zero from the current position changes nothing and reports where the handle
        // stands.
        LARGE_INTEGER zero{};
        LARGE_INTEGER at{};
        SetFilePointerEx(file, zero, &at, FILE_CURRENT);
        return at.QuadPart;
    }

    std::string folder_;
};

struct CopyCase {
    const char* label;
    size_t sourceSize;
    int64_t length;
    bool descramble;
    int expectedResult;
    // The smaller of sourceSize and length: asking for 6001 bytes of a 5000-byte source copies
    // 5000 and returns 1.
    size_t expectedCopied;
};

// Sizes around the block size catch a lost or repeated block boundary.
const CopyCase kCopyCases[] = {
    {"nothing", 100, 0, false, 0, 0},
    {"one byte", 100, 1, false, 0, 1},
    {"part of the source", 10000, 5999, false, 0, 5999},
    {"several blocks and a tail", 3 * (1 << 20) + 4097, 3 * (1 << 20) + 4097, false, 0, 3 * (1 << 20) + 4097},
    {"several blocks descrambled", 2 * (1 << 20) + 13, 2 * (1 << 20) + 13, true, 0, 2 * (1 << 20) + 13},
    {"short source", 5000, 6001, false, 1, 5000},
    {"short source over blocks", (1 << 20) + 10, 3 * (1 << 20), true, 1, (1 << 20) + 10},
    {"empty source", 0, 10, false, 1, 0},
};

TEST_F(PayloadFiles, CopyBlocksCopiesOrReportsShortSource) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.label);
        const std::string source = patternBytes(c.sourceSize);
        writeFile("source", source);
        UniqueHandle from = openForRead("source");
        UniqueHandle to = createForWrite("target");
        ASSERT_TRUE(from.valid() && to.valid());

        EXPECT_EQ(copyBlocks(from.get(), to.get(), c.length, c.descramble ? Scrambling::undo : Scrambling::none), c.expectedResult);
        // The target was opened without sharing, so readFile could not open it while this handle
        // exists.
        to.reset();

        const std::string head = source.substr(0, c.expectedCopied);
        const std::string copied = readFile("target");
        EXPECT_EQ(copied.size(), c.expectedCopied);
        // Compared as a bool, so a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(copied == (c.descramble ? scrambled(head) : head));
        // The source may not be read beyond length, since in a record file the next record begins
        // there.
        EXPECT_EQ(position(from.get()), static_cast<int64_t>(c.expectedCopied));
    }
}

TEST_F(PayloadFiles, CopyBlocksReportsWriteFailure) {
    writeFile("source", patternBytes(20000));
    writeFile("readonly", "");
    UniqueHandle from = openForRead("source");
    UniqueHandle to = openForRead("readonly");  // writing through it fails
    ASSERT_TRUE(from.valid() && to.valid());
    EXPECT_EQ(copyBlocks(from.get(), to.get(), 20000, Scrambling::undo), 2);
}

TEST_F(PayloadFiles, ExtractOneWritesRecordsInTurn) {
    const std::string first = patternBytes(70000);
    const std::string second = "second file";
    // The sizes 0 and -5 have no content behind them, so the next size field follows at once. The
    // final "archive" is data that extractOne must leave unread.
    writeFile("records", sizeField(first.size()) + scrambled(first) + sizeField(0) + sizeField(-5) +
                             sizeField(second.size()) + scrambled(second) + "archive");
    // Longer than the new content, so a file that was overwritten but not truncated would show its
    // old tail.
    writeFile("second", "an older and longer file that is replaced");
    UniqueHandle records = openForRead("records");
    ASSERT_TRUE(records.valid());

    EXPECT_EQ(extractOne(records.get(), path("first")), 0);
    EXPECT_EQ(extractOne(records.get(), path("empty")), 0);
    EXPECT_EQ(extractOne(records.get(), path("negative")), 0);
    EXPECT_EQ(extractOne(records.get(), path("second")), 0);

    EXPECT_TRUE(readFile("first") == first);
    // A size of zero or less counts as success but creates no file.
    EXPECT_FALSE(exists("empty"));
    EXPECT_FALSE(exists("negative"));
    EXPECT_EQ(readFile("second"), second);
    // The handle stands directly behind the last record.
    const int64_t recordsEnd = 4 * 8 + static_cast<int64_t>(first.size() + second.size());
    // Four size fields of 8 bytes, 70000 bytes and 11 bytes add up to 70043.
    EXPECT_EQ(position(records.get()), recordsEnd);
}

TEST_F(PayloadFiles, ExtractOneReportsRecordCutShort) {
    struct Case {
        const char* label;
        std::string records;
    };
    const std::string content = patternBytes(3000);
    // The stream ends before the size, inside it (4 of its 8 bytes) and inside the content (1000
    // of 3000 bytes); each must return 1.
    const Case cases[] = {
        {"no size", ""},
        {"half a size", sizeField(3000).substr(0, 4)},
        {"content cut short", sizeField(3000) + scrambled(content).substr(0, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rewriting works because the handle of the previous round closed at the end of the loop
        // body; this open shares nothing.
        writeFile("records", c.records);
        UniqueHandle records = openForRead("records");
        ASSERT_TRUE(records.valid());
        EXPECT_EQ(extractOne(records.get(), path("out")), 1);
    }
    // What arrived before the end is written and the handle released.
    EXPECT_TRUE(readFile("out") == content.substr(0, 1000));
    EXPECT_TRUE(DeleteFileA(path("out").c_str()));
}

}  // namespace

namespace {

// The check reads its stretch in parts through several handles; what it
// computes must be the one pass's CRC, and a failure the one pass's first.
class CheckInParts : public PayloadFiles {
protected:
    static constexpr uint64_t kStart = 100;

    // The file's bytes behind kStart, opened at kStart as the check finds its handle.
    UniqueHandle atStart(const std::string& name) const {
        UniqueHandle file = openForRead(name);
        LARGE_INTEGER to{};
        to.QuadPart = kStart;
        SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN);
        return file;
    }

    ReopenAt reopen(const std::string& name, bool available) const {
        if (!available) return [](uint64_t) { return UniqueHandle(); };
        const std::string full = path(name);
        return [full](uint64_t offset) {
            UniqueHandle file(CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            LARGE_INTEGER to{};
            to.QuadPart = static_cast<LONGLONG>(offset);
            SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN);
            return file;
        };
    }
};

TEST_F(CheckInParts, GivesTheCrcOfOnePassWhateverThePartsAndHandles) {
    const std::string bytes = patternBytes(kStart + (70u << 20) + 7);
    writeFile("big.bin", bytes);
    struct Case {
        const char* what;
        int64_t length;
        bool handles;
    };
    const Case cases[] = {
        {"nothing to check", 0, true},
        {"one small part", 1000, true},
        {"two parts", (40 << 20) + 3, true},
        {"four parts", (70 << 20) + 7, true},
        {"four parts without other handles", (70 << 20) + 7, false},
    };
    for (const Case& c : cases) {
        UniqueHandle file = atStart("big.bin");
        const uLong expected = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data() + kStart),
                                     static_cast<uInt>(c.length));
        EXPECT_EQ(stretchChecksum(file.get(), c.length, nullptr, reopen("big.bin", c.handles)), expected) << c.what;
    }
}

// Reads that start at or behind 40 MiB of the stretch fail, whichever handle makes them.
constexpr int64_t kFailingFrom = 40 << 20;
BOOL WINAPI failingBehind40MiB(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    LARGE_INTEGER zero{}, at{};
    SetFilePointerEx(file, zero, &at, FILE_CURRENT);
    if (at.QuadPart >= static_cast<LONGLONG>(100 + kFailingFrom)) {
        *got = 0;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return ReadFile(file, buffer, size, got, overlapped);
}

TEST_F(CheckInParts, AFailedReadIsReportedWhereOnePassWouldHaveMetIt) {
    logtest::startInTestFolder();
    writeFile("cut.bin", patternBytes(kStart + (30u << 20)));
    writeFile("whole.bin", patternBytes(kStart + (70u << 20)));
    struct Case {
        const char* what;
        const char* file;
        bool handles;
        bool failingReads;
        std::string logged;
    };
    const Case cases[] = {
        // 30 MiB behind the start where the stretch claims 70: the end is met at 30.
        {"a file that ends inside the stretch", "cut.bin", true, false, " " + std::to_string(30u << 20)},
        {"the same on one handle", "cut.bin", false, false, " " + std::to_string(30u << 20)},
        // The third part fails at 40 MiB, the fourth at its own start behind it.
        {"reads failing inside the third part", "whole.bin", true, true, " 0 30 " + std::to_string(kFailingFrom)},
        {"the same on one handle", "whole.bin", false, true, " 0 30 " + std::to_string(kFailingFrom)},
    };
    for (const Case& c : cases) {
        UniqueHandle file = atStart(c.file);
        faults::ExitCatcher exits;
        faults::BoxRecorder boxes;
        std::optional<sys::ScopedSystemCall<decltype(&::ReadFile)>> reads;
        if (c.failingReads) reads.emplace(sys::kernel32().ReadFile, &failingBehind40MiB);
        const size_t mark = logtest::loggedLines().size();
        try {
            stretchChecksum(file.get(), 70 << 20, nullptr, reopen(c.file, c.handles));
            ADD_FAILURE() << c.what << ": the check passed";
        } catch (const faults::ProcessExit& exit) {
            EXPECT_EQ(exit.code, 1u) << c.what;
        }
        const std::vector<std::string> lines = logtest::loggedLines();
        std::vector<std::string> failures;
        for (size_t i = mark; i < lines.size(); ++i) {
            if (lines[i].find("check ReadFile failed") != std::string::npos) failures.push_back(lines[i]);
        }
        ASSERT_EQ(failures.size(), 1u) << c.what;
        const std::string& line = failures[0];
        EXPECT_EQ(line.substr(line.size() - c.logged.size()), c.logged) << c.what << ": " << line;
        EXPECT_EQ(boxes.boxes().size(), 1u) << c.what;
    }
}

}  // namespace
