// Every test starts from the process-wide state a launcher process starts
// with: run flags, tables, temporary folders, environment state, extraction
// directory, the loaded runtime's record, the JVM entry point, the discovery
// steps, the non-working runtimes, the VM options, the log, the shipped
// runtime's untar record and the run sequence's steps are reset before each one.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "discovery_steps.h"
#include "environment.h"
#include "extraction_directory.h"
#include "java_check.h"
#include "jvm_home.h"
#include "jvm_loader.h"
#include "log.h"
#include "run_flags.h"
#include "run_sequence.h"
#include "system_calls.h"
#include "runtime_archive.h"
#include "tables.h"
#include "temp_dirs.h"
#include "vm_options.h"

namespace {

// Under heavy load Wine now and then loses a process it is starting and
// reports ERROR_INTERNAL_ERROR; nothing of the program has run then. The
// code under test treats that as the failure it is on Windows, so the tests'
// own table entry starts the program again. A test that replaces the entry
// sees only its own replacement.
BOOL WINAPI createProcessAgainWhenWineLosesIt(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                                               LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags,
                                               LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                               LPPROCESS_INFORMATION information) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(application, commandLine, process, thread, inherit, flags, environment, directory, startup,
                           information)) {
            return TRUE;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
            SetLastError(error);
            return FALSE;
        }
        std::fprintf(stderr, "test: a process start failed with error %lu (attempt %d), starting it again\n", error,
                     attempt);
        Sleep(200);
    }
}

class FreshProcessState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        resetRunFlags();
        resetTables();
        resetTempFolders();
        resetEnvironmentState();
        clearExtractionDirectory();
        resetJvmHome();
        resetJvmLoader();
        resetDiscoverySteps();
        resetNonWorkingJavaList();
        resetVmOptionRecord();
        resetLog();
        resetRuntimeArchive();
        resetRunSequenceSteps();
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    sys::kernel32().CreateProcessW.replace(createProcessAgainWhenWineLosesIt);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return RUN_ALL_TESTS();
}
