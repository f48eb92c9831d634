#include "platform/window_classes.h"

#include "platform/system_calls.h"

void initialiseCommonControls() {
    if (sys::comctl32().InitCommonControls) sys::InitCommonControls();
}

void registerDialogClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS | CS_SAVEBITS | CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1001));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kDialogClassName;
    RegisterClassExW(&windowClass);
}

void prepareWindows() {
    initialiseCommonControls();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Two threads may both find it missing: the second registration fails harmlessly.
    if (!GetClassInfoExW(instance, kDialogClassName, &existing)) registerDialogClass(instance);
}
