// The deletion mode against real files, folders, semaphores and the
// registry; the reboot request and the message boxes through the system-call
// table, and no waits between passes.
#include "deferred_deletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fault_support.h"
#include "handles.h"
#include "path_test_support.h"
#include "system_calls.h"

namespace {

using pathtest::fileExists;
using pathtest::testFolder;
using pathtest::writeFile;

std::string utf16(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

void writeList(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\r\n";
    writeFile(path, utf16(text));
}

void makeDirectory(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError(); }

// Held without delete sharing, as a running process holds its files.
UniqueHandle holdOpen(const std::wstring& path) {
    UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(held.valid()) << GetLastError();
    return held;
}

// Paths waiting for the next reboot, as the system records them.
std::vector<std::wstring> pendingDeletions() {
    std::vector<std::wstring> paths;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
        return paths;
    }
    UniqueRegistryKey owned(key);
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return paths;
    }
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                     &size);
    // Pairs of source and target; an empty target deletes.
    std::vector<std::wstring> strings;
    for (const wchar_t* p = data.data(); *p || (p + 1 < data.data() + data.size() && p[1]); p += wcslen(p) + 1) {
        strings.emplace_back(p);
    }
    for (size_t i = 0; i + 1 < strings.size() || i < strings.size(); i += 2) {
        if (i + 1 >= strings.size() || strings[i + 1].empty()) paths.push_back(strings[i]);
    }
    return paths;
}

bool pendingFor(const std::wstring& path) {
    for (std::wstring pending : pendingDeletions()) {
        if (pending.compare(0, 4, L"\\??\\") == 0) pending.erase(0, 4);
        if (CompareStringOrdinal(pending.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    }
    return false;
}

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
    wchar_t data[4096] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return {};
    return data;
}

constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\quellmark\\kelvane";

void forgetMarkers() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyValueW(root, kMarkerKey, L"RebootCheckFile");
}

// The reboot request, seen instead of made.
struct RebootRequests {
    static int& count() {
        static int calls = 0;
        return calls;
    }
    static BOOL& accepted() {
        static BOOL result = TRUE;
        return result;
    }
    static BOOL WINAPI record(UINT flags, DWORD reason) {
        EXPECT_EQ(flags, static_cast<UINT>(EWX_REBOOT));
        EXPECT_EQ(reason, 0u);
        ++count();
        return accepted();
    }
    explicit RebootRequests(BOOL result) : exitWindows_(sys::user32().ExitWindowsEx, &record) {
        count() = 0;
        accepted() = result;
    }
    sys::ScopedSystemCall<decltype(&::ExitWindowsEx)> exitWindows_;
};

// Between passes and semaphore polls the mode does not wait in these tests.
struct NoPauses {
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep{sys::kernel32().Sleep, [](DWORD) {}};
};

TEST(RemoveListedEntry, FilesFoldersAndWhatResists) {
    const std::wstring folder = testFolder();
    const std::wstring file = folder + L"\\file.txt";
    const std::wstring held = folder + L"\\held.txt";
    const std::wstring empty = folder + L"\\empty";
    const std::wstring full = folder + L"\\full";
    writeFile(file, "x");
    writeFile(held, "x");
    makeDirectory(empty);
    makeDirectory(full);
    writeFile(full + L"\\inside", "x");
    UniqueHandle holder = holdOpen(held);
    struct Case {
        const char* name;
        std::wstring path;
        kvn::EntryKind kind;
        kvn::RemoveOutcome outcome;
        bool remains;
    } cases[] = {
        {"file", file, kvn::EntryKind::file, kvn::RemoveOutcome::done, false},
        {"already gone", folder + L"\\never", kvn::EntryKind::file, kvn::RemoveOutcome::done, false},
        {"in a missing folder", folder + L"\\no\\such", kvn::EntryKind::directory, kvn::RemoveOutcome::done, false},
        {"held by another opener", held, kvn::EntryKind::file, kvn::RemoveOutcome::stillThere, true},
        {"folder in the file section", empty, kvn::EntryKind::file, kvn::RemoveOutcome::stillThere, true},
        {"file in the folder section", full + L"\\inside", kvn::EntryKind::directory,
         kvn::RemoveOutcome::stillThere, true},
        {"folder with contents", full, kvn::EntryKind::directory, kvn::RemoveOutcome::stillThere, true},
        {"empty folder, trailing backslash", empty + L"\\", kvn::EntryKind::directory, kvn::RemoveOutcome::done,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(removeListedEntry(c.path, c.kind), c.outcome) << c.name;
        EXPECT_EQ(fileExists(c.path), c.remains) << c.name;
    }
}

TEST(RemoveListedEntry, ShortNamesAreTheSameEntry) {
    const std::wstring folder = testFolder();
    const std::wstring file = folder + L"\\a rather long file name.txt";
    writeFile(file, "x");
    const std::wstring shortName = pathtest::shortPath(file);
    if (shortName.empty() || shortName == file) GTEST_SKIP() << "no short name on this volume";
    EXPECT_EQ(removeListedEntry(shortName, kvn::EntryKind::file), kvn::RemoveOutcome::done);
    EXPECT_FALSE(fileExists(file));
}

// A host symbolic link, which Wine shows as a folder with the reparse-point
// attribute (its CreateSymbolicLinkW reports success and makes nothing);
// true once it is there.
bool makeHostLink(const std::wstring& link, const std::wstring& target) {
    const auto unixPath = [](std::wstring path) {
        if (path.compare(0, 2, L"Z:") == 0 || path.compare(0, 2, L"z:") == 0) path.erase(0, 2);
        for (wchar_t& c : path) c = c == L'\\' ? L'/' : c;
        return path;
    };
    std::wstring command = L"ln -s \"" + unixPath(target) + L"\" \"" + unixPath(link) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!testsupport::createProcessRidingOutWine(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The Unix program may still be finishing when its stand-in process ends.
    for (int i = 0; i < 100 && !fileExists(link); ++i) Sleep(50);
    return fileExists(link);
}

// A folder of the listed path replaced by a link to somewhere else.
TEST(RemoveListedEntry, NothingIsDeletedThroughALinkedFolder) {
    const std::wstring folder = testFolder();
    if (folder.compare(0, 2, L"Z:") != 0) GTEST_SKIP() << "the scratch folder is no host path";
    const std::wstring target = folder + L"\\elsewhere";
    makeDirectory(target);
    writeFile(target + L"\\precious", "x");
    makeDirectory(target + L"\\empty");
    const std::wstring link = folder + L"\\extraction";
    if (!makeHostLink(link, target)) GTEST_SKIP() << "no host link could be made";
    ASSERT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(removeListedEntry(link + L"\\precious", kvn::EntryKind::file), kvn::RemoveOutcome::refused);
    EXPECT_EQ(removeListedEntry(link + L"\\empty", kvn::EntryKind::directory), kvn::RemoveOutcome::refused);
    EXPECT_FALSE(scheduleDeletionAtReboot(link + L"\\precious"));
    EXPECT_FALSE(pendingFor(link + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\empty"));
    // The link itself: Windows opens it as itself and deletes it as a link;
    // Wine opens what it points to even so, which the final path shows, and
    // it is left alone. Either way what it points to stays.
    const kvn::RemoveOutcome outcome = removeListedEntry(link, kvn::EntryKind::directory);
    EXPECT_NE(outcome, kvn::RemoveOutcome::stillThere);
    EXPECT_EQ(fileExists(link), outcome == kvn::RemoveOutcome::refused);
    EXPECT_TRUE(fileExists(target + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\empty"));
}

TEST(ScheduleDeletionAtReboot, RecordsAHeldFileAndRefusesAMissingOne) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.txt";
    writeFile(held, "x");
    UniqueHandle holder = holdOpen(held);
    EXPECT_TRUE(scheduleDeletionAtReboot(held));
    EXPECT_TRUE(pendingFor(held));
    EXPECT_FALSE(scheduleDeletionAtReboot(folder + L"\\missing"));
}

TEST(ReadDeletionList, MissingFileGivesNoLines) {
    const std::wstring folder = testFolder();
    EXPECT_TRUE(readDeletionList(folder + L"\\missing.txt").empty());
    writeList(folder + L"\\list.txt", {L"sem", L"", L"x"});
    EXPECT_EQ(readDeletionList(folder + L"\\list.txt"), (std::vector<std::wstring>{L"sem", L"", L"x"}));
}

TEST(WaitForSemaphoreRelease, ReturnsOnlyOnceTheHolderHasClosedIt) {
    const std::wstring name = L"Local\\kvn_test_wait_" + std::to_wstring(GetCurrentProcessId());
    HANDLE holder = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    ASSERT_NE(holder, nullptr);
    std::atomic<bool> closed{false};
    std::atomic<bool> returnedAfterClose{false};
    std::thread waiter([&] {
        waitForSemaphoreRelease(name);
        returnedAfterClose = closed.load();
    });
    Sleep(600);
    closed = true;
    CloseHandle(holder);
    waiter.join();
    EXPECT_TRUE(returnedAfterClose);
    // Nobody holds it: at once.
    waitForSemaphoreRelease(name);
}

// Creation refused for lack of access: the name is looked up instead.
TEST(WaitForSemaphoreRelease, AccessDeniedCountsAsHeldUntilTheNameIsGone) {
    NoPauses noPauses;
    static int opens;
    opens = 0;
    sys::ScopedSystemCall<decltype(&::CreateSemaphoreW)> create(
        sys::kernel32().CreateSemaphoreW, [](LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) -> HANDLE {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        });
    sys::ScopedSystemCall<decltype(&::OpenSemaphoreW)> open(sys::kernel32().OpenSemaphoreW,
                                                            [](DWORD, BOOL, LPCWSTR) -> HANDLE {
                                                                ++opens;
                                                                SetLastError(opens < 3 ? ERROR_ACCESS_DENIED
                                                                                       : ERROR_FILE_NOT_FOUND);
                                                                return nullptr;
                                                            });
    waitForSemaphoreRelease(L"Global\\kvn_test_denied");
    EXPECT_EQ(opens, 3);
}

TEST(WaitForSemaphoreRelease, NameTheSystemRefusesIsNotWaitedFor) {
    // A backslash beyond the namespace prefix names no valid object.
    waitForSemaphoreRelease(L"Local\\kvn\\no\\such\\path");
    SUCCEED();
}

TEST(CreateRebootCheckFile, EmptyIdeFileInTheTemporaryFolder) {
    const std::wstring folder = testFolder();
    testsupport::ScopedVariable temp(L"TMP", folder + L"\\temp");
    testsupport::ScopedVariable temp2(L"TEMP", folder + L"\\temp");
    const std::wstring file = createRebootCheckFile();
    EXPECT_EQ(file.compare(0, folder.size() + 9, folder + L"\\temp\\ide"), 0) << pathtest::utf8(file);
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(pathtest::readFile(file), "");
}

TEST(CreateRebootCheckFile, WithoutAFileANameThatNoFileHas) {
    const std::wstring folder = testFolder();
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    sys::ScopedSystemCall<decltype(&::GetTempFileNameW)> refuse(
        sys::kernel32().GetTempFileNameW, [](LPCWSTR, LPCWSTR, UINT, LPWSTR) -> UINT {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        });
    const std::wstring file = createRebootCheckFile();
    EXPECT_EQ(file.compare(0, folder.size() + 4, folder + L"\\ovx"), 0) << pathtest::utf8(file);
    EXPECT_FALSE(fileExists(file));
    EXPECT_FALSE(scheduleDeletionAtReboot(file));
}

struct ModeRun {
    std::vector<faults::ShownBox> boxes;
    int rebootRequests = 0;
    int exitCode = -1;
};

// One run of the mode over the lines; the boxes answered with answer.
ModeRun runMode(const std::wstring& folder, const std::vector<std::wstring>& lines, int answer = IDNO,
                BOOL rebootAccepted = TRUE) {
    NoPauses noPauses;
    RebootRequests requests(rebootAccepted);
    faults::BoxRecorder boxes(answer);
    const std::wstring list = folder + L"\\list.txt";
    writeList(list, lines);
    ModeRun run;
    run.exitCode = runDeferredDeletion(list);
    run.boxes = boxes.boxes();
    run.rebootRequests = RebootRequests::count();
    EXPECT_FALSE(fileExists(list));
    return run;
}

std::vector<std::wstring> listFor(const std::wstring& mode, const std::vector<std::wstring>& files,
                                  const std::vector<std::wstring>& directories = {},
                                  const std::wstring& question = L"Reboot now?",
                                  const std::wstring& warning = L"Please reboot yourself.") {
    std::vector<std::wstring> lines = {L"Local\\kvn_test_nobody", mode, question, L"EOSMARKER", warning,
                                       L"EOSMARKER"};
    lines.insert(lines.end(), files.begin(), files.end());
    lines.push_back(L"");
    lines.insert(lines.end(), directories.begin(), directories.end());
    return lines;
}

TEST(DeferredDeletion, DeletesFilesThenFoldersAndSkipsWhatIsGone) {
    const std::wstring folder = testFolder();
    const std::wstring tree = folder + L"\\tree";
    makeDirectory(tree);
    makeDirectory(tree + L"\\sub");
    writeFile(tree + L"\\a", "a");
    writeFile(tree + L"\\sub\\b", "b");
    // The parent comes before its subfolder: it goes in the second pass.
    const ModeRun run = runMode(folder, listFor(L"other", {tree + L"\\a", tree + L"\\gone", tree + L"\\sub\\b"},
                                                {tree, tree + L"\\sub"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fileExists(tree));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.rebootRequests, 0);
}

TEST(DeferredDeletion, LockedFileInRebootModeIsScheduledAndTheQuestionAsked) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    UniqueHandle holder = holdOpen(held);
    forgetMarkers();
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(machine);
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);

    const ModeRun run = runMode(folder, listFor(L"reboot_deletion", {held}), IDNO);
    EXPECT_TRUE(fileExists(held));
    EXPECT_TRUE(pendingFor(held));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, L"kelvane");
    EXPECT_EQ(run.boxes[0].text, L"Reboot now?");
    EXPECT_EQ(run.rebootRequests, 0);
    // On No, a marker file that the reboot removes.
    const std::wstring marker = registryText(HKEY_CURRENT_USER, kMarkerKey, L"RebootCheckFile");
    EXPECT_EQ(marker.compare(0, folder.size() + 4, folder + L"\\ide"), 0) << pathtest::utf8(marker);
    EXPECT_EQ(registryText(HKEY_LOCAL_MACHINE, kMarkerKey, L"RebootCheckFile"), marker);
    EXPECT_TRUE(fileExists(marker));
    EXPECT_TRUE(pendingFor(marker));
}

TEST(DeferredDeletion, WhatFollowsTheQuestion) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    UniqueHandle holder = holdOpen(held);
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    struct Case {
        const char* name;
        std::wstring question;
        int answer;
        BOOL accepted;
        int requests;
        std::vector<std::wstring> texts;
        bool marker;
    } cases[] = {
        {"yes, reboot accepted", L"Reboot now?", IDYES, TRUE, 1, {L"Reboot now?"}, false},
        {"yes, reboot refused", L"Reboot now?", IDYES, FALSE, 1, {L"Reboot now?", L"Please reboot yourself."},
         false},
        {"no", L"Reboot now?", IDNO, TRUE, 0, {L"Reboot now?"}, true},
        {"question of five characters", L"Boot?", IDYES, TRUE, 0, {}, true},
    };
    for (const Case& c : cases) {
        forgetMarkers();
        const ModeRun run = runMode(folder, listFor(L"reboot_deletion", {held}, {}, c.question), c.answer, c.accepted);
        EXPECT_EQ(run.rebootRequests, c.requests) << c.name;
        std::vector<std::wstring> texts;
        for (const faults::ShownBox& box : run.boxes) texts.push_back(box.text);
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(!registryText(HKEY_CURRENT_USER, kMarkerKey, L"RebootCheckFile").empty(), c.marker) << c.name;
    }
}

TEST(DeferredDeletion, ForcedRebootIsRequestedWithoutAQuestion) {
    const std::wstring folder = testFolder();
    struct Case {
        const char* name;
        BOOL accepted;
        std::wstring warning;
        size_t boxes;
    } cases[] = {
        {"accepted", TRUE, L"Please reboot yourself.", 0},
        {"refused", FALSE, L"Please reboot yourself.", 1},
        {"refused, warning of five characters", FALSE, L"Later", 0},
    };
    for (const Case& c : cases) {
        writeFile(folder + L"\\f", "x");
        const ModeRun run =
            runMode(folder, listFor(L"force_reboot", {folder + L"\\f"}, {}, L"Reboot now?", c.warning), IDYES,
                    c.accepted);
        EXPECT_EQ(run.rebootRequests, 1) << c.name;
        ASSERT_EQ(run.boxes.size(), c.boxes) << c.name;
        if (c.boxes) {
            EXPECT_EQ(run.boxes[0].text, c.warning) << c.name;
        }
        EXPECT_FALSE(fileExists(folder + L"\\f")) << c.name;
    }
}

TEST(DeferredDeletion, OtherModesScheduleOnlyExtractionEntries) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    const std::wstring extraction = folder + L"\\ovx1234.tmp_dir1700000000";
    writeFile(held, "x");
    makeDirectory(extraction);
    writeFile(extraction + L"\\jvm.dll", "x");
    UniqueHandle holder = holdOpen(held);
    UniqueHandle runtime = holdOpen(extraction + L"\\jvm.dll");
    const ModeRun run = runMode(folder, listFor(L"keep", {held, extraction + L"\\jvm.dll"}, {extraction}));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.rebootRequests, 0);
    EXPECT_FALSE(pendingFor(held));
    EXPECT_TRUE(pendingFor(extraction + L"\\jvm.dll"));
    EXPECT_TRUE(pendingFor(extraction));
}

TEST(DeferredDeletion, ListThatCannotBeReadLeavesNothingToDo) {
    const std::wstring folder = testFolder();
    NoPauses noPauses;
    faults::BoxRecorder boxes;
    EXPECT_EQ(runDeferredDeletion(folder + L"\\missing.txt"), 0);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(DeferredDeletion, LeavesItsCurrentFolderForTheLaunchersOwn) {
    const std::wstring folder = testFolder();
    const std::wstring work = folder + L"\\work";
    makeDirectory(work);
    SetCurrentDirectoryW(work.c_str());
    runMode(folder, listFor(L"keep", {}, {work}));
    EXPECT_FALSE(fileExists(work));
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring own = pathtest::ownExecutable();
    own.erase(own.find_last_of(L'\\'));
    EXPECT_EQ(CompareStringOrdinal(current, -1, own.c_str(), -1, TRUE), CSTR_EQUAL) << pathtest::utf8(current);
}

}  // namespace

namespace {

// Wine's restart ("wineboot -r") carries out what waits for the reboot.
TEST(DeferredDeletion, ScheduledEntriesGoAtTheNextStart) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    {
        UniqueHandle holder = holdOpen(held);
        ASSERT_TRUE(scheduleDeletionAtReboot(held));
    }
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    const std::wstring marker = createRebootCheckFile();
    ASSERT_TRUE(scheduleDeletionAtReboot(marker));
    ASSERT_TRUE(fileExists(held));

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring wineboot = std::wstring(system) + L"\\wineboot.exe";
    std::wstring command = L"\"" + wineboot + L"\" -r";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(testsupport::createProcessRidingOutWine(wineboot.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << "error " << GetLastError();
    UniqueHandle restart(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(restart.get(), 120000), WAIT_OBJECT_0);
    EXPECT_FALSE(fileExists(held));
    EXPECT_FALSE(fileExists(marker));
    EXPECT_FALSE(pendingFor(held));
}

}  // namespace
