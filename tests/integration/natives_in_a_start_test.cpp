// A whole quiet start of an installer product whose Java side works through
// the launcher's own natives: the stand-in's main writes, reads and deletes
// registry values, installs, starts, stops and removes a service, and
// exchanges data blocks with this test over two named pipes, once as the
// listener and once as the client. Checked are main's results in the
// transcript and the system itself: the values as the registry holds them
// while main waits on the pipe, the bytes that arrived here, the service's
// own record of its start, and that nothing is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config_ids.h"
#include "harness.h"
#include "platform/handles.h"

namespace {

using kvntest::narrow;

// The test runs two sides in step: a started product plays the scenario text as its main, and a
// thread of the test answers it in runPeer. The first block from main tells the peer that the
// values and the service are in place, and main stays blocked in its read until the peer has
// looked at them and replied. PeerEnd bounds the peer's transfers by one deadline, and PeerSeen
// carries its findings to the test body, which reads them after joining the thread. callResults
// then cuts the transcript to one line per call for comparison with a fixed list, so scenario,
// runPeer and that list have to change together.
constexpr const char* kNatives = "com/kelvane/runtime/installer/platform/win32/";
// Every wait of the peer ends by then, well within the run's own limit.
constexpr ULONGLONG kPeerPatienceMs = 90000;
// Twice the peer's patience: a peer that gives up after 90 seconds leaves main time to fail its
// calls and end by itself, so the transcript still tells where it went wrong.
constexpr DWORD kRunLimitMs = 180000;

// Two lower-case digits per byte, high half first, so "b" (0x62) gives "62". The loop variable is
// unsigned because a negative char would index before the digits.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Clamped to 0 once the deadline has passed, because the unsigned difference would otherwise wrap
// to a huge wait. With 0 the wait only polls, so an operation that is already complete still
// counts.
DWORD millisecondsUntil(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// One end of a pipe opened for overlapped use, so that no wait of the peer
// outlasts its deadline when the other side never comes.
class PeerEnd {
public:
    // The event is manual-reset and starts unsignalled. The one event serves every operation on
    // this end, so only one operation may be under way at a time.
    explicit PeerEnd(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    bool valid() const { return pipe_.valid(); }
    void close() { pipe_.reset(); }

    // Waits for the client of a listener end.
    bool accept(ULONGLONG deadline) {
        // An overlapped ConnectNamedPipe normally reports its outcome through GetLastError.
        // ERROR_PIPE_CONNECTED means that the client came before this call, which can happen here
        // because main may connect while the peer is still closing the first pipe. No operation is
        // pending then, so there is nothing to wait for.
        OVERLAPPED overlapped = fresh();
        if (ConnectNamedPipe(pipe_.get(), &overlapped)) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) return true;
        return error == ERROR_IO_PENDING && finish(overlapped, deadline, nullptr);
    }
    // A data block: its signed 32-bit length, then its bytes.
    bool readBlock(std::string& bytes, ULONGLONG deadline) {
        // A negative length is refused before the cast to size_t could turn it into an enormous
        // allocation. Length 0 is a valid block: transfer has nothing to move and succeeds, which
        // leaves bytes empty.
        std::int32_t length = -1;
        if (!transfer(&length, sizeof length, Direction::in, deadline) || length < 0) return false;
        bytes.assign(static_cast<size_t>(length), '\0');
        return transfer(bytes.data(), bytes.size(), Direction::in, deadline);
    }
    bool writeBlock(const std::string& bytes, ULONGLONG deadline) {
        // Length and bytes go out in a single buffer. "block from the peer" has 19 bytes, so 23
        // are written, beginning with 13 00 00 00.
        std::int32_t length = static_cast<std::int32_t>(bytes.size());
        std::string block(reinterpret_cast<const char*>(&length), sizeof length);
        block += bytes;
        return transfer(block.data(), block.size(), Direction::out, deadline);
    }
    // Whether the other side closed its end (a read then fails with 109).
    bool closedByTheOtherSide(ULONGLONG deadline) {
        // Relies on transfer leaving the error of the failed read as the last error. A timeout
        // sets WAIT_TIMEOUT and so isn't mistaken for a closed pipe, and a byte that arrives makes
        // the answer false.
        char byte = 0;
        return !transfer(&byte, 1, Direction::in, deadline) && GetLastError() == ERROR_BROKEN_PIPE;
    }

private:
    enum class Direction { in, out };

    // The event stays signalled after a finished operation, so it is cleared for the next one. The
    // system keeps the address of the caller's OVERLAPPED while an operation is pending, so the
    // caller must not leave its scope before finish has returned.
    OVERLAPPED fresh() {
        OVERLAPPED overlapped{};
        ResetEvent(event_.get());
        overlapped.hEvent = event_.get();
        return overlapped;
    }
    // Completes the operation begun with this OVERLAPPED; moved is written on success only and may
    // be null. It has to run on the thread that began the operation, since CancelIo reaches only
    // the calling thread's requests.
    bool finish(OVERLAPPED& overlapped, ULONGLONG deadline, DWORD* moved) {
        DWORD count = 0;
        if (WaitForSingleObject(event_.get(), millisecondsUntil(deadline)) != WAIT_OBJECT_0) {
            CancelIo(pipe_.get());
            // Waits until the cancelled operation has really ended. Until then the system may
            // still write to the OVERLAPPED and the data buffer, which can lie in stack frames
            // that are about to be left.
            GetOverlappedResult(pipe_.get(), &overlapped, &count, TRUE);
            // Set last, because GetOverlappedResult has just replaced the error and
            // closedByTheOtherSide reads it. An operation that completes just as it is being
            // cancelled is reported as a timeout too.
            SetLastError(WAIT_TIMEOUT);
            return false;
        }
        if (!GetOverlappedResult(pipe_.get(), &overlapped, &count, FALSE)) return false;
        if (moved) *moved = count;
        return true;
    }
    bool transfer(void* data, size_t size, Direction direction, ULONGLONG deadline) {
        auto* at = static_cast<char*>(data);
        // A byte pipe may hand over fewer bytes than asked for, so the loop goes on from where the
        // last piece ended. If 23 bytes are wanted and 4 arrive, the next round asks for 19.
        while (size > 0) {
            OVERLAPPED overlapped = fresh();
            const DWORD asked = static_cast<DWORD>(size);
            const BOOL done = direction == Direction::in ? ReadFile(pipe_.get(), at, asked, nullptr, &overlapped)
                                                         : WriteFile(pipe_.get(), at, asked, nullptr, &overlapped);
            // A call that succeeds at once also signals the event and fills in the OVERLAPPED, so
            // immediate and pending completions both take their count from finish.
            if (!done && GetLastError() != ERROR_IO_PENDING) return false;
            DWORD moved = 0;
            // A completion with no bytes counts as failure; otherwise the loop could repeat
            // without making progress.
            if (!finish(overlapped, deadline, &moved) || moved == 0) return false;
            at += moved;
            size -= moved;
        }
        return true;
    }

    UniqueHandle pipe_;
    UniqueHandle event_;
};

// The client end of a pipe that main creates, once it is there.
PeerEnd connectTo(const std::wstring& name, ULONGLONG deadline) {
    // Polls because main creates the pipe at a moment the test can't know. WaitNamedPipeW helps
    // only when the pipe exists with its instances taken; for a missing pipe it returns at once,
    // hence the sleep in that case. The last wait may overrun the deadline by up to a second.
    while (GetTickCount64() < deadline) {
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return PeerEnd(pipe);
        if (GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(name.c_str(), 1000);
        else
            Sleep(50);
    }
    // An expired deadline gives an end without a pipe, so the caller has to ask valid() before
    // using it.
    return PeerEnd(INVALID_HANDLE_VALUE);
}

// The defaults describe a value that was not found. If the peer gives up before reading the
// registry, the status check in the test fails instead of comparing leftovers.
struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LSTATUS status = ERROR_FILE_NOT_FOUND;
};

// A value as the registry holds it, nothing expanded.
RegistryValue valueIn(const std::wstring& key, const wchar_t* name) {
    RegistryValue value;
    // A value larger than 4096 bytes makes the call fail with ERROR_MORE_DATA, which stays in
    // status while data becomes empty.
    value.data.resize(4096);
    DWORD size = static_cast<DWORD>(value.data.size());
    // Without RRF_NOEXPAND an REG_EXPAND_SZ value would come back with %SystemRoot% replaced, and
    // neither its type nor its text could be compared with what main wrote.
    value.status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                                value.data.data(), &size);
    value.data.resize(value.status == ERROR_SUCCESS ? size : 0);
    return value;
}

// terminators counts wide characters, not bytes: 1 for a plain string, 2 for a multi-string, whose
// last string and whole list each end with a null. Nulls inside the text are kept, because the
// length comes from the string object.
std::vector<BYTE> bytesOf(const std::wstring& text, size_t terminators) {
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                            reinterpret_cast<const BYTE*>(text.data() + text.size()));
    bytes.insert(bytes.end(), terminators * sizeof(wchar_t), 0);
    return bytes;
}

// Any failure to open the key counts as absent, not only a missing key.
bool keyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Best effort: results are ignored because the service may be missing or already stopped. It
// serves both for leftovers before the test and for a main that ended before its own uninstall
// call.
void removeService(const std::wstring& name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    if (SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// The service manager's error for the name, 0 while the service exists.
DWORD serviceLookup(const std::wstring& name) {
    // Asks for no more rights than a lookup needs. A service manager that can't be opened gives
    // its own error, which keeps that case apart from a service that does not exist.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return GetLastError();
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    // Taken before the handles are closed, since closing them may change the last error.
    const DWORD error = service ? 0 : GetLastError();
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return error;
}

// main's calls with their results, in order: "Class.method -> result". A
// pipe handle is whatever the system gave, so a valid one (a number, neither
// -1 nor 0) shows as "<handle>".
std::vector<std::string> callResults(const std::string& transcript) {
    // Strips the prefix and the signature: a line "call " + kNatives + "Registry.setValue0(...)Z
    // -> true" becomes "Registry.setValue0 -> true". Lines with another start, such as calls
    // outside the natives' package, are dropped.
    std::vector<std::string> results;
    const std::string prefix = std::string("call ") + kNatives;
    size_t start = 0;
    while (start < transcript.size()) {
        size_t end = transcript.find('\n', start);
        // A last line without a newline is still taken; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = transcript.size();
        const std::string line = transcript.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t arrow = line.find(" -> ");
        const size_t signature = line.find('(');
        // A line without "(" is skipped here too, because npos is greater than any arrow position.
        if (arrow == std::string::npos || signature > arrow) continue;
        const std::string method = line.substr(prefix.size(), signature - prefix.size());
        std::string result = line.substr(arrow + 4);
        // Only the two opening calls are masked. Other numeric results, such as the service codes
        // 0 and 1060, have to stay visible for the comparison.
        const bool opens =
            method.find("createListener0") != std::string::npos || method.find("connectClient0") != std::string::npos;
        if (opens && result != "0" && !result.empty() && result.find_first_not_of("0123456789") == std::string::npos)
            result = "<handle>";
        results.push_back(method + " -> " + result);
    }
    return results;
}

// Comparing two joined texts makes gtest show a line-by-line difference, so one missing or changed
// call is easy to find.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// What the test's side of both pipes saw while main ran.
struct PeerSeen {
    bool connected = false;
    std::string firstBlock;
    // A marker that no successful read leaves behind: the empty block from main turns it into "",
    // so an empty block that arrived differs from one that never came.
    std::string emptyBlock = "<none>";
    bool replied = false;
    bool accepted = false;
    std::string secondBlock;
    bool secondReplied = false;
    bool clientClosed = false;
    bool serviceRan = false;
    RegistryValue text, number, list, binary, expand;
};

class NativesInAWholeStart : public kvntest::RunFolders {
protected:
    void SetUp() override {
        RunFolders::SetUp();
        // The process id keeps the key, service and pipe names of test processes running side by
        // side apart. Ids are reused, so SetUp also clears what an interrupted earlier run may
        // have left under the same names.
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        key_ = L"Software\\kvn-tests\\natives-in-a-start-" + id;
        values_ = key_ + L"\\Nested";
        service_ = L"kvn_natives_in_a_start_" + id;
        mainPipe_ = L"\\\\.\\pipe\\kvn-natives-in-a-start-main-" + id;
        peerPipe_ = L"\\\\.\\pipe\\kvn-natives-in-a-start-peer-" + id;
        record_ = folder_ + L"\\service_record.txt";
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
        removeService(service_);
    }
    void TearDown() override {
        // Runs after a failed or skipped test as well, when main may not have reached its own
        // deletions.
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
        removeService(service_);
    }

    // The test's service program under a path with blanks, as installers put it.
    std::wstring serviceProgram() {
        const std::wstring programFolder = folder_ + L"\\Service Folder";
        CreateDirectoryW(programFolder.c_str(), nullptr);
        const std::wstring launcher = kvntest::launcherPath();
        // The service program is expected beside the launcher and is copied under a name with
        // blanks.
        const std::wstring built = launcher.substr(0, launcher.find_last_of(L'\\')) + L"\\kvn_test_service.exe";
        const std::wstring program = programFolder + L"\\kvn test service.exe";
        // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and
        // this function has to return a path.
        EXPECT_TRUE(CopyFileW(built.c_str(), program.c_str(), FALSE)) << narrow(built);
        return program;
    }

    // The peer: first the client of main's listener, then the listener of main's client.
    void runPeer(PeerEnd& listener, PeerSeen& seen) {
        // One deadline covers the whole conversation, not each step. Each early return leaves the
        // remaining fields of seen at their defaults, which the test's expectations then report.
        const ULONGLONG deadline = GetTickCount64() + kPeerPatienceMs;
        PeerEnd client = connectTo(mainPipe_, deadline);
        seen.connected = client.valid();
        if (!seen.connected) return;
        if (!client.readBlock(seen.firstBlock, deadline)) return;
        // main wrote the values and started the service before it listened.
        seen.text = valueIn(values_, L"Text");
        seen.number = valueIn(values_, L"Number");
        seen.list = valueIn(values_, L"List");
        seen.binary = valueIn(values_, L"Bytes");
        seen.expand = valueIn(values_, L"Expand");
        // The reply is held back until the service has written "running". Main asks for the status
        // and stops the service soon after the pipe talk, and expects -4 for a running one; an
        // earlier reply could let it ask too soon.
        while (GetTickCount64() < deadline && !seen.serviceRan) {
            seen.serviceRan = kvntest::readFile(record_).find("running\n") != std::string::npos;
            if (!seen.serviceRan) Sleep(100);
        }
        seen.replied = client.writeBlock("block from the peer", deadline);
        if (!seen.replied) return;
        std::string empty;
        if (client.readBlock(empty, deadline)) seen.emptyBlock = empty;
        // Main's next read on its listener expects null, which it gets only when this end is
        // closed. Left open, main would stay in that read and never reach the connection to the
        // second pipe.
        client.close();

        seen.accepted = listener.accept(deadline);
        if (!seen.accepted || !listener.readBlock(seen.secondBlock, deadline)) return;
        seen.secondReplied = listener.writeBlock("second reply", deadline);
        // Main closes its client end after reading the second reply, so the expected outcome here
        // is a broken pipe and not another byte.
        seen.clientClosed = listener.closedByTheOtherSide(deadline);
    }

    // The Java side's main; {names} stand for this test's keys, service, pipes and files.
    std::string scenario(const std::wstring& program) const {
        // Each call is followed by its arguments in signature order. The values and the service
        // come before createListener0 because the peer takes the first block as proof of both, and
        // the deletions come after the last pipe call. The kinds 1 to 5 passed to setValue0 are
        // checked in the test as REG_SZ, REG_DWORD, REG_MULTI_SZ, REG_BINARY and REG_EXPAND_SZ, in
        // that order.
        std::string text = R"(class com/kelvane/api/windows/WinRegistry$ExpandString
constructor com/kelvane/api/windows/WinRegistry$ExpandString (Ljava/lang/String;)V
# Five kinds of value on a path that does not exist yet, read back and listed.
call {natives}Registry setValue0 (ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z
arg int 2
arg string {values}
arg string Text
arg string Grüße aus main
arg int 1
arg int 0
call {natives}Registry setValue0 (ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z
arg int 2
arg string {values}
arg string Number
arg integer -5
arg int 2
arg int 0
call {natives}Registry setValue0 (ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z
arg int 2
arg string {values}
arg string List
arg strings first|second value
arg int 3
arg int 0
call {natives}Registry setValue0 (ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z
arg int 2
arg string {values}
arg string Bytes
arg bytes 00ff7f10
arg int 4
arg int 0
call {natives}Registry setValue0 (ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z
arg int 2
arg string {values}
arg string Expand
arg string %SystemRoot%\kvn
arg int 5
arg int 0
call {natives}Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;
arg int 2
arg string {values}
arg string Text
arg int 0
call {natives}Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;
arg int 2
arg string {values}
arg string Number
arg int 0
call {natives}Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;
arg int 2
arg string {values}
arg string List
arg int 0
call {natives}Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;
arg int 2
arg string {values}
arg string Bytes
arg int 0
call {natives}Registry getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;
arg int 2
arg string {values}
arg string Expand
arg int 0
call {natives}Registry enumValues0 (ILjava/lang/String;I)[Ljava/lang/String;
arg int 2
arg string {values}
arg int 0
call {natives}Registry enumSubKeys0 (ILjava/lang/String;I)[Ljava/lang/String;
arg int 2
arg string {key}
arg int 0
# Only if empty: the key with a sub-key stays.
call {natives}Registry deleteKey0 (ILjava/lang/String;ZI)V
arg int 2
arg string {key}
arg boolean true
arg int 0
call {natives}Registry keyExists0 (ILjava/lang/String;I)Z
arg int 2
arg string {values}
arg int 0
# The service, installed and started; it runs while main talks on the pipes.
call {natives}Win32Services installService0 (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I
arg string {service}
arg string KVN natives in a whole start
arg string {program} steady {record}
call {natives}Win32Services getServiceBinary0 (Ljava/lang/String;)Ljava/lang/String;
arg string {service}
call {natives}Win32Services getStartType0 (Ljava/lang/String;)I
arg string {service}
call {natives}Win32Services queryStatus0 (Ljava/lang/String;)I
arg string {service}
# A start refused while another one is pending is tried again, as installers do.
call {natives}Win32Services startService0 (Ljava/lang/String;[Ljava/lang/String;)I
arg string {service}
arg strings from main
retry 60 500 1055
# main listens; the test connects, reads, and answers once the service runs.
call {natives}Win32CommunicationBackend createListener0 (Ljava/lang/String;)J
arg string {mainPipe}
keep listener
call {natives}Win32CommunicationBackend connectNamedPipe0 (J)Z
arg kept listener
call {natives}Win32CommunicationBackend writeDataBlock0 (J[B)Z
arg kept listener
arg bytes {blockFromMain}
call {natives}Win32CommunicationBackend readDataBlock0 (J)[B
arg kept listener
call {natives}Win32CommunicationBackend writeDataBlock0 (J[B)Z
arg kept listener
arg bytes
# The test has closed its end by now.
call {natives}Win32CommunicationBackend readDataBlock0 (J)[B
arg kept listener
call {natives}Win32CommunicationBackend disconnectNamedPipe0 (J)V
arg kept listener
call {natives}Win32CommunicationBackend closeHandle0 (J)V
arg kept listener
# main is the client of the test's listener.
call {natives}Win32CommunicationBackend connectClient0 (Ljava/lang/String;)J
arg string {peerPipe}
keep client
call {natives}Win32CommunicationBackend writeDataBlock0 (J[B)Z
arg kept client
arg bytes {secondBlockFromMain}
call {natives}Win32CommunicationBackend readDataBlock0 (J)[B
arg kept client
call {natives}Win32CommunicationBackend closeHandle0 (J)V
arg kept client
call {natives}Win32CommunicationBackend isProcessAlive0 (I)Z
arg int {peerProcess}
# The service stopped and removed, the key deleted.
call {natives}Win32Services queryStatus0 (Ljava/lang/String;)I
arg string {service}
call {natives}Win32Services stopService0 (Ljava/lang/String;I)I
arg string {service}
arg int 10000
call {natives}Win32Services queryStatus0 (Ljava/lang/String;)I
arg string {service}
call {natives}Win32Services uninstallService0 (Ljava/lang/String;)I
arg string {service}
call {natives}Win32Services queryStatus0 (Ljava/lang/String;)I
arg string {service}
call {natives}Registry deleteKey0 (ILjava/lang/String;ZI)V
arg int 2
arg string {key}
arg boolean false
arg int 0
call {natives}Registry keyExists0 (ILjava/lang/String;I)Z
arg int 2
arg string {key}
arg int 0
)";
        // The braces belong to each name, so "{blockFromMain}" does not match inside
        // "{secondBlockFromMain}". The two blocks go in as hex digits, the form that the
        // scenario's "arg bytes" lines use.
        const std::pair<const char*, std::string> names[] = {
            {"{natives}", kNatives},
            {"{values}", narrow(values_)},
            {"{key}", narrow(key_)},
            {"{service}", narrow(service_)},
            {"{program}", narrow(program)},
            {"{record}", narrow(record_)},
            {"{mainPipe}", narrow(mainPipe_)},
            {"{peerPipe}", narrow(peerPipe_)},
            {"{blockFromMain}", hex("block from main")},
            {"{secondBlockFromMain}", hex("second block from main")},
            {"{peerProcess}", std::to_string(GetCurrentProcessId())},
        };
        for (const auto& [name, value] : names) {
            // The search resumes behind the inserted value, so a value that contained its own
            // placeholder could not make the loop endless.
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
                text.replace(at, std::strlen(name), value);
        }
        return text;
    }

    // The transcript path given here has to be the one the test reads afterwards; the scenario
    // file is written before the start because the product finds it through its environment.
    kvntest::RunResult run(const std::string& scenarioText, const std::wstring& transcript) {
        const std::wstring scenarioFile = folder_ + L"\\scenario.txt";
        kvntest::writeFile(scenarioFile, scenarioText);
        kvnpack::Manifest manifest;
        manifest.config = {{kvn::config::productKind, "i"}};
        manifest.payload.push_back({"kvnruntime.jar", std::string("runtime jar"), ""});
        manifest.payload.push_back({"kvnparams.conf", std::string("params"), ""});
        manifest.payload.push_back({"jre.tar.gz", kvntest::standinRuntimeArchive(folder_, standin::HomeSetup()), ""});
        manifest.archiveBytes = std::string("archive");
        const std::wstring exe = kvntest::buildScenario(folder_, manifest);
        kvntest::RunOptions options;
        options.args = {L"-q"};
        options.tempDir = temp_;
        options.timeoutMs = kRunLimitMs;
        options.env = {{L"KELVANE_LOG", L"yes"},
                       {L"ORVIX_LOG", L""},
                       {L"KELVANE_JAVA_HOME", L""},
                       {L"ORVIX_JAVA_HOME", L""},
                       {L"KVN_STANDIN_TRANSCRIPT", transcript},
                       {L"KVN_STANDIN_SCENARIO", scenarioFile}};
        return kvntest::runProgram(exe, options);
    }

    std::wstring key_, values_, service_, mainPipe_, peerPipe_, record_;
};

TEST_F(NativesInAWholeStart, MainUsesTheRegistryAServiceAndPipesThroughTheLaunchersNatives) {
    const std::wstring program = serviceProgram();
    // Created before main starts, so connectClient0 finds the pipe however early it comes.
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes the creation fail if something else already holds the
    // name.
    PeerEnd listener(CreateNamedPipeW(peerPipe_.c_str(),
                                      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
    ASSERT_TRUE(listener.valid()) << GetLastError();
    PeerSeen seen;
    // The thread works on listener and seen by reference. It starts only after the ASSERT above,
    // since leaving the test with a joinable thread would end the process.
    std::thread peer([&] { runPeer(listener, seen); });
    const std::wstring transcript = folder_ + L"\\transcript.txt";
    const kvntest::RunResult result = run(scenario(program), transcript);
    // Joined before any further check: seen is complete from here on, and the skip below can leave
    // the test without a running thread.
    peer.join();

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string calls = standin::transcriptText(transcript);
    const std::vector<std::string> results = callResults(calls);
    // The outer quotes are how the transcript shows a string; the inner pair belongs to the stored
    // command line. Main passed the path unquoted, and the service manager needs the quotes to
    // tell where a program path with blanks ends.
    const std::string quotedBinary = "\"\"" + narrow(program) + "\" steady " + narrow(record_) + "\"";
    // One entry for each native call of the scenario, in its order. The service's status goes from
    // -1 before the start to -4 while it runs, back to -1 after the stop, and to 1060
    // (ERROR_SERVICE_DOES_NOT_EXIST) once it is removed. The value names come back sorted, not in
    // the order they were written.
    const std::vector<std::string> expected = {
        "Registry.setValue0 -> true",
        "Registry.setValue0 -> true",
        "Registry.setValue0 -> true",
        "Registry.setValue0 -> true",
        "Registry.setValue0 -> true",
        "Registry.getValue0 -> \"Grüße aus main\"",
        "Registry.getValue0 -> java/lang/Integer(-5)",
        "Registry.getValue0 -> [\"first\", \"second value\"]",
        "Registry.getValue0 -> [B{00ff7f10}",
        "Registry.getValue0 -> com/kelvane/api/windows/WinRegistry$ExpandString",
        "Registry.enumValues0 -> [\"Bytes\", \"Expand\", \"List\", \"Number\", \"Text\"]",
        "Registry.enumSubKeys0 -> [\"Nested\"]",
        "Registry.deleteKey0 -> void",
        "Registry.keyExists0 -> true",
        "Win32Services.installService0 -> 0",
        "Win32Services.getServiceBinary0 -> " + quotedBinary,
        "Win32Services.getStartType0 -> -3",
        "Win32Services.queryStatus0 -> -1",
        "Win32Services.startService0 -> 0",
        "Win32CommunicationBackend.createListener0 -> <handle>",
        "Win32CommunicationBackend.connectNamedPipe0 -> true",
        "Win32CommunicationBackend.writeDataBlock0 -> true",
        "Win32CommunicationBackend.readDataBlock0 -> [B{" + hex("block from the peer") + "}",
        "Win32CommunicationBackend.writeDataBlock0 -> true",
        "Win32CommunicationBackend.readDataBlock0 -> null",
        "Win32CommunicationBackend.disconnectNamedPipe0 -> void",
        "Win32CommunicationBackend.closeHandle0 -> void",
        "Win32CommunicationBackend.connectClient0 -> <handle>",
        "Win32CommunicationBackend.writeDataBlock0 -> true",
        "Win32CommunicationBackend.readDataBlock0 -> [B{" + hex("second reply") + "}",
        "Win32CommunicationBackend.closeHandle0 -> void",
        "Win32CommunicationBackend.isProcessAlive0 -> true",
        "Win32Services.queryStatus0 -> -4",
        "Win32Services.stopService0 -> 0",
        "Win32Services.queryStatus0 -> -1",
        "Win32Services.uninstallService0 -> 0",
        "Win32Services.queryStatus0 -> 1060",
        "Registry.deleteKey0 -> void",
        "Registry.keyExists0 -> false",
    };
    // Checked before the long comparison, because without a running service the later status
    // results and the record would differ as well and hide the cause.
    if (std::count(results.begin(), results.end(), "Win32Services.startService0 -> 1053"))
        GTEST_SKIP() << "the prefix's service manager did not start the service (1053)";
    EXPECT_EQ(joined(results), joined(expected)) << calls;
    // The result list shows only the class of the ExpandString object, so its text is looked for
    // in the constructor call that made it; the variable must still be unexpanded there.
    EXPECT_NE(calls.find("getValue0(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object; result made by "
                         "<init>(Ljava/lang/String;)V (\"%SystemRoot%\\kvn\")"),
              std::string::npos)
        << calls;

    // The registry held what main wrote, exactly, while main waited on the pipe.
    const struct {
        const char* name;
        const RegistryValue& value;
        DWORD type;
        // The raw bytes expected: -5 is 0xfffffffb and is stored low byte first as fb ff ff ff.
        // The list is built with an explicit length of 18 (5 + 1 + 12), because a constructor
        // without it would stop at the null after "first".
        std::vector<BYTE> data;
    } stored[] = {
        {"Text", seen.text, REG_SZ, bytesOf(L"Gr\u00fc\u00dfe aus main", 1)},
        {"Number", seen.number, REG_DWORD, {0xfb, 0xff, 0xff, 0xff}},
        {"List", seen.list, REG_MULTI_SZ, bytesOf(std::wstring(L"first\0second value", 18), 2)},
        {"Bytes", seen.binary, REG_BINARY, {0x00, 0xff, 0x7f, 0x10}},
        {"Expand", seen.expand, REG_EXPAND_SZ, bytesOf(L"%SystemRoot%\\kvn", 1)},
    };
    for (const auto& value : stored) {
        // Non-fatal checks, so one wrong value does not hide the results of the others.
        EXPECT_EQ(value.value.status, ERROR_SUCCESS) << value.name;
        EXPECT_EQ(value.value.type, value.type) << value.name;
        EXPECT_EQ(value.value.data, value.data) << value.name;
    }

    // Both directions of both pipes.
    EXPECT_TRUE(seen.connected);
    EXPECT_EQ(seen.firstBlock, "block from main");
    EXPECT_TRUE(seen.replied);
    EXPECT_EQ(seen.emptyBlock, "");
    EXPECT_TRUE(seen.accepted);
    EXPECT_EQ(seen.secondBlock, "second block from main");
    EXPECT_TRUE(seen.secondReplied);
    EXPECT_TRUE(seen.clientClosed) << "main closed its client end";

    // The quoted program ran with main's argument, stopped, and is gone.
    EXPECT_TRUE(seen.serviceRan);
    // The whole record is compared, so an additional argument or line fails as well. "from main"
    // comes from the start call, while the record's path comes from the installed command line.
    EXPECT_EQ(kvntest::readFile(record_), narrow(service_) + "\nfrom main\nrunning\nstopped\n");
    // Asked of the service manager directly, independent of main's own 1060, and before TearDown,
    // which would remove a leftover service and hide it.
    EXPECT_EQ(serviceLookup(service_), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // Looks for the parent of the key that held the values, so main's last deleteKey0 must have
    // removed the nested key along with it.
    EXPECT_FALSE(keyExists(key_));
}

}  // namespace
