// The dialogs' tests start as the launcher does: with the common controls
// of the manifest loaded, so that the task dialog is there. Each case looks
// for the process's console window afresh, as the owner of last resort.
#include <gtest/gtest.h>

#include "platform/console_window.h"
#include "platform/system_calls.h"

namespace {

class FreshConsoleLookup : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { resetOwnConsoleWindow(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    sys::InitCommonControls();
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConsoleLookup);
    return RUN_ALL_TESTS();
}
