// The last tier of the temporary folder search. Only a prefix whose Windows,
// common application-data, c:\temp and c:\tmp folders cannot be written (its
// own CTest group locks them) lets a folder outside the ANSI code page through
// the first tiers; an ordinary run skips the test.
#include "platform/temp_dirs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "path_test_support.h"

namespace {

using pathtest::ansi;

std::wstring withoutTrailingBackslash(std::wstring path) {
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

std::wstring fromAnsi(const std::string& text) {
    if (text.empty()) return {};
    std::wstring out(text.size(), L'\0');
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(length > 0 ? length : 0));
    return out;
}

// The folder's canonical form, so that short and long spellings compare equal.
std::wstring canonical(const std::wstring& path) { return pathtest::longPath(withoutTrailingBackslash(path)); }

// The locking fixture's verdict: "locked", or why it could not lock.
std::string lockState(const std::wstring& hostPath) {
    std::wstring path = L"Z:" + hostPath;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    std::string state = pathtest::readFile(path);
    while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
    return state;
}

TEST(TempLastTier, UnrepresentableSystemTempBecomesBothRootsInTheLastTier) {
    const std::wstring stateFile = pathtest::environment(L"KVN_LAST_TIER_STATE");
    if (stateFile.empty()) GTEST_SKIP() << "runs only in the prefix whose system folders are locked";
    const std::string state = lockState(stateFile);
    ASSERT_FALSE(state.empty()) << "the locking fixture left no verdict";
    if (state != "locked") GTEST_SKIP() << state;
    ASSERT_EQ(GetACP(), 1252u) << "the folder name must be outside the ANSI code page";

    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_FALSE(probeFolderWide(std::wstring(windows) + L"\\temp")) << "the fixture's locks do not hold";
    ASSERT_FALSE(probeFolderWide(windows)) << "the fixture's locks do not hold";

    const std::wstring folder = pathtest::testFolder();
    pathtest::writeFile(folder + L"\\file", "x");
    const std::wstring unrepresentable = folder + L"\\" + pathtest::kJapaneseName;
    ASSERT_TRUE(CreateDirectoryW(unrepresentable.c_str(), nullptr)) << GetLastError();
    // The system sets such variables in their short form.
    const std::wstring shortForm = pathtest::shortPath(unrepresentable);
    ASSERT_FALSE(ansi(shortForm).empty()) << "no short form in the ANSI code page";
    // Below a plain file: no home folder can be there.
    const std::wstring home = folder + L"\\file\\home";

    const pathtest::ChildRun run = pathtest::runChild(
        pathtest::ownExecutable(), "TempSearchChild.Report", folder,
        {{L"TMP", shortForm}, {L"TEMP", shortForm}, {L"USERPROFILE", shortForm},
         {L"HOMEDRIVE", home.substr(0, 2)}, {L"HOMEPATH", home.substr(2)}});
    ASSERT_EQ(run.exitCode, 0u);
    const std::string report = pathtest::readFile(run.resultFile);

    EXPECT_EQ(pathtest::resultValue(report, "lastResort"), "1") << report;
    const std::wstring expected = canonical(unrepresentable);
    ASSERT_FALSE(expected.empty());
    const std::string narrow = pathtest::resultValue(report, "narrow");
    EXPECT_EQ(narrow.find('?'), std::string::npos) << "the 8-bit root must stay in its short form: " << narrow;
    EXPECT_EQ(canonical(fromAnsi(narrow)), expected) << report;
    EXPECT_EQ(canonical(pathtest::fromUtf8(pathtest::resultValue(report, "wide"))), expected) << report;
}

}  // namespace
