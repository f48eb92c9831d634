// The runtime download against a server of the test's own on 127.0.0.1:
// what arrives, what each kind of failure leaves behind (never a partial
// "jre.tar.gz"), the three attempts and the 20 length queries, the digest
// check of config key 167, and the progress line.
#include "local_http_server.h"

#include <commctrl.h>
#include <wininet.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/sha256.h"
#include "download_test_support.h"
#include "fault_support.h"
#include "path_test_support.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "runtime/runtime_choice_ids.h"
#include "runtime/runtime_download.h"

namespace {

using downloadtest::DownloadFolder;
using pathtest::fileExists;
using pathtest::readFile;

constexpr const char* kArchivePath = "/runtime/jre.tar.gz";

// The default of 100000 bytes is also written into an expected log text, "after 30000 of 100000
// bytes", so the two have to change together.
std::string archiveBytes(size_t size = 100000) { return pathtest::patternBytes(size); }

// Gives a digest as 64 hexadecimal digits, the form that config key 167 must have.
std::string digestOf(const std::string& bytes) { return kvn::toHex(kvn::sha256(bytes)); }

std::string narrow(const std::wstring& text) { return pathtest::utf8(text); }

// GoogleTest builds a new fixture for each test, so the request counts and the recorded boxes
// start empty every time. The base class has already replaced the pauses by then, which is why
// three failing attempts take next to no time.
class Download : public DownloadFolder {
protected:
    // Adds the address of the test's own server to the given config keys. It is appended last, and
    // install() writes the pairs into its table in order, so this address would win over a
    // downloadUrl passed in by a test.
    void installWith(const std::vector<std::pair<int32_t, std::string>>& config) {
        auto all = config;
        all.emplace_back(kvn::config::downloadUrl, narrow(server_.url(kArchivePath)));
        downloadtest::install(all);
    }

    // downloadRuntimeArchive ends the process on failure: the code it would exit with.
    std::optional<UINT> runToEnd(HWND progress = nullptr) {
        // Has to be alive around the call: the end of the process then arrives here as
        // faults::ProcessExit instead of ending the test program.
        faults::ExitCatcher exits;
        try {
            downloadRuntimeArchive(progress, server_.url(kArchivePath));
        } catch (const faults::ProcessExit& exit) {
            return exit.code;
        }
        // No value means that the download returned normally, so EXPECT_FALSE(runToEnd()) in the
        // tests below asserts success, not failure.
        return std::nullopt;
    }

    httptest::LocalHttpServer server_;
    faults::BoxRecorder boxes_;
};

// One digest setting and its expected outcome. The warning belongs to the case without a digest
// alone, as the server speaks plain http in all three; with a digest, right or wrong, there is
// none.
struct DigestCase {
    const char* name;
    enum { none, right, wrong } digest;
    bool succeeds;
    bool warned;
};

class DownloadDigest : public Download, public testing::WithParamInterface<DigestCase> {};

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores but no blanks.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadDigest,
                         testing::Values(DigestCase{"plainHttpWithoutDigest", DigestCase::none, true, true},
                                         DigestCase{"rightDigest", DigestCase::right, true, false},
                                         DigestCase{"wrongDigest", DigestCase::wrong, false, false}),
                         [](const testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// Runs the whole download once per case. Success shows as no exit code, one request and no box; a
// digest that does not match fails an attempt like any other error, so it is tried three times
// before the box and exit code 1.
TEST_P(DownloadDigest, ChecksWhatArrived) {
    const std::string bytes = archiveBytes();
    server_.answer(kArchivePath, {200, bytes});
    std::vector<std::pair<int32_t, std::string>> config;
    if (GetParam().digest == DigestCase::right) config.emplace_back(kvn::config::downloadSha256, digestOf(bytes));
    // The digest of other bytes is well formed and merely does not match. A malformed one would be
    // refused before the first request and never reach the comparison tested here.
    std::string wrong = digestOf(bytes + "x");
    if (GetParam().digest == DigestCase::wrong) config.emplace_back(kvn::config::downloadSha256, wrong);
    installWith(config);

    const std::optional<UINT> exitCode = runToEnd();
    const std::string warning = "WARNING: the download location uses plain http and no SHA-256 digest";
    EXPECT_EQ(countLogged(warning), GetParam().warned ? 1u : 0u);
    if (GetParam().succeeds) {
        EXPECT_FALSE(exitCode);
        EXPECT_EQ(readFile(archive()), bytes);
        EXPECT_EQ(server_.requests(kArchivePath), 1);
        EXPECT_TRUE(logtest::logged("download successful"));
        EXPECT_TRUE(boxes_.boxes().empty());
        return;
    }
    ASSERT_EQ(exitCode, std::optional<UINT>(1));
    EXPECT_EQ(server_.requests(kArchivePath), 3);
    EXPECT_EQ(countLogged("ERROR: the downloaded file's SHA-256 is " + digestOf(bytes) + ", expected " + wrong), 3u);
    // The retry line stands between attempts: three attempts, two lines.
    EXPECT_EQ(countLogged("ERROR: Retry JRE download"), 2u);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    // rfind with position 0 gives 0 only when the text begins with the sentence. What follows it
    // in the box is left open.
    EXPECT_EQ(boxes_.boxes()[0].text.rfind(L"The Java runtime could not be downloaded.", 0), 0u);
}

// Each attempt on its own: whatever went wrong, the target is not there afterwards.
struct FailedAttemptCase {
    const char* name;
    httptest::Answer answer;
    const char* logged;
};

// Announces all 100000 bytes but closes after 30000, which is three pieces of 10000. The gap
// between the announced and the received length is what the attempt has to notice.
httptest::Answer earlyClose() {
    httptest::Answer answer{200, archiveBytes()};
    answer.closeAfter = 30000;
    answer.pieceSize = 10000;
    return answer;
}

// The length is still announced here, as 0. That fails at once, unlike a missing length, which is
// queried again up to 20 times.
httptest::Answer emptyBody() { return {200, ""}; }

// The error page comes with a body and a correct length, so only the HTTP status tells it from an
// archive.
httptest::Answer errorPageWithLength() { return {404, "<html>not found</html>"}; }

httptest::Answer proxyError() { return {502, "<html>bad gateway</html>"}; }

class FailedAttempt : public Download, public testing::WithParamInterface<FailedAttemptCase> {};

// The answers are built when the suite is registered, before any fixture exists, so they cannot
// refer to server_.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedAttempt,
    testing::Values(FailedAttemptCase{"connectionClosesEarly", earlyClose(), "ERROR: the connection ended after 30000 of 100000 bytes"},
                    FailedAttemptCase{"contentLengthZero", emptyBody(), "ERROR: the server announced a content length of 0"},
                    FailedAttemptCase{"notFound", errorPageWithLength(), "ERROR: the server answered with HTTP status 404"},
                    FailedAttemptCase{"badGateway", proxyError(), "ERROR: the server answered with HTTP status 502"}),
    [](const testing::TestParamInfo<FailedAttemptCase>& info) { return std::string(info.param.name); });

// Calls downloadFile directly and so sees a single attempt: no retry, no message box and no end of
// the process, just false as the result.
TEST_P(FailedAttempt, LeavesNoArchive) {
    server_.answer(kArchivePath, GetParam().answer);
    installWith({});
    // downloadRuntimeArchive loads these functions by itself. A test that goes round it to
    // downloadFile has to load them first.
    ASSERT_TRUE(loadInternetFunctions());
    EXPECT_FALSE(downloadFile(nullptr, server_.url(kArchivePath), "jre.tar.gz", std::nullopt));
    EXPECT_FALSE(fileExists(archive()));
    EXPECT_TRUE(logtest::logged(GetParam().logged)) << GetParam().logged;
}

TEST_F(Download, ServerWithoutContentLengthFailsAfterTwentyQueriesThreeTimes) {
    httptest::Answer answer{200, archiveBytes(2000)};
    answer.sendLength = false;
    server_.answer(kArchivePath, answer);
    installWith({});

    EXPECT_EQ(runToEnd(), std::optional<UINT>(1));
    // Each length query is a request of its own: 3 attempts of 20 queries make 60.
    EXPECT_EQ(server_.requests(kArchivePath), 60);
    EXPECT_EQ(countLogged("ERROR: HttpQueryInfo (try 20) failed with error code"), 3u);
    // The shorter prefix matches the line of every query, the one with "try 20" only the last
    // query of each attempt.
    EXPECT_EQ(countLogged("ERROR: HttpQueryInfo (try "), 60u);
    EXPECT_EQ(countLogged("ERROR: Giving up"), 3u);
    // 19 pauses of 300 ms between the queries of each attempt, 1 s between attempts.
    EXPECT_EQ(std::count(downloadtest::SkippedSleeps::slept().begin(), downloadtest::SkippedSleeps::slept().end(), 300u), 57);
    // Two pauses for three attempts, because the run does not wait again after the last one.
    EXPECT_EQ(std::count(downloadtest::SkippedSleeps::slept().begin(), downloadtest::SkippedSleeps::slept().end(), 1000u), 2);
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text.rfind(L"The Java runtime could not be downloaded.", 0), 0u);
}

// Uses the pause between two attempts as the moment to repair the server. The digest is configured
// as well, so the second file must also be the right one.
TEST_F(Download, LaterAttemptSucceedsAfterAFailedOne) {
    const std::string bytes = archiveBytes();
    httptest::Answer answer{200, bytes};
    answer.closeAfter = 5000;
    server_.answer(kArchivePath, answer);
    installWith({{kvn::config::downloadSha256, digestOf(bytes)}});
    // The first attempt breaks off; before the second the server has mended.
    static httptest::LocalHttpServer* server;
    // The replacement for Sleep is a plain function pointer, and only a lambda without captures
    // converts to one. Statics are how it reaches the server and the bytes.
    static std::string body;
    server = &server_;
    body = bytes;
    // Takes the place of the fixture's counting replacement until the test ends, so no pauses are
    // recorded here. The first pause comes after the broken attempt, and from then on the server
    // sends the full body.
    sys::ScopedSystemCall<decltype(&::Sleep)> mend(sys::kernel32().Sleep, [](DWORD) {
        server->answer(kArchivePath, {200, body});
    });

    // Success is the empty result. Together with the two requests below it shows that the run
    // stops at the first good attempt.
    EXPECT_FALSE(runToEnd());
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_EQ(server_.requests(kArchivePath), 2);
    EXPECT_EQ(countLogged("ERROR: Retry JRE download"), 1u);
}

// Fails as a full disk does on Windows. ERROR_DISK_FULL is 112, the number the test looks for in
// the log.
BOOL WINAPI failingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// Returns success although only half of the bytes were written. A caller that looks at the return
// value alone would miss it; the count in written has to be compared with the size asked for.
BOOL WINAPI shortWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    return WriteFile(file, data, size / 2, written, overlapped);
}

// Breaks the transfer while reading. ERROR_INTERNET_CONNECTION_RESET is 12031, the number expected
// in the log.
BOOL WINAPI failingRead(void*, LPVOID, DWORD, LPDWORD read) {
    if (read) *read = 0;
    SetLastError(ERROR_INTERNET_CONNECTION_RESET);
    return FALSE;
}

// Three faults follow one another on the same target name. The file is checked after each, before
// the next attempt could overwrite or remove what the earlier one left.
TEST_F(Download, WriteAndReadErrorsLeaveNoArchive) {
    server_.answer(kArchivePath, {200, archiveBytes()});
    installWith({});
    ASSERT_TRUE(loadInternetFunctions());
    {
        // Each replacement lives in its own block, so the real function is back before the next
        // fault is set up and two faults never overlap.
        sys::ScopedSystemCall<decltype(&::WriteFile)> write(sys::kernel32().WriteFile, &failingWrite);
        EXPECT_FALSE(downloadFile(nullptr, server_.url(kArchivePath), "jre.tar.gz", std::nullopt));
    }
    EXPECT_FALSE(fileExists(archive()));
    EXPECT_TRUE(logtest::logged("ERROR: writing the destination file jre.tar.gz failed with error code 112"));
    {
        sys::ScopedSystemCall<decltype(&::WriteFile)> write(sys::kernel32().WriteFile, &shortWrite);
        EXPECT_FALSE(downloadFile(nullptr, server_.url(kArchivePath), "jre.tar.gz", std::nullopt));
    }
    EXPECT_FALSE(fileExists(archive()));
    {
        sys::ScopedSystemCall<BOOL(WINAPI*)(void*, LPVOID, DWORD, LPDWORD)> read(sys::wininet().InternetReadFile,
                                                                                 &failingRead);
        EXPECT_FALSE(downloadFile(nullptr, server_.url(kArchivePath), "jre.tar.gz", std::nullopt));
    }
    EXPECT_FALSE(fileExists(archive()));
    EXPECT_TRUE(logtest::logged("ERROR: InternetReadFile failed with error code 12031"));
}

// A directory already holds the target's name, so the file cannot be created. The error must come
// from opening the destination, and exactly once, since downloadFile does not retry.
TEST_F(Download, TargetThatCannotBeCreatedFailsTheAttempt) {
    server_.answer(kArchivePath, {200, archiveBytes()});
    installWith({});
    ASSERT_TRUE(loadInternetFunctions());
    CreateDirectoryW(archive().c_str(), nullptr);  // a folder where the file would go
    EXPECT_FALSE(downloadFile(nullptr, server_.url(kArchivePath), "jre.tar.gz", std::nullopt));
    EXPECT_EQ(countLogged("ERROR: opening the destination file jre.tar.gz failed with error code"), 1u);
    EXPECT_EQ(GetFileAttributesW(archive().c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

HMODULE WINAPI noLibrary(LPCWSTR, HANDLE, DWORD) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Covers two ways in which the library is unusable: it does not load, or it loads but lacks a
// function. Neither may lead to a request.
TEST_F(Download, UnusableInternetLibraryEndsTheRunWithItsMessage) {
    installWith({});
    {
        sys::ScopedSystemCall<decltype(&::LoadLibraryExW)> load(sys::kernel32().LoadLibraryExW, &noLibrary);
        EXPECT_FALSE(loadInternetFunctions());
        // Must stay inside the block, because the run loads the library itself and has to meet the
        // failing loader.
        EXPECT_EQ(runToEnd(), std::optional<UINT>(1));
    }
    EXPECT_TRUE(logtest::logged("ERROR: Could not load wininet.dll"));
    {
        // A null entry stands for a function that the library does not export.
        sys::ScopedSystemCall<BOOL(WINAPI*)(void*, LPVOID, DWORD, LPDWORD)> missing(sys::wininet().InternetReadFile,
                                                                                    nullptr);
        EXPECT_FALSE(loadInternetFunctions());
    }
    EXPECT_TRUE(logtest::logged("ERROR: Could not load wininet functions"));
    // The one box comes from runToEnd. The two direct calls of loadInternetFunctions only write to
    // the log and return false.
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text.rfind(L"The internet library cannot be used.", 0), 0u);
    EXPECT_EQ(server_.requests(kArchivePath), 0);
}

// A bad digest is an error of the configuration, which no retry can mend: the run ends with code 1
// while the request count is still 0.
TEST_F(Download, MalformedDigestIsRefusedBeforeAnyRequest) {
    server_.answer(kArchivePath, {200, archiveBytes()});
    installWith({{kvn::config::downloadSha256, "not-a-digest"}});
    EXPECT_EQ(runToEnd(), std::optional<UINT>(1));
    EXPECT_EQ(server_.requests(kArchivePath), 0);
    EXPECT_TRUE(logtest::logged("ERROR: config key 167 is not a SHA-256 digest of 64 hexadecimal digits: not-a-digest"));
}

// Cuts the text at 511 characters and gives an empty string when the control does not exist.
std::wstring itemText(HWND window, int id) {
    wchar_t text[512] = {};
    GetDlgItemTextW(window, id, text, 512);
    return text;
}

// Reads the control's own style bit. IsWindowVisible would also depend on whether the dialog
// around it is shown. A missing control counts as hidden, since its style reads as 0.
bool itemShown(HWND window, int id) { return (GetWindowLongW(GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// The stand-in progress window of the test's resources: the start-up dialog's controls.
constexpr int kProgressDialog = 900;

// Handles nothing beyond the initialisation, so whatever text or bar position the tests find was
// put there by the download.
INT_PTR CALLBACK plainDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(Download, ProgressLineAndBar) {
    httptest::Answer answer{200, archiveBytes(400000)};
    answer.pieceSize = 20000;
    answer.pieceDelayMs = 100;  // two seconds in all: several updates 500 ms apart
    server_.answer(kArchivePath, answer);
    installWith({});
    // Registers the window class of the progress bar. Without it a dialog that contains one cannot
    // be created.
    InitCommonControls();
    HWND progress = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                                       plainDialog, 0);
    ASSERT_NE(progress, nullptr);
    SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);

    EXPECT_FALSE(runToEnd(progress));

    EXPECT_EQ(itemText(progress, IDC_MAIN_TEXT), L"Downloading a Java runtime...");
    EXPECT_EQ(itemText(progress, IDCANCEL), L"Cancel");
    EXPECT_FALSE(itemShown(progress, IDC_STATUS_LINE));  // hidden again once done
    // Hiding the control does not clear it, so the last progress text can still be read.
    const std::wstring line = itemText(progress, IDC_STATUS_LINE);
    // 400000 / 1048576 is 0.381, shown as 0.38 MB.
    EXPECT_NE(line.find(L" MB of 0.38 MB ("), std::wstring::npos) << narrow(line);
    EXPECT_NE(line.find(L"%) at "), std::wstring::npos) << narrow(line);
    EXPECT_EQ(line.substr(line.size() - 4), L"KB/s") << narrow(line);
    const LRESULT position = SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0);
    // Updates go by time, so the last position before the end varies from run to run. Only the
    // limits of the 0 to 100 range are certain.
    EXPECT_GT(position, 0);
    EXPECT_LE(position, 100);
    EXPECT_EQ(readFile(archive()).size(), 400000u);
    DestroyWindow(progress);
}

// The arrangement of a real start: the progress window runs its modal loop on
// this thread while the download runs on a worker, as the start-up dialog's
// worker does, and the window ends once the download returned.
struct WorkerDownload {
    std::wstring url;
    DWORD holdMs = 0;  // the window stays this long after the download (screenshots)
    // Written by the worker before it ends the dialog and read by the test after the modal loop
    // has returned, so the two threads do not touch it at once.
    bool returned = false;
};

// Gets the dialog as its parameter and finds the job in the dialog's DWLP_USER slot. A failing
// download would not come back from downloadRuntimeArchive, so returned is set on success alone.
DWORD WINAPI downloadOnWorker(void* parameter) {
    auto* dialog = static_cast<HWND>(parameter);
    auto* job = reinterpret_cast<WorkerDownload*>(GetWindowLongPtrW(dialog, DWLP_USER));
    downloadRuntimeArchive(dialog, job->url);
    job->returned = true;
    // Calls the system's Sleep directly rather than through sys::kernel32(), so the fixture's
    // replacement does not skip this wait.
    Sleep(job->holdMs);
    // Ends the modal loop on the other thread. The 0 becomes the result of DialogBoxParamW, where
    // -1 would mean that the dialog could not be created. The job belongs to the test's stack and
    // must not be used after this line.
    EndDialog(dialog, 0);
    return 0;
}

INT_PTR CALLBACK workerProgressDialog(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    // Has to come before CreateThread, as the worker reads the slot at once.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    // Closing the handle does not stop the thread; it only gives up a handle that nobody waits on.
    CloseHandle(CreateThread(nullptr, 0, &downloadOnWorker, dialog, 0, nullptr));
    return TRUE;
}

// Blocks until the worker calls EndDialog. The job is passed by address and must outlive the call.
INT_PTR runWithProgressWindow(WorkerDownload& job) {
    InitCommonControls();
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                           &workerProgressDialog, reinterpret_cast<LPARAM>(&job));
}

// The worker's messages to the controls cross threads here and are answered by the modal loop. Ten
// pieces of 30000 bytes, 100 ms apart, keep the download going for about a second meanwhile.
TEST_F(Download, ProgressWindowOnItsOwnThread) {
    const std::string bytes = archiveBytes(300000);
    httptest::Answer answer{200, bytes};
    answer.pieceSize = 30000;
    answer.pieceDelayMs = 100;
    server_.answer(kArchivePath, answer);
    installWith({});
    WorkerDownload job{server_.url(kArchivePath)};
    EXPECT_EQ(runWithProgressWindow(job), 0);
    EXPECT_TRUE(job.returned);
    EXPECT_EQ(readFile(archive()), bytes);
    EXPECT_GE(countLogged("file size: 300000, handle "), 1u);
}

// By hand, for the screenshot in docs/: a slow download behind the progress window.
class DownloadScreenshotChild : public Download {};

// Checks nothing. 3000000 bytes in pieces of 16384 are 184 pieces, about 5.5 seconds at 30 ms
// each, and the finished window then stays for another 3 seconds.
TEST_F(DownloadScreenshotChild, Progress) {
    httptest::Answer answer{200, archiveBytes(3000000)};
    answer.pieceSize = 16384;
    answer.pieceDelayMs = 30;
    server_.answer(kArchivePath, answer);
    installWith({});
    WorkerDownload job{server_.url(kArchivePath), 3000};
    runWithProgressWindow(job);
}

// Swaps the progress message for one whose placeholders do not fit. The download must still
// succeed, log the mismatch and show a line in a built-in form.
TEST_F(Download, ProgressMessageThatAsksForOtherArgumentsIsNotUsedAsFormat) {
    httptest::Answer answer{200, archiveBytes(50000)};
    server_.answer(kArchivePath, answer);
    installWith({});
    kvn::MessageTable texts;
    // Starts from the full set of messages, because installTables is given the whole table and
    // only one text is meant to differ.
    for (const auto& [id, text] : downloadtest::messages()) texts[id] = text;
    texts[kvn::message::downloadProgress] = u"%s of %s";
    kvn::ConfigTable config{{kvn::config::downloadUrl, narrow(server_.url(kArchivePath))}};
    installTables(config, texts);
    InitCommonControls();
    HWND progress = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                                       plainDialog, 0);
    ASSERT_NE(progress, nullptr);

    EXPECT_FALSE(runToEnd(progress));
    EXPECT_TRUE(logtest::logged("ERROR: message 20008 does not fit its arguments and is not used as a format"));
    // The slash marks the built-in form, where the regular message says "of". 50000 / 1048576 is
    // 0.048, shown as 0.05 MB.
    EXPECT_NE(itemText(progress, IDC_STATUS_LINE).find(L" MB / 0.05 MB ("), std::wstring::npos);
    DestroyWindow(progress);
}

// In host mode the run sequence opened the start-up dialog for the download
// alone, so the offer ends it; in MSI mode the window is the host's.
TEST_F(Download, HostModeEndsTheProgressWindowAfterTheDownload) {
    struct Case {
        bool hostMode;
        bool msiMode;
        bool ended;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        server_.answer(kArchivePath, {200, archiveBytes(20000)});
        installWith({{kvn::config::downloadWithoutAsking, "1"}});
        // Changes a copy of the current flags and sets both modes in every round, so no round
        // inherits a mode from the one before.
        RunFlags flags = runFlags();
        flags.hostMode = c.hostMode;
        flags.msiMode = c.msiMode;
        setRunFlags(flags);
        HWND progress = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgressDialog), nullptr,
                                           plainDialog, 0);
        ASSERT_NE(progress, nullptr);
        // The window must be visible beforehand, or its being hidden afterwards would prove
        // nothing. SW_SHOWNA shows it without taking the focus.
        ShowWindow(progress, SW_SHOWNA);
        EXPECT_EQ(offerRuntimeDownload(progress), RuntimeOffer::downloaded);
        EXPECT_EQ(!IsWindowVisible(progress), c.ended) << c.hostMode << c.msiMode;
        DestroyWindow(progress);
    }
}

// Without a window and with the question switched off, the offer must go straight to the download
// and leave its traces in the log only.
TEST_F(Download, QuietRunWithDownloadWithoutAskingShowsNothing) {
    const std::string bytes = archiveBytes();
    server_.answer(kArchivePath, {200, bytes});
    installWith({{kvn::config::downloadWithoutAsking, "1"}});
    // SetUp has already made the extraction directory current. Moving away first makes the check
    // below show that the offer itself goes there.
    SetCurrentDirectoryW(folder_.c_str());

    EXPECT_EQ(offerRuntimeDownload(nullptr), RuntimeOffer::downloaded);
    EXPECT_EQ(readFile(archive()), bytes);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(pathtest::longPath(current), pathtest::longPath(extraction_));
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_TRUE(logtest::logged("Download location: " + narrow(server_.url(kArchivePath))));
    EXPECT_TRUE(logtest::logged("Downloading JRE"));
    EXPECT_TRUE(logtest::logged("Done"));
}

TEST_F(Download, StopHoldsUntilTheReset) {
    const std::string bytes = archiveBytes();
    server_.answer(kArchivePath, {200, bytes});
    installWith({});
    stopRuntimeDownload();
    EXPECT_FALSE(downloadRuntimeArchive(nullptr, server_.url(kArchivePath)));
    EXPECT_EQ(server_.requests(kArchivePath), 0);

    resetRuntimeDownload();
    EXPECT_FALSE(runToEnd());
    EXPECT_EQ(readFile(archive()), bytes);
}

}  // namespace
