// Every test starts from the process-wide state a launcher process starts
// with: run flags, tables, temporary folders, environment state, extraction
// directory, the loaded runtime's record, the JVM entry point, the discovery
// steps, the non-working runtimes, the VM options, the log, the shipped
// runtime's untar record and the run sequence's steps are reset before each one.
#include <gtest/gtest.h>

#include "discovery_steps.h"
#include "environment.h"
#include "extraction_directory.h"
#include "java_check.h"
#include "jvm_home.h"
#include "jvm_loader.h"
#include "log.h"
#include "run_flags.h"
#include "run_sequence.h"
#include "runtime_archive.h"
#include "system_calls.h"
#include "tables.h"
#include "temp_dirs.h"
#include "vm_options.h"
#include "win_test_support.h"

namespace {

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
    // The code under test treats Wine's lost starts as the failure they are
    // on Windows; the tests' own table entry rides them out. A test that
    // replaces the entry sees only its own replacement.
    sys::kernel32().CreateProcessW.replace(testsupport::createProcessRidingOutWine);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return RUN_ALL_TESTS();
}
