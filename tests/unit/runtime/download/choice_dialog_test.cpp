// The runtime choice dialog (resource 104): its texts for each configuration,
// Locate with the open-file dialog answered by the test, Cancel, and the
// offer's results when the dialog is answered in its own modal loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/runtime_registry.h"
#include "download_test_support.h"
#include "fault_support.h"
#include "jvm/jvm_home.h"
#include "jvm/version_cache.h"
#include "local_http_server.h"
#include "path_test_support.h"
#include "platform/canonical_path.h"
#include "platform/system_calls.h"
#include "runtime/runtime_choice_ids.h"
#include "runtime/runtime_download.h"
#include "runtime_home.h"
#include "runtime_test_support.h"

namespace {

using downloadtest::DownloadFolder;

// The buffer starts zeroed, so a missing control or a failed call gives an empty string. Texts
// beyond 1023 characters are cut.
std::wstring windowText(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring itemText(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }

// Reads the control's own style bit. IsWindowVisible would also be false whenever the dialog
// around the control is hidden.
bool itemShown(HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

class ChoiceDialog : public DownloadFolder {
protected:
    // Creates the dialog modeless, so the call returns and the test can inspect it. WM_INITDIALOG
    // is handled during creation, so configuration, messages and replaced steps must be installed
    // before this call.
    HWND open() {
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RUNTIME_CHOICE), nullptr,
                                     runtimeChoiceDialogProc, 0);
        // An ASSERT cannot be used in a function that returns a value, so callers check the
        // returned handle themselves.
        EXPECT_NE(dialog_, nullptr) << GetLastError();
        ShowWindow(dialog_, SW_SHOWNA);
        return dialog_;
    }
    void TearDown() override {
        // EndDialog only hides a modeless dialog, so one that a test has already ended still has
        // to be destroyed here.
        if (dialog_) DestroyWindow(dialog_);
        DownloadFolder::TearDown();
    }
    // What the dialog does with a command, called as the dialog manager would.
    void command(int id) { runtimeChoiceDialogProc(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    HWND dialog_ = nullptr;
};

// One configuration and the text it must produce. An empty url means no download is offered, and
// an empty minimum or maximum means no bound on that side. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores.
struct TextCase {
    const char* name;
    const char* url;
    const char* minimum;
    const char* maximum;
    const wchar_t* text;
};

class ChoiceDialogText : public ChoiceDialog, public testing::WithParamInterface<TextCase> {};

// The url decides the sentence and the bounds decide the suffix, independently of each other. With
// no url, minimum 11 and maximum 17.0.2, the text is "Locate one." followed by "(minimum: 11,
// maximum: 17.0.2)"; with neither bound the brackets disappear as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceDialogText,
    testing::Values(
        TextCase{"locateOnly", "", "", "", L"No 64-bit Java runtime was found. Locate one."},
        TextCase{"download", "http://127.0.0.1:9/jre.tar.gz", "", "",
                 L"No 64-bit Java runtime was found. Locate one or download it."},
        TextCase{"minimumOnly", "", "1.8", "", L"No 64-bit Java runtime was found. Locate one. (minimum: 1.8)"},
        TextCase{"maximumOnly", "https://127.0.0.1:9/jre.tar.gz", "", "17",
                 L"No 64-bit Java runtime was found. Locate one or download it. (maximum: 17)"},
        TextCase{"bothBounds", "", "11", "17.0.2", L"No 64-bit Java runtime was found. Locate one. (minimum: 11, maximum: 17.0.2)"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_P(ChoiceDialogText, ShowsTheOfferAndTheButtons) {
    downloadtest::install({{kvn::config::downloadUrl, GetParam().url},
                           {kvn::config::minimumJavaVersion, GetParam().minimum},
                           {kvn::config::maximumJavaVersion, GetParam().maximum}});
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(dialog), L"Sample Setup");
    EXPECT_EQ(itemText(dialog, IDC_MAIN_TEXT), GetParam().text);
    EXPECT_EQ(itemText(dialog, IDC_DOWNLOAD), L"Download");
    EXPECT_EQ(itemText(dialog, IDC_LOCATE), L"Locate");
    EXPECT_EQ(itemText(dialog, IDCANCEL), L"Cancel");
    // The button exists with its label in every case; only its visibility follows the url.
    EXPECT_EQ(itemShown(dialog, IDC_DOWNLOAD), std::string(GetParam().url).size() > 0);
    EXPECT_TRUE(itemShown(dialog, IDC_LOCATE));
    EXPECT_TRUE(itemShown(dialog, IDCANCEL));
}

// Return presses the default button, hidden or not: without a download
// location it is Locate, and a stray Download command changes nothing.
TEST_F(ChoiceDialog, WithoutLocationReturnMeansLocate) {
    downloadtest::install({});
    ASSERT_NE(open(), nullptr);
    // DM_GETDEFID returns the button's id in the low word and a marker in the high word, so only
    // the low word is compared.
    EXPECT_EQ(LOWORD(SendMessageW(dialog_, DM_GETDEFID, 0, 0)), IDC_LOCATE);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_DOWNLOAD)));
    // A disabled button cannot be clicked, so the command is handed straight to the dialog
    // procedure.
    command(IDC_DOWNLOAD);
    EXPECT_TRUE(IsWindowVisible(dialog_));
}

TEST_F(ChoiceDialog, WithLocationReturnMeansDownload) {
    downloadtest::install({{kvn::config::downloadUrl, "https://downloads.example/jre.tar.gz"}});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(LOWORD(SendMessageW(dialog_, DM_GETDEFID, 0, 0)), IDC_DOWNLOAD);
    command(IDC_DOWNLOAD);
    // For a modeless dialog, being hidden is the sign that EndDialog was called.
    EXPECT_FALSE(IsWindowVisible(dialog_));
}

TEST_F(ChoiceDialog, OfferMessageWithForeignConversionsIsShownUnformatted) {
    // Foreign conversions, and a width that would pad the bitness to 2^31 characters.
    const std::u16string offers[] = {u"No runtime %s %d", u"No %2147483647S-bit runtime"};
    for (const std::u16string& offer : offers) {
        SCOPED_TRACE(std::string(offer.begin(), offer.end()));
        kvn::MessageTable texts;
        for (const auto& [id, text] : downloadtest::messages()) texts[id] = text;
        texts[kvn::message::noRuntimeLocate] = offer;
        installTables({}, texts);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(itemText(dialog_, IDC_MAIN_TEXT), std::wstring(offer.begin(), offer.end()));
        EXPECT_TRUE(logtest::logged("ERROR: message 20006 does not fit its arguments and is not used as a format"));
        DestroyWindow(dialog_);
        dialog_ = nullptr;
    }
}

TEST_F(ChoiceDialog, TheStartUpDialogsStepsAreUsed) {
    // A static can be used by a lambda without captures. It is reset because it keeps its value
    // when the test is repeated in one process.
    static int centered;
    centered = 0;
    runtimeChoiceSteps().centerWindow = [](HWND) { ++centered; };
    downloadtest::install({});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(centered, 1);
}

TEST(ChoiceSteps, ResetForgetsTheStartUpDialogsSteps) {
    runtimeChoiceSteps().centerWindow = [](HWND) {};
    runtimeChoiceSteps().clearStartFlags = [] {};
    resetRuntimeChoiceSteps();
    EXPECT_EQ(runtimeChoiceSteps().centerWindow, nullptr);
    EXPECT_EQ(runtimeChoiceSteps().clearStartFlags, nullptr);
}

TEST_F(ChoiceDialog, CancelClearsTheStartFlagsAndEndsWithOne) {
    static int cleared;
    cleared = 0;
    runtimeChoiceSteps().clearStartFlags = [] { ++cleared; };
    downloadtest::install({});
    ASSERT_NE(open(), nullptr);
    // Turns the end of the process into a ProcessExit exception. Because command() calls the
    // dialog procedure directly, the exception does not have to pass through the system's message
    // dispatch.
    faults::ExitCatcher exits;
    try {
        command(IDCANCEL);
        ADD_FAILURE() << "Cancel did not end the run";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    EXPECT_EQ(cleared, 1);
}

// The open-file dialog, answered by the test with a path (or a refusal).
struct FileDialogAnswer {
    static std::string& path() {
        static std::string chosen;
        return chosen;
    }
    static OPENFILENAMEA& seen() {
        static OPENFILENAMEA record;
        return record;
    }
    // The title is kept as a copy of its own, since seen() copies only the record's pointers and
    // the text behind them may not outlive the call.
    static std::string& seenTitle() {
        static std::string title;
        return title;
    }
    static BOOL WINAPI answer(LPOPENFILENAMEA record) {
        seen() = *record;
        seenTitle() = record->lpstrTitle ? record->lpstrTitle : "";
        // An empty path plays the user who cancels: the result is FALSE and the file buffer stays
        // untouched.
        if (path().empty()) return FALSE;
        // Copies at most nMaxFile characters including the terminator, so a long path is cut
        // rather than written past the caller's buffer.
        lstrcpynA(record->lpstrFile, path().c_str(), static_cast<int>(record->nMaxFile));
        return TRUE;
    }
};

class Locate : public ChoiceDialog {
protected:
    void SetUp() override {
        ChoiceDialog::SetUp();
        // The answer is static and survives the previous test. Cleared, it makes the file dialog
        // decline unless a test sets a path.
        FileDialogAnswer::path().clear();
        downloadtest::install({});
    }
    // Builds a runtime in the test's folder and returns the path of its java.exe. It also deletes
    // any record of that path under both registry roots, so that registered() cannot succeed
    // because of an earlier run. Both derive the key's name from the canonical lower-case path and
    // must stay in step.
    std::string layOut(const standin::HomeSetup& setup) {
        const std::wstring home = folder_ + L"\\runtime";
        runtimetest::layOutRuntime(home, setup);
        const std::string executable = runtimetest::narrow(home + L"\\bin\\java.exe");
        const std::string record = std::string(kLocatedRuntimesKey) + "\\" +
                                   kvn::registryNameForPath(canonicalPath(executable, Case::lower));
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, record.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, record.c_str());
        return executable;
    }
    static bool registered(const std::string& executable) {
        const std::string record = std::string(kLocatedRuntimesKey) + "\\" +
                                   kvn::registryNameForPath(canonicalPath(executable, Case::lower));
        // A record under either root counts, so the answer does not depend on whether the run may
        // write to the machine's part of the registry.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(root, record.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                RegCloseKey(key);
                return true;
            }
        }
        return false;
    }
    faults::BoxRecorder boxes_;
    sys::ScopedSystemCall<BOOL(WINAPI*)(LPOPENFILENAMEA)> fileDialog_{sys::comdlg32().GetOpenFileNameA,
                                                                      &FileDialogAnswer::answer};
};

TEST_F(Locate, PickedJavaThatLoadsEndsTheDialogAndIsRemembered) {
    const std::string executable = layOut(runtimetest::reporting("17.0.2"));
    FileDialogAnswer::path() = executable;
    ASSERT_NE(open(), nullptr);

    // Called directly first, to see the result and the file dialog's record; the command further
    // down repeats it through the dialog.
    EXPECT_TRUE(locateRuntime(dialog_));
    const OPENFILENAMEA& seen = FileDialogAnswer::seen();
    EXPECT_EQ(seen.lStructSize, 152u);
    EXPECT_EQ(seen.hwndOwner, dialog_);
    // The filter is a pair of terminated strings: 8 + 1 characters for "Java EXE" and 8 + 1 for
    // "java.exe" make 18. The length is passed explicitly because a plain string comparison would
    // stop at the first terminator. The zero at index 18 closes the list.
    EXPECT_EQ(std::string(seen.lpstrFilter, 18), std::string("Java EXE\0java.exe\0", 18));
    EXPECT_EQ(seen.lpstrFilter[18], '\0');
    EXPECT_EQ(seen.nMaxFile, 6000u);
    EXPECT_EQ(seen.Flags, static_cast<DWORD>(OFN_FILEMUSTEXIST));
    EXPECT_EQ(FileDialogAnswer::seenTitle(), "Where is java.exe?");
    EXPECT_TRUE(registered(executable));
    EXPECT_FALSE(getJvmHome().empty());
    EXPECT_TRUE(boxes_.boxes().empty());

    command(IDC_LOCATE);  // the same through the dialog: it ends
    EXPECT_FALSE(IsWindowVisible(dialog_));
}

TEST_F(Locate, JavaThatDoesNotLoadKeepsTheDialogOpen) {
    standin::HomeSetup setup = runtimetest::reporting("17.0.2");
    // The java.exe is there to be picked, but no JVM folder is laid out, so the choice succeeds
    // and loading fails.
    setup.jvmFolder = standin::JvmFolder::none;
    const std::string executable = layOut(setup);
    FileDialogAnswer::path() = executable;
    ASSERT_NE(open(), nullptr);

    command(IDC_LOCATE);
    EXPECT_TRUE(IsWindowVisible(dialog_));
    EXPECT_FALSE(registered(executable));
    EXPECT_EQ(boxes_.boxes().size(), 1u);  // loadJvm's own message
}

TEST_F(Locate, DeclinedFileDialogKeepsTheDialogOpen) {
    ASSERT_NE(open(), nullptr);
    command(IDC_LOCATE);
    EXPECT_TRUE(IsWindowVisible(dialog_));
    EXPECT_TRUE(boxes_.boxes().empty());
}

// Presses a button of the modal dialog from inside its own message loop.
class PressLater {
public:
    // A timer without a window fires only while this thread dispatches messages, which the modal
    // loop does. The object must therefore be created before the blocking call and on the same
    // thread. The timer repeats every 100 ms, so a dialog that appears late is still found.
    explicit PressLater(int id) {
        button() = id;
        timer_ = SetTimer(nullptr, 0, 100, &fire);
    }
    ~PressLater() { KillTimer(nullptr, timer_); }

private:
    // The callbacks receive no pointer to the object, so the id is static and only one PressLater
    // can be in use at a time.
    static int& button() {
        static int id;
        return id;
    }
    static BOOL CALLBACK pressIn(HWND window, LPARAM) {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        // "#32770" is the system's window class for dialogs. TRUE continues with the thread's next
        // window; FALSE below ends the search after the first visible dialog.
        if (std::wstring(className) != L"#32770" || !IsWindowVisible(window)) return TRUE;
        // Posted, not sent, so the dialog's own loop handles the command after this callback has
        // returned, as with a real click.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button(), BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button())));
        return FALSE;
    }
    static void CALLBACK fire(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &pressIn, 0); }
    UINT_PTR timer_;
};

TEST_F(Locate, OfferEndsWithTheLocatedRuntime) {
    FileDialogAnswer::path() = layOut(runtimetest::reporting("11.0.22"));
    PressLater press(IDC_LOCATE);
    EXPECT_EQ(offerRuntimeDownload(nullptr), RuntimeOffer::located);
    // Locating a runtime must not leave a downloaded archive behind.
    EXPECT_FALSE(pathtest::fileExists(archive()));
}

// By hand, for the screenshot in docs/: the dialog with a download offered
// and both bounds, ended by Locate after a while (which the test declines).
class ChoiceScreenshotChild : public Locate {};

TEST_F(ChoiceScreenshotChild, Dialog) {
    downloadtest::install({{kvn::config::downloadUrl, "https://downloads.example/jre.tar.gz"},
                           {kvn::config::minimumJavaVersion, "11"},
                           {kvn::config::maximumJavaVersion, "21"}});
    static UINT_PTR closer;
    // The timer would repeat, so its callback stops it first. The id is static because the lambda
    // cannot capture it.
    closer = SetTimer(nullptr, 0, 6000, [](HWND, UINT, UINT_PTR, DWORD) {
        KillTimer(nullptr, closer);
        EnumThreadWindows(GetCurrentThreadId(), [](HWND window, LPARAM) {
            PostMessageW(window, WM_COMMAND, IDC_DOWNLOAD, 0);
            return TRUE;
        }, 0);
    });
    runtimeChoiceSteps().centerWindow = [](HWND window) {
        RECT area, own;
        GetWindowRect(GetDesktopWindow(), &area);
        GetWindowRect(window, &own);
        // Half of the space left over on each axis. On a 1920 by 1080 desktop a 400 by 200 dialog
        // lands at (1920 - 400) / 2 = 760 and (1080 - 200) / 2 = 440.
        SetWindowPos(window, nullptr, (area.right - (own.right - own.left)) / 2,
                     (area.bottom - (own.bottom - own.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    };
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RUNTIME_CHOICE), nullptr,
                              runtimeChoiceDialogProc, 0),
              IDC_DOWNLOAD);
}

TEST_F(ChoiceDialog, DownloadChosenInTheDialogDownloads) {
    httptest::LocalHttpServer server;
    const std::string bytes = pathtest::patternBytes(70000);
    server.answer("/jre.tar.gz", {200, bytes});
    // The address comes from the running server, so the server has to exist before the
    // configuration is installed.
    downloadtest::install({{kvn::config::downloadUrl, pathtest::utf8(server.url("/jre.tar.gz"))}});
    PressLater press(IDC_DOWNLOAD);
    EXPECT_EQ(offerRuntimeDownload(nullptr), RuntimeOffer::downloaded);
    // Compares the whole archive, so a truncated or altered download fails even though the offer
    // reported success.
    EXPECT_EQ(pathtest::readFile(archive()), bytes);
}

}  // namespace
