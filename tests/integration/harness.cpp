#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kvntest {

namespace {

std::wstring moduleDirectory() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// The group's scratch folder comes from CTest as a host path; Wine maps "/" to Z:.
std::wstring scratchRoot() {
    wchar_t value[4096];
    DWORD length = GetEnvironmentVariableW(L"KVN_TEST_SCRATCH", value, 4096);
    std::wstring root = length ? std::wstring(value, length) : moduleDirectory() + L"scratch";
    if (!root.empty() && root[0] == L'/') root = L"Z:" + root;
    std::replace(root.begin(), root.end(), L'/', L'\\');
    return root;
}

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

void makeDirectories(const std::wstring& path) {
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
}

std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

std::vector<wchar_t> environmentBlock(const RunOptions& options) {
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // by upper-case name
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            size_t equals = entry.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            std::wstring name = entry.substr(0, equals);
            variables[upper(name)] = {name, entry.substr(equals + 1)};
        }
        FreeEnvironmentStringsW(block);
    }
    auto set = [&](const std::wstring& name, const std::wstring& value) {
        if (value.empty()) variables.erase(upper(name));
        else variables[upper(name)] = {name, value};
    };
    if (!options.tempDir.empty()) {
        set(L"TEMP", options.tempDir);
        set(L"TMP", options.tempDir);
    }
    for (const auto& [name, value] : options.env) set(name, value);
    std::vector<wchar_t> block;
    for (const auto& [key, entry] : variables) {
        std::wstring line = entry.first + L"=" + entry.second;
        block.insert(block.end(), line.begin(), line.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

std::wstring windowText(HWND window) {
    wchar_t text[8192];
    int length = GetWindowTextW(window, text, 8192);
    return std::wstring(text, length > 0 ? length : 0);
}

struct BoxWatch {
    DWORD processId;
    std::set<HWND> seen;
    std::vector<Box>* boxes;
    int answer;
};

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
    if (!GetDlgItem(window, button)) button = GetDlgItem(window, IDOK) ? IDOK : IDCANCEL;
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
    if (!job || !TerminateJobObject(job, kEndedByTheHarness)) TerminateProcess(process, kEndedByTheHarness);
    WaitForSingleObject(process, 5000);
}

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

DWORD millisecondsUntil(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

std::wstring launcherPath() { return moduleDirectory() + L"kvnlauncher.exe"; }

std::wstring testFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = widen(std::string(info->test_suite_name()) + "." + info->name());
    std::replace(name.begin(), name.end(), L'/', L'_');
    std::wstring folder = scratchRoot() + L"\\" + name;
    removeTree(folder);
    makeDirectories(folder);
    return folder;
}

RunResult runProgram(const std::wstring& exe, const RunOptions& options) {
    RunResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = quoteArgument(exe);
    for (const std::wstring& argument : options.args) commandLine += L" " + quoteArgument(argument);
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    std::vector<wchar_t> environment = environmentBlock(options);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (options.stdoutToNul) {
        nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    startup.hStdOutput = options.stdoutToNul ? nul : outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(),
                                  options.workingDir.empty() ? nullptr : options.workingDir.c_str(), &startup, &process);
    HANDLE job = started ? makeRunJob() : nullptr;
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    if (started) ResumeThread(process.hThread);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "could not start " << narrow(exe) << ": error " << GetLastError();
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
    BoxWatch watch{process.dwProcessId, {}, &result.boxes, options.boxAnswer};
    const ULONGLONG deadline = GetTickCount64() + options.timeoutMs;
    const std::string limit = std::to_string(options.timeoutMs / 1000) + " s";
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        if (options.answerBoxes) EnumWindows(answerBox, reinterpret_cast<LPARAM>(&watch));
        if (GetTickCount64() >= deadline) {
            result.timedOut = true;
            endRun(job, process.hProcess);
            ADD_FAILURE() << "ended after " << limit << " without exiting: " << narrow(commandLine);
            break;
        }
    }
    if (WaitForMultipleObjects(2, readers, TRUE, millisecondsUntil(deadline)) == WAIT_TIMEOUT) {
        if (!result.timedOut) {
            ADD_FAILURE() << "exited, but its output was still open after " << limit
                          << " (held by a process it started): " << narrow(commandLine);
        }
        result.timedOut = true;
        endRun(job, process.hProcess);
        WaitForMultipleObjects(2, readers, TRUE, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (HANDLE reader : readers) CloseHandle(reader);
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

std::wstring buildDeepNameScenario(const std::wstring& folder, kvnpack::Manifest manifest) {
    const std::string placeholder = "x_y_z.txt";
    manifest.verify = false;
    manifest.payload.push_back({placeholder, std::string("deep"), ""});
    const std::wstring exe = buildScenario(folder, manifest);
    std::string bytes = readFile(exe);
    size_t at = bytes.rfind(";" + placeholder);
    if (at == std::string::npos) at = bytes.rfind(placeholder);
    else ++at;
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.replace(at, placeholder.size(), kDeepPayloadName);
    writeFile(exe, bytes);
    return exe;
}

std::string readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << narrow(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> extractionDirectories(const std::wstring& root) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((root + L"\\ovx*_dir*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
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
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

std::string readOnlyLog(const std::wstring& folder) {
    std::vector<std::wstring> logs = logFiles(folder);
    EXPECT_EQ(logs.size(), 1u) << "logs in " << narrow(folder);
    return logs.empty() ? std::string() : logText(logs.back());
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
    return out;
}

}  // namespace kvntest
