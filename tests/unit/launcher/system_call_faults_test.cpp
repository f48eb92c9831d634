// Failures that are hard to provoke for real, injected through the system-call
// table: writes that fail or write nothing, reads that come back short,
// directories that cannot be created and temporary folders that cannot be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/config_ids.h"
#include "fault_support.h"
#include "launcher/payload.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/handles.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"

namespace {

using ReadFn = decltype(&::ReadFile);
using WriteFn = decltype(&::WriteFile);
using CreateDirectoryFn = decltype(&::CreateDirectoryA);
using CreateDirectoryWideFn = decltype(&::CreateDirectoryW);

// What the replaced calls do in the current case.
struct Plan {
    DWORD readLimit = MAXDWORD;    // a read delivers at most this much
    // The default of -1 switches this off. With 0 the very first read would already report the
    // end.
    int64_t readEndsAfter = -1;    // from here on reads succeed with 0 bytes
    enum class Write { normal, fails, writesNothing } write = Write::normal;
    // Running total over the reads of one case; plannedRead subtracts it from readEndsAfter to
    // learn how much may still be handed out.
    int64_t delivered = 0;
    int writeCalls = 0;
    std::string refusedPrefix;     // directories below it cannot be created
    // Refusals of the narrow and the wide replacement are added up here together.
    int refusedDirectories = 0;
};
// Global because the replacements must keep the exact signatures of the Windows functions, which
// leave no room for a context argument.
Plan plan;

// Cuts the request down first and then passes it to the entry's default function, so the replaced
// entry is not entered again. With readEndsAfter 300000 and 262144 bytes delivered, a request for
// 262144 bytes shrinks to 37856; the one after it finds nothing left and succeeds with 0.
BOOL WINAPI plannedRead(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
    DWORD wanted = size < plan.readLimit ? size : plan.readLimit;
    if (plan.readEndsAfter >= 0) {
        const int64_t left = plan.readEndsAfter - plan.delivered;
        // The comparison runs in 64 bits and the result is at most wanted, so the cast back to
        // DWORD loses nothing. A negative rest has to be caught first, or the cast would turn it
        // into a huge size.
        wanted = left <= 0 ? 0 : static_cast<DWORD>(left < wanted ? left : wanted);
    }
    if (wanted == 0) {
        *got = 0;
        return TRUE;
    }
    const BOOL ok = sys::kernel32().ReadFile.defaultFunction()(file, buffer, wanted, got, overlapped);
    plan.delivered += *got;
    return ok;
}

// Counts the call before choosing its outcome, so failed attempts show up in writeCalls too.
BOOL WINAPI plannedWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    ++plan.writeCalls;
    switch (plan.write) {
    case Plan::Write::fails:
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    case Plan::Write::writesNothing:
        *written = 0;
        return TRUE;
    case Plan::Write::normal: break;
    }
    return sys::kernel32().WriteFile.defaultFunction()(file, data, size, written, overlapped);
}

// Compares leading characters, not path components, and ignores case as Windows file names do: a
// prefix ending in "\ovx" also covers "\OVX12.tmp_dir". The test for an empty prefix is needed
// because _strnicmp over 0 characters reports equality, which would refuse every path.
bool refused(const std::string& path) {
    return !plan.refusedPrefix.empty() && _strnicmp(path.c_str(), plan.refusedPrefix.c_str(),
                                                    plan.refusedPrefix.size()) == 0;
}

BOOL WINAPI plannedCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
    if (refused(path)) {
        ++plan.refusedDirectories;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return sys::kernel32().CreateDirectoryA.defaultFunction()(path, attributes);
}

BOOL WINAPI plannedCreateDirectoryWide(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    // Converted to the ANSI form so that one narrow prefix in the plan serves both replacements.
    if (refused(pathtest::ansi(path))) {
        ++plan.refusedDirectories;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return sys::kernel32().CreateDirectoryW.defaultFunction()(path, attributes);
}


class SystemCallFaults : public testing::Test {
protected:
    void SetUp() override {
        // The plan outlives a test, so without this the limits and counters of the previous one
        // would carry over.
        plan = Plan();
        folder_ = pathtest::testFolder();
        folderA_ = pathtest::ansi(folder_);
        ASSERT_FALSE(folderA_.empty()) << "the scratch folder must be ANSI";
    }

    std::wstring folder_;
    std::string folderA_;
};

TEST_F(SystemCallFaults, CopyMeetsFailingWritesAndShortReads) {
    constexpr size_t kSize = 700 * 1024;  // several copy blocks
    struct Case {
        const char* what;
        DWORD readLimit;
        int64_t readEndsAfter;
        Plan::Write write;
        int expectedResult;
        size_t expectedInTarget;
        int maxWriteCalls;
    };
    // The first case needs at least 717 reads for 716800 bytes, and its limit of 1000 writes
    // leaves room for writing after every short read. In the second, the 300000 bytes that did
    // arrive must still be in the target although the copy reports failure.
    const Case cases[] = {
        {"reads of 1000 bytes are completed by further reads", 1000, -1, Plan::Write::normal, kExtractOk, kSize, 1000},
        {"a read that delivers nothing before the end", MAXDWORD, 300000, Plan::Write::normal, kExtractShortRead,
         300000, 10},
        {"a failing write", MAXDWORD, -1, Plan::Write::fails, kExtractWriteFailed, 0, 1},
        // Success with 0 bytes written must not be retried for ever.
        {"a write that reports success with 0 bytes", MAXDWORD, -1, Plan::Write::writesNothing, kExtractWriteFailed,
         0, 1},
    };
    const std::string source = pathtest::patternBytes(kSize);
    pathtest::writeFile(folder_ + L"\\source", source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters have to start at zero for each case. After the first one delivered stands
        // at 716800, so the second, ending at 300000, would otherwise get no byte at all.
        plan = Plan();
        plan.readLimit = c.readLimit;
        plan.readEndsAfter = c.readEndsAfter;
        plan.write = c.write;
        UniqueHandle from(CreateFileW((folder_ + L"\\source").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        // CREATE_ALWAYS empties the target left by the previous case, so the size checked below
        // belongs to this copy.
        UniqueHandle to(CreateFileW((folder_ + L"\\target").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr));
        ASSERT_TRUE(from.valid() && to.valid());
        int result = -1;
        {
            // The inner block confines the replacements to copyBlocks; the checks that follow run
            // outside their scope.
            sys::ScopedSystemCall<ReadFn> read(sys::kernel32().ReadFile, &plannedRead);
            sys::ScopedSystemCall<WriteFn> write(sys::kernel32().WriteFile, &plannedWrite);
            result = copyBlocks(from.get(), to.get(), kSize, Scrambling::none);
        }
        // The target was opened without sharing, so it cannot be read back until this handle is
        // closed.
        to.reset();
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_LE(plan.writeCalls, c.maxWriteCalls);
        const std::string target = pathtest::readFile(folder_ + L"\\target");
        EXPECT_EQ(target.size(), c.expectedInTarget);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of kilobytes of
        // pattern bytes.
        EXPECT_TRUE(target == source.substr(0, c.expectedInTarget));
    }
}

// A failed seek must come out as the same result as a record that ends too early, and it must not
// leave an empty a.txt behind.
TEST_F(SystemCallFaults, ThePayloadThatCannotBeReachedIsARecordCutShort) {
    installTables({{kvn::config::payloadCount, "1"}, {kvn::config::payloadNames, "a.txt"}}, {}, 1000);
    setExtractionDirectory(folderA_);
    sys::ScopedSystemCall<decltype(&::SetFilePointerEx)> seek(
        sys::kernel32().SetFilePointerEx, [](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) -> BOOL {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return FALSE;
        });
    EXPECT_EQ(extractPayload(), kExtractShortRead);
    EXPECT_FALSE(pathtest::fileExists(folder_ + L"\\a.txt"));
}

TEST_F(SystemCallFaults, ExtractionDirectoryThatCannotBeCreatedEndsTheRunAfterTenAttempts) {
    installTables({}, {{kvn::message::internalError, u"Internal error {0}."}});
    setManualTempFolder(folder_, folderA_);
    plan.refusedPrefix = folderA_ + "\\ovx";
    faults::ExitCatcher exits;
    faults::BoxRecorder boxes;
    sys::ScopedSystemCall<CreateDirectoryFn> create(sys::kernel32().CreateDirectoryA, &plannedCreateDirectory);
    try {
        createExtractionDirectory();
        ADD_FAILURE() << "the run went on without an extraction directory";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    EXPECT_EQ(plan.refusedDirectories, 10);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.rfind(L"Internal error 7.", 0), 0u);
    EXPECT_TRUE(boxes.boxes()[0].windowsPrepared);
    EXPECT_EQ(extractionDirectory(), "");
}

TEST_F(SystemCallFaults, AnUnwritableTemporaryFolderMovesTheSearchOn) {
    // The system temp path is the first tier: make it a folder of ours.
    static std::wstring systemTemp;
    // The lambdas below must convert to plain function pointers and so cannot capture; they reach
    // this string because it is static.
    systemTemp = folder_ + L"\\systemp\\";
    ASSERT_TRUE(CreateDirectoryW(systemTemp.c_str(), nullptr));
    sys::ScopedSystemCall<decltype(&::GetTempPathW)> tempW(sys::kernel32().GetTempPathW,
                                                           [](DWORD size, LPWSTR out) -> DWORD {
                                                               // The returned length leaves out the terminating
                                                               // null, so a buffer of exactly that length is one
                                                               // character short. Returning 0 reports failure
                                                               // before anything is copied.
                                                               if (size <= systemTemp.size()) return 0;
                                                               wcscpy(out, systemTemp.c_str());
                                                               return static_cast<DWORD>(systemTemp.size());
                                                           });
    sys::ScopedSystemCall<decltype(&::GetTempPathA)> tempA(sys::kernel32().GetTempPathA,
                                                           [](DWORD size, LPSTR out) -> DWORD {
                                                               const std::string narrow = pathtest::ansi(systemTemp);
                                                               if (size <= narrow.size()) return 0;
                                                               strcpy(out, narrow.c_str());
                                                               return static_cast<DWORD>(narrow.size());
                                                           });
    const std::string systemTempA = pathtest::ansi(systemTemp);
    EXPECT_EQ(getTempRoot(), systemTempA) << "the writable first tier is taken";
    EXPECT_EQ(getTempRootWide(WhenNoFolder::returnEmpty), systemTemp);

    // The roots are kept once found. Without this reset the calls below would return the folder
    // accepted above and never meet the refusals.
    resetTempFolders();
    plan.refusedPrefix = systemTempA;
    sys::ScopedSystemCall<CreateDirectoryFn> create(sys::kernel32().CreateDirectoryA, &plannedCreateDirectory);
    sys::ScopedSystemCall<CreateDirectoryWideFn> createW(sys::kernel32().CreateDirectoryW,
                                                         &plannedCreateDirectoryWide);
    const std::string narrow = getTempRoot();
    const std::wstring wide = getTempRootWide(WhenNoFolder::returnEmpty);
    // Shows that the probes really ran into the replacement; otherwise a search that skipped the
    // folder for another reason would pass as well.
    EXPECT_GT(plan.refusedDirectories, 0);
    EXPECT_FALSE(narrow.empty());
    EXPECT_NE(narrow, systemTempA);
    EXPECT_FALSE(wide.empty());
    EXPECT_NE(wide, systemTemp);
    EXPECT_FALSE(lastResortUsed()) << "a later first-tier folder passes";
}

TEST_F(SystemCallFaults, NoWritableTemporaryFolderEndsTheRunWithMessage1015) {
    installTables({}, {{kvn::message::noWritableTemp, u"No temporary folder."}});
    plan.refusedPrefix = "";  // refuse everything below
    faults::ExitCatcher exits;
    faults::BoxRecorder boxes;
    // These replacements look at neither the path nor the plan, so no directory can be created
    // through the table, whichever folder the search tries.
    sys::ScopedSystemCall<CreateDirectoryFn> create(sys::kernel32().CreateDirectoryA,
                                                    [](LPCSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
                                                        SetLastError(ERROR_ACCESS_DENIED);
                                                        return FALSE;
                                                    });
    sys::ScopedSystemCall<CreateDirectoryWideFn> createW(sys::kernel32().CreateDirectoryW,
                                                         [](LPCWSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
                                                             SetLastError(ERROR_ACCESS_DENIED);
                                                             return FALSE;
                                                         });
    // The wide search is told to return empty, so it has to come back without ending the run. The
    // narrow search below takes no such choice and ends it.
    EXPECT_EQ(getTempRootWide(WhenNoFolder::returnEmpty), L"");
    EXPECT_TRUE(lastResortUsed());
    try {
        getTempRoot();
        ADD_FAILURE() << "the search passed a folder that cannot be written";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    // A single box also shows that the wide search, which failed first, put up none of its own.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.rfind(L"No temporary folder.", 0), 0u);
}

}  // namespace
