#include "jvm/java_check.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "core/option_masking.h"
#include "core/path_text.h"
#include "core/search_sequence.h"
#include "core/version_output.h"
#include "jvm/version_cache.h"
#include "platform/canonical_path.h"
#include "platform/checked_removal.h"
#include "platform/child_processes.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/path_forms.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"

namespace {

// Hidden from the child, so that its first line is its version and not an
// announcement of the options it picked up.
constexpr std::array<const char*, 3> kOptionVariables = {"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};

// Long enough for a terminated child to let go of its output file.
constexpr DWORD kTerminationWaitMs = 5000;

// Executables are compared as exact text, so an entry matches only when it was added in the same
// form that checkJavaExe ends up with: canonical, lower case and, where configured, windowless.
struct NonWorkingList {
    std::mutex lock;
    std::vector<std::string> executables;
};

NonWorkingList& nonWorking() {
    static NonWorkingList list;
    return list;
}

bool isNonWorking(const std::string& executable) {
    NonWorkingList& list = nonWorking();
    std::lock_guard<std::mutex> guard(list.lock);
    return std::find(list.executables.begin(), list.executables.end(), executable) != list.executables.end();
}

std::wstring widenName(const char* name) { return kvn::widenBytes(name); }

// The option variables out of the environment while it lives; each one that
// had a value gets it back.
class OptionVariablesTakenOut {
public:
    OptionVariablesTakenOut() {
        for (const char* name : kOptionVariables) saved_.emplace_back(name, takeEnvironmentVariable(name));
    }
    ~OptionVariablesTakenOut() {
        for (const auto& [name, value] : saved_) {
            if (value) sys::SetEnvironmentVariableW(widenName(name).c_str(), value->c_str());
        }
    }
    OptionVariablesTakenOut(const OptionVariablesTakenOut&) = delete;
    OptionVariablesTakenOut& operator=(const OptionVariablesTakenOut&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::wstring>>> saved_;
};

// The command line names the file quoted, so that a path with blanks can
// never start a different program, in its short form when there is one.
std::wstring versionCommandLine(const std::wstring& executable, const std::string& shown) {
    // Either form ends up in quotes, so the fallback to the full path stays correct when it
    // contains blanks.
    std::wstring form = shortPathWide(executable);
    if (form.empty()) {
        logInfo(L"Could not get short path name for %S", shown.c_str());
        form = executable;
    }
    return L"\"" + form + L"\" -version";
}

// The first line the child wrote, at most kvn::kVersionLineLength
// characters. The child wrote through a copy of this handle, which shares its
// position, so the reading starts over from the beginning.
std::string firstLineOf(HANDLE output) {
    if (sys::SetFilePointer(output, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return {};
    char buffer[kvn::kVersionLineLength];
    DWORD read = 0;
    if (!sys::ReadFile(output, buffer, sizeof buffer, &read, nullptr)) return {};
    return std::string(kvn::firstOutputLine(std::string_view(buffer, read)));
}

std::optional<std::string> versionFromOutput(HANDLE output) {
    const std::string line = firstLineOf(output);
    std::optional<std::string> version = kvn::versionFromFirstLine(line);
    if (!version) {
        logInfo(L"no version in the first line %S", line.c_str());
        return std::nullopt;
    }
    logInfo(L"Java version: %S", version->c_str());
    return version;
}

// Starts the child with only output to inherit. A runtime that crashes hands
// its handles on to the system's debugger, and one that hangs keeps them
// until it is ended: neither may hold the launcher's own standard handles,
// whose readers (a host installer, a console pipe) would wait for them.
// Where the system cannot limit inheritance, every inheritable handle goes.
bool startInheritingOnly(const std::wstring& executable, std::wstring& commandLine, STARTUPINFOW& startup,
                         HANDLE output, PROCESS_INFORMATION& process) {
    sys::Kernel32& kernel32 = sys::kernel32();
    SIZE_T size = 0;
    if (kernel32.InitializeProcThreadAttributeList && kernel32.UpdateProcThreadAttribute &&
        kernel32.DeleteProcThreadAttributeList) {
        sys::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    }
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    const bool limited = size > 0 && sys::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    const bool listed = limited && sys::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                                 &output, sizeof output, nullptr, nullptr);
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    // Without a console of its own: a console would hold the output file
    // beside the child, and the child's end would not let it go.
    DWORD flags = NORMAL_PRIORITY_CLASS | DETACHED_PROCESS;
    if (listed) {
        extended.StartupInfo.cb = sizeof extended;
        extended.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const bool started =
        startChildProcess(executable.c_str(), commandLine.data(), true, flags, &extended.StartupInfo, &process);
    const DWORD error = GetLastError();
    if (limited) sys::DeleteProcThreadAttributeList(attributes);
    SetLastError(error);
    return started;
}

// The exit code means something only when finished is true; a child that ran out of time was asked
// for its code before it was terminated.
struct ChildResult {
    bool finished = false;
    DWORD exitCode = 0;
};

// Starts the child with standard error into output and waits for it; none
// when it could not be started. The option variables are back before this returns.
std::optional<ChildResult> runVersionChild(const std::wstring& executable, std::wstring commandLine, HANDLE output,
                                           const std::string& outputName) {
    PROCESS_INFORMATION process = {};
    bool started = false;
    int startError = 0;
    ChildResult result;
    {
        OptionVariablesTakenOut hidden;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = nullptr;
        startup.hStdOutput = nullptr;
        startup.hStdError = output;
        started = startInheritingOnly(executable, commandLine, startup, output, process);
        startError = static_cast<int>(GetLastError());
        if (started) result.finished = sys::WaitForSingleObject(process.hProcess, kVersionQueryTimeoutMs) == WAIT_OBJECT_0;
    }
    if (!started) {
        logError(L"Could not create process %s > %S (error %d)", commandLine.c_str(), outputName.c_str(), startError);
        return std::nullopt;
    }
    UniqueHandle child(process.hProcess);
    UniqueHandle thread(process.hThread);
    if (!sys::GetExitCodeProcess(child.get(), &result.exitCode)) result.exitCode = STILL_ACTIVE;
    logInfo(L"Exit Code %d", static_cast<int>(result.exitCode));
    if (!result.finished) {
        logInfo(L"Terminating process");
        TerminateProcess(child.get(), 1);
        sys::WaitForSingleObject(child.get(), kTerminationWaitMs);
    }
    return result;
}

// The empty file the temporary name was made with, when the output file
// could not be opened over it; nobody else holds it.
void deleteVersionOutput(const std::string& file) {
    // The temporary folder is the user's: a link planted at the name goes as a link.
    if (removeCheckedEntryA(file, kvn::EntryKind::file) != kvn::RemoveOutcome::stillThere) return;
    logError(L"could not delete the version output file %S (error %d)", file.c_str(),
             static_cast<int>(GetLastError()));
}

// The child's copy of the output file's handle: inheritable, closed by the
// caller once the child has started.
UniqueHandle inheritableCopy(HANDLE output) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return UniqueHandle();
    return UniqueHandle(copy);
}

bool refuseLongHome(const std::string& home) {
    logError(L"runtime home of %d characters too long for its Java executable: %S", static_cast<int>(home.size()),
             home.c_str());
    kvn::traceRefusal(kvn::Refusal::tooLong);
    return false;
}

}  // namespace

bool javaExeForHome(const std::string& home, std::string& executable) {
    executable.clear();
    const std::optional<std::string> kitRuntime = kvn::withSuffixInCapacity(home, "\\jre\\bin\\java.exe");
    if (getConfigInt(kvn::config::requireJdk) != 0) {
        const std::optional<std::string> toolsJar = kvn::withSuffixInCapacity(home, "\\lib\\tools.jar");
        if (!kitRuntime || !toolsJar) return refuseLongHome(home);
        executable = *kitRuntime;
        if (pathExists(*toolsJar)) return true;
        kvn::traceRefusal(kvn::Refusal::noDevelopmentKit);
        return false;
    }
    if (kitRuntime && pathExists(*kitRuntime)) {
        executable = *kitRuntime;
        return true;
    }
    const std::optional<std::string> ownRuntime = kvn::withSuffixInCapacity(home, "\\bin\\java.exe");
    if (!ownRuntime) return refuseLongHome(home);
    executable = *ownRuntime;
    return true;
}

bool checkJavaExe(std::string& executable, std::string& version, const VersionBounds& bounds, kvn::PreRelease preRelease,
                  VersionCache cache) {
    logInfo(L"checkJavaExe (%S, [out], %d, %d, %d)", executable.c_str(), static_cast<int>(bounds.minimum.size()),
            static_cast<int>(bounds.maximum.size()), preRelease == kvn::PreRelease::allow ? 1 : 0);
    bool result = false;
    executable = canonicalPath(executable, Case::lower);
    FILETIME lastWrite = {};
    if (executable.size() >= kvn::kTextCapacity) {
        logError(L"Java executable path of %d characters is too long", static_cast<int>(executable.size()));
        kvn::traceRefusal(kvn::Refusal::tooLong);
    } else if (!findFile(executable, &lastWrite)) {
        logInfo(L"file doesn't exist");
        kvn::traceRefusal(kvn::Refusal::notFound);
    } else {
        logInfo(L"file exists");
        version.clear();
        std::string cached;
        if (cache == VersionCache::use && readCachedVersion(executable, lastWrite, cached) &&
            cached != kFailedRunVersion) {
            version = cached;
            logInfo(L"got version from registry %S", version.c_str());
            result = versionInRange(version, bounds, preRelease);
        } else if (queryJavaVersion(executable, lastWrite, version)) {
            logInfo(L"got version from execution %S", version.c_str());
            writeCachedVersion(executable, lastWrite, version);
            result = versionInRange(version, bounds, preRelease);
        } else {
            logInfo(L"couldn't get version");
            kvn::traceRefusal(kvn::Refusal::noVersion);
        }
    }
    if (result && configuredExecutableKind().windowless()) {
        const bool named = kvn::hasExeSuffix(executable);
        const std::optional<std::string> windowless =
            named ? kvn::withSuffixInCapacity(executable.substr(0, executable.size() - 4), "w.exe") : std::nullopt;
        if (windowless) {
            executable = *windowless;
            result = pathExists(executable);
        } else {
            logError(L"no windowless executable can be named beside %S", executable.c_str());
            result = false;
        }
        if (!result) kvn::traceRefusal(kvn::Refusal::noWindowless);
    }
    if (isNonWorking(executable)) {
        kvn::traceRefusal(kvn::Refusal::nonWorking);
        return false;
    }
    logInfo(L"checkJavaExe returning %d", result ? 1 : 0);
    return result;
}

// When no executable path can be formed, the check is skipped and version stays as the caller
// passed it.
bool checkJavaHome(const std::string& home, std::string& executable, std::string& version, const VersionBounds& bounds,
                   kvn::PreRelease preRelease) {
    return javaExeForHome(home, executable) && checkJavaExe(executable, version, bounds, preRelease, VersionCache::use);
}

bool queryJavaVersion(const std::string& executable, const FILETIME& lastWrite, std::string& version) {
    const std::optional<std::wstring> wideExecutable = fromFileCodePage(executable);
    if (!wideExecutable) {
        logError(L"Java executable %S is not a text of the file code page", executable.c_str());
        return false;
    }
    const std::wstring commandLine = versionCommandLine(*wideExecutable, executable);
    const std::string outputName = makeTempFileName();
    // The file goes when its last handle closes: the launcher's, the
    // child's, or that of whatever the child handed it on to, however late
    // that one lets go. Opened as itself, so that a link planted under its
    // name in the shared temporary folder goes, never what it points to.
    UniqueHandle output(sys::CreateFileA(
        outputName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    UniqueHandle childOutput = output ? inheritableCopy(output.get()) : UniqueHandle();
    if (!childOutput) {
        logError(L"could not create the version output file %S (error %d)", outputName.c_str(),
                 static_cast<int>(GetLastError()));
        if (!output) deleteVersionOutput(outputName);
        return false;
    }
    const std::optional<ChildResult> child =
        runVersionChild(*wideExecutable, commandLine, childOutput.get(), outputName);
    childOutput.reset();
    std::optional<std::string> found;
    if (child && child->finished && child->exitCode != 0) {
        writeCachedVersion(executable, lastWrite, kFailedRunVersion);
    } else if (child && child->finished) {
        found = versionFromOutput(output.get());
    }
    if (!found) return false;
    version = *found;
    return true;
}

std::optional<std::wstring> takeEnvironmentVariable(const char* name) {
    const std::wstring wideName = widenName(name);
    const EnvironmentValue read = readEnvironmentVariable(wideName.c_str());
    if (read.size == 0) return std::nullopt;
    std::optional<std::wstring> kept;
    if (read.readable) {
        logInfo(L"%S is %s", name, kvn::maskPasswordProperties(*read.value).c_str());
        kept = read.value;
    } else {
        logInfo(L"error reading %S", name);
    }
    sys::SetEnvironmentVariableW(wideName.c_str(), nullptr);
    return kept;
}

bool addNonWorkingJava(const std::string& executable) {
    logInfo(L"add non-working java %S", executable.c_str());
    NonWorkingList& list = nonWorking();
    std::lock_guard<std::mutex> guard(list.lock);
    list.executables.push_back(executable);
    // The entry is added in either case: with a capacity of 50, the 49th call returns true and the
    // 50th false. Duplicates count as well.
    return list.executables.size() < kNonWorkingCapacity;
}

void resetNonWorkingJavaList() {
    NonWorkingList& list = nonWorking();
    std::lock_guard<std::mutex> guard(list.lock);
    list.executables.clear();
}
