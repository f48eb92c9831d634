// The answers of the task dialog and the filters of the object picker, as
// numbers the Java side and the dialogs agree on.
#pragma once

#include <cstdint>

namespace kvn {

// The task dialog's buttons are numbered from this identifier on.
constexpr int kFirstTaskButtonId = 101;

// 1 for the first button, 2 for the second, ...; 1000 when the dialog was
// closed without a button of ours (close box, Alt+F4, or a failed call);
// negated when the verification box was ticked.
int taskDialogChoice(int pressedButton, bool verificationTicked);

enum class ParentPlacement { none, relative };

// The caller's flags with the main icon given as a handle and the timer
// that keeps the dialog above its parent; relative to the parent's window
// when it is shown (not minimised).
uint32_t taskDialogFlags(uint32_t requested, ParentPlacement placement);

struct PickerChoice {
    bool groups = false;
    bool users = false;
    bool wellKnown = false;
    bool localComputerOnly = false;
};

// The one scope of the directory object picker (DSOP_SCOPE_INIT_INFO's
// fields that depend on the caller).
struct PickerScope {
    uint32_t scopeTypes = 0;
    uint32_t scopeFlags = 0;
    uint32_t uplevelBothModes = 0;
    uint32_t downlevel = 0;
};

PickerScope objectPickerScope(PickerChoice choice);

}  // namespace kvn
