// VistaTaskDialog: the task dialog with the Java side's buttons, answered
// with the number of the pressed button.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "core/dialog_choices.h"
#include "natives/jni_support.h"
#include "platform/system_calls.h"
#include "platform/window_classes.h"

namespace {

// State the dialog callback keeps between ticks. It lives on the stack of show0, which works
// because TaskDialogIndirect returns only after the dialog has closed.
struct ParentTimer {
    HWND parent;
    int ticks;
};

// Keeps the dialog in front of its parent; after the first few ticks
// without taking the activation from whatever the user turned to.
HRESULT CALLBACK keepWithParent(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    if (notification == TDN_TIMER) {
        auto* timer = reinterpret_cast<ParentTimer*>(data);
        UINT flags = SWP_NOMOVE | SWP_NOSIZE;
        // Ticks 0 to 4 may activate the dialog, later ones may not. The timer notification comes
        // about every 200 milliseconds, so this covers roughly the first second.
        if (timer->ticks >= 5) flags |= SWP_NOACTIVATE;
        SetWindowPos(dialog, timer->parent, 0, 0, 0, 0, flags);
        ++timer->ticks;
    }
    // S_OK lets the dialog go on with its normal handling; for a button click, another value would
    // keep it open.
    return S_OK;
}

// The common controls the launcher's windows use (prepareWindows loads them
// when nothing has yet); a version without the task dialog lacks the entry.
bool taskDialogAvailable() { return GetModuleHandleW(L"comctl32.dll") && sys::comctl32().TaskDialogIndirect; }

}  // namespace

extern "C" {

// Nothing to prepare: show0 checks for the task dialog on each call.
JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_VistaTaskDialog_init0(JNIEnv*, jclass) {}

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_VistaTaskDialog_show0(
    JNIEnv* env, jclass, jlong parent, jstring title, jstring instruction, jstring content, jint flags, jint icon,
    jint width, jstring verificationText, jobjectArray buttons, jint defaultIndex) {
    prepareWindows();
    if (!taskDialogAvailable()) return 0;
    const jsize buttonCount = buttons ? env->GetArrayLength(buttons) : 0;
    std::vector<natives::WideCopy> buttonTexts;
    for (jsize index = 0; index < buttonCount; ++index) {
        auto text = static_cast<jstring>(env->GetObjectArrayElement(buttons, index));
        // A button without a text cannot be shown; the result says so.
        if (!text) return 0;
        buttonTexts.push_back(natives::javaStringToWide(env, text));
    }
    std::vector<TASKDIALOG_BUTTON> buttonList;
    for (size_t index = 0; index < buttonTexts.size(); ++index) {
        buttonList.push_back({kvn::kFirstTaskButtonId + static_cast<int>(index), buttonTexts[index].get()});
    }
    const natives::WideCopy titleText = natives::javaStringToWide(env, title);
    const natives::WideCopy instructionText = natives::javaStringToWide(env, instruction);
    const natives::WideCopy contentText = natives::javaStringToWide(env, content);
    const natives::WideCopy verification = natives::javaStringToWide(env, verificationText);
    if (!natives::allWhole(buttonTexts) || !natives::allWhole(titleText, instructionText, contentText, verification))
        return 0;

    const HWND parentWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(parent));
    const auto placement =
        parentWindow && !IsIconic(parentWindow) ? kvn::ParentPlacement::relative : kvn::ParentPlacement::none;
    ParentTimer timer{parentWindow, 0};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = parentWindow;
    config.dwFlags = kvn::taskDialogFlags(static_cast<uint32_t>(flags), placement);
    config.pszWindowTitle = titleText.get();
    config.hMainIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(icon & 0xFFFF));
    config.pszMainInstruction = instructionText.get();
    config.pszContent = contentText.get();
    config.cButtons = static_cast<UINT>(buttonList.size());
    config.pButtons = buttonList.empty() ? nullptr : buttonList.data();
    config.nDefaultButton = defaultIndex + kvn::kFirstTaskButtonId;
    config.pszVerificationText = verification.get();
    config.cxWidth = static_cast<UINT>(width);
    if (parentWindow) {
        config.pfCallback = keepWithParent;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(&timer);
    }
    int pressed = 0;
    BOOL ticked = FALSE;
    sys::TaskDialogIndirect(&config, &pressed, nullptr, &ticked);
    return kvn::taskDialogChoice(pressed, ticked != FALSE);
}

}  // extern "C"
