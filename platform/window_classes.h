// What the launcher's windows need before the first of them is shown: the
// common controls and the class of its dialogs. Made by whatever shows a
// window (a message box, the start-up dialog, the runtime choice, a native's
// dialog), so that a start that shows none never starts the windowing.
#pragma once

#include <windows.h>

// The class the dialog resources name.
constexpr const wchar_t* kDialogClassName = L"MyDialogClass";

// The common controls and the dialog class, each made when it is not there
// yet; callable from any thread, and as often as windows are shown.
void prepareWindows();

// Loads comctl32 the way the launcher always takes it (the loaded one, else
// the system directory's) and initialises its controls.
void initialiseCommonControls();

// Registers the window class of the launcher's dialogs for the module.
void registerDialogClass(HINSTANCE instance);
