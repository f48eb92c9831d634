#include "runtime/runtime_download.h"

#include <commctrl.h>
#include <commdlg.h>
#include <wininet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/config_ids.h"
#include "core/download_texts.h"
#include "core/message_catalogue.h"
#include "core/narrow_text.h"
#include "core/windows_format.h"
#include "jvm/jvm_loader.h"
#include "jvm/version_cache.h"
#include "platform/code_page.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime/runtime_archive.h"
#include "runtime/runtime_choice_ids.h"

namespace {

// Cancel comes from the dialog's thread while the download runs on the
// worker: once stopped, no download starts, and the one that runs ends at its
// next piece, deleting what it wrote, before the stop returns.
std::mutex downloadMutex;
std::condition_variable downloadIdle;
bool downloadRunning = false;  // guarded by downloadMutex
std::atomic<bool> downloadStopped{false};
// A stalled connection is not waited for longer than this.
constexpr std::chrono::seconds kStopWait{10};

// Marks the download as running for as long as it lives.
class RunningDownload {
public:
    RunningDownload() = default;
    RunningDownload(const RunningDownload&) = delete;
    RunningDownload& operator=(const RunningDownload&) = delete;
    ~RunningDownload() {
        if (!began_) return;
        std::lock_guard<std::mutex> lock(downloadMutex);
        downloadRunning = false;
        downloadIdle.notify_all();
    }
    // False once the download has been stopped.
    bool begin() {
        std::lock_guard<std::mutex> lock(downloadMutex);
        if (downloadStopped) return false;
        downloadRunning = true;
        began_ = true;
        return true;
    }

private:
    bool began_ = false;
};

constexpr const wchar_t* kUserAgent = L"kelvane download agent";
constexpr int kAttempts = 3;
constexpr int kLengthQueries = 20;
constexpr DWORD kChunkSize = 16384;
constexpr DWORD kProgressIntervalMs = 500;
// Fills in for a progress message that asks for other arguments than the four figures.
constexpr const wchar_t* kProgressFallback = L"%.2f MB / %.2f MB (%.1f%%), %.1f KB/s";

RuntimeChoiceSteps steps;

// An internet handle, closed by the code that opened it on every path.
class InternetHandle {
public:
    explicit InternetHandle(void* handle = nullptr) : handle_(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { reset(); }
    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // The argument is evaluated before the old handle is closed, so request.reset(openUrl(...))
    // opens the new request while the old one is still open.
    void reset(void* handle = nullptr) {
        if (handle_) sys::InternetCloseHandle(handle_);
        handle_ = handle;
    }

private:
    void* handle_;
};

// The target while it is written: deleted again unless the download completed.
class PartialDownload {
public:
    // The path is kept as a pointer, not copied, so the string must outlive this object. created_
    // is taken from file_ and therefore has to be declared after it.
    explicit PartialDownload(const char* path)
        : path_(path),
          file_(sys::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
          created_(file_.valid()) {}
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;
    // The handle is closed first, because the file was opened without sharing and could not be
    // deleted while open. A file that was never created here is left alone.
    ~PartialDownload() {
        file_.reset();
        if (created_ && !kept_) sys::DeleteFileA(path_);
    }
    bool created() const { return created_; }
    HANDLE handle() const { return file_.get(); }
    void close() { file_.reset(); }
    void keep() { kept_ = true; }

private:
    const char* path_;
    UniqueHandle file_;
    const bool created_;
    bool kept_ = false;
};

void setItemText(HWND window, int id, const std::wstring& text) {
    if (window) SetDlgItemTextW(window, id, text.c_str());
}

void showItem(HWND window, int id, int show) {
    if (window) ShowWindow(GetDlgItem(window, id), show);
}

std::wstring hexText(const kvn::Sha256Digest& digest) { return kvn::widenBytes(kvn::toHex(digest)); }

// The message as a format for the arguments the launcher passes it, else the
// fallback: the DataFile's texts are data and must not decide what the
// formatter reads.
std::wstring formatFor(int id, const wchar_t* fallback) {
    std::wstring format = getMessage(id);
    if (kvn::messageFitsItsArguments(id, format)) return format;
    logError(L"message %d does not fit its arguments and is not used as a format", id);
    return fallback;
}

std::wstring choiceText() {
    const bool downloadOffered = !getConfigWide(kvn::config::downloadUrl).empty();
    const int offerId = downloadOffered ? kvn::message::noRuntimeLocateOrDownload : kvn::message::noRuntimeLocate;
    const std::wstring format = formatFor(offerId, L"");
    const std::wstring offer =
        format.empty() ? getMessage(offerId) : kvn::formatWindowsStyle(kvn::widenBytes, format.c_str(), "64");
    return kvn::composeRuntimeChoiceText(offer, getMessage(kvn::message::minimumVersionLabel),
                                         getConfigCopy(kvn::config::minimumJavaVersion),
                                         getMessage(kvn::message::maximumVersionLabel),
                                         getConfigCopy(kvn::config::maximumJavaVersion));
}

void initialiseChoiceDialog(HWND dialog) {
    if (steps.centerWindow) steps.centerWindow(dialog);
    SetWindowTextW(dialog, getMessage(kvn::message::installerCaption).c_str());
    setItemText(dialog, IDCANCEL, getMessage(kvn::message::cancelButton));
    setItemText(dialog, IDC_LOCATE, getMessage(kvn::message::locateButton));
    setItemText(dialog, IDC_DOWNLOAD, getMessage(kvn::message::downloadButton));
    if (getConfigWide(kvn::config::downloadUrl).empty()) {
        // Hidden is not enough: Return would still press the default button.
        showItem(dialog, IDC_DOWNLOAD, SW_HIDE);
        EnableWindow(GetDlgItem(dialog, IDC_DOWNLOAD), FALSE);
        SendMessageW(dialog, DM_SETDEFID, IDC_LOCATE, 0);
    }
    setItemText(dialog, IDC_MAIN_TEXT, choiceText());
}

// The configured digest; a value that is set but no digest ends the run, as
// the builder asked for a check that cannot be made.
std::optional<kvn::Sha256Digest> expectedDigest() {
    const std::string configured = getConfigCopy(kvn::config::downloadSha256);
    if (configured.empty()) return std::nullopt;
    if (auto digest = kvn::parseSha256Hex(configured)) return digest;
    logError(L"config key %d is not a SHA-256 digest of 64 hexadecimal digits: %S", kvn::config::downloadSha256,
             configured.c_str());
    fatalMessage(kvn::message::downloadFailed);
}

void warnWhenUnchecked(const std::wstring& url, const std::optional<kvn::Sha256Digest>& digest) {
    if (digest || !kvn::isPlainHttpLocation(url)) return;
    logInfo(L"WARNING: the download location uses plain http and no SHA-256 digest is configured (config key %d): "
            L"the downloaded runtime is not checked",
            kvn::config::downloadSha256);
}

// The request's HTTP status is 200; anything else (a missing file, a proxy's
// error page) would otherwise be saved as the runtime archive.
bool statusIsOk(void* request) {
    DWORD status = 0;
    DWORD length = sizeof status;
    if (!sys::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr)) {
        logError(L"HttpQueryInfo for the status failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (status != HTTP_STATUS_OK) {
        logError(L"the server answered with HTTP status %d", static_cast<int>(status));
        return false;
    }
    return true;
}

// INTERNET_FLAG_NO_CACHE_WRITE keeps the response out of the WinINet cache; the passive flag
// matters only for FTP addresses.
void* openUrl(void* session, const std::wstring& url) {
    return sys::InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_PASSIVE | INTERNET_FLAG_NO_CACHE_WRITE,
                                 0);
}

void showProgress(HWND progress, const std::wstring& format, DWORD received, DWORD size, DWORD elapsedMs) {
    const kvn::DownloadProgress figures = kvn::downloadProgress(received, size, elapsedMs);
    setItemText(progress, IDC_STATUS_LINE,
                kvn::formatWindowsStyle(kvn::widenBytes, format.c_str(), figures.receivedMegabytes,
                                        figures.totalMegabytes, figures.percent, figures.kilobytesPerSecond));
    SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(figures.barPosition), 0);
}

}  // namespace

RuntimeChoiceSteps& runtimeChoiceSteps() { return steps; }
void resetRuntimeChoiceSteps() { steps = RuntimeChoiceSteps(); }

RuntimeOffer offerRuntimeDownload(HWND progress) {
    const std::wstring url = getConfigWide(kvn::config::downloadUrl);
    logInfo(L"Download location: %s", url.c_str());
    if (!getConfigInt(kvn::config::downloadWithoutAsking)) {
        const INT_PTR choice = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RUNTIME_CHOICE),
                                               progress, runtimeChoiceDialogProc, 0);
        if (choice == IDC_LOCATE) return RuntimeOffer::located;
        if (choice != IDC_DOWNLOAD) {
            if (choice == -1) logError(L"the runtime choice dialog could not be shown: error %d", static_cast<int>(GetLastError()));
            return RuntimeOffer::declined;
        }
    }
    // With no download location there is nothing to fetch, whatever key 157 says.
    if (url.empty()) {
        logError(L"No download location configured");
        fatalMessage(kvn::message::downloadFailed);
    }
    const std::string directory = extractionDirectory();
    if (directory.empty() || !SetCurrentDirectoryA(directory.c_str())) {
        logError(L"could not make the extraction directory \"%S\" the current directory: error %d", directory.c_str(),
                 static_cast<int>(GetLastError()));
        fatalMessage(kvn::message::downloadFailed);
    }
    logInfo(L"Downloading JRE");
    if (!downloadRuntimeArchive(progress, url)) return RuntimeOffer::stopped;
    logInfo(L"Done");
    const RunFlags flags = runFlags();
    if (progress && flags.hostMode && !flags.msiMode) EndDialog(progress, 0);
    return RuntimeOffer::downloaded;
}

// Answers TRUE for the messages it handled and FALSE for the rest, which leaves them to the dialog
// manager. EndDialog's value becomes the choice that offerRuntimeDownload tests, so Locate and
// Download are reported by their own control ids.
INT_PTR CALLBACK runtimeChoiceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        initialiseChoiceDialog(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int command = LOWORD(wParam);
    if (command == IDC_LOCATE) {
        // The dialog closes only with a runtime loaded; after a cancelled file dialog or a failed
        // load it stays open for another choice.
        if (locateRuntime(dialog)) EndDialog(dialog, IDC_LOCATE);
        return TRUE;
    }
    if (command == IDCANCEL) {
        if (steps.clearStartFlags) steps.clearStartFlags();
        exitLauncher(1);
    }
    // Download without an address is swallowed, and the dialog stays open.
    if (command == IDC_DOWNLOAD && getConfigWide(kvn::config::downloadUrl).empty()) return TRUE;
    EndDialog(dialog, command);
    return TRUE;
}

bool locateRuntime(HWND owner) {
    if (!sys::comdlg32().GetOpenFileNameA) return false;
    bool failed = false;
    const std::string title = toFileCodePage(getMessage(kvn::message::locateDialogTitle), failed);
    // The file dialog takes the buffer's content as the initial file name, so it has to start with
    // a null character.
    std::vector<char> file(kvn::kTextCapacity, '\0');
    OPENFILENAMEA record = {};
    record.lStructSize = sizeof record;
    record.hwndOwner = owner;
    // Pairs of label and pattern, each ended by a null; the list ends with an empty string, for
    // which the literal's own terminator serves.
    record.lpstrFilter = "Java EXE\0java.exe\0";
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<DWORD>(file.size());
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_FILEMUSTEXIST;
    if (!sys::GetOpenFileNameA(&record)) return false;
    const std::string chosen = file.data();
    // Loading comes before registering, so that a java.exe which does not yield a loaded runtime
    // is not recorded. On success the runtime is already loaded when the caller gets true.
    if (!loadJvm(ShowErrors::yes, chosen, LocationKind::javaExecutable)) return false;
    registerLocatedRuntime(chosen);
    return true;
}

void stopRuntimeDownload() {
    std::unique_lock<std::mutex> lock(downloadMutex);
    downloadStopped = true;
    if (!downloadIdle.wait_for(lock, kStopWait, [] { return !downloadRunning; })) {
        logError(L"the stopped JRE download did not end within %d seconds",
                 static_cast<int>(kStopWait.count()));
    }
}

void resetRuntimeDownload() {
    std::lock_guard<std::mutex> lock(downloadMutex);
    downloadStopped = false;
}

bool downloadRuntimeArchive(HWND progress, const std::wstring& url) {
    RunningDownload running;
    if (!running.begin()) {
        logInfo(L"JRE download cancelled");
        return false;
    }
    if (progress) {
        setItemText(progress, IDC_MAIN_TEXT, getMessage(kvn::message::downloadWindowText));
        setItemText(progress, IDCANCEL, getMessage(kvn::message::cancelButton));
        showItem(progress, IDC_STATUS_LINE, SW_SHOW);
    }
    const std::optional<kvn::Sha256Digest> digest = expectedDigest();
    warnWhenUnchecked(url, digest);
    if (!loadInternetFunctions()) fatalMessage(kvn::message::internetUnavailable);
    for (int attempt = 1;; ++attempt) {
        if (downloadFile(progress, url, kRuntimeArchiveName, digest)) break;
        if (downloadStopped) {
            logInfo(L"JRE download cancelled");
            return false;
        }
        if (attempt == kAttempts) fatalMessage(kvn::message::downloadFailed);
        sys::Sleep(1000);
        logError(L"Retry JRE download");
    }
    showItem(progress, IDC_STATUS_LINE, SW_HIDE);
    return true;
}

bool loadInternetFunctions() {
    // The flag limits the search to the system directory, so a wininet.dll beside the program is
    // not picked up.
    if (!sys::LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        logError(L"Could not load wininet.dll");
        return false;
    }
    // All six functions are tested up front, so the calls further down need no test of their own.
    sys::Wininet& functions = sys::wininet();
    if (!functions.InternetOpenUrlW || !functions.InternetOpenW || !functions.HttpQueryInfoW ||
        !functions.InternetAttemptConnect || !functions.InternetCloseHandle || !functions.InternetReadFile) {
        logError(L"Could not load wininet functions");
        return false;
    }
    return true;
}

bool downloadFile(HWND progress, const std::wstring& url, const char* target,
                  const std::optional<kvn::Sha256Digest>& expectedDigest) {
    setItemText(progress, IDC_STATUS_LINE, getMessage(kvn::message::downloadWaiting));
    // A failure here is only logged; opening the address decides whether the server can be
    // reached.
    const DWORD attempted = sys::InternetAttemptConnect(0);
    if (attempted != 0) logError(L"InternetAttemptConnect returned %d", static_cast<int>(attempted));

    // Declared before the request, so the request is destroyed first and the session it belongs to
    // outlives it. PRECONFIG takes the proxy settings configured in Windows.
    InternetHandle session(sys::InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        logError(L"InternetOpen failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    InternetHandle request(openUrl(session.get(), url));
    if (!request) {
        logError(L"InternetOpenUrl failed with error code %d", static_cast<int>(GetLastError()));
        return false;
    }
    if (!statusIsOk(request.get())) return false;

    DWORD size = 0;
    // A failed length query is not repeated on the same response: the address is opened again, and
    // the new response has to pass the status check as well. A server that sends no Content-Length
    // therefore uses up all tries and fails the attempt.
    for (int failures = 0;;) {
        DWORD length = sizeof size;
        if (sys::HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &size, &length,
                                nullptr)) {
            break;
        }
        ++failures;
        logError(L"HttpQueryInfo (try %d) failed with error code %d", failures, static_cast<int>(GetLastError()));
        if (failures == kLengthQueries) {
            logError(L"Giving up");
            return false;
        }
        sys::Sleep(300);
        request.reset(openUrl(session.get(), url));
        if (!request) {
            logError(L"InternetOpenUrl 2 failed with error code %d", static_cast<int>(GetLastError()));
            return false;
        }
        if (!statusIsOk(request.get())) return false;
    }
    // An empty body is never a runtime archive.
    if (size == 0) {
        logError(L"the server announced a content length of 0");
        return false;
    }
    return receiveDownload(progress, session.get(), request.get(), size, target, expectedDigest);
}

bool receiveDownload(HWND progress, void* /*session*/, void* request, DWORD size, const char* target,
                     const std::optional<kvn::Sha256Digest>& expectedDigest) {
    logInfo(L"file size: %d, handle %p", static_cast<int>(size), request);
    PartialDownload file(target);
    if (!file.created()) {
        logError(L"opening the destination file %S failed with error code %d", target,
                 static_cast<int>(GetLastError()));
        return false;
    }
    const std::wstring progressFormat =
        progress ? formatFor(kvn::message::downloadProgress, kProgressFallback) : std::wstring();
    kvn::Sha256 hash;
    std::vector<char> chunk(kChunkSize);
    const DWORD start = sys::GetTickCount();
    DWORD lastUpdate = 0;
    DWORD received = 0;
    while (received < size) {
        if (downloadStopped) return false;
        const DWORD wanted = size - received < kChunkSize ? size - received : kChunkSize;
        DWORD got = 0;
        if (!sys::InternetReadFile(request, chunk.data(), wanted, &got)) {
            logError(L"InternetReadFile failed with error code %d", static_cast<int>(GetLastError()));
            return false;
        }
        if (got == 0) {
            logError(L"the connection ended after %u of %u bytes", received, size);
            return false;
        }
        DWORD written = 0;
        if (!sys::WriteFile(file.handle(), chunk.data(), got, &written, nullptr) || written != got) {
            logError(L"writing the destination file %S failed with error code %d", target,
                     static_cast<int>(GetLastError()));
            return false;
        }
        hash.update(chunk.data(), got);
        received += got;
        const DWORD now = sys::GetTickCount();
        if (progress && now - lastUpdate > kProgressIntervalMs) {
            showProgress(progress, progressFormat, received, size, now - start);
            lastUpdate = now;
        }
    }
    file.close();
    if (expectedDigest) {
        const kvn::Sha256Digest digest = hash.finish();
        if (digest != *expectedDigest) {
            logError(L"the downloaded file's SHA-256 is %s, expected %s", hexText(digest).c_str(),
                     hexText(*expectedDigest).c_str());
            return false;
        }
        logInfo(L"SHA-256 of the download matches: %s", hexText(digest).c_str());
    }
    file.keep();
    logInfo(L"download successful");
    return true;
}
