/*
 * Builds installer executables from the launcher and a manifest, runs them as child processes, and
 * collects what they leave behind. A run captures both output streams through pipes on two threads
 * while the calling thread polls the process, answers its message boxes and enforces one deadline.
 * A job object joins the program to the processes it starts, so a hung run can be ended together
 * with them. The remaining helpers prepare input files and find or decode logs and extraction
 * directories. Failures are reported as Google Test failures, and callers still get a result back.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "standin_archive.h"

namespace kvntest {

namespace {

// Keeps the trailing separator, so a file name can be appended directly. Without a separator in
// the path, npos + 1 wraps to 0 and the result is empty.
std::wstring moduleDirectory() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

std::wstring quoteArgument(const std::wstring& argument) {
    // An empty argument must be quoted too, or it would vanish from the command line and shift the
    // ones behind it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

std::vector<wchar_t> environmentBlock(const RunOptions& options) {
    testsupport::EnvironmentChanges changes;
    if (!options.tempDir.empty()) {
        changes.emplace_back(L"TEMP", options.tempDir);
        changes.emplace_back(L"TMP", options.tempDir);
    }
    changes.insert(changes.end(), options.env.begin(), options.env.end());
    return testsupport::environmentBlock(changes);
}

std::wstring windowText(HWND window) {
    wchar_t text[8192];
    // Zero stands for an empty text as well as a failure, and both give an empty string. Text
    // beyond 8191 characters is cut, since the terminator needs one place.
    int length = GetWindowTextW(window, text, 8192);
    return std::wstring(text, length > 0 ? length : 0);
}

// State that runProgram hands to answerBox through EnumWindows; it lasts for the whole run, over
// many enumerations.
struct BoxWatch {
    DWORD processId;
    // Boxes already handled. A box can still be open at the next poll, and would otherwise be
    // recorded and answered again.
    std::set<HWND> seen;
    std::vector<Box>* boxes;
    int answer;
};

// Called for each top-level window; returning TRUE keeps the enumeration going, so several boxes
// can be handled in one pass. Only visible dialogs (class #32770) owned by the started process
// itself count, not those of its children.
BOOL CALLBACK answerBox(HWND window, LPARAM context) {
    auto* watch = reinterpret_cast<BoxWatch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != watch->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64];
    GetClassNameW(window, className, 64);
    if (std::wstring(className) != L"#32770" || watch->seen.count(window)) return TRUE;
    watch->seen.insert(window);
    Box box;
    box.caption = windowText(window);
    if (HWND text = GetDlgItem(window, 0xFFFF)) box.text = windowText(text);
    watch->boxes->push_back(box);
    int button = watch->answer;
    // With answer IDYES and a box that has only OK, IDOK is sent; if there is no OK button either,
    // IDCANCEL is.
    if (!GetDlgItem(window, button)) button = GetDlgItem(window, IDOK) ? IDOK : IDCANCEL;
    // Posted rather than sent, so the harness doesn't wait for the other process to handle the
    // click.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

// The run's processes share a job, so that ending a run reaches every
// process it started, also one whose parent has gone. Breakaway stays
// allowed, so that the program behaves as it would outside a job.
HANDLE makeRunJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Ends a run that hangs, with what it started: they may hold the output
// pipes, whose readers would otherwise wait for them.
void endRun(HANDLE job, HANDLE process) {
    constexpr UINT kEndedByTheHarness = 259;
    // Without a job, or if ending it fails, only the program itself is terminated.
    if (!job || !TerminateJobObject(job, kEndedByTheHarness)) TerminateProcess(process, kEndedByTheHarness);
    // Termination is asynchronous; the bounded wait lets the exit code settle without risking
    // another hang.
    WaitForSingleObject(process, 5000);
}

// Passed to a reader thread by pointer. Both it and the string must outlive the thread, which is
// why runProgram waits for the readers before it returns.
struct PipeReader {
    HANDLE pipe;
    std::string* out;
};

// Reads until every holder of the pipe's write end has closed it.
DWORD WINAPI readPipe(void* context) {
    const auto* reader = static_cast<const PipeReader*>(context);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) reader->out->append(buffer, got);
    return 0;
}

// The check keeps the unsigned subtraction from wrapping to a huge wait once the deadline has
// passed. With a 60000 ms limit and an exit after 2000 ms, 58000 ms remain for the output.
DWORD millisecondsUntil(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

std::wstring launcherPath() { return moduleDirectory() + L"kvnlauncher.exe"; }

std::wstring testFolder() { return testsupport::testFolder(); }

std::string standinRuntimeArchive(const std::wstring& folder, const standin::HomeSetup& setup) {
    return tartest::standinRuntimeArchive(folder + L"\\staging", setup);
}

// Order matters here: create the pipes, start the program suspended, put it in the job, resume it,
// close the local write ends, then read until both pipes end.
RunResult runProgram(const std::wstring& exe, const RunOptions& options) {
    RunResult result;
    // A process started meanwhile by another thread would inherit this run's
    // pipe ends and hold its output open: one run at a time has them open.
    static std::mutex inheritableHandles;
    std::unique_lock<std::mutex> creating(inheritableHandles);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // The read ends stay with the harness; only the write ends are meant for the child.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = quoteArgument(exe);
    for (const std::wstring& argument : options.args) commandLine += L" " + quoteArgument(argument);
    // CreateProcessW may modify the command line in place, so it needs a writable, terminated
    // buffer.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    std::vector<wchar_t> environment = environmentBlock(options);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (options.stdoutToNul) {
        // Opened with the inheritable attributes, since the child could not use the handle
        // otherwise. The output pipe still exists, but receives no standard output, so result.out
        // stays empty.
        nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    startup.hStdOutput = options.stdoutToNul ? nul : outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // Starts suspended so that the program cannot launch anything before it belongs to the job.
    const BOOL started = testsupport::createProcessRidingOutWine(
        exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
        environment.data(), options.workingDir.empty() ? nullptr : options.workingDir.c_str(), &startup, &process);
    // Saved at once, because the calls below may overwrite the thread's last error.
    const DWORD startError = GetLastError();
    HANDLE job = started ? makeRunJob() : nullptr;
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    if (started) ResumeThread(process.hThread);
    // While the harness holds its own copies of the write ends, the readers would never see the
    // end of the output.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    creating.unlock();
    // Runs after the lock is released, but before the readers and the deadline start. Time spent
    // here doesn't count towards timeoutMs, and a callback that waits for the program to exit can
    // block if the output fills a pipe.
    if (started && options.started) options.started(process.dwProcessId);
    if (!started) {
        ADD_FAILURE() << "could not start " << narrow(exe) << ": error " << startError;
        CloseHandle(outRead);
        CloseHandle(errRead);
        result.exitCode = static_cast<DWORD>(-1);
        return result;
    }
    PipeReader outReader{outRead, &result.out};
    PipeReader errReader{errRead, &result.err};
    HANDLE readers[] = {CreateThread(nullptr, 0, readPipe, &outReader, 0, nullptr),
                        CreateThread(nullptr, 0, readPipe, &errReader, 0, nullptr)};

    // The limit covers the output too: a process that the run started and
    // that inherited the pipes keeps them open after the run has exited.
    result.processId = process.dwProcessId;
    BoxWatch watch{process.dwProcessId, {}, &result.boxes, options.boxAnswer};
    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    const std::string limit = std::to_string(options.timeoutMs / 1000) + " s";
    // Wakes at least every 100 ms to look for boxes and check the deadline, and at once when the
    // process exits.
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        if (options.answerBoxes) EnumWindows(answerBox, reinterpret_cast<LPARAM>(&watch));
        if (GetTickCount64() >= deadline) {
            result.timedOut = true;
            endRun(job, process.hProcess);
            ADD_FAILURE() << "ended after " << limit << " without exiting: " << narrow(commandLine);
            break;
        }
    }
    // Uses what is left of the same deadline; after a timeout above that is 0, so this only checks
    // whether the readers are already done.
    if (WaitForMultipleObjects(2, readers, TRUE, millisecondsUntil(deadline)) == WAIT_TIMEOUT) {
        if (!result.timedOut) {
            ADD_FAILURE() << "exited, but its output was still open after " << limit
                          << " (held by a process it started): " << narrow(commandLine);
        }
        result.timedOut = true;
        endRun(job, process.hProcess);
        // The readers write into result and use objects on this stack frame, so returning before
        // they finish is not allowed.
        WaitForMultipleObjects(2, readers, TRUE, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (HANDLE reader : readers) CloseHandle(reader);
    // The job has no kill-on-close limit, so closing its handle leaves surviving processes
    // running.
    if (job) CloseHandle(job);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

std::wstring buildScenario(const std::wstring& folder, const kvnpack::Manifest& manifest, const std::wstring& name) {
    std::wstring out = folder + L"\\" + name;
    kvnpack::Status status = kvnpack::buildInstaller(narrow(launcherPath()), manifest, narrow(out));
    EXPECT_TRUE(status) << status.error;
    return out;
}

const char* const kDeepPayloadName = "x\\y\\z.txt";

// Takes the manifest by value, so the caller's copy keeps its settings. Both names are 9
// characters long, so the patch moves no other byte and stored offsets and sizes remain valid.
std::wstring buildDeepNameScenario(const std::wstring& folder, kvnpack::Manifest manifest) {
    const std::string placeholder = "x_y_z.txt";
    manifest.verify = false;
    manifest.payload.push_back({placeholder, std::string("deep"), ""});
    const std::wstring exe = buildScenario(folder, manifest);
    std::string bytes = readFile(exe);
    // Searches from the end, first for the name behind a semicolon; the ++at below then steps over
    // that semicolon to the name itself.
    size_t at = bytes.rfind(";" + placeholder);
    if (at == std::string::npos) at = bytes.rfind(placeholder);
    else ++at;
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.replace(at, placeholder.size(), kDeepPayloadName);
    writeFile(exe, bytes);
    return exe;
}

void writeDeletionList(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\r\n";
    // Writes the raw UTF-16 code units without a byte-order mark; the size is in bytes, two for
    // each wchar_t on Windows.
    writeFile(path, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

std::vector<std::wstring> extractionDirectories(const std::wstring& root) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((root + L"\\ovx*_dir*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        // The pattern also matches plain files, which are skipped. The order is whatever the file
        // system returns.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) found.push_back(root + L"\\" + entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

std::vector<std::wstring> logFiles(const std::wstring& folder) {
    std::vector<std::pair<int, std::wstring>> found;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\kvn_nlog_*.log").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The prefix "kvn_nlog_" has 9 characters, so parsing starts at the number and stops
            // at the dot. Sorting by it puts kvn_nlog_2.log before kvn_nlog_10.log, which sorting
            // by name would not.
            found.emplace_back(_wtoi(entry.cFileName + 9), folder + L"\\" + entry.cFileName);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::wstring> paths;
    for (auto& item : found) paths.push_back(item.second);
    return paths;
}

std::string logText(const std::wstring& path) {
    std::string text = readFile(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

std::string readOnlyLog(const std::wstring& folder) {
    std::vector<std::wstring> logs = logFiles(folder);
    EXPECT_EQ(logs.size(), 1u) << "logs in " << narrow(folder);
    // The expectation doesn't stop the function: no log gives an empty text, several give the one
    // with the highest number.
    return logs.empty() ? std::string() : logText(logs.back());
}

}  // namespace kvntest
