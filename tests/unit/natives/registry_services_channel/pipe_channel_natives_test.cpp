// The Win32CommunicationBackend natives: blocks over a named pipe between
// this test and a second process (this program again, as a "PipeChild"),
// and the process queries.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "child_process.h"
#include "natives_under_test.h"
#include "platform/system_calls.h"

namespace {

using namespace std::string_literals;
using nativetest::ChildProcess;
using nativetest::NativeTest;

// Drives the pipe natives from both ends and checks what arrives, what is refused and how long
// they keep trying. A server handle comes from listen, becomes usable through accept and then
// carries blocks, each a four-byte length followed by its bytes. The peer is either a child
// process running PipeChild.Side or a client opened in this same process. Handles are plain jlong
// values that each test closes itself. Where real waiting would take minutes, the system calls are
// replaced for the length of a scope.
constexpr jlong kInvalid = -1;

// A xorshift generator with a fixed seed: the same size gives the same bytes in every run, so a
// failure can be repeated. The seed must not be zero, because shifts and xors of zero stay zero.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 2463534242u;
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

// Thin wrappers that supply env and the null class. Nothing here closes a handle on destruction,
// so each test pairs listen and connect with close.
class PipeChannel : public NativeTest {
protected:
    // The name follows the running test, so a child, which runs a different test, cannot work it
    // out and has to be told it.
    std::wstring pipeName() { return L"\\\\.\\pipe\\" + nativetest::uniqueName(L"kvn_"); }
    jlong listen(const std::wstring& name) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0(env, nullptr,
                                                                                                          text(name));
    }
    jboolean accept(jlong listener) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_connectNamedPipe0(
            env, nullptr, listener);
    }
    jlong connect(const std::wstring& name) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_connectClient0(env, nullptr,
                                                                                                         text(name));
    }
    jbyteArray read(jlong handle) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_readDataBlock0(env, nullptr,
                                                                                                         handle);
    }
    jboolean write(jlong handle, const std::vector<std::uint8_t>& bytes) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
            env, nullptr, handle, host.byteArray(bytes));
    }
    void close(jlong handle) {
        Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_closeHandle0(env, nullptr, handle);
    }
    // A listener with this process as its own client, for the framing cases.
    struct Pair {
        jlong server;
        jlong client;
    };
    // Connecting before accepting is what lets one thread do both: the pipe instance exists once
    // listen returns, while accept first would wait for a client that this thread could no longer
    // start. Windows then reports the early client as ERROR_PIPE_CONNECTED, which has to count as
    // success. The caller closes both ends.
    Pair connectedPair() {
        const std::wstring name = pipeName();
        const jlong server = listen(name);
        EXPECT_NE(server, kInvalid);
        const jlong client = connect(name);
        EXPECT_NE(client, 0);
        EXPECT_TRUE(accept(server)) << "a client that came first counts as connected";
        return {server, client};
    }
};

// The other process: connects to the pipe the parent named and does what the parent asked.
class PipeChild : public PipeChannel {};

// An ordinary run of the whole program reaches this test too, and it skips itself there because no
// pipe name is set.
TEST_F(PipeChild, Side) {
    const std::wstring name = testsupport::environment(L"KVN_PIPE_NAME");
    const std::wstring mode = testsupport::environment(L"KVN_PIPE_MODE");
    if (name.empty()) GTEST_SKIP() << "started by a parent test only";
    const jlong client = connect(name);
    ASSERT_NE(client, 0);
    // Any other mode, such as "vanish", connects and closes without sending a byte.
    if (mode == L"echo") {
        // The count matches the two sizes the parent sends. With more rounds here, the child would
        // wait in read while the parent waits for it to end.
        for (int block = 0; block < 2; ++block) {
            jbyteArray received = read(client);
            ASSERT_NE(received, nullptr);
            // The received array goes straight back, so an empty block must arrive as an empty
            // array and not as null.
            ASSERT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
                env, nullptr, client, received));
        }
    }
    close(client);
}

class PipeBetweenProcesses : public PipeChannel {
protected:
    // The test is chosen by its literal name, so renaming PipeChild or Side means changing this
    // filter too. The returned object ends a child that is still running when it is destroyed,
    // which covers a parent that leaves early on a failed ASSERT.
    std::unique_ptr<ChildProcess> startChild(const std::wstring& name, const std::wstring& mode) {
        return std::make_unique<ChildProcess>("PipeChild.Side",
                                              testsupport::EnvironmentChanges{{L"KVN_PIPE_NAME", name},
                                                                              {L"KVN_PIPE_MODE", mode}});
    }
};

TEST_F(PipeBetweenProcesses, BlocksGoThereAndBackWhole) {
    const std::wstring name = pipeName();
    const jlong server = listen(name);
    ASSERT_NE(server, kInvalid);
    // The listener exists before the child starts, so the child finds the pipe at its first try.
    auto child = startChild(name, L"echo");
    ASSERT_TRUE(accept(server));
    // The empty block is its length alone; the large one crosses the 65536-byte buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100000}}) {
        const std::vector<std::uint8_t> sent = pattern(size);
        // Writing and then reading on one thread works here because the child drains the pipe from
        // its own process.
        ASSERT_TRUE(write(server, sent)) << size;
        jbyteArray echoed = read(server);
        ASSERT_NE(echoed, nullptr) << size;
        EXPECT_EQ(host.bytes(echoed), sent) << size;
    }
    // Exit code 0 shows that the child's own assertions held. It also means the child's end is
    // closed, so the next read finds the end of the pipe instead of waiting.
    EXPECT_EQ(child->wait(), 0u);
    EXPECT_EQ(read(server), nullptr) << "the writer has gone";
    Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_disconnectNamedPipe0(env, nullptr,
                                                                                                    server);
    close(server);
}

TEST_F(PipeBetweenProcesses, AWriterThatGoesAwayEndsTheBlock) {
    const std::wstring name = pipeName();
    const jlong server = listen(name);
    ASSERT_NE(server, kInvalid);
    auto child = startChild(name, L"vanish");
    ASSERT_TRUE(accept(server));
    // Waiting first makes the order certain: the read meets a pipe whose writer left before
    // sending even a length.
    EXPECT_EQ(child->wait(), 0u);
    EXPECT_EQ(read(server), nullptr);
    EXPECT_FALSE(host.exceptionPending());
    close(server);
}

TEST_F(PipeBetweenProcesses, ProcessesAliveEndedAndUnknown) {
    const auto alive = [&](DWORD pid) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_isProcessAlive0(
            env, nullptr, static_cast<jint>(pid));
    };
    EXPECT_TRUE(alive(GetCurrentProcessId()));
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_getCurrentProcessId0(env,
                                                                                                              nullptr),
              static_cast<jint>(GetCurrentProcessId()));
    // The child's handle stays open, so its id cannot go to another process meanwhile.
    auto ended = std::make_unique<ChildProcess>("PipeChild.NothingToDo", testsupport::EnvironmentChanges{});
    // The filter matches no test, so the child runs nothing and exits with 0.
    ASSERT_EQ(ended->wait(), 0u);
    // An ended process can still be opened while someone holds a handle to it, so a successful
    // OpenProcess alone is no proof of life.
    EXPECT_FALSE(alive(ended->id()));
    EXPECT_FALSE(alive(0x7ffffff0));
    // A process of another user cannot be opened but exists.
    sys::ScopedSystemCall denied(sys::kernel32().OpenProcess, [](DWORD, BOOL, DWORD) -> HANDLE {
        // The same id gave false a moment ago, so the changed answer comes from the error code
        // alone.
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    });
    EXPECT_TRUE(alive(0x7ffffff0));
}

TEST_F(PipeChannel, FramingOfBlocksInOneProcess) {
    const Pair pair = connectedPair();
    // The writer flushes, which waits for the reader: it writes on a thread of its own.
    jbyteArray first = host.byteArray({1, 2, 3});
    // Both arrays are made before the thread starts, so the writer has only to pass them on.
    jbyteArray second = host.byteArray({7});
    std::thread writer([&] {
        // A JNIEnv belongs to one thread, so the writer asks for its own instead of using the
        // fixture's.
        JNIEnv* writerEnv = host.env();
        EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
            writerEnv, nullptr, pair.client, first));
        EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0(
            writerEnv, nullptr, pair.client, second));
    });
    EXPECT_EQ(host.bytes(read(pair.server)), (std::vector<std::uint8_t>{1, 2, 3}));
    // The wire form: the length in the machine's order, then the bytes.
    std::vector<BYTE> wire;
    // One ReadFile may return just part of the block, for instance the 4 length bytes and then the
    // single data byte. Each round asks for what is still missing of the 5.
    while (wire.size() < 5) {
        BYTE chunk[5];
        DWORD got = 0;
        if (!ReadFile(nativetest::handleOf(pair.server), chunk, static_cast<DWORD>(5 - wire.size()), &got, nullptr))
            break;
        wire.insert(wire.end(), chunk, chunk + got);
    }
    // The thread uses pair and the arrays by reference, so it has to end before the handles are
    // closed and the locals go.
    writer.join();
    EXPECT_EQ(wire, (std::vector<BYTE>{1, 0, 0, 0, 7}));
    close(pair.client);
    close(pair.server);
}

TEST_F(PipeChannel, BrokenHeadersGiveNullWithoutAllocating) {
    struct Case {
        const char* name;
        std::vector<BYTE> wire;
    };
    // Lengths are little-endian and signed: fb ff ff ff is -5, and 00 00 00 80 is -2147483648,
    // which has no positive counterpart in 32 bits. The last case announces 5 bytes and sends 2.
    const Case cases[] = {
        {"negative length", {0xfb, 0xff, 0xff, 0xff}},
        {"most negative length", {0x00, 0x00, 0x00, 0x80}},
        {"partial header", {0x05, 0x00}},
        {"block cut short", {0x05, 0x00, 0x00, 0x00, 1, 2}},
    };
    for (const Case& c : cases) {
        const Pair pair = connectedPair();
        DWORD written = 0;
        // A direct WriteFile sends the bytes without the framing of the native, and without its
        // flush, so no reader is needed yet.
        ASSERT_TRUE(WriteFile(nativetest::handleOf(pair.client), c.wire.data(), static_cast<DWORD>(c.wire.size()),
                              &written, nullptr));
        // Bytes already written stay readable after this, followed by the end of the pipe. With
        // the client still open, the read would wait for the rest of a short header or block.
        close(pair.client);
        EXPECT_EQ(read(pair.server), nullptr) << c.name;
        // NewByteArray of a negative length would leave NegativeArraySizeException.
        EXPECT_FALSE(host.exceptionPending()) << c.name << " " << host.pendingExceptionClass();
        host.clearException();
        // Every round uses the same pipe name, and a name still being served is refused, so both
        // ends must be closed before the next pair.
        close(pair.server);
    }
}

TEST_F(PipeChannel, TheInvalidHandleIsNoHandle) {
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_getInvalidHandle0(env,
                                                                                                           nullptr),
              kInvalid);
    EXPECT_EQ(read(kInvalid), nullptr);
    EXPECT_FALSE(write(kInvalid, {1}));
    EXPECT_FALSE(accept(kInvalid));
    // These two return nothing; what is checked is that they come back and leave the host in order
    // for TearDown.
    Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_disconnectNamedPipe0(env, nullptr,
                                                                                                    kInvalid);
    close(kInvalid);
}

TEST_F(PipeChannel, TheListenerIsTheFirstAndOnlyInstanceForItsOwner) {
    const std::wstring name = pipeName();
    const jlong server = listen(name);
    ASSERT_NE(server, kInvalid);
    EXPECT_EQ(listen(name), kInvalid) << "a name already served is refused";

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The DACL pointer leads into the descriptor, so the descriptor is the one thing to free, and
    // only after the entries have been read.
    ASSERT_EQ(GetSecurityInfo(nativetest::handleOf(server), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    if (!dacl) {
        LocalFree(descriptor);
        close(server);
        GTEST_SKIP() << "the system keeps no DACL for the pipe";
    }
    std::vector<std::wstring> trustees;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, index, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        wchar_t* sid = nullptr;
        // The string is allocated by the call and has to go back through LocalFree, hence the copy
        // into trustees first.
        ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &sid));
        trustees.push_back(sid);
        LocalFree(sid);
    }
    LocalFree(descriptor);
    ASSERT_EQ(trustees.size(), 3u);
    // The order is checked as well: the local system, the built-in administrators, then one
    // account. An account's SID differs by machine, so only its S-1-5-21- prefix is compared;
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(trustees[0], L"S-1-5-18");
    EXPECT_EQ(trustees[1], L"S-1-5-32-544");
    EXPECT_EQ(trustees[2].rfind(L"S-1-5-21-", 0), 0u) << testsupport::utf8(trustees[2]);
    close(server);
}

TEST_F(PipeChannel, OnlyLocalPipesBecomeTheChannel) {
    const std::wstring folder = testsupport::testFolder();
    const std::wstring file = folder + L"\\not-a-pipe.txt";
    testsupport::writeFile(file, "data");
    static int waits = 0;
    waits = 0;
    sys::ScopedSystemCall noPause(sys::kernel32().Sleep, [](DWORD) {});
    sys::ScopedSystemCall countWaits(sys::kernel32().WaitNamedPipeW, [](LPCWSTR, DWORD) -> BOOL {
        ++waits;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    });
    // The system resolves dots and slashes before it opens a name, so a name
    // that starts as a local pipe may end as a remote pipe or a file.
    const std::wstring local = L"\\\\.\\pipe\\";
    const std::wstring refused[] = {
        file,
        L"\\\\kvn-remote\\pipe\\x",
        local,
        L"//./pipe/x",
        L"",
        local + L"..\\UNC\\kvn-remote\\pipe\\x",
        local + L"..\\" + file,
        local + L"kvn\\..\\..\\" + file,
        local + L"..",
        local + L"kvn..x",
        local + L"kvn/x",
        local + L"../" + file,
        local + L"kvn\\\\x",
        local + L"\\kvn",
        local + L"kvn\\",
        local + L".",
        local + L"kvn\\.\\x",
        local + L"kvn.",
        local + L"kvn ",
        local + L"kvn\0\\..\\"s + file,
        local + L"kvn\0probe"s,
    };
    {
        static int created = 0;
        created = 0;
        sys::ScopedSystemCall countCreations(
            sys::kernel32().CreateNamedPipeW,
            [](LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES) -> HANDLE {
                ++created;
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            });
        // The listener serves none of the names a client refuses to open.
        for (const std::wstring& name : refused) {
            EXPECT_EQ(connect(name), 0) << testsupport::utf8(name);
            EXPECT_EQ(listen(name), kInvalid) << testsupport::utf8(name);
        }
        EXPECT_EQ(created, 0) << "refused before any pipe is made";
    }
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32CommunicationBackend_connectClient0(env, nullptr,
                                                                                                        nullptr),
              0);
    EXPECT_EQ(waits, 0) << "refused before any wait";

    // A pipe name that opens something else is no channel either.
    static int opened = 0;
    opened = 0;
    sys::ScopedSystemCall disk(sys::kernel32().GetFileType, [](HANDLE) -> DWORD {
        ++opened;
        return FILE_TYPE_DISK;
    });
    const std::wstring name = pipeName();
    const jlong server = listen(name);
    EXPECT_EQ(connect(name), 0);
    EXPECT_EQ(opened, 1);
    close(server);
}

TEST_F(PipeChannel, AClientForANameThatNeverAppearsGivesUpAfterItsWaits) {
    struct Counts {
        int pauses = 0;
        std::vector<DWORD> waits;
        int opens = 0;
    };
    static Counts counts;
    counts = Counts{};
    sys::ScopedSystemCall pause(sys::kernel32().Sleep, [](DWORD milliseconds) {
        EXPECT_EQ(milliseconds, 500u);
        ++counts.pauses;
    });
    sys::ScopedSystemCall wait(sys::kernel32().WaitNamedPipeW, [](LPCWSTR, DWORD timeout) -> BOOL {
        counts.waits.push_back(timeout);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    });
    // Counts and checks each open, then passes it to the real function, which fails because no
    // such pipe exists. It calls CreateFileW directly; going through the replaced table entry
    // would lead back here.
    sys::ScopedSystemCall open(sys::kernel32().CreateFileW,
                               [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) -> HANDLE {
                                   ++counts.opens;
                                   // These flags let a pipe server identify the client but not act
                                   // in its name.
                                   EXPECT_EQ(flags, static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
                                   return CreateFileW(name, access, share, security, disposition, flags, templateFile);
                               });
    EXPECT_EQ(connect(pipeName()), 0) << "0, not the invalid handle";
    // One first attempt and 200 repeats, with a pause only between attempts. At 500 ms each, the
    // pauses alone would last 100 seconds if Sleep were not replaced.
    EXPECT_EQ(counts.opens, 201);
    EXPECT_EQ(counts.pauses, 200);
    ASSERT_EQ(counts.waits.size(), 201u);
    // The first wait may last five minutes and the last one second; the values between are not
    // checked.
    EXPECT_EQ(counts.waits.front(), 300000u);
    EXPECT_EQ(counts.waits.back(), 1000u);
}

TEST_F(PipeChannel, AListenerThatNoClientReachesGivesUp) {
    static int attempts = 0;
    attempts = 0;
    sys::ScopedSystemCall pause(sys::kernel32().Sleep, [](DWORD) {});
    // ERROR_NO_DATA, unlike ERROR_PIPE_CONNECTED, must not count as a client, so accept goes on
    // until its attempts run out.
    sys::ScopedSystemCall failing(sys::kernel32().ConnectNamedPipe, [](HANDLE, LPOVERLAPPED) -> BOOL {
        ++attempts;
        SetLastError(ERROR_NO_DATA);
        return FALSE;
    });
    const jlong server = listen(pipeName());
    ASSERT_NE(server, kInvalid);
    EXPECT_FALSE(accept(server));
    EXPECT_EQ(attempts, 601);
    close(server);
}

}  // namespace
