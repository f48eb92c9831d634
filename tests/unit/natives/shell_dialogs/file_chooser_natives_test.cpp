// VistaFileChooser.displayDialog0: Wine's real open and save dialogs,
// cancelled and answered with typed paths, and the arrays that do not pair
// up refused before anything is shown.
#include <gtest/gtest.h>
#include <windows.h>

#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "jni_host.h"
#include "log_test_support.h"
#include "platform/system_calls.h"
#include "shell_natives.h"
#include "win_test_support.h"

namespace {

using dialogtest::DialogAnswer;
using Paths = std::optional<std::vector<std::optional<std::wstring>>>;

// One set of arguments for the native call. An unset pointer or optional reaches the native as a
// null reference, while an optional holding an empty vector would arrive as an empty array.
struct Request {
    Request() = default;
    explicit Request(std::wstring text) : title(std::move(text)) {}
    std::wstring title;
    bool save = false;
    const wchar_t* folder = nullptr;
    const wchar_t* fileName = nullptr;
    const wchar_t* defaultExtension = nullptr;
    jint setOptions = 0;
    // The inner optional lets a single element be null too, separately from the whole array being
    // absent.
    std::optional<std::vector<std::optional<std::wstring>>> filterNames;
    std::optional<std::vector<std::optional<std::wstring>>> filterPatterns;
    std::optional<std::vector<std::optional<std::wstring>>> labels;
    std::optional<std::vector<bool>> states;
};

class FileChooser : public testing::Test {
protected:
    void SetUp() override {
        KVN_NATIVE(VistaFileChooser, initialize0)(host_.env(), nullptr);
        folder_ = testsupport::testFolder();
        testsupport::writeFile(folder_ + L"\\chosen.txt", "x");
        testsupport::writeFile(folder_ + L"\\other.txt", "y");
    }
    // Runs on the test's own thread, which matters because CoUninitialize has to pair with a
    // successful COM initialisation on that same thread.
    void TearDown() override { CoUninitialize(); }

    // Blocks the test's thread for as long as the dialog is open, so whatever is to answer the
    // dialog must already be running. A null result comes back as nullopt, which stays distinct
    // from an empty list of paths.
    Paths show(const Request& r) {
        const auto optionalString = [&](const wchar_t* text) { return text ? host_.string(text) : nullptr; };
        const auto array = [&](const std::optional<std::vector<std::optional<std::wstring>>>& texts) {
            return texts ? host_.stringArray(*texts) : nullptr;
        };
        // Kept in a member because the native writes into this same array and states() reads it
        // afterwards. Each call replaces it, and a request without states leaves it null.
        states_ = r.states ? host_.booleanArray(*r.states) : nullptr;
        jobjectArray chosen = KVN_NATIVE(VistaFileChooser, displayDialog0)(
            host_.env(), nullptr, 0, host_.string(r.title), host_.string(L"Take"), optionalString(r.folder),
            optionalString(r.fileName), r.setOptions, 0, r.save, optionalString(r.defaultExtension),
            array(r.filterNames), array(r.filterPatterns), 0, array(r.labels), states_);
        return chosen ? host_.strings(chosen) : std::nullopt;
    }
    std::vector<bool> states() { return host_.booleans(states_); }

    jnihost::Host host_;
    std::wstring folder_;
    jbooleanArray states_ = nullptr;
};

TEST_F(FileChooser, CancelGivesNullAndKeepsTheStates) {
    Request request{L"kvn open cancel"};
    request.folder = folder_.c_str();
    request.labels = {{L"Remember the folder"}};
    request.states = std::vector<bool>{true};
    // Has to exist before show() blocks. Its thread looks for the title every 100 ms, up to 300
    // times, then waits 1500 ms for the dialog to settle before it presses Alt+F4.
    DialogAnswer answer(request.title, {dialogtest::altF4()}, 1500);
    EXPECT_EQ(show(request), std::nullopt);
    // Refused arguments give null as well, so this proves that a dialog really appeared and was
    // cancelled.
    EXPECT_TRUE(answer.found());
    EXPECT_EQ(states(), std::vector<bool>{true});
    EXPECT_EQ(host_.unreleased(), 0u);
}

TEST_F(FileChooser, TypedPathIsChosen) {
    Request request{L"kvn open typed"};
    request.filterNames = {{L"Text files", L"All files"}};
    request.filterPatterns = {{L"*.txt", L"*.*"}};
    request.labels = {{L"First", L"Second"}};
    request.states = std::vector<bool>{false, true};
    // The path is absolute, so the request needs no initial folder.
    std::vector<dialogtest::Key> keys = dialogtest::typed(folder_ + L"\\chosen.txt");
    keys.push_back({VK_RETURN});
    DialogAnswer answer(request.title, keys, 1500);
    const Paths chosen = show(request);
    // The driver sets this flag before it posts the fallback message, so a dialog closed that way
    // is already marked by the time show() returns.
    EXPECT_FALSE(answer.forcedClose());
    ASSERT_TRUE(chosen);
    const std::vector<std::optional<std::wstring>> expected = {folder_ + L"\\chosen.txt"};
    EXPECT_EQ(*chosen, expected);
    // OK writes the boxes' final states back: untouched here.
    EXPECT_EQ(states(), (std::vector<bool>{false, true}));
}

TEST_F(FileChooser, InitialFolderAndFileName) {
    Request request{L"kvn open initial"};
    request.folder = folder_.c_str();
    request.fileName = L"other.txt";
    // Enter alone accepts what the request filled in, so the expected path can only come from the
    // folder and file name passed.
    DialogAnswer answer(request.title, dialogtest::keys({VK_RETURN}), 1500);
    const Paths chosen = show(request);
    ASSERT_TRUE(chosen);
    const std::vector<std::optional<std::wstring>> expected = {folder_ + L"\\other.txt"};
    EXPECT_EQ(*chosen, expected);
}

TEST_F(FileChooser, SaveDialogAddsExactlyTheDefaultExtension) {
    struct Case {
        const wchar_t* extension;
        const wchar_t* expectedName;
    };
    // Typing "report" with extension "log" must give report.log; with a null extension the name
    // must stay "report".
    for (const Case& c : {Case{L"log", L"\\report.log"}, Case{nullptr, L"\\report"}}) {
        // Each case has its own title, "kvn save log" or "kvn save none", so a driver cannot pick
        // up the other case's window.
        Request request{std::wstring(L"kvn save ") + (c.extension ? c.extension : L"none")};
        request.save = true;
        request.folder = folder_.c_str();
        request.defaultExtension = c.extension;
        std::vector<dialogtest::Key> keys = dialogtest::typed(L"report");
        keys.push_back({VK_RETURN});
        DialogAnswer answer(request.title, keys, 1500);
        const Paths chosen = show(request);
        ASSERT_TRUE(chosen);
        const std::vector<std::optional<std::wstring>> expected = {folder_ + c.expectedName};
        EXPECT_EQ(*chosen, expected);
    }
}

TEST_F(FileChooser, MultipleSelectionGivesEveryPath) {
    Request request{L"kvn open many"};
    request.folder = folder_.c_str();
    request.setOptions = FOS_ALLOWMULTISELECT;
    // Quoted names separated by a space are how the file name box takes several files; both are
    // resolved against the initial folder.
    std::vector<dialogtest::Key> keys = dialogtest::typed(L"\"chosen.txt\" \"other.txt\"");
    keys.push_back({VK_RETURN});
    DialogAnswer answer(request.title, keys, 1500);
    const Paths chosen = show(request);
    ASSERT_TRUE(chosen);
    // The comparison includes order: the paths are expected in the order they were typed.
    const std::vector<std::optional<std::wstring>> expected = {folder_ + L"\\chosen.txt", folder_ + L"\\other.txt"};
    EXPECT_EQ(*chosen, expected);
}

TEST_F(FileChooser, UnpairedArraysAreRefusedBeforeShowing) {
    std::vector<Request> requests(4);
    requests[0].filterNames = {{L"Text", L"All"}};
    requests[0].filterPatterns = {{L"*.txt"}};
    requests[1].filterNames = {{L"Text"}};
    requests[2].labels = {{L"One", L"Two"}};
    requests[2].states = std::vector<bool>{true};
    requests[3].labels = {{L"One", std::nullopt}};
    requests[3].states = std::vector<bool>{true, false};
    logtest::startInTestFolder();
    const std::vector<std::string> linesBefore = logtest::loggedLines();
    for (auto& request : requests) {
        request.title = L"kvn never shown";
        EXPECT_EQ(show(request), std::nullopt);
    }
    EXPECT_EQ(logtest::loggedLines(), linesBefore) << "the result is the only report";
    resetLog();
    EXPECT_EQ(dialogtest::findOwnWindow(L"kvn never shown"), nullptr);
    EXPECT_EQ(host_.unreleased(), 0u);
}

TEST_F(FileChooser, MissingShellItemFunctionGivesNull) {
    sys::ScopedSystemCall missing(sys::shell32().SHCreateItemFromParsingName, nullptr);
    Request request{L"kvn never shown"};
    // One label and one state pair up, so the null result cannot be put down to the check on
    // unpaired arrays. No folder is set either: null is expected even without a starting path.
    request.labels = {{L"One"}};
    request.states = std::vector<bool>{true};
    EXPECT_EQ(show(request), std::nullopt);
    EXPECT_EQ(host_.unreleased(), 0u);
}

}  // namespace
