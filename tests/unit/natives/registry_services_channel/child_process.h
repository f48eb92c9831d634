// This test program started again as the other side of a two-process case:
// one case of a "...Child" suite, with its instructions in variables.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "win_test_support.h"

namespace nativetest {

class ChildProcess {
public:
    ChildProcess(const std::string& filter, const testsupport::EnvironmentChanges& changes) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + testsupport::fromUtf8(filter);
        std::vector<wchar_t> block = testsupport::environmentBlock(changes);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!testsupport::createProcessRidingOutWine(exe, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                            nullptr, &startup, &process)) {
            ADD_FAILURE() << "CreateProcessW failed: error " << GetLastError();
            return;
        }
        process_.reset(process.hProcess);
        CloseHandle(process.hThread);
        id_ = process.dwProcessId;
    }
    ~ChildProcess() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    // The child's exit code, or ~0 when it did not end within two minutes.
    DWORD wait() {
        if (!process_ || WaitForSingleObject(process_.get(), 120000) != WAIT_OBJECT_0) return ~0u;
        DWORD code = ~0u;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
    DWORD id_ = 0;
};

}  // namespace nativetest
