// The start-up dialog from this executable's copy of resource 103, the
// start flags and the watchdog; waits through the system-call table's Sleep,
// which these tests replace, so no case waits out the real time-out.
#include "coordination/startup_dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "log_test_support.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "platform/window_classes.h"

namespace {

// Exercises the start-up dialog, the start flags and the watchdog that hides the dialog or ends
// the run. runBehindStartupDialog runs a given function beside the modal dialog, so the tests read
// the window inside that function, store what they see in locals and check it after the return.
// For the watchdog, WatchdogPasses takes the place of Sleep, records the bar at each pass and can
// play the Java side through the registry, while runWatchdog prepares bar and flags and catches an
// exit. Start flags persist between tests, so the Dialog fixture clears them before and after.
const kvn::MessageTable kMessages = {
    {kvn::message::preparingInstaller, u"Preparing the installer"},
    {kvn::message::cancelButton, u"Stop"},
    {kvn::message::installerCaption, u"Setup"},
    {kvn::message::jvmStartTimeout, u"The installer did not start. Try /manual."},
};

std::wstring text(HWND window) {
    // The zeroed buffer yields an empty string when the window has no text; longer text is cut at
    // 511 characters.
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

int barPosition(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageW(dialog, kProgressControl, PBM_GETPOS, 0, 0));
}

struct Dialog : testing::Test {
    void SetUp() override {
        logtest::startInTestFolder();
        registerDialogClass(GetModuleHandleW(nullptr));
        setStartFlags(FlagChange::clear, kBothStartFlags);
    }
    void TearDown() override { setStartFlags(FlagChange::clear, kBothStartFlags); }
};

TEST_F(Dialog, OpensWithTheTemplatesControlsAndTheMessages) {
    installTables({}, kMessages);
    // Filled while the dialog exists, because its handles are of no use once
    // runBehindStartupDialog has returned.
    struct Seen {
        std::wstring className, caption, mainText, button;
        bool statusHidden = false;
        int rangeHigh = -1;
        // The expected place is in dialog units, which depend on the dialog's font; MapDialogRect
        // turns it into pixels below.
        RECT bar{}, expectedBar{6, 61, 168, 71};
        LONG style = 0;
    } seen;
    const INT_PTR result = runBehindStartupDialog(GetModuleHandleW(nullptr), [&seen](HWND dialog) {
        wchar_t name[64];
        GetClassNameW(dialog, name, 64);
        seen.className = name;
        seen.caption = text(dialog);
        seen.mainText = text(GetDlgItem(dialog, kMainTextControl));
        seen.button = text(GetDlgItem(dialog, IDCANCEL));
        seen.statusHidden = !IsWindowVisible(GetDlgItem(dialog, kStatusControl));
        seen.rangeHigh = static_cast<int>(SendDlgItemMessageW(dialog, kProgressControl, PBM_GETRANGE, FALSE, 0));
        GetWindowRect(GetDlgItem(dialog, kProgressControl), &seen.bar);
        // Two points, because the rectangle is converted from screen to dialog coordinates as its
        // top left and bottom right corners.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&seen.bar), 2);
        MapDialogRect(dialog, &seen.expectedBar);
        seen.style = GetWindowLongW(dialog, GWL_STYLE);
    });
    // 0 is the result when the function ran to its end; a cancel gives IDCANCEL instead.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.className, L"MyDialogClass");
    EXPECT_EQ(seen.caption, L"Setup");
    EXPECT_EQ(seen.mainText, L"Preparing the installer");
    EXPECT_EQ(seen.button, L"Stop");
    EXPECT_TRUE(seen.statusHidden);
    EXPECT_EQ(seen.rangeHigh, 100);
    EXPECT_EQ(seen.bar.left, seen.expectedBar.left);
    EXPECT_EQ(seen.bar.top, seen.expectedBar.top);
    EXPECT_TRUE(seen.style & WS_MINIMIZEBOX);
    EXPECT_TRUE(seen.style & WS_SYSMENU);
}

// The entry no longer registers anything for a quiet start: the dialog
// makes what it needs when nobody did before it.
TEST_F(Dialog, OpensWhenNoWindowWasPreparedBefore) {
    ASSERT_TRUE(UnregisterClassW(kDialogClassName, GetModuleHandleW(nullptr)));
    std::wstring className;
    const INT_PTR result = runBehindStartupDialog(GetModuleHandleW(nullptr), [&className](HWND dialog) {
        wchar_t name[64] = {};
        GetClassNameW(dialog, name, 64);
        className = name;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(className, kDialogClassName);
}

TEST_F(Dialog, CancelClearsBothFlagsAndEndsTheDialog) {
    setStartFlags(FlagChange::set, kBothStartFlags);
    ASSERT_EQ(readStartFlag(StartFlag::global), 1u);
    ASSERT_EQ(readStartFlag(StartFlag::perProcess), 1u);
    std::atomic<bool> release{false};
    const INT_PTR result = runBehindStartupDialog(GetModuleHandleW(nullptr), [&release](HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // The run would go on; the dialog does not wait for it.
        while (!release) Sleep(10);
    });
    release = true;
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(readStartFlag(StartFlag::global), 0u);
    EXPECT_EQ(readStartFlag(StartFlag::perProcess), 0u);
    EXPECT_TRUE(logtest::logged("Canceled installer"));
}

TEST_F(Dialog, CenteredOverTheDesktop) {
    RECT desktop{}, own{};
    runBehindStartupDialog(GetModuleHandleW(nullptr), [&own](HWND dialog) { GetWindowRect(dialog, &own); });
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Half of the free space goes to each side: a dialog 300 wide on a desktop 1920 wide starts at
    // (1920 - 300) / 2 = 810.
    EXPECT_EQ(own.left, desktop.left + (desktop.right - desktop.left - width) / 2);
    EXPECT_EQ(own.top, desktop.top + (desktop.bottom - desktop.top - height) / 2);
}

TEST(StartFlags, LanguageRestartTouchesNoFlag) {
    setStartFlags(FlagChange::clear, kBothStartFlags);
    RunFlags flags;
    flags.languageRestart = true;
    setRunFlags(flags);
    setStartFlags(FlagChange::set, kBothStartFlags);
    EXPECT_EQ(readStartFlag(StartFlag::global), 0u);
    resetRunFlags();
    setStartFlags(FlagChange::set, {false, true});
    EXPECT_EQ(readStartFlag(StartFlag::global), 1u);
    EXPECT_EQ(readStartFlag(StartFlag::perProcess), 0u);
    flags.languageRestart = true;
    setRunFlags(flags);
    setStartFlags(FlagChange::clear, kBothStartFlags);
    EXPECT_EQ(readStartFlag(StartFlag::global), 1u);
    resetRunFlags();
    setStartFlags(FlagChange::clear, kBothStartFlags);
    EXPECT_EQ(readStartFlag(StartFlag::global), 0u);
}

// Plays the Java side. The value's name ends in this process's id, so the entry belongs to this
// run alone.
void writePerProcessFlag(DWORD value) {
    const std::wstring name = L"InstallStarted_" + std::to_wstring(GetCurrentProcessId());
    RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix", name.c_str(), REG_DWORD, &value, sizeof value);
}

// The watchdog's passes: each Sleep is one; the bar read at each.
struct WatchdogPasses {
    // The replacement for Sleep is a plain function without a context argument, so it finds its
    // object through this pointer. Only one WatchdogPasses may therefore exist at a time.
    static WatchdogPasses*& current() {
        static WatchdogPasses* passes = nullptr;
        return passes;
    }
    static void WINAPI pass(DWORD) {
        WatchdogPasses& self = *current();
        // Counted before the comparison, so javaStartsAt = 30 writes the flag during the 30th
        // pass, after that pass's position was recorded. The function returns at once, whatever
        // time was asked for.
        ++self.count;
        self.positions.push_back(barPosition(self.dialog));
        if (self.count == self.javaStartsAt) writePerProcessFlag(2);
    }
    WatchdogPasses() : sleep(sys::kernel32().Sleep, &pass) { current() = this; }
    ~WatchdogPasses() { current() = nullptr; }
    HWND dialog = nullptr;
    int count = 0;
    // -1 is never reached by the count, so by default Java does not report.
    int javaStartsAt = -1;
    std::vector<int> positions;
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep;
};

struct WatchdogRun {
    bool exited = false;
    UINT exitCode = 0;
    bool dialogVisible = true;
};

// RecordStart::no leaves the watchdog's start position as it stands.
enum class RecordStart { yes, no };

WatchdogRun runWatchdog(WatchdogPasses& passes, int startPosition, RecordStart record = RecordStart::yes) {
    WatchdogRun run;
    runBehindStartupDialog(GetModuleHandleW(nullptr), [&](HWND dialog) {
        passes.dialog = dialog;
        // The modal loop shows the dialog once its initialisation is over.
        while (!IsWindowVisible(dialog)) Sleep(10);
        SendDlgItemMessageW(dialog, kProgressControl, PBM_SETRANGE32, 0, 400);
        SendDlgItemMessageW(dialog, kProgressControl, PBM_SETPOS, startPosition, 0);
        if (record == RecordStart::yes) setWatchdogStartPosition(startPosition);
        setStartFlags(FlagChange::set, kBothStartFlags);
        faults::ExitCatcher exits;
        try {
            startWatchdog(dialog);
        } catch (const faults::ProcessExit& exit) {
            run.exited = true;
            run.exitCode = exit.code;
        }
        run.dialogVisible = IsWindowVisible(dialog);
    });
    return run;
}

TEST_F(Dialog, WatchdogMovesTheBarToAtMost390AndStopsWhenJavaSaysSo) {
    installTables({}, kMessages);
    WatchdogPasses passes;
    passes.javaStartsAt = 30;
    const WatchdogRun run = runWatchdog(passes, 300);
    EXPECT_FALSE(run.exited);
    ASSERT_EQ(passes.positions.size(), 30u);
    // The bar moves every fifth pass.
    const int expected[] = {300, 300, 300, 300, 325, 325, 325, 325, 325, 350, 350, 350, 350, 350, 375,
                            375, 375, 375, 375, 390, 390, 390, 390, 390, 390, 390, 390, 390, 390, 390};
    EXPECT_EQ(passes.positions, std::vector<int>(std::begin(expected), std::end(expected)));
    EXPECT_FALSE(run.dialogVisible);
    // The 2 written at pass 30 has been cleared by the watchdog, while the global flag stays set.
    EXPECT_EQ(readStartFlag(StartFlag::perProcess), 0u);
    EXPECT_EQ(readStartFlag(StartFlag::global), 1u);
    EXPECT_TRUE(logtest::logged("Java window visible"));
}

TEST_F(Dialog, WatchdogStepsFromTheLowerStartPositions) {
    // The step is a quarter of the way from the start to 400: 75 from 100 and 50 from 200. The
    // fourth step would reach 400 in both cases and is held at 390.
    struct Case {
        int start;
        std::vector<int> steps;
    } cases[] = {{100, {175, 250, 325, 390}}, {200, {250, 300, 350, 390}}};
    for (const Case& c : cases) {
        WatchdogPasses passes;
        // One pass more than the 20 needed to see the fourth step.
        passes.javaStartsAt = 21;
        runWatchdog(passes, c.start);
        ASSERT_EQ(passes.positions.size(), 21u);
        // Index 4 is the fifth pass, the first one with a moved bar; the others follow five passes
        // apart.
        EXPECT_EQ((std::vector<int>{passes.positions[4], passes.positions[9], passes.positions[14], passes.positions[19]}),
                  c.steps)
            << c.start;
    }
}

TEST_F(Dialog, WatchdogStartsFromOneHundredAfterTheReset) {
    setWatchdogStartPosition(300);
    resetWatchdogStartPosition();
    WatchdogPasses passes;
    passes.javaStartsAt = 21;
    runWatchdog(passes, 100, RecordStart::no);
    ASSERT_EQ(passes.positions.size(), 21u);
    EXPECT_EQ(passes.positions[4], 175);
}

TEST_F(Dialog, WatchdogHidesTheDialogOnceASecondWindowShows) {
    WatchdogPasses passes;
    // Created before the watchdog starts, so together with the dialog two visible windows exist at
    // its first look.
    HWND java = CreateWindowExW(0, L"STATIC", L"java", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    const WatchdogRun run = runWatchdog(passes, 300);
    DestroyWindow(java);
    // No sleep at all: the windows are counted before the first pause.
    EXPECT_EQ(passes.count, 0);
    EXPECT_FALSE(run.dialogVisible);
    EXPECT_TRUE(logtest::logged("Java window visible"));
}

TEST_F(Dialog, InMsiModeOneWindowSuffices) {
    RunFlags flags;
    // In this mode the dialog's own window is enough, so the watchdog finishes without a pass
    // although no other window was opened.
    flags.msiMode = true;
    setRunFlags(flags);
    WatchdogPasses passes;
    const WatchdogRun run = runWatchdog(passes, 100);
    EXPECT_EQ(passes.count, 0);
    EXPECT_FALSE(run.dialogVisible);
}

TEST_F(Dialog, WatchdogTimeOutEndsTheRunWithMessage20014) {
    installTables({}, kMessages);
    faults::BoxRecorder boxes;
    WatchdogPasses passes;
    const WatchdogRun run = runWatchdog(passes, 300);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1u);
    // javaStartsAt is left at -1 and no second window opens, so only the time-out can end the
    // loop, after 2399 sleeps.
    EXPECT_EQ(passes.count, 2399);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    // The fatal path adds the log's place.
    EXPECT_EQ(boxes.boxes()[0].text.rfind(L"The installer did not start. Try /manual.", 0), 0u);
    EXPECT_TRUE(logtest::logged("timeout"));
}

TEST_F(Dialog, WatchdogWaitsOnWithConfigKey159) {
    installTables({{kvn::config::watchdogNoTimeout, "1"}}, kMessages);
    faults::BoxRecorder boxes;
    WatchdogPasses passes;
    // Well past the 2399 sleeps after which the time-out would otherwise strike, so reaching 2600
    // shows that it is off.
    passes.javaStartsAt = 2600;
    const WatchdogRun run = runWatchdog(passes, 300);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(passes.count, 2600);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(logtest::logged("timeout"));
}

}  // namespace

namespace {

// For the documentation's picture (scripts/dialog-screenshot.sh): shows the
// dialog with a bar under way, reports its place and waits for "stop".
TEST(StartupDialogChild, HoldsForScreenshot) {
    const std::wstring folder = testsupport::environment(L"KVN_SCREENSHOT_FOLDER");
    // An ordinary test run has no such variable and skips the case, which would otherwise hold a
    // dialog open.
    if (folder.empty()) GTEST_SKIP() << "run by scripts/dialog-screenshot.sh only";
    registerDialogClass(GetModuleHandleW(nullptr));
    installTables({}, {{kvn::message::preparingInstaller, u"Preparing the installer. This may take a moment."},
                       {kvn::message::cancelButton, u"Cancel"},
                       {kvn::message::installerCaption, u"Setup"}});
    runBehindStartupDialog(GetModuleHandleW(nullptr), [&folder](HWND dialog) {
        while (!IsWindowVisible(dialog)) Sleep(10);
        SendDlgItemMessageW(dialog, kProgressControl, PBM_SETRANGE32, 0, 400);
        SendDlgItemMessageW(dialog, kProgressControl, PBM_SETPOS, 150, 0);
        // Gives the dialog time to paint before "dialog-ready" announces it.
        Sleep(500);
        RECT place{};
        GetWindowRect(dialog, &place);
        // Size, then position: a rectangle from (100, 50) to (440, 210) becomes "340x160+100+50".
        const std::string geometry = std::to_string(place.right - place.left) + "x" +
                                     std::to_string(place.bottom - place.top) + "+" + std::to_string(place.left) +
                                     "+" + std::to_string(place.top);
        testsupport::writeFile(folder + L"\\dialog-ready", geometry);
        // Ends after 600 rounds of 50 ms, about 30 seconds, even if "stop" never appears; the
        // return then closes the dialog.
        for (int i = 0; i < 600 && !testsupport::fileExists(folder + L"\\stop"); ++i) Sleep(50);
    });
}

}  // namespace
