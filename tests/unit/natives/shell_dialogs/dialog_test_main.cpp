// The dialogs' tests start as the launcher does: with the common controls
// of the manifest loaded, so that the task dialog is there.
#include <gtest/gtest.h>

#include "platform/system_calls.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    sys::InitCommonControls();
    return RUN_ALL_TESTS();
}
