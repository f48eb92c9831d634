#include "platform/child_processes.h"

#include <mutex>

#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

HANDLE makeChildrenJob() {
    HANDLE job = sys::CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        logError(L"could not create the job for child processes (error %d)", static_cast<int>(GetLastError()));
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!sys::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        logError(L"could not make the job end child processes (error %d)", static_cast<int>(GetLastError()));
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Made at the first child and never closed: only the end of the process
// closes it, which is when its children must go. One that could not be made
// is tried again at the next child.
HANDLE childrenJob() {
    static std::mutex lock;
    static HANDLE job = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!job) job = makeChildrenJob();
    return job;
}

}  // namespace

bool startChildProcess(const wchar_t* application, wchar_t* commandLine, bool inheritHandles, DWORD flags,
                       STARTUPINFOW* startup, PROCESS_INFORMATION* started) {
    if (!sys::CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                             flags | CREATE_SUSPENDED, nullptr, nullptr, startup, started))
        return false;
    HANDLE job = childrenJob();
    if (job && !sys::AssignProcessToJobObject(job, started->hProcess)) {
        logError(L"could not put child process %d in the job that ends it with this process (error %d)",
                 static_cast<int>(started->dwProcessId), static_cast<int>(GetLastError()));
    }
    if (ResumeThread(started->hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(started->hProcess, 1);
        CloseHandle(started->hThread);
        CloseHandle(started->hProcess);
        *started = PROCESS_INFORMATION{};
        SetLastError(error);
        return false;
    }
    return true;
}
