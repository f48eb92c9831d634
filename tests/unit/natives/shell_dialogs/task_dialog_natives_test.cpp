// VistaTaskDialog.show0: real dialogs answered with keys (Return presses the
// default button, Alt+F4 closes), and the configuration the native hands to
// TaskDialogIndirect, seen through a swapped entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "core/dialog_choices.h"
#include "dialog_driver.h"
#include "jni_host.h"
#include "log_test_support.h"
#include "platform/system_calls.h"
#include "shell_natives.h"

namespace {

using dialogtest::DialogAnswer;

// Checks the task dialog native from both ends. The parameterised cases and the parent test open
// real dialogs, which DialogAnswer answers while show0 blocks, and compare the returned choice.
// The configuration tests swap TaskDialogIndirect for recordDialog, which copies what it is given
// into the global seen and answers with scriptedButton and scriptedTicked. Those globals outlive a
// test, so the fixture resets them before each one.
struct DialogCase {
    const char* name;
    std::vector<dialogtest::Key> keys;
    jint flags;
    const wchar_t* verification;
    jint defaultIndex;
    jint expected;
};

class TaskDialogAnswers : public testing::TestWithParam<DialogCase> {};

TEST_P(TaskDialogAnswers, ChoiceCode) {
    const DialogCase& c = GetParam();
    jnihost::Host host;
    // Widens the name character by character, which is enough for plain ASCII. Each case gets a
    // title of its own, so the answer cannot go to another case's dialog.
    const std::wstring title = L"kvn task dialog " + std::wstring(c.name, c.name + strlen(c.name));
    DialogAnswer answer(title, c.keys, 500, {TDM_CLICK_BUTTON, kvn::kFirstTaskButtonId});
    const jint choice = KVN_NATIVE(VistaTaskDialog, show0)(
        host.env(), nullptr, 0, host.string(title), host.string(L"Continue the installation?"),
        host.string(L"The installer needs a decision."), c.flags, 32515 /* IDI_WARNING */, 0,
        c.verification ? host.string(c.verification) : nullptr, host.stringArray({L"Install", L"Cancel"}),
        c.defaultIndex);
    EXPECT_TRUE(answer.found());
    EXPECT_FALSE(answer.forcedClose());
    EXPECT_EQ(choice, c.expected);
}

constexpr jint kVerificationTicked = 0x100;  // TDF_VERIFICATION_FLAG_CHECKED
constexpr jint kCancellable = 0x8;           // TDF_ALLOW_DIALOG_CANCELLATION: Alt+F4 closes it

// The code is the button's position counted from 1, so default index 1 answered with Return gives
// 2. It turns negative when the verification box is ticked, as in "ticked" with -1, and is 1000
// for a closed dialog. The names become part of the test names, so they must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, TaskDialogAnswers,
    testing::Values(DialogCase{"first", dialogtest::keys({VK_RETURN}), 0, nullptr, 0, 1},
                    DialogCase{"second", dialogtest::keys({VK_RETURN}), 0, nullptr, 1, 2},
                    DialogCase{"closed", {dialogtest::altF4()}, kCancellable, nullptr, 0, 1000},
                    DialogCase{"unticked", dialogtest::keys({VK_RETURN}), 0, L"Do not ask again", 0, 1},
                    DialogCase{"ticked", dialogtest::keys({VK_RETURN}), kVerificationTicked, L"Do not ask again", 0,
                               -1}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// With a parent, the timer keeps the dialog in front of it while it is open.
TEST(TaskDialogNatives, DialogOverAParentIsAnswered) {
    jnihost::Host host;
    HWND parent = CreateWindowExW(0, L"STATIC", L"kvn wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    const std::wstring title = L"kvn task dialog over parent";
    DialogAnswer answer(title, dialogtest::keys({VK_RETURN}), 1500, {TDM_CLICK_BUTTON, kvn::kFirstTaskButtonId});
    // The parent's handle travels as a jlong, the way Java holds it. Return presses the default,
    // index 1, hence the expected 2.
    const jint choice = KVN_NATIVE(VistaTaskDialog, show0)(
        host.env(), nullptr, static_cast<jlong>(reinterpret_cast<INT_PTR>(parent)), host.string(title),
        host.string(L"Replace the file?"), nullptr, 0, 32514 /* IDI_QUESTION */, 0, nullptr,
        host.stringArray({L"Keep", L"Replace"}), 1);
    EXPECT_FALSE(answer.forcedClose());
    EXPECT_EQ(choice, 2);
    DestroyWindow(parent);
}

// What the native configured, as the swapped TaskDialogIndirect saw it.
struct SeenConfig {
    int calls = 0;
    // A shallow copy: its pointers belong to the native and may be gone once the call returns, so
    // the tests read only plain values and handles from it. The texts are copied into the members
    // below.
    TASKDIALOGCONFIG config{};
    std::vector<std::pair<int, std::wstring>> buttons;
    std::wstring title;
    std::wstring verification;
    bool hasCallback = false;
};
// Global because TaskDialogIndirect has no parameter through which the test could hand its
// recorder an object.
SeenConfig seen;
int scriptedButton = 0;
BOOL scriptedTicked = FALSE;

// Takes the place of TaskDialogIndirect: records the configuration and returns at once as if the
// user had chosen scriptedButton. Buttons are appended, so a second call in one test adds to the
// list of the first.
HRESULT WINAPI recordDialog(const _TASKDIALOGCONFIG* raw, int* button, int* radio, BOOL* ticked) {
    const auto* config = reinterpret_cast<const TASKDIALOGCONFIG*>(raw);
    ++seen.calls;
    seen.config = *config;
    for (UINT index = 0; index < config->cButtons; ++index) {
        seen.buttons.emplace_back(config->pButtons[index].nButtonID, config->pButtons[index].pszButtonText);
    }
    // A marker instead of an empty string keeps a text that was never set apart from one set to
    // nothing.
    seen.title = config->pszWindowTitle ? config->pszWindowTitle : L"<null>";
    seen.verification = config->pszVerificationText ? config->pszVerificationText : L"<null>";
    seen.hasCallback = config->pfCallback != nullptr;
    EXPECT_EQ(radio, nullptr);
    *button = scriptedButton;
    *ticked = scriptedTicked;
    return S_OK;
}

class TaskDialogConfiguration : public testing::Test {
protected:
    void SetUp() override {
        seen = SeenConfig{};
        scriptedButton = 0;
        scriptedTicked = FALSE;
    }
    jint show(HWND parent, jint flags, jobjectArray buttons, jint defaultIndex, const wchar_t* verification) {
        return KVN_NATIVE(VistaTaskDialog, show0)(
            host_.env(), nullptr, static_cast<jlong>(reinterpret_cast<INT_PTR>(parent)), host_.string(L"Title"),
            host_.string(L"Instruction"), nullptr, flags, 32516 /* IDI_INFORMATION */, 320,
            verification ? host_.string(verification) : nullptr, buttons, defaultIndex);
    }

    jnihost::Host host_;
    // As a member the swap lasts exactly as long as the fixture object, so the real entry is back
    // before the next test.
    sys::ScopedSystemCall<HRESULT(WINAPI*)(const _TASKDIALOGCONFIG*, int*, int*, BOOL*)> record_{
        sys::comctl32().TaskDialogIndirect, recordDialog};
};

TEST_F(TaskDialogConfiguration, ButtonsCountFromOneHundredAndOne) {
    scriptedButton = 103;
    scriptedTicked = TRUE;
    // Button 103 is the third, 103 - 100 = 3, and the ticked box makes it -3.
    EXPECT_EQ(show(nullptr, 0x10, host_.stringArray({L"A", L"B", L"C"}), 2, L"Remember"), -3);
    ASSERT_EQ(seen.calls, 1);
    const std::vector<std::pair<int, std::wstring>> buttons = {{101, L"A"}, {102, L"B"}, {103, L"C"}};
    EXPECT_EQ(seen.buttons, buttons);
    // The size of the structure in a 64-bit build; it contains pointers, so a 32-bit build would
    // give another number.
    EXPECT_EQ(seen.config.cbSize, 160u);
    // Default index 2 is counted from 0, which gives 101 + 2 = 103.
    EXPECT_EQ(seen.config.nDefaultButton, 103);
    EXPECT_EQ(seen.config.dwCommonButtons, 0);
    // The caller's 0x10 is kept and the native adds 0x802, the same bits that the minimised parent
    // below gets with flags of 0.
    EXPECT_EQ(seen.config.dwFlags, 0x812u);
    EXPECT_EQ(seen.config.cxWidth, 320u);
    EXPECT_NE(seen.config.hMainIcon, nullptr);
    EXPECT_EQ(seen.title, L"Title");
    EXPECT_EQ(seen.verification, L"Remember");
    // No parent: no timer callback.
    EXPECT_FALSE(seen.hasCallback);
}

TEST_F(TaskDialogConfiguration, ParentPlacementOnlyWhenTheParentIsShown) {
    HWND parent = CreateWindowExW(0, L"STATIC", L"kvn parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    scriptedButton = IDCANCEL;
    // IDCANCEL is not one of the native's own button ids and maps to the fixed code 1000.
    EXPECT_EQ(show(parent, 0, host_.stringArray({L"A"}), 0, nullptr), 1000);
    EXPECT_EQ(seen.config.hwndParent, parent);
    // 0x1802 is 0x802 plus 0x1000, the bit that places the dialog relative to its parent. It has
    // to go once the parent is minimised, as the second call checks.
    EXPECT_EQ(seen.config.dwFlags, 0x1802u);
    EXPECT_TRUE(seen.hasCallback);
    ShowWindow(parent, SW_MINIMIZE);
    // Makes sure the window really is minimised, since the flags expected next depend on it.
    EXPECT_TRUE(IsIconic(parent));
    show(parent, 0, host_.stringArray({L"A"}), 0, nullptr);
    EXPECT_EQ(seen.config.dwFlags, 0x802u);
    // The callback depends on there being a parent, not on whether the parent is minimised.
    EXPECT_TRUE(seen.hasCallback);
    DestroyWindow(parent);
}

TEST_F(TaskDialogConfiguration, ButtonWithoutTextIsRefusedBeforeShowing) {
    logtest::startInTestFolder();
    const std::vector<std::string> linesBefore = logtest::loggedLines();
    EXPECT_EQ(show(nullptr, 0, host_.stringArray({L"A", std::nullopt}), 0, nullptr), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(logtest::loggedLines(), linesBefore) << "the result is the only report";
    resetLog();
}

TEST(TaskDialogNatives, MissingTaskDialogGivesZero) {
    jnihost::Host host;
    KVN_NATIVE(VistaTaskDialog, init0)(host.env(), nullptr);
    // With the entry gone, show0 answers 0, which no button can produce because their codes start
    // at 1.
    sys::ScopedSystemCall missing(sys::comctl32().TaskDialogIndirect, nullptr);
    EXPECT_EQ(KVN_NATIVE(VistaTaskDialog, show0)(host.env(), nullptr, 0, host.string(L"t"), nullptr, nullptr, 0, 0, 0,
                                                 nullptr, host.stringArray({L"A"}), 0),
              0);
}

}  // namespace
