// The temporary folder search: probes, candidates, temporary file names and
// extraction directories over real folders; the search order in child
// processes, since the roots are computed once per process.
#include "platform/temp_dirs.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "core/deletion_list.h"
#include "fault_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

using pathtest::ansi;
using pathtest::fromUtf8;
using pathtest::resultValue;
using pathtest::utf8;

using pathtest::kJapaneseName;

bool isEmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return false;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") return false;
    } while (FindNextFileW(find.get(), &data));
    return true;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string withoutTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

class TempDirs : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        ASSERT_FALSE(ansi(folder_).empty()) << "the scratch folder must be ANSI";
        folderA_ = ansi(folder_);
        // A regular file: nothing can be created below it, not even by root.
        pathtest::writeFile(folder_ + L"\\file", "x");
        RunFlags flags;
        flags.guiOutput = false;
        setRunFlags(flags);
    }

    std::wstring makeFolder(const std::wstring& relative) const {
        const std::wstring path = folder_ + L"\\" + relative;
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }

    std::wstring japaneseFolder() const { return makeFolder(kJapaneseName); }

    std::wstring folder_;
    std::string folderA_;
};

TEST_F(TempDirs, ProbeFolderPassesOnlyWhereItCanWriteAndLeavesNothingBehind) {
    const std::wstring writable = makeFolder(L"writable");
    const std::wstring underFile = folder_ + L"\\file\\sub";
    const std::wstring missing = folder_ + L"\\missing";

    EXPECT_TRUE(probeFolder(ansi(writable)));
    EXPECT_TRUE(probeFolderWide(writable));
    EXPECT_TRUE(probeFolderWide(japaneseFolder()));
    EXPECT_TRUE(probeFolder(ansi(writable) + "\\")) << "a trailing backslash is part of how the system names folders";
    EXPECT_TRUE(isEmptyFolder(writable));

    EXPECT_FALSE(probeFolder(ansi(underFile)));
    EXPECT_FALSE(probeFolderWide(underFile));
    EXPECT_FALSE(probeFolder(ansi(missing)));
    EXPECT_FALSE(probeFolderWide(missing));
}

TEST_F(TempDirs, CheckCandidateCreatesOnlyWhenAskedAndRejectsEmptyPaths) {
    std::string empty;
    EXPECT_FALSE(checkCandidate(empty, Create::yes, Unrepresentable::accept, LongForm::keep));
    EXPECT_FALSE(checkCandidateWide(L"", Create::yes, Unrepresentable::accept));

    std::string notCreated = folderA_ + "\\new1";
    EXPECT_FALSE(checkCandidate(notCreated, Create::no, Unrepresentable::reject, LongForm::use));
    EXPECT_FALSE(isDirectory(notCreated));
    std::string created = folderA_ + "\\new2";
    EXPECT_TRUE(checkCandidate(created, Create::yes, Unrepresentable::reject, LongForm::use));
    EXPECT_TRUE(isDirectory(created));
    EXPECT_TRUE(checkCandidateWide(folder_ + L"\\new3", Create::yes, Unrepresentable::reject));
    EXPECT_FALSE(checkCandidateWide(folder_ + L"\\new4", Create::no, Unrepresentable::reject));

    std::string underFile = folderA_ + "\\file\\sub";
    EXPECT_FALSE(checkCandidate(underFile, Create::yes, Unrepresentable::accept, LongForm::keep));
}

TEST_F(TempDirs, UnrepresentableLongFormIsRejectedOnlyWhenAsked) {
    ASSERT_EQ(GetACP(), 1252u) << "the Japanese name must be outside the ANSI code page";
    const std::wstring japanese = japaneseFolder();
    const std::string shortForm = ansi(pathtest::shortPath(japanese));
    ASSERT_FALSE(shortForm.empty());

    std::string path = shortForm;
    EXPECT_FALSE(checkCandidate(path, Create::no, Unrepresentable::reject, LongForm::keep));
    EXPECT_FALSE(checkCandidate(path, Create::no, Unrepresentable::reject, LongForm::use));
    EXPECT_TRUE(checkCandidate(path, Create::no, Unrepresentable::accept, LongForm::keep));
    EXPECT_EQ(path, shortForm);
    // The long form holds "?" and names no file: the short form stays.
    EXPECT_TRUE(checkCandidate(path, Create::no, Unrepresentable::accept, LongForm::use));
    EXPECT_EQ(path, shortForm);

    EXPECT_FALSE(checkCandidateWide(japanese, Create::no, Unrepresentable::reject));
    EXPECT_FALSE(checkCandidateWide(pathtest::shortPath(japanese), Create::no, Unrepresentable::reject));
    EXPECT_TRUE(checkCandidateWide(japanese, Create::no, Unrepresentable::accept));
}

TEST_F(TempDirs, LongFormReplacesAShortFormOnlyWhenAskedAndIsLogged) {
    const std::wstring longFolder = makeFolder(L"A Rather Long Folder Name");
    const std::string shortForm = ansi(pathtest::shortPath(longFolder));
    const std::string longForm = ansi(pathtest::longPath(longFolder));
    ASSERT_NE(shortForm, longForm);

    std::string kept = shortForm;
    EXPECT_TRUE(checkCandidate(kept, Create::no, Unrepresentable::reject, LongForm::keep));
    EXPECT_EQ(kept, shortForm);

    startLog(folder_, pathExistsWide);
    std::string switched = shortForm;
    EXPECT_TRUE(checkCandidate(switched, Create::no, Unrepresentable::reject, LongForm::use));
    EXPECT_EQ(switched, longForm);
    const std::wstring log = getLogPath();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(pathtest::readFile(log).find("using long path " + longForm), std::string::npos);
}

TEST_F(TempDirs, TempFileNameIsCreatedInTheManualFolderWithPrefixOvx) {
    setManualTempFolder(folder_, folderA_);
    ASSERT_EQ(getTempRoot(), folderA_);
    ASSERT_EQ(getTempRootWide(WhenNoFolder::endRun), folder_);

    const std::string name = makeTempFileName();
    ASSERT_EQ(name.compare(0, folderA_.size() + 4, folderA_ + "\\ovx"), 0) << name;
    const DWORD attributes = GetFileAttributesA(name.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(makeTempFileName(), name);
}

TEST_F(TempDirs, TempFileNameFallsBackToAFormedNameWhenTheSystemCannotMakeOne) {
    const std::string unwritable = folderA_ + "\\file\\sub";
    setManualTempFolder(fromUtf8(unwritable), unwritable);
    const std::string name = makeTempFileName();
    EXPECT_EQ(name.compare(0, unwritable.size() + 4, unwritable + "\\ovx"), 0) << name;
    EXPECT_GT(name.size(), unwritable.size() + 4);
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TempDirs, ExtractionDirectoriesMadeInOneSecondDiffer) {
    setManualTempFolder(folder_, folderA_);
    std::string first;
    std::string second;
    // Retried until both fall into the same second, where only the system's
    // unique file name tells them apart.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        createExtractionDirectory();
        first = extractionDirectory();
        createExtractionDirectory();
        second = extractionDirectory();
        if (std::time(nullptr) == before) break;
    }
    EXPECT_NE(first, second);
    for (const std::string& directory : {first, second}) {
        EXPECT_TRUE(isDirectory(directory)) << directory;
        const size_t marker = directory.rfind("_dir");
        ASSERT_NE(marker, std::string::npos) << directory;
        EXPECT_EQ(directory.compare(0, folderA_.size() + 4, folderA_ + "\\ovx"), 0) << directory;
        // The temporary file that named it stays beside it.
        EXPECT_NE(GetFileAttributesA(directory.substr(0, marker).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    clearExtractionDirectory();
    EXPECT_EQ(extractionDirectory(), "");
}

// Once the system's 65,535 temporary names of the prefix are used up, the
// formed names take over: ten attempts within one second must try ten names,
// and each directory must keep the pattern by which later starts reclaim it.
TEST_F(TempDirs, FormedNamesDifferWithinOneSecondAndStayReclaimable) {
    setManualTempFolder(folder_, folderA_);
    static std::vector<std::string> tried;
    tried.clear();
    sys::ScopedSystemCall<decltype(&::GetTempFileNameA)> exhausted(
        sys::kernel32().GetTempFileNameA, [](LPCSTR, LPCSTR, UINT, LPSTR) -> UINT {
            SetLastError(ERROR_FILE_EXISTS);
            return 0;
        });
    sys::ScopedSystemCall<decltype(&::CreateDirectoryA)> refused(
        sys::kernel32().CreateDirectoryA, [](LPCSTR path, LPSECURITY_ATTRIBUTES) -> BOOL {
            tried.push_back(path);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        });
    {
        faults::ExitCatcher exitCatcher;
        EXPECT_THROW(createExtractionDirectory(), faults::ProcessExit);
    }
    ASSERT_EQ(tried.size(), 10u);
    EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), tried.size());
    for (const std::string& name : tried) {
        EXPECT_EQ(name.compare(0, folderA_.size() + 4, folderA_ + "\\ovx"), 0) << name;
        EXPECT_TRUE(kvn::isExtractionEntry(fromUtf8(name))) << name;
    }
}

constexpr UINT kReturnedFromFatal = 3;

// Child side of the scenarios below: sets up what the parent asked for and
// reports the roots. Does nothing in an ordinary run.
TEST(TempSearchChild, Report) {
    const std::wstring resultFile = pathtest::childResultFile();
    if (resultFile.empty()) GTEST_SKIP() << "runs only as a child of the search scenarios";
    RunFlags flags;
    flags.guiOutput = false;
    setRunFlags(flags);
    if (!pathtest::environment(L"KVN_PATHS_LONG_FORM").empty()) {
        installTables({{kvn::config::tempLongForm, "1"}}, {});
    }
    const std::string unwritableManual = utf8(pathtest::environment(L"KVN_PATHS_UNWRITABLE_MANUAL"));
    if (!unwritableManual.empty()) {
        // The log is placed first, in the searched folder, as the entry point does.
        startLog(getTempRootWide(WhenNoFolder::returnEmpty), pathExistsWide);
        logInfo(L"child of the extraction scenario");
        pathtest::writeFile(resultFile, "log=" + utf8(getLogPath()) + "\n");
        setManualTempFolder(fromUtf8(unwritableManual), unwritableManual);
        createExtractionDirectory();
        ExitProcess(kReturnedFromFatal);
    }
    startLog(getTempRootWide(WhenNoFolder::returnEmpty), pathExistsWide);
    const std::wstring wide = getTempRootWide(WhenNoFolder::returnEmpty);
    const std::string narrow = getTempRoot();
    const std::wstring log = getLogPath();
    std::string report = "narrow=" + narrow + "\nwide=" + utf8(wide) +
                         "\nlastResort=" + (lastResortUsed() ? "1" : "0") + "\nlog=" + utf8(log) + "\n";
    pathtest::writeFile(resultFile, report);
}

class TempSearch : public TempDirs {
protected:
    struct Roots {
        std::string narrow;
        std::wstring wide;
        bool lastResort = false;
        std::string log;
    };

    // The child's environment: the system temp path (TMP and TEMP), the
    // profile and the home folder.
    Roots search(const std::wstring& temp, const std::wstring& profile, const std::wstring& home,
                 std::vector<std::pair<std::wstring, std::wstring>> more = {}) {
        more.insert(more.end(), {{L"TMP", temp}, {L"TEMP", temp}, {L"USERPROFILE", profile},
                                 {L"HOMEDRIVE", home.substr(0, 2)}, {L"HOMEPATH", home.substr(2)}});
        const pathtest::ChildRun run =
            pathtest::runChild(pathtest::ownExecutable(), "TempSearchChild.Report", folder_, more);
        EXPECT_EQ(run.exitCode, 0u);
        const std::string report = pathtest::readFile(run.resultFile);
        Roots roots;
        roots.narrow = withoutTrailingBackslash(resultValue(report, "narrow"));
        std::wstring wide = fromUtf8(resultValue(report, "wide"));
        if (!wide.empty() && wide.back() == L'\\') wide.pop_back();
        roots.wide = wide;
        roots.lastResort = resultValue(report, "lastResort") == "1";
        roots.log = pathtest::readFile(fromUtf8(resultValue(report, "log")));
        return roots;
    }

    // A profile whose temp folder exists.
    std::wstring profile(const std::wstring& name) const {
        const std::wstring root = makeFolder(name);
        CreateDirectoryW((root + L"\\AppData").c_str(), nullptr);
        CreateDirectoryW((root + L"\\AppData\\Local").c_str(), nullptr);
        CreateDirectoryW((root + L"\\AppData\\Local\\Temp").c_str(), nullptr);
        return root;
    }

    static std::wstring commonAppDataTemp() {
        wchar_t buffer[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buffer), S_OK);
        return std::wstring(buffer) + L"\\kelvane\\temp";
    }
};

TEST_F(TempSearch, UnwritableSystemTempMovesTheSearchToTheProfile) {
    const std::wstring unwritable = folder_ + L"\\file\\temp";
    const std::wstring user = profile(L"user");
    const Roots roots = search(unwritable, user, makeFolder(L"home"));
    const std::wstring expected = user + L"\\AppData\\Local\\Temp";
    EXPECT_EQ(roots.narrow, ansi(expected));
    EXPECT_EQ(roots.wide, expected);
    EXPECT_FALSE(roots.lastResort);
}

TEST_F(TempSearch, MissingProfileMovesTheSearchToTheHomeFolder) {
    const std::wstring home = makeFolder(L"home");
    const Roots roots = search(folder_ + L"\\file\\temp", L"", home);
    EXPECT_EQ(roots.narrow, ansi(home));
    EXPECT_EQ(roots.wide, home);
}

TEST_F(TempSearch, UnrepresentableFoldersAreSkippedInTheFirstTiers) {
    ASSERT_EQ(GetACP(), 1252u);
    const std::wstring japanese = japaneseFolder();
    const std::wstring user = profile(kJapaneseName + L"\\user");
    // The system sets such variables in their short form; the long one is the same folder.
    const Roots roots = search(pathtest::shortPath(japanese), pathtest::shortPath(user), japanese);
    const std::wstring expected = commonAppDataTemp();
    EXPECT_EQ(roots.narrow, ansi(expected));
    EXPECT_EQ(roots.wide, expected);
    EXPECT_FALSE(roots.lastResort);
}

TEST_F(TempSearch, LongFormOfAShortSystemTempPathByConfigKey) {
    const std::wstring longFolder = makeFolder(L"Temporary Files Of The User");
    const std::wstring shortForm = pathtest::shortPath(longFolder);
    ASSERT_NE(shortForm, longFolder);
    const std::wstring user = profile(L"user");

    const Roots kept = search(shortForm, user, user);
    EXPECT_EQ(kept.narrow, ansi(shortForm));
    EXPECT_EQ(kept.log.find("using long path"), std::string::npos);

    const Roots switched = search(shortForm, user, user, {{L"KVN_PATHS_LONG_FORM", L"1"}});
    EXPECT_EQ(switched.narrow, ansi(longFolder));
    EXPECT_NE(switched.log.find("using long path " + ansi(longFolder)), std::string::npos);
    // The wide search never switches forms.
    EXPECT_EQ(switched.wide, shortForm);
}

TEST_F(TempSearch, NoExtractionDirectoryInTenAttemptsEndsTheRun) {
    const std::wstring unwritable = folder_ + L"\\file\\sub";
    const pathtest::ChildRun run = pathtest::runChild(pathtest::ownExecutable(), "TempSearchChild.Report", folder_,
                                                      {{L"KVN_PATHS_UNWRITABLE_MANUAL", unwritable}});
    EXPECT_EQ(run.exitCode, 1u);
    const std::string log = pathtest::readFile(fromUtf8(resultValue(pathtest::readFile(run.resultFile), "log")));
    size_t attempts = 0;
    for (size_t at = log.find("Could not create dir ("); at != std::string::npos;
         at = log.find("Could not create dir (", at + 1)) {
        ++attempts;
    }
    EXPECT_EQ(attempts, 10u) << log;
}

}  // namespace
