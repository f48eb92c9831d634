// The preparation every shown window goes through: the dialog class as the
// dialog resources need it and the common controls, made again whenever
// they are missing.
#include "platform/window_classes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/system_calls.h"

namespace {

int initialisations = 0;
void WINAPI countInitialisation() { ++initialisations; }

TEST(WindowClasses, PreparingRegistersTheDialogClassWhenMissingAndInitialisesTheControls) {
    initialisations = 0;
    sys::ScopedSystemCall<void(WINAPI*)()> controls(sys::comctl32().InitCommonControls, &countInitialisation);
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    if (GetClassInfoExW(module, kDialogClassName, &found)) {
        ASSERT_TRUE(UnregisterClassW(kDialogClassName, module));
    }

    prepareWindows();
    ASSERT_TRUE(GetClassInfoExW(module, kDialogClassName, &found));
    EXPECT_EQ(found.style, static_cast<UINT>(CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW));
    EXPECT_EQ(found.cbWndExtra, DLGWINDOWEXTRA);
    EXPECT_EQ(found.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(initialisations, 1);

    // A second window finds the class there and still gets the controls.
    prepareWindows();
    EXPECT_TRUE(GetClassInfoExW(module, kDialogClassName, &found));
    EXPECT_EQ(initialisations, 2);
}

TEST(WindowClasses, WithoutTheCommonControlsTheDialogClassStillComes) {
    sys::ScopedSystemCall<void(WINAPI*)()> missing(sys::comctl32().InitCommonControls, nullptr);
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    if (GetClassInfoExW(module, kDialogClassName, &found)) {
        ASSERT_TRUE(UnregisterClassW(kDialogClassName, module));
    }
    prepareWindows();
    EXPECT_TRUE(GetClassInfoExW(module, kDialogClassName, &found));
}

}  // namespace
