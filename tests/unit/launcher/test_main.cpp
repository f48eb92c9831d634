// Every test starts from the process-wide state a launcher process starts
// with: the system-call table, run flags, tables, temporary folders,
// environment state, extraction directory, the loaded runtime's record, the
// JVM entry point and the JVM it created, the discovery steps, the
// non-working runtimes, the VM options, the log, the shipped runtime's untar
// record, the run sequence's steps, the runtime choice steps, the user locale,
// the download's stop, the instance semaphore, the owner of error messages,
// the watchdog's start position and the own console window's lookup are reset
// before each one, after a removal of abandoned extraction directories that an
// earlier case started has stopped.
#include <gtest/gtest.h>

#include "coordination/abandoned_extractions.h"
#include "coordination/single_instance.h"
#include "coordination/startup_dialog.h"
#include "jvm/discovery_steps.h"
#include "jvm/java_check.h"
#include "jvm/jvm_home.h"
#include "jvm/jvm_loader.h"
#include "jvm/launch.h"
#include "jvm/vm_options.h"
#include "launcher/environment.h"
#include "launcher/run_sequence.h"
#include "platform/console_window.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/temp_dirs.h"
#include "platform/user_locale.h"
#include "runtime/runtime_archive.h"
#include "runtime/runtime_download.h"
#include "win_test_support.h"

namespace {

class FreshProcessState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // A removal thread that an earlier case's start left running must not see this case's folders.
        stopRemovingAbandonedExtractionDirectories();
        resetSystemCallTable();
        resetRunFlags();
        resetTables();
        resetTempFolders();
        resetEnvironmentState();
        clearExtractionDirectory();
        resetJvmHome();
        resetJvmLoader();
        resetCreatedJavaVm();
        resetDiscoverySteps();
        resetNonWorkingJavaList();
        resetVmOptionRecord();
        resetLog();
        resetRuntimeArchive();
        resetRunSequenceSteps();
        resetRuntimeChoiceSteps();
        resetUserLocale();
        resetRuntimeDownload();
        resetInstanceSemaphore();
        setMessageOwner(nullptr);
        resetWatchdogStartPosition();
        resetOwnConsoleWindow();
    }

    // The code under test treats Wine's lost starts as the failure they are
    // on Windows; the tests' own table entry rides them out. A test that
    // replaces the entry sees only its own replacement.
    static void resetSystemCallTable() {
        sys::resetSystemCalls();
        sys::kernel32().CreateProcessW.replace(testsupport::createProcessRidingOutWine);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return RUN_ALL_TESTS();
}
