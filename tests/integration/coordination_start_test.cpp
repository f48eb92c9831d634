// Starts coordinated between real launcher processes: a second start of a
// single-instance installer raises the running copy and leaves, copies that
// may run side by side number themselves, and the normal start behind the
// start-up dialog hands over to the installer's window and ends with the
// deletion mode removing the extraction directory. The stand-in's main waits
// for files the test writes, so every step is reached in order, not in time.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "harness.h"
#include "runtime_home.h"

namespace {

using kvntest::narrow;

constexpr DWORD kStepLimitMs = 90000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Polls until the condition holds; false when it still does not after the limit.
bool waitUntil(const std::function<bool()>& condition, DWORD limitMs = kStepLimitMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
    return true;
}

struct WindowQuery {
    DWORD processId;
    const wchar_t* className;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto* query = reinterpret_cast<WindowQuery*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (owner != query->processId || std::wstring(className) != query->className) return TRUE;
    query->found = window;
    return FALSE;
}

// The process's top-level window of that class, visible or not.
HWND windowOf(DWORD processId, const wchar_t* className) {
    WindowQuery query{processId, className};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

constexpr const wchar_t* kJavaWindowClass = L"KvnStandinJavaWindow";
constexpr const wchar_t* kDialogClass = L"MyDialogClass";

std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// A launcher run on a thread of its own, for tests that act while it runs.
// When a test leaves before taking the result, the files the run's main
// waits for are written, so that the run ends instead of waiting them out.
class Started {
public:
    Started(const std::wstring& exe, kvntest::RunOptions options, std::vector<std::wstring> signals)
        : signals_(std::move(signals)) {
        auto id = std::make_shared<std::promise<DWORD>>();
        processId_ = id->get_future();
        options.started = [id](DWORD processId) { id->set_value(processId); };
        result_ = std::async(std::launch::async, [exe, options] { return kvntest::runProgram(exe, options); });
    }
    // 0 when the process did not start.
    DWORD processId() {
        if (!id_ && processId_.valid() && processId_.wait_for(std::chrono::milliseconds(kStepLimitMs)) == std::future_status::ready)
            id_ = processId_.get();
        return id_;
    }
    bool ended() { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    kvntest::RunResult result() { return result_.get(); }
    ~Started() {
        if (!result_.valid()) return;
        for (const std::wstring& signal : signals_) {
            if (!kvntest::fileExists(signal)) kvntest::writeFile(signal, "");
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

private:
    std::vector<std::wstring> signals_;
    std::future<DWORD> processId_;
    DWORD id_ = 0;
    std::future<kvntest::RunResult> result_;
};

class CoordinatedStart : public testing::Test {
protected:
    void SetUp() override { folder_ = kvntest::testFolder(); }

    std::wstring folder(const std::wstring& name) {
        const std::wstring path = folder_ + L"\\" + name;
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }

    // An installer that ships the stand-in runtime; the name differs from run
    // to run, so that no process id recorded for an earlier run's file is found.
    std::wstring installer(std::vector<std::pair<int32_t, std::string>> config, const std::wstring& name) {
        return installerIn(folder_, std::move(config), name);
    }

    std::wstring installerIn(const std::wstring& where, std::vector<std::pair<int32_t, std::string>> config,
                             const std::wstring& name) {
        kvnpack::Manifest manifest;
        manifest.config = std::move(config);
        manifest.messages = {{20007, u"Preparing the road installer"}, {20013, u"Road setup"}, {20012, u"Stop"}};
        manifest.payload.push_back({"kvnruntime.jar", std::string("runtime jar"), ""});
        manifest.payload.push_back({"kvnparams.conf", std::string("params"), ""});
        manifest.payload.push_back({"jre.tar.gz", kvntest::standinRuntimeArchive(folder_), ""});
        manifest.archiveBytes = std::string("archive");
        return kvntest::buildScenario(where, manifest, name + std::to_wstring(GetCurrentProcessId()) + L".exe");
    }

    // The installer's own folder: the test folder, or a folder below it whose
    // path is `length` characters long.
    std::wstring installerFolder(size_t length) {
        std::wstring path = folder_;
        if (length <= path.size()) return path;
        // Each level a backslash and at most 120 letters, the levels near equal.
        const size_t added = length - path.size();
        const size_t levels = (added + 120) / 121;
        for (size_t level = 0; level < levels; ++level) {
            const size_t share = (length - path.size()) / (levels - level);
            path += L"\\" + std::wstring(share - 1, L'd');
            CreateDirectoryW(path.c_str(), nullptr);
        }
        return path;
    }

    // A run with its own temp folder (for the log and the extraction) and scenario.
    kvntest::RunOptions options(const std::wstring& name, const std::string& scenario, std::vector<std::wstring> args) {
        const std::wstring own = folder(name);
        kvntest::writeFile(own + L"\\scenario.txt", scenario);
        kvntest::RunOptions run;
        run.args = std::move(args);
        run.tempDir = own;
        run.timeoutMs = 180000;
        run.env = {{L"KELVANE_LOG", L"yes"},
                   {L"ORVIX_LOG", L""},
                   {L"KELVANE_JAVA_HOME", L""},
                   {L"ORVIX_JAVA_HOME", L""},
                   {L"KVN_STANDIN_SCENARIO", own + L"\\scenario.txt"},
                   {L"KVN_STANDIN_TRANSCRIPT", own + L"\\transcript.txt"}};
        return run;
    }

    std::string transcript(const std::wstring& name) {
        return standin::transcriptText(folder_ + L"\\" + name + L"\\transcript.txt");
    }

    // The run's only log, "" while it has none.
    std::string logOf(const std::wstring& name) {
        const std::vector<std::wstring> logs = kvntest::logFiles(folder_ + L"\\" + name);
        return logs.size() == 1 ? kvntest::logText(logs[0]) : std::string();
    }

    std::string awaitLine(const std::wstring& signal) {
        return "await 120000 " + narrow(signal) + "\n";
    }

    std::wstring folder_;
};

// The path to start a program by. Wine starts no program by a path longer
// than MAX_PATH, so a long one is started by its short form; the launcher
// itself works with its long path.
std::wstring startablePath(const std::wstring& exe) {
    if (exe.size() < MAX_PATH) return exe;
    std::wstring shortForm(exe.size() + 1, L'\0');
    const DWORD length = GetShortPathNameW(exe.c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
    EXPECT_TRUE(length > 0 && length < MAX_PATH) << "no short form of " << narrow(exe);
    shortForm.resize(length);
    return shortForm;
}

// Where the installer lies: in the test folder, or in a folder whose path
// alone is longer than the 8-bit calls' limit of 260 characters.
struct InstallerPlace {
    const char* name;
    size_t folderLength;  // 0: the test folder itself
};

class CoordinatedStartFrom : public CoordinatedStart, public testing::WithParamInterface<InstallerPlace> {
protected:
    std::wstring placedInstaller(std::vector<std::pair<int32_t, std::string>> config, const std::wstring& name) {
        return startablePath(installerIn(installerFolder(GetParam().folderLength), std::move(config), name));
    }
};

INSTANTIATE_TEST_SUITE_P(Places, CoordinatedStartFrom,
                         testing::Values(InstallerPlace{"TestFolder", 0}, InstallerPlace{"FolderOf270Characters", 270}),
                         [](const testing::TestParamInfo<InstallerPlace>& info) { return std::string(info.param.name); });

// The pids record's value that names processId, "" when none does.
std::wstring pidValueNaming(DWORD processId) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix\\pids", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::wstring found;
    wchar_t name[16384];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 16384;
        DWORD data = 0;
        DWORD size = sizeof data;
        DWORD type = 0;
        const LSTATUS status =
            RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_SUCCESS && type == REG_DWORD && data == processId) found.assign(name, nameLength);
    }
    RegCloseKey(key);
    return found;
}

LSTATUS setPidValue(const std::wstring& name, DWORD processId) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix\\pids", name.c_str(), REG_DWORD, &processId,
                           sizeof processId);
}

TEST_P(CoordinatedStartFrom, SecondStartRaisesTheRunningCopyAndExtractsNothing) {
    const std::wstring exe =
        placedInstaller({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, L"single");
    const std::wstring stop = folder_ + L"\\stop";
    Started first(exe, options(L"first", "window First copy\n" + awaitLine(stop), {L"-q"}), {stop});
    const DWORD firstId = first.processId();
    ASSERT_NE(firstId, 0u);
    HWND window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = windowOf(firstId, kJavaWindowClass);
        return window && IsWindowVisible(window);
    })) << "the first copy shows no window";
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(waitUntil([&] { return IsIconic(window) != FALSE; }));

    const kvntest::RunResult second = kvntest::runProgram(exe, options(L"second", "", {L"-q"}));
    const bool restored = !IsIconic(window);
    kvntest::writeFile(stop, "");
    const kvntest::RunResult firstResult = first.result();

    EXPECT_EQ(second.exitCode, 0u) << second.err;
    const std::string log = logOf(L"second");
    size_t previous = 0;
    for (const std::string& line : {std::string("single instance mode"), std::string("code 183"),
                                    "other pid " + std::to_string(firstId) + "\n", std::string("found window"),
                                    std::string("restore"), std::string("foreground"), std::string("exiting")}) {
        const size_t at = log.find(line, previous);
        EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        if (at != std::string::npos) previous = at;
    }
    EXPECT_FALSE(contains(log, "Init done")) << log;
    EXPECT_TRUE(kvntest::extractionDirectories(folder_ + L"\\second").empty());
    EXPECT_TRUE(transcript(L"second").empty());
    EXPECT_TRUE(restored);
    EXPECT_EQ(firstResult.exitCode, 0u) << firstResult.err;
    EXPECT_TRUE(contains(logOf(L"first"), "semaphore name ")) << logOf(L"first");
    EXPECT_TRUE(contains(transcript(L"first"), "await " + narrow(stop) + " done")) << transcript(L"first");
}

// The running copy's id is not in the record yet when the second start looks:
// the record's value is taken away before the second start and put back once
// it has found the semaphore taken. The second start waits for it (within
// its own five seconds) and raises the copy the id names.
TEST_F(CoordinatedStart, SecondStartWaitsForTheRunningCopysId) {
    const std::wstring exe =
        installer({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, L"retry");
    const std::wstring stop = folder_ + L"\\stop";
    Started first(exe, options(L"first", "window First copy\n" + awaitLine(stop), {L"-q"}), {stop});
    const DWORD firstId = first.processId();
    ASSERT_NE(firstId, 0u);
    ASSERT_TRUE(waitUntil([&] { return windowOf(firstId, kJavaWindowClass) != nullptr; }));
    const std::wstring value = pidValueNaming(firstId);
    ASSERT_FALSE(value.empty()) << "the first copy recorded no id";
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix\\pids", value.c_str()), ERROR_SUCCESS);

    Started second(exe, options(L"second", "", {L"-q"}), {});
    const bool looked = waitUntil([&] { return contains(logOf(L"second"), "code 183") || second.ended(); });
    setPidValue(value, firstId);
    const kvntest::RunResult secondResult = second.result();
    kvntest::writeFile(stop, "");
    first.result();

    EXPECT_TRUE(looked);
    EXPECT_EQ(secondResult.exitCode, 0u);
    const std::string log = logOf(L"second");
    EXPECT_TRUE(contains(log, "other pid " + std::to_string(firstId) + "\n")) << log;
    EXPECT_TRUE(contains(log, "found window")) << log;
}

// Without single instance each copy takes the first free index; an index
// comes free again when its copy has ended. The Java side gets the name.
TEST_F(CoordinatedStart, CopiesAllowedSideBySideNumberTheirSemaphores) {
    // A blank in the path becomes "_" in the name, as a backslash does.
    const std::wstring exe = installer({}, L"several copies ");
    const std::wstring stopFirst = folder_ + L"\\stop_first";
    const std::wstring stopSecond = folder_ + L"\\stop_second";
    const auto semaphoreLine = [this](const wchar_t* run) {
        const std::string log = logOf(run);
        const size_t at = log.find("semaphore name ");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    };
    Started first(exe, options(L"first", awaitLine(stopFirst), {L"-q"}), {stopFirst});
    ASSERT_TRUE(waitUntil([&] { return !semaphoreLine(L"first").empty(); }));
    Started second(exe, options(L"second", awaitLine(stopSecond), {L"-q"}), {stopSecond});
    ASSERT_TRUE(waitUntil([&] { return !semaphoreLine(L"second").empty(); }));
    kvntest::writeFile(stopFirst, "");
    const kvntest::RunResult firstResult = first.result();
    const kvntest::RunResult third = kvntest::runProgram(exe, options(L"third", "", {L"-q"}));
    kvntest::writeFile(stopSecond, "");
    const kvntest::RunResult secondResult = second.result();

    for (const kvntest::RunResult* run : {&firstResult, &secondResult, &third}) EXPECT_EQ(run->exitCode, 0u) << run->err;
    const std::string name = semaphoreLine(L"first");
    ASSERT_TRUE(contains(name, "0, code 0, value ")) << name;
    const std::string base = name.substr(0, name.find("0, code 0, value "));
    EXPECT_TRUE(contains(base, "Local\\")) << base;
    EXPECT_EQ(base.find_first_of(" \\", base.find("Local\\") + 6), std::string::npos) << base;
    EXPECT_TRUE(contains(base, "_several_copies_")) << base;
    EXPECT_TRUE(contains(semaphoreLine(L"second"), base + "1, code 0, value ")) << semaphoreLine(L"second");
    EXPECT_TRUE(contains(semaphoreLine(L"third"), base + "0, code 0, value ")) << semaphoreLine(L"third");
    const std::string semaphore = base.substr(std::string("semaphore name ").size());
    EXPECT_TRUE(contains(transcript(L"second"), "property orvix.semaphoreName=" + semaphore + "1\n")) << transcript(L"second");
}

// The value of the Java side's "orvix.semaphoreName" in a transcript, "" when none.
std::string semaphoreProperty(const std::string& calls) {
    const std::string property = "property orvix.semaphoreName=";
    const size_t at = calls.find(property);
    if (at == std::string::npos) return {};
    const size_t start = at + property.size();
    return calls.substr(start, calls.find('\n', start) - start);
}

bool semaphoreExists(const std::string& name) {
    HANDLE held = OpenSemaphoreW(SYNCHRONIZE, FALSE, kvntest::widen(name).c_str());
    if (held) CloseHandle(held);
    return held != nullptr;
}

// An installer whose folder alone is 270 characters long holds its semaphore
// under the name the Java side gets, and the deletion mode started with that
// name waits until the installer has ended.
TEST_F(CoordinatedStart, DeletionModeWaitsForAnInstallerInAFolderOf270Characters) {
    const std::wstring exe = startablePath(installerIn(installerFolder(270), {}, L"longfolder"));
    const std::wstring stop = folder_ + L"\\stop";
    Started installerRun(exe, options(L"run", awaitLine(stop), {L"-q"}), {stop});
    std::string semaphore;
    ASSERT_TRUE(waitUntil([&] {
        semaphore = semaphoreProperty(transcript(L"run"));
        return !semaphore.empty() || installerRun.ended();
    }));
    ASSERT_FALSE(semaphore.empty()) << transcript(L"run");
    EXPECT_TRUE(semaphoreExists(semaphore)) << semaphore;

    const std::wstring leftover = folder_ + L"\\leftover.txt";
    kvntest::writeFile(leftover, "x");
    const std::wstring list = folder_ + L"\\windel list.txt";
    kvntest::writeDeletionList(list, {kvntest::widen(semaphore), L"other", L"EOSMARKER", L"EOSMARKER", leftover});
    Started deletion(kvntest::launcherPath(), options(L"deletion", "", {L"__kvn_windel", list}), {});
    ASSERT_NE(deletion.processId(), 0u);
    // While the installer runs, the deletion mode waits and touches nothing.
    Sleep(2000);
    EXPECT_FALSE(deletion.ended());
    EXPECT_TRUE(kvntest::fileExists(leftover));
    kvntest::writeFile(stop, "");
    const kvntest::RunResult installerResult = installerRun.result();
    const kvntest::RunResult deletionResult = deletion.result();
    EXPECT_EQ(installerResult.exitCode, 0u) << installerResult.err;
    EXPECT_EQ(deletionResult.exitCode, 0u) << deletionResult.err;
    EXPECT_FALSE(kvntest::fileExists(leftover));
    EXPECT_FALSE(kvntest::fileExists(list));
}

struct Progress {
    LRESULT low = -1;
    LRESULT high = -1;
    LRESULT position = -1;
};

Progress progressOf(HWND dialog) {
    Progress progress;
    HWND bar = GetDlgItem(dialog, 1001);
    if (!bar) return progress;
    // Without a range structure, which would not cross into the dialog's process.
    progress.low = SendMessageW(bar, PBM_GETRANGE, TRUE, 0);
    progress.high = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    progress.position = SendMessageW(bar, PBM_GETPOS, 0, 0);
    return progress;
}

// The road of one normal start: the dialog shows the progress, the
// installer's window takes over and the dialog hides; the installer hands
// its extraction directory, runtime included, to the deletion mode and ends;
// the deletion mode waits for the installer's semaphore and removes it all.
TEST_F(CoordinatedStart, NormalStartEndsWithTheDeletionModeRemovingTheExtraction) {
    const std::wstring exe = installer({}, L"road");
    const std::wstring shown = folder_ + L"\\show_window";
    const std::wstring finish = folder_ + L"\\finish";
    const std::wstring list = folder_ + L"\\road list.txt";
    const std::wstring end = folder_ + L"\\end";
    const std::string scenario = awaitLine(shown) + "window Road installer\n" + awaitLine(finish) +
                                 "deletion-list " + narrow(list) + "\n" +
                                 "run \"{externalExecutable}\" __kvn_windel \"" + narrow(list) + "\"\n" +
                                 awaitLine(end) + "exit 0\n";
    Started run(exe, options(L"run", scenario, {}), {shown, finish, end});
    const DWORD id = run.processId();
    ASSERT_NE(id, 0u);
    const std::wstring temp = folder_ + L"\\run";

    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = windowOf(id, kDialogClass);
        return dialog && IsWindowVisible(dialog);
    })) << "no start-up dialog";
    EXPECT_EQ(windowText(dialog), L"Road setup");
    EXPECT_EQ(windowText(GetDlgItem(dialog, 1003)), L"Preparing the road installer");
    EXPECT_EQ(windowText(GetDlgItem(dialog, IDCANCEL)), L"Stop");
    // The runtime shipped: the watchdog starts at 200 and steps by 50 up to 390.
    std::vector<LRESULT> watchdogPositions;
    Progress progress;
    const bool topped = waitUntil([&] {
        progress = progressOf(dialog);
        if (progress.position > 200 &&
            (watchdogPositions.empty() || watchdogPositions.back() != progress.position))
            watchdogPositions.push_back(progress.position);
        return progress.position >= 390;
    });
    EXPECT_TRUE(topped) << progress.position;
    EXPECT_EQ(progress.low, 0);
    EXPECT_EQ(progress.high, 400);
    const std::set<LRESULT> steps = {250, 300, 350, 390};
    for (size_t i = 0; i < watchdogPositions.size(); ++i) {
        EXPECT_TRUE(steps.count(watchdogPositions[i])) << watchdogPositions[i];
        if (i > 0) {
            EXPECT_GT(watchdogPositions[i], watchdogPositions[i - 1]);
        }
    }
    const std::vector<std::wstring> extractions = kvntest::extractionDirectories(temp);
    ASSERT_EQ(extractions.size(), 1u);
    EXPECT_TRUE(kvntest::fileExists(standin::jvmLibraryPath(extractions[0] + L"\\jre", standin::HomeSetup())));

    kvntest::writeFile(shown, "");
    HWND window = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        window = windowOf(id, kJavaWindowClass);
        return window && IsWindowVisible(window) && !IsWindowVisible(dialog);
    })) << "the dialog stayed up beside the installer's window";
    kvntest::writeFile(finish, "");
    const std::string started = "__kvn_windel \"" + narrow(list) + "\" started process ";
    std::string calls;
    ASSERT_TRUE(waitUntil([&] {
        calls = transcript(L"run");
        return contains(calls, started);
    })) << calls;
    const size_t at = calls.find(started);
    const DWORD deletionId = static_cast<DWORD>(std::stoul(calls.substr(at + started.size())));
    HANDLE deletion = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, deletionId);
    EXPECT_NE(deletion, nullptr) << "the deletion mode ended while the installer still ran";
    // While the installer runs, the deletion mode waits for its semaphore and
    // touches nothing, not even the files the installer does not hold.
    Sleep(2000);
    EXPECT_TRUE(deletion && WaitForSingleObject(deletion, 0) == WAIT_TIMEOUT);
    EXPECT_TRUE(kvntest::fileExists(extractions[0] + L"\\kvnparams.conf"));
    EXPECT_TRUE(kvntest::fileExists(list));
    kvntest::writeFile(end, "");
    const kvntest::RunResult result = run.result();
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    if (deletion) {
        EXPECT_EQ(WaitForSingleObject(deletion, kStepLimitMs), WAIT_OBJECT_0) << "the deletion mode did not end";
        DWORD code = 1;
        GetExitCodeProcess(deletion, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(deletion);
    }
    EXPECT_TRUE(kvntest::extractionDirectories(temp).empty());
    EXPECT_FALSE(kvntest::fileExists(extractions[0]));
    EXPECT_FALSE(kvntest::fileExists(list));

    const std::vector<std::wstring> logs = kvntest::logFiles(temp);
    ASSERT_EQ(logs.size(), 2u);
    const std::string installerLog = kvntest::logText(logs[0]);
    size_t previous = 0;
    for (const char* line : {"Init done", "Starting work", "untaring JRE was successful", "calling main",
                             "Java window visible"}) {
        const size_t found = installerLog.find(std::string("] ") + line, previous);
        EXPECT_NE(found, std::string::npos) << line << "\n" << installerLog;
        if (found != std::string::npos) previous = found;
    }
    EXPECT_FALSE(contains(installerLog, "Quiet installer.")) << installerLog;
    const std::string deletionLog = kvntest::logText(logs[1]);
    EXPECT_TRUE(contains(deletionLog, "Started executable " + narrow(exe))) << deletionLog;
    EXPECT_FALSE(contains(deletionLog, "Init done")) << deletionLog;
    EXPECT_TRUE(contains(transcript(L"run"), "deletion list " + narrow(list) + " with ")) << transcript(L"run");
}

// The logs in a temp folder shared by several starts, once there are count
// of them and each holds line; empty until then.
std::vector<std::string> logsHolding(const std::wstring& temp, size_t count, const std::string& line) {
    std::vector<std::string> texts;
    for (const std::wstring& log : kvntest::logFiles(temp)) texts.push_back(kvntest::logText(log));
    const bool all = std::all_of(texts.begin(), texts.end(), [&](const std::string& text) { return contains(text, line); });
    return texts.size() == count && all ? texts : std::vector<std::string>();
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text;
    return all;
}

// A start ended from outside while its installer runs leaves its extraction
// directory, partial files and all; the next start in the same temp folder
// finds that nothing holds it any more and removes it.
TEST_F(CoordinatedStart, AKilledStartsDirectoryIsRemovedByTheNextStart) {
    const std::wstring exe = installer({}, L"killed");
    const std::wstring never = folder_ + L"\\never";
    const std::wstring temp = folder(L"shared temp");
    kvntest::RunOptions killedRun = options(L"killed", awaitLine(never), {L"-q"});
    killedRun.tempDir = temp;
    Started killed(exe, killedRun, {never});
    const DWORD id = killed.processId();
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitUntil([&] { return !logsHolding(temp, 1, "calling main").empty(); })) << "the start never ran its installer";
    const std::vector<std::wstring> left = kvntest::extractionDirectories(temp);
    ASSERT_EQ(left.size(), 1u);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_TRUE(TerminateProcess(process, 9));
    EXPECT_EQ(WaitForSingleObject(process, kStepLimitMs), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_EQ(killed.result().exitCode, 9u);
    ASSERT_TRUE(kvntest::fileExists(left[0] + L"\\kvnparams.conf")) << "the killed start left nothing to remove";

    kvntest::RunOptions nextRun = options(L"next", "", {L"-q"});
    nextRun.tempDir = temp;
    const kvntest::RunResult next = kvntest::runProgram(exe, nextRun);

    EXPECT_EQ(next.exitCode, 0u) << next.err;
    EXPECT_FALSE(kvntest::fileExists(left[0]));
    const std::vector<std::wstring> now = kvntest::extractionDirectories(temp);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], left[0]);
    const std::string logs = joined(logsHolding(temp, 2, "Init done"));
    EXPECT_TRUE(contains(logs, "removing abandoned extraction directory " + narrow(left[0]) + "\n")) << logs;
}

// Copies that run side by side hold their directories: a third start in the
// same temp folder keeps them, says so, and each copy still finds its files.
TEST_F(CoordinatedStart, RunningCopiesKeepTheirDirectoriesFromAThirdStart) {
    const std::wstring exe = installer({}, L"side by side");
    const std::wstring temp = folder(L"shared temp");
    const std::wstring stopFirst = folder_ + L"\\stop_first";
    const std::wstring stopSecond = folder_ + L"\\stop_second";
    kvntest::RunOptions firstRun = options(L"first", awaitLine(stopFirst), {L"-q"});
    firstRun.tempDir = temp;
    Started first(exe, firstRun, {stopFirst});
    ASSERT_TRUE(waitUntil([&] { return !logsHolding(temp, 1, "calling main").empty(); }));
    kvntest::RunOptions secondRun = options(L"second", awaitLine(stopSecond), {L"-q"});
    secondRun.tempDir = temp;
    Started second(exe, secondRun, {stopSecond});
    ASSERT_TRUE(waitUntil([&] { return !logsHolding(temp, 2, "calling main").empty(); }));
    const std::vector<std::wstring> running = kvntest::extractionDirectories(temp);
    ASSERT_EQ(running.size(), 2u);

    kvntest::RunOptions thirdRun = options(L"third", "", {L"-q"});
    thirdRun.tempDir = temp;
    const kvntest::RunResult third = kvntest::runProgram(exe, thirdRun);
    EXPECT_EQ(third.exitCode, 0u) << third.err;
    const std::string logs = joined(logsHolding(temp, 3, "Init done"));
    for (const std::wstring& directory : running) {
        EXPECT_TRUE(kvntest::fileExists(directory + L"\\kvnparams.conf")) << narrow(directory);
        EXPECT_TRUE(contains(logs, "extraction directory " + narrow(directory) + " is in use, kept\n")) << logs;
    }
    EXPECT_FALSE(contains(logs, "removing abandoned extraction directory")) << logs;
    kvntest::writeFile(stopFirst, "");
    kvntest::writeFile(stopSecond, "");
    EXPECT_EQ(first.result().exitCode, 0u);
    EXPECT_EQ(second.result().exitCode, 0u);
}

constexpr int kCrowd = 20;

std::wstring copyName(int index) { return L"copy" + std::to_wstring(index); }

// Waits until all but `running` of the copies have ended.
bool waitForEnds(std::vector<std::unique_ptr<Started>>& copies, size_t running) {
    return waitUntil(
        [&] {
            return static_cast<size_t>(std::count_if(copies.begin(), copies.end(),
                                                     [](const std::unique_ptr<Started>& c) { return c->ended(); })) +
                       running >=
                   copies.size();
        },
        180000);
}

// Twenty starts at once of one single-instance installer: one of them runs
// main, the others find it and leave with 0 before extracting anything.
TEST_F(CoordinatedStart, TwentySingleInstanceStartsRunMainOnce) {
    const std::wstring exe =
        installer({{kvn::config::singleInstance, "1"}, {kvn::config::singleInstanceToFront, "1"}}, L"crowd");
    const std::wstring stop = folder_ + L"\\stop";
    std::vector<std::unique_ptr<Started>> copies;
    for (int i = 0; i < kCrowd; ++i)
        copies.push_back(
            std::make_unique<Started>(exe, options(copyName(i), "window Crowd\n" + awaitLine(stop), {L"-q"}), std::vector<std::wstring>{stop}));
    std::vector<DWORD> ids;
    for (auto& copy : copies) ids.push_back(copy->processId());
    const bool othersEnded = waitForEnds(copies, 1);
    kvntest::writeFile(stop, "");
    std::vector<kvntest::RunResult> results;
    for (auto& copy : copies) results.push_back(copy->result());
    EXPECT_TRUE(othersEnded);

    std::vector<int> ranMain;
    for (int i = 0; i < kCrowd; ++i) {
        if (!transcript(copyName(i)).empty()) ranMain.push_back(i);
    }
    ASSERT_EQ(ranMain.size(), 1u);
    const int running = ranMain[0];
    for (int i = 0; i < kCrowd; ++i) {
        SCOPED_TRACE(narrow(copyName(i)));
        EXPECT_EQ(results[i].exitCode, 0u) << results[i].err;
        const std::string log = logOf(copyName(i));
        if (i == running) {
            // Released by the test once the others had ended, not by the wait's limit.
            EXPECT_TRUE(contains(transcript(copyName(i)), "await " + narrow(stop) + " done")) << transcript(copyName(i));
            EXPECT_TRUE(contains(log, "] launch done")) << log;
            EXPECT_EQ(kvntest::extractionDirectories(folder_ + L"\\" + copyName(i)).size(), 1u);
            continue;
        }
        EXPECT_TRUE(contains(log, "other pid " + std::to_string(ids[running]) + "\n")) << log;
        EXPECT_TRUE(contains(log, "] exiting")) << log;
        EXPECT_TRUE(kvntest::extractionDirectories(folder_ + L"\\" + copyName(i)).empty());
    }
}

// Twenty copies side by side in one temporary folder: each its own
// semaphore index, extraction directory and log, none shared.
TEST_F(CoordinatedStart, TwentyStartsSideBySideShareNoNames) {
    const std::wstring exe = installer({}, L"side");
    const std::wstring shared = folder(L"shared");
    const std::wstring stop = folder_ + L"\\stop";
    std::vector<std::unique_ptr<Started>> copies;
    for (int i = 0; i < kCrowd; ++i) {
        kvntest::RunOptions run = options(copyName(i), awaitLine(stop), {L"-q"});
        run.tempDir = shared;
        copies.push_back(std::make_unique<Started>(exe, run, std::vector<std::wstring>{stop}));
    }
    const bool allInMain = waitUntil(
        [&] {
            for (int i = 0; i < kCrowd; ++i) {
                if (!contains(transcript(copyName(i)), "main arguments")) return false;
            }
            return true;
        },
        180000);
    const std::vector<std::wstring> extractions = kvntest::extractionDirectories(shared);
    kvntest::writeFile(stop, "");
    std::vector<kvntest::RunResult> results;
    for (auto& copy : copies) results.push_back(copy->result());
    ASSERT_TRUE(allInMain);

    EXPECT_EQ(extractions.size(), static_cast<size_t>(kCrowd));
    std::set<std::string> directories;
    std::set<int> indices;
    const std::string semaphoreProperty = "property orvix.semaphoreName=";
    for (int i = 0; i < kCrowd; ++i) {
        SCOPED_TRACE(narrow(copyName(i)));
        EXPECT_EQ(results[i].exitCode, 0u) << results[i].err;
        const std::string calls = transcript(copyName(i));
        EXPECT_TRUE(contains(calls, "await " + narrow(stop) + " done")) << calls;
        const size_t directory = calls.find("property orvix.tempDir=");
        const size_t semaphore = calls.find(semaphoreProperty);
        ASSERT_NE(directory, std::string::npos) << calls;
        ASSERT_NE(semaphore, std::string::npos) << calls;
        directories.insert(calls.substr(directory, calls.find('\n', directory) - directory));
        const std::string name = calls.substr(semaphore, calls.find('\n', semaphore) - semaphore);
        const size_t digits = name.find_last_not_of("0123456789") + 1;
        ASSERT_LT(digits, name.size()) << name;
        indices.insert(std::stoi(name.substr(digits)));
    }
    EXPECT_EQ(directories.size(), static_cast<size_t>(kCrowd));
    EXPECT_EQ(indices.size(), static_cast<size_t>(kCrowd));
    EXPECT_EQ(*indices.rbegin(), kCrowd - 1);

    const std::vector<std::wstring> logs = kvntest::logFiles(shared);
    EXPECT_EQ(logs.size(), static_cast<size_t>(kCrowd));
    for (const std::wstring& path : logs) {
        const std::string log = kvntest::logText(path);
        size_t starts = 0;
        for (size_t at = log.find("Started executable "); at != std::string::npos; at = log.find("Started executable ", at + 1))
            ++starts;
        EXPECT_EQ(starts, 1u) << narrow(path) << "\n" << log;
        EXPECT_TRUE(contains(log, "] launch done")) << narrow(path) << "\n" << log;
    }
}

}  // namespace
