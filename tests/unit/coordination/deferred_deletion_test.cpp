// The deletion mode against real files, folders, semaphores and the
// registry; the reboot request and the message boxes through the system-call
// table, and no waits between passes.
#include "coordination/deferred_deletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "fault_support.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "coordination/access_rights.h"
#include "coordination/reboot_deletion.h"
#include "platform/checked_removal.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

#include <sddl.h>

namespace {

using pathtest::fileExists;
using pathtest::testFolder;
using pathtest::writeFile;

// Reinterprets the characters as raw bytes and passes the length in bytes, so embedded zeros
// survive and no byte order mark is added. A text of three characters becomes six bytes.
std::string utf16(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Every entry ends in a line break, the last one too. An empty entry becomes a bare line break,
// which listFor relies on to part the files from the folders.
void writeList(const std::wstring& path, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\r\n";
    writeFile(path, utf16(text));
}

// ASSERT_TRUE returns from this helper, not from the test that called it: a failure is recorded
// and the test goes on. One level is created per call and an existing folder counts as a failure,
// so parents have to be made first and names have to be new.
void makeDirectory(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError(); }

// Held without delete sharing, as a running process holds its files.
UniqueHandle holdOpen(const std::wstring& path) {
    // Others may still open the file for reading, but an open that asks for delete access fails
    // with a sharing violation until this handle is closed. Tests therefore keep the returned
    // handle in a variable for as long as the file has to resist.
    UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns nothing.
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
    // Two zero characters more than the value holds, because the walk below looks at a character
    // and its successor. They end the walk even where the registry value is empty or lacks its own
    // terminators.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                     &size);
    // Pairs of source and target; an empty target deletes.
    std::vector<std::wstring> strings;
    // A single empty string is an ordinary element here, the target of a deletion, so the walk
    // goes on as long as another character follows it. For A, zero, zero, B, zero, zero, zero it
    // collects "A", "" and "B" and stops at the two adjacent zeros, dropping the last empty
    // target.
    for (const wchar_t* p = data.data(); *p || (p + 1 < data.data() + data.size() && p[1]); p += wcslen(p) + 1) {
        strings.emplace_back(p);
    }
    // Steps from source to source. The walk above may have dropped the target of the last pair, so
    // a source without a partner counts as a deletion as well: from "A", "", "B" both A at index 0
    // and B at index 2 are returned. A pair with a non-empty target is a rename and is left out.
    for (size_t i = 0; i + 1 < strings.size() || i < strings.size(); i += 2) {
        if (i + 1 >= strings.size() || strings[i + 1].empty()) paths.push_back(strings[i]);
    }
    return paths;
}

bool pendingFor(const std::wstring& path) {
    for (std::wstring pending : pendingDeletions()) {
        if (pending.compare(0, 4, L"\\??\\") == 0) pending.erase(0, 4);
        // Ordinal and without regard to case, as file names are compared. The spelling still has
        // to match otherwise: a short name and its long name count as different here.
        if (CompareStringOrdinal(pending.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    }
    return false;
}

// A missing key or value, a value of another type and one too long for the buffer all give an
// empty string, the same as a value that is empty. The tests read empty as "no marker was
// recorded".
std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value) {
    wchar_t data[4096] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return {};
    return data;
}

constexpr const wchar_t* kMarkerKey = L"SOFTWARE\\quellmark\\kelvane";

// Results are ignored because the value or its key may not exist yet. Only the value is removed;
// the key stays in both roots.
void forgetMarkers() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyValueW(root, kMarkerKey, L"RebootCheckFile");
}

// The reboot request, seen instead of made.
struct RebootRequests {
    // The system-call table takes a plain function pointer, which carries no state, so the count
    // and the answer live in static variables that record can reach.
    static int& count() {
        static int calls = 0;
        return calls;
    }
    static BOOL& accepted() {
        static BOOL result = TRUE;
        return result;
    }
    // Checks the arguments at every call, so a request with an additional flag or another reason
    // fails the test even when the number of calls is right. Returning FALSE leads the mode down
    // the path of a refused reboot.
    static BOOL WINAPI record(UINT flags, DWORD reason) {
        EXPECT_EQ(flags, static_cast<UINT>(EWX_REBOOT));
        EXPECT_EQ(reason, 0u);
        ++count();
        return accepted();
    }
    // The static variables outlive the object, so each new one resets them; otherwise requests
    // counted in an earlier run would show up in the next. Two of these alive at once would share
    // one count.
    explicit RebootRequests(BOOL result) : exitWindows_(sys::user32().ExitWindowsEx, &record) {
        count() = 0;
        accepted() = result;
    }
    sys::ScopedSystemCall<decltype(&::ExitWindowsEx)> exitWindows_;
};

// Between passes and semaphore polls the mode does not wait in these tests.
struct NoPauses {
    // Replaces the entry in the table only. Code that calls Sleep directly, such as makeHostLink
    // and the semaphore test below, still waits for real.
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep{sys::kernel32().Sleep, [](DWORD) {}};
};

// Compares characters, not path components: the prefix C:\temp also matches C:\temporary. The
// length is checked first so that the comparison does not run past the end of a shorter path.
bool startsWithPath(const std::wstring& path, const std::wstring& prefix) {
    return path.size() >= prefix.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The rights of the entries below the given prefixes (but not below the
// exception) as an installation under the program files has them, where only
// the administrators may change anything; Wine gives every entry to its user,
// who may do everything. An empty prefix stands for every entry.
class AdministratorsOnly {
public:
    static constexpr const wchar_t* kRights = L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

    // Without arguments every entry is covered. The lists are static because the replacement
    // function has no object to look at, so a second instance alive at the same time would
    // overwrite the lists of the first.
    explicit AdministratorsOnly(std::vector<std::wstring> prefixes = {L""}, std::wstring except = L"")
        : entry_(sys::advapi32().GetSecurityInfo, &rights) {
        under() = std::move(prefixes);
        exception() = std::move(except);
    }

private:
    static std::vector<std::wstring>& under() {
        static std::vector<std::wstring> prefixes;
        return prefixes;
    }
    static std::wstring& exception() {
        static std::wstring prefix;
        return prefix;
    }
    static bool covered(const std::wstring& name) {
        // The exception is tested before the prefixes and wins over them. With the drive as prefix
        // and its temp folder as exception, a file in temp keeps its own rights while its
        // neighbours appear protected.
        if (!exception().empty() && startsWithPath(name, exception())) return false;
        for (const std::wstring& prefix : under()) {
            if (startsWithPath(name, prefix)) return true;
        }
        return false;
    }
    static DWORD WINAPI rights(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                               PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
        wchar_t path[4096] = {};
        const DWORD length = GetFinalPathNameByHandleW(handle, path, 4096, VOLUME_NAME_DOS);
        // The call returns 0 on failure and the needed size when the buffer is too small; both
        // give an empty name. Such an entry is then covered by the empty prefix alone and
        // otherwise keeps its own rights.
        std::wstring name = length && length < 4096 ? path : L"";
        if (name.compare(0, 4, L"\\\\?\\") == 0) name.erase(0, 4);
        if (!covered(name)) {
            // Goes to the function the entry held by default. A call through the entry itself
            // would come straight back here and never end.
            return sys::advapi32().GetSecurityInfo.defaultFunction()(handle, type, wanted, owner, group, dacl, sacl,
                                                                     descriptor);
        }
        // Allocates the descriptor the way the real function does, so the caller frees it with
        // LocalFree. The owner and the list of rights handed out below point into this block and
        // are valid only as long as it is.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kRights, SDDL_REVISION_1, descriptor, nullptr)) {
            return GetLastError();
        }
        BOOL present = FALSE, defaulted = FALSE;
        if (owner) GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
        if (dacl) GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
        return ERROR_SUCCESS;
    }

    sys::ScopedSystemCall<decltype(&::GetSecurityInfo)> entry_;
};

// Wine's restart ("wineboot -r") carries out what waits for the reboot.
void restartWine() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring wineboot = std::wstring(system) + L"\\wineboot.exe";
    // Not const, because CreateProcessW may write into the command line it is given. The quotes
    // keep a system folder with spaces in one piece.
    std::wstring command = L"\"" + wineboot + L"\" -r";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(testsupport::createProcessRidingOutWine(wineboot.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                                        nullptr, nullptr, &startup, &process))
        << "error " << GetLastError();
    UniqueHandle restart(process.hProcess);
    CloseHandle(process.hThread);
    // Two minutes at most, so a restart that hangs becomes a failure rather than a test run that
    // does not end. The caller may look at the disk and the registry only after this wait.
    ASSERT_EQ(WaitForSingleObject(restart.get(), 120000), WAIT_OBJECT_0);
}

TEST(RemoveCheckedEntry, FilesFoldersAndWhatResists) {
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
    // Has to stay open until the loop is through, or the held file would be deleted like the first
    // one.
    UniqueHandle holder = holdOpen(held);
    struct Case {
        const char* name;
        std::wstring path;
        kvn::EntryKind kind;
        kvn::RemoveOutcome outcome;
        // Checked apart from the outcome, since done covers both an entry just deleted and one
        // that was not there to begin with.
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
    // The cases share entries and depend on their order. The empty folder first has to survive
    // being listed as a file and is removed by the last case; the full folder resists only because
    // the case before it left the file inside in place.
    for (const Case& c : cases) {
        EXPECT_EQ(removeCheckedEntry(c.path, c.kind), c.outcome) << c.name;
        EXPECT_EQ(fileExists(c.path), c.remains) << c.name;
    }
}

TEST(RemoveCheckedEntry, ShortNamesAreTheSameEntry) {
    const std::wstring folder = testFolder();
    const std::wstring file = folder + L"\\a rather long file name.txt";
    writeFile(file, "x");
    const std::wstring shortName = pathtest::shortPath(file);
    // Volumes may be set up without short names. The result is then empty or the path itself, and
    // the test would only repeat the plain file case.
    if (shortName.empty() || shortName == file) GTEST_SKIP() << "no short name on this volume";
    // The final path of an opened entry carries its long name, so comparing it with the listed
    // text as it stands would refuse this file. The expected result is done, not refused.
    EXPECT_EQ(removeCheckedEntry(shortName, kvn::EntryKind::file), kvn::RemoveOutcome::done);
    EXPECT_FALSE(fileExists(file));
}

// A host symbolic link, which Wine shows as a folder with the reparse-point
// attribute (its CreateSymbolicLinkW reports success and makes nothing);
// true once it is there.
bool makeHostLink(const std::wstring& link, const std::wstring& target) {
    // Wine shows the host's root folder as drive Z:, so Z:\tmp\a becomes /tmp/a. A path on another
    // drive would keep its letter and mean nothing to the host, which is why the callers skip
    // their test unless the scratch folder lies on Z:.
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
    // Judges by the link being there, not by the exit code of the program, which is not looked at.
    return fileExists(link);
}

// A folder of the listed path replaced by a link to somewhere else.
TEST(RemoveCheckedEntry, NothingIsDeletedThroughALinkedFolder) {
    const std::wstring folder = testFolder();
    if (folder.compare(0, 2, L"Z:") != 0) GTEST_SKIP() << "the scratch folder is no host path";
    const std::wstring target = folder + L"\\elsewhere";
    makeDirectory(target);
    writeFile(target + L"\\precious", "x");
    makeDirectory(target + L"\\empty");
    const std::wstring link = folder + L"\\extraction";
    if (!makeHostLink(link, target)) GTEST_SKIP() << "no host link could be made";
    // Everything below is about reparse points. If the link appeared as an ordinary folder the
    // later results would prove nothing, so the test ends here.
    ASSERT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    // The result has to be refused and not stillThere: the entry could be deleted, but it does not
    // lie where the listed path says. The files are checked through the target folder afterwards,
    // so the link plays no part in that check.
    EXPECT_EQ(removeCheckedEntry(link + L"\\precious", kvn::EntryKind::file), kvn::RemoveOutcome::refused);
    EXPECT_EQ(removeCheckedEntry(link + L"\\empty", kvn::EntryKind::directory), kvn::RemoveOutcome::refused);
    EXPECT_FALSE(scheduleDeletionAtReboot(link + L"\\precious"));
    EXPECT_FALSE(pendingFor(link + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\empty"));
    // The link itself: Windows opens it as itself and deletes it as a link;
    // Wine opens what it points to even so, which the final path shows, and
    // it is left alone. Either way what it points to stays.
    const kvn::RemoveOutcome outcome = removeCheckedEntry(link, kvn::EntryKind::directory);
    EXPECT_NE(outcome, kvn::RemoveOutcome::stillThere);
    // Ties the two permitted outcomes to the disk: after done the link is gone, after refused it
    // is still there. One line thus covers both systems.
    EXPECT_EQ(fileExists(link), outcome == kvn::RemoveOutcome::refused);
    EXPECT_TRUE(fileExists(target + L"\\precious"));
    EXPECT_TRUE(fileExists(target + L"\\empty"));
}

// A listed link is opened as itself; where the system says it lies is
// checked for it as for every other entry (Wine opens no link as itself, so
// the table shows one).
TEST(RemoveCheckedEntry, ALinkIsOnlyDeletedWhereTheListSaysItLies) {
    const std::wstring folder = testFolder();
    const std::wstring entry = folder + L"\\link";
    makeDirectory(entry);
    // Static, because a lambda that becomes a plain function pointer cannot capture. Changing it
    // between the two calls below moves the place that the system seems to report.
    static std::wstring reported;
    // Asks the real function first and only adds the reparse attribute to its answer about basic
    // information. Other kinds of information and failures pass through unchanged.
    sys::ScopedSystemCall<decltype(&::GetFileInformationByHandleEx)> asLink(
        sys::kernel32().GetFileInformationByHandleEx,
        [](HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) -> BOOL {
            if (!GetFileInformationByHandleEx(handle, kind, info, size)) return FALSE;
            if (kind == FileBasicInfo) static_cast<FILE_BASIC_INFO*>(info)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            return TRUE;
        });
    sys::ScopedSystemCall<decltype(&::GetFinalPathNameByHandleW)> elsewhere(
        sys::kernel32().GetFinalPathNameByHandleW, [](HANDLE, LPWSTR path, DWORD size, DWORD) -> DWORD {
            // Keeps to the contract of the replaced function: with too small a buffer it returns
            // the size needed including the terminator, otherwise the length written without it. A
            // caller that asks for the size first and then for the text works as usual.
            const DWORD needed = static_cast<DWORD>(reported.size());
            if (size <= needed) return needed + 1;
            wcscpy(path, reported.c_str());
            return needed;
        });
    // The same last name under another folder, so a check of the name alone would not notice. This
    // call comes first because the entry has to survive it; with the true location reported, the
    // identical call then deletes the entry.
    reported = L"\\\\?\\" + folder + L"\\elsewhere\\link";
    EXPECT_EQ(removeCheckedEntry(entry, kvn::EntryKind::directory), kvn::RemoveOutcome::refused);
    EXPECT_TRUE(fileExists(entry));
    reported = L"\\\\?\\" + entry;
    EXPECT_EQ(removeCheckedEntry(entry, kvn::EntryKind::directory), kvn::RemoveOutcome::done);
    EXPECT_FALSE(fileExists(entry));
}

TEST(ScheduleDeletionAtReboot, OnlyAFileThatNoOtherAccountCanRedirect) {
    const std::wstring folder = testFolder();
    logtest::startInTestFolder();
    const std::wstring held = folder + L"\\held.txt";
    const std::wstring unprotected = folder + L"\\unprotected.txt";
    writeFile(held, "x");
    writeFile(unprotected, "x");
    makeDirectory(folder + L"\\sub");
    UniqueHandle holder = holdOpen(held);
    {
        // Lives only in this block. After it the entries show their own rights again, which the
        // second half of the test needs for its refusal.
        AdministratorsOnly administratorsOnly;
        EXPECT_TRUE(scheduleDeletionAtReboot(held));
        EXPECT_TRUE(pendingFor(held));
        EXPECT_FALSE(scheduleDeletionAtReboot(folder + L"\\missing"));
        // The system would look a folder up again at the reboot, and follow a link put in its place.
        EXPECT_FALSE(scheduleDeletionAtReboot(folder + L"\\sub"));
        EXPECT_FALSE(pendingFor(folder + L"\\sub"));
    }
    // As Wine has them, the user owns and may change every folder on the way.
    EXPECT_FALSE(scheduleDeletionAtReboot(unprotected));
    EXPECT_FALSE(pendingFor(unprotected));
    bool refusalLogged = false;
    for (const std::string& line : logtest::loggedLines()) {
        // A position of 0 means that the line begins with this text; whatever follows it in the
        // log line is left open.
        refusalLogged |= line.find("ERROR: not deleting " + pathtest::utf8(unprotected) + " at the next reboot") == 0;
    }
    EXPECT_TRUE(refusalLogged);
}

TEST(OnlyAdministratorsCanReplace, WhatTheRightsAllow) {
    struct Case {
        const char* name;
        const wchar_t* rights;
        // The same access bit can mean different things on a file and on a folder. Bit 0x40 lets
        // its holder delete what a folder contains but gives no power over a file, so the table
        // has it once with each setting and opposite results.
        bool folder;
        bool kept;
    } cases[] = {
        {"administrators' folder", AdministratorsOnly::kRights, true, true},
        {"installer service's folder",
         L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
         L"D:(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1301bf;;;BA)"
         L"(A;;0x1301bf;;;SY)(A;;0x1200a9;;;BU)",
         true, true},
        {"owned by a user", L"O:S-1-5-21-1-2-3-1000D:(A;;FA;;;SY)(A;;FA;;;BA)", true, false},
        {"as Wine has every entry",
         L"O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", true,
         false},
        {"users may delete it", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", false, false},
        {"users may change its rights", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", false, false},
        {"users may take it", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", false, false},
        {"everyone may do anything", L"O:BAD:(A;;GA;;;WD)", false, false},
        {"users may delete what the folder holds", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", true, false},
        {"the same bit on a file", L"O:BAD:(A;;FA;;;BA)(A;;0x100060;;;BU)", false, true},
        {"users may add to the folder, as to the system's temporary folder",
         L"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100027;;;BU)", true, true},
        {"what new entries inherit does not count", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;CO)(A;OICIIO;FA;;;BU)", true,
         true},
        {"owner rights stand for the administrators", L"O:BAD:(A;;FA;;;OW)", true, true},
        {"denials only take away", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)", true, true},
        {"no owner", L"D:(A;;FA;;;BA)", true, false},
    };
    for (const Case& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // The conversion allocates a new descriptor in each round, which LocalFree releases at the
        // end of it. A string that does not parse ends the test at once, since there would be no
        // descriptor to judge.
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.rights, SDDL_REVISION_1, &descriptor,
                                                                         nullptr))
            << c.name << ": error " << GetLastError();
        EXPECT_EQ(onlyAdministratorsCanReplace(descriptor, c.folder), c.kept) << c.name;
        LocalFree(descriptor);
    }
    // No list of rights at all: everybody may do everything.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    // The owner is set to the administrators so that the expected refusal can come only from the
    // absent list; the table above already shows that a descriptor without an owner is refused.
    // The descriptor points at the buffer instead of copying it, so both have to live until the
    // check.
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    // Present but null means full access for everybody. That is the opposite of an empty list,
    // which grants nothing.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(onlyAdministratorsCanReplace(&open, true));
}

TEST(ReadDeletionList, MissingFileGivesNoLines) {
    const std::wstring folder = testFolder();
    EXPECT_TRUE(readDeletionList(folder + L"\\missing.txt").empty());
    // The empty line in the middle has to come back as an element of its own, because it separates
    // the files from the folders. The line break after the last entry must not add a fourth
    // element.
    writeList(folder + L"\\list.txt", {L"sem", L"", L"x"});
    EXPECT_EQ(readDeletionList(folder + L"\\list.txt"), (std::vector<std::wstring>{L"sem", L"", L"x"}));
}

TEST(WaitForSemaphoreRelease, ReturnsOnlyOnceTheHolderHasClosedIt) {
    const std::wstring name = L"Local\\kvn_test_wait_" + std::to_wstring(GetCurrentProcessId());
    // The count is 1 of 1 and thus free from the start. Code that waited for the count would
    // return immediately; what has to be noticed is that the name exists as long as this handle is
    // open.
    HANDLE holder = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    ASSERT_NE(holder, nullptr);
    std::atomic<bool> closed{false};
    std::atomic<bool> returnedAfterClose{false};
    std::thread waiter([&] {
        waitForSemaphoreRelease(name);
        returnedAfterClose = closed.load();
    });
    // Gives the waiter time to start and to find the semaphore held. A return during this time
    // reads closed as false and fails the test.
    Sleep(600);
    // Set before the handle is closed. The other way round, the waiter could see the name vanish
    // and read closed while it was still false.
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
    // Reset at every start, since a static variable keeps its value when the tests are repeated in
    // one process.
    opens = 0;
    sys::ScopedSystemCall<decltype(&::CreateSemaphoreW)> create(
        sys::kernel32().CreateSemaphoreW, [](LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR) -> HANDLE {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        });
    sys::ScopedSystemCall<decltype(&::OpenSemaphoreW)> open(sys::kernel32().OpenSemaphoreW,
                                                            [](DWORD, BOOL, LPCWSTR) -> HANDLE {
                                                                ++opens;
                                                                // The first two lookups are denied, which counts as
                                                                // held, and the third finds no such name, which ends
                                                                // the wait. Hence the expected count of 3: fewer
                                                                // would mean giving up while the name was in use,
                                                                // more would mean waiting past its end.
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
    // Nothing is left to compare: the test has passed once the call above has returned. A name
    // that was taken for held would make it wait without end.
    SUCCEED();
}

TEST(CreateRebootCheckFile, EmptyIdeFileInTheTemporaryFolder) {
    const std::wstring folder = testFolder();
    // Both variables are set because the system looks at TMP before TEMP when it searches for the
    // temporary folder. The test itself does not create the folder named here, so the file found
    // below shows that the function copes with a missing one.
    testsupport::ScopedVariable temp(L"TMP", folder + L"\\temp");
    testsupport::ScopedVariable temp2(L"TEMP", folder + L"\\temp");
    const std::wstring file = createRebootCheckFile();
    // The count 9 is the length of \temp\ide, so the comparison covers the folder and the
    // beginning of the file name and leaves the generated rest open.
    EXPECT_EQ(file.compare(0, folder.size() + 9, folder + L"\\temp\\ide"), 0) << pathtest::utf8(file);
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(pathtest::readFile(file), "");
}

TEST(CreateRebootCheckFile, WithoutAFileANameThatNoFileHas) {
    const std::wstring folder = testFolder();
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    // With no file to be had from the system, the function still returns a name, one beginning
    // with ovx instead of ide. The checks below require that no such file exists and that asking
    // for its deletion at the reboot is refused.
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

// Holds copies of what the recorders saw, so a test can check them after runMode has returned and
// its replacements are gone. The exit code starts at -1 so that an unset value cannot pass for
// success.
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
    // The mode shows its boxes without the entry having prepared any window.
    for (const faults::ShownBox& box : run.boxes) EXPECT_TRUE(box.windowsPrepared) << testing::PrintToString(box.text);
    run.rebootRequests = RebootRequests::count();
    // Checked here for all callers: whatever the mode and the answer to the question, the list
    // itself is gone after the run.
    EXPECT_FALSE(fileExists(list));
    return run;
}

std::vector<std::wstring> listFor(const std::wstring& mode, const std::vector<std::wstring>& files,
                                  const std::vector<std::wstring>& directories = {},
                                  const std::wstring& question = L"Reboot now?",
                                  const std::wstring& warning = L"Please reboot yourself.") {
    // The order of the lines is the format the mode reads: semaphore, mode, question up to a
    // marker line, warning up to a marker line, files, an empty line, folders. Nobody holds the
    // semaphore named here, so the run starts without waiting.
    std::vector<std::wstring> lines = {L"Local\\kvn_test_nobody", mode, question, L"EOSMARKER", warning,
                                       L"EOSMARKER"};
    lines.insert(lines.end(), files.begin(), files.end());
    // Written even when no folders follow. Without it the folders would be read as files, and a
    // folder listed as a file is left in place.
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
    // Covers every entry. With the rights that Wine reports, the held file would be refused for
    // the reboot and the check for it below would fail.
    AdministratorsOnly administratorsOnly;
    forgetMarkers();
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMarkerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(machine);
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);

    // The file is still held when the run ends, so it can only be scheduled. Answering No must
    // request no reboot and leave a marker instead, recorded under the same name in both registry
    // roots.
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

// The texts shown are compared as a whole and in order. After Yes with a refused reboot the
// warning follows the question; a question of five characters is not shown at all and, although
// the recorder would answer Yes, leads to the same result as No: no request, but a marker.
TEST(DeferredDeletion, WhatFollowsTheQuestion) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    UniqueHandle holder = holdOpen(held);
    AdministratorsOnly administratorsOnly;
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
        // The marker of an earlier case or test would otherwise make the next check pass or fail
        // on its own. The held file needs no such care, as it survives every run.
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
        // Each run deletes the file, so it is written anew for each case. That also shows that the
        // deletion happens whether or not the reboot is accepted.
        writeFile(folder + L"\\f", "x");
        const ModeRun run =
            runMode(folder, listFor(L"force_reboot", {folder + L"\\f"}, {}, L"Reboot now?", c.warning), IDYES,
                    c.accepted);
        EXPECT_EQ(run.rebootRequests, 1) << c.name;
        // Fatal, because the next check reads the first box. A refusal shows the warning and not
        // the question, and a warning of five characters is withheld just as a short question is.
        ASSERT_EQ(run.boxes.size(), c.boxes) << c.name;
        if (c.boxes) {
            EXPECT_EQ(run.boxes[0].text, c.warning) << c.name;
        }
        EXPECT_FALSE(fileExists(folder + L"\\f")) << c.name;
    }
}

TEST(DeferredDeletion, OtherModesScheduleOnlyExtractionFiles) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    const std::wstring extraction = folder + L"\\ovx1234.tmp_dir1700000000";
    writeFile(held, "x");
    makeDirectory(extraction);
    writeFile(extraction + L"\\jvm.dll", "x");
    UniqueHandle holder = holdOpen(held);
    UniqueHandle runtime = holdOpen(extraction + L"\\jvm.dll");
    AdministratorsOnly administratorsOnly;
    // Both files are held and neither can be deleted now. In this mode only the one inside the
    // extraction folder is scheduled; the other stays without being scheduled, and so does the
    // folder itself, which still has contents.
    const ModeRun run = runMode(folder, listFor(L"keep", {held, extraction + L"\\jvm.dll"}, {extraction}));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.rebootRequests, 0);
    EXPECT_FALSE(pendingFor(held));
    EXPECT_TRUE(pendingFor(extraction + L"\\jvm.dll"));
    EXPECT_FALSE(pendingFor(extraction));
}

// A scheduled file that a later pass deletes must not leave its name to the
// reboot: whatever lies there by then would go.
TEST(DeferredDeletion, AScheduledFileThatALaterPassDeletesIsTakenOffTheReboot) {
    const std::wstring folder = testFolder();
    const std::wstring extraction = folder + L"\\ovx77.tmp_dir1700000001";
    const std::wstring runtime = extraction + L"\\jvm.dll";
    const std::wstring slow = folder + L"\\slow.dll";
    makeDirectory(extraction);
    writeFile(runtime, "x");
    writeFile(slow, "x");
    // Static so that the replacement for Sleep below can reach them. The test calls the mode
    // directly and not through runMode, whose own replacement of Sleep would take the place of
    // this one.
    static UniqueHandle heldRuntime;
    static UniqueHandle heldSlow;
    static std::wstring watched;
    watched = runtime;
    heldRuntime = holdOpen(runtime);
    heldSlow = holdOpen(slow);
    AdministratorsOnly administratorsOnly;
    static bool scheduledBeforeTheRelease = false;
    // The holders let go during the first pause, once the first pass has scheduled the runtime.
    sys::ScopedSystemCall<decltype(&::Sleep)> release(sys::kernel32().Sleep, [](DWORD) {
        // The handle is valid only at the first pause, so later pauses do not overwrite the
        // observation. It has to be made before the handles are released: it proves that the file
        // really was scheduled and that its absence at the end is not due to its never having been
        // there.
        if (heldRuntime.valid()) scheduledBeforeTheRelease = pendingFor(watched);
        heldRuntime.reset();
        heldSlow.reset();
    });
    RebootRequests requests(TRUE);
    faults::BoxRecorder boxes(IDNO);
    const std::wstring list = folder + L"\\list.txt";
    writeList(list, listFor(L"keep", {slow, runtime}, {extraction}));
    EXPECT_EQ(runDeferredDeletion(list), 0);
    EXPECT_TRUE(scheduledBeforeTheRelease);
    EXPECT_FALSE(fileExists(runtime));
    EXPECT_FALSE(fileExists(extraction));
    EXPECT_FALSE(pendingFor(runtime));
}

// The folders of a held runtime are swapped for a link to another folder
// after the run; the reboot must delete nothing there.
TEST(DeferredDeletion, AFolderSwappedBeforeTheRebootLeadsNoDeletionElsewhere) {
    const std::wstring folder = testFolder();
    if (folder.compare(0, 2, L"Z:") != 0) GTEST_SKIP() << "the scratch folder is no host path";
    logtest::startInTestFolder();
    const std::wstring extraction = folder + L"\\ovx9.tmp_dir1";
    const std::wstring jre = extraction + L"\\jre";
    const std::wstring unrelated = folder + L"\\unrelated";
    makeDirectory(extraction);
    makeDirectory(jre);
    writeFile(jre + L"\\x.dll", "runtime");
    makeDirectory(unrelated);
    writeFile(unrelated + L"\\x.dll", "precious");
    writeFile(unrelated + L"\\other.txt", "precious");
    {
        // Held only for the run. The handle has to be closed before the folder is renamed below,
        // but the run has to meet a file it cannot delete.
        UniqueHandle holder = holdOpen(jre + L"\\x.dll");
        // The rights of the entries are left as they are here, unlike in the neighbouring tests.
        // As others can change these folders, nothing may be scheduled, and the three checks after
        // the block confirm it.
        const ModeRun run = runMode(folder, listFor(L"reboot_deletion", {jre + L"\\x.dll"}, {jre, extraction}, L""));
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_FALSE(pendingFor(jre + L"\\x.dll"));
    EXPECT_FALSE(pendingFor(jre));
    EXPECT_FALSE(pendingFor(extraction));
    // Each entry left on disk is logged.
    for (const std::wstring& left : {jre + L"\\x.dll", jre, extraction}) {
        EXPECT_TRUE(logtest::logged("ERROR: " + pathtest::utf8(left) + " could not be deleted and stays"))
            << pathtest::utf8(left);
    }
    // Moves the real folder out of the way so that a link can take its name. Had jre\x.dll been
    // scheduled, the restart would now follow the link and delete the file of that name in the
    // unrelated folder.
    ASSERT_TRUE(MoveFileW(jre.c_str(), (extraction + L"\\jre.old").c_str())) << GetLastError();
    if (!makeHostLink(jre, unrelated)) GTEST_SKIP() << "no host link could be made";
    restartWine();
    EXPECT_EQ(pathtest::readFile(unrelated + L"\\x.dll"), "precious");
    EXPECT_EQ(pathtest::readFile(unrelated + L"\\other.txt"), "precious");
    EXPECT_TRUE(fileExists(jre));
}

// Where only the administrators can change the folders, the held files wait
// for the reboot, their folders never.
TEST(DeferredDeletion, OnlyListedFilesWaitForTheReboot) {
    const std::wstring folder = testFolder();
    const std::wstring extraction = folder + L"\\ovx10.tmp_dir2";
    const std::wstring jre = extraction + L"\\jre";
    const std::wstring held = folder + L"\\held.dll";
    makeDirectory(extraction);
    makeDirectory(jre);
    writeFile(jre + L"\\x.dll", "runtime");
    writeFile(held, "x");
    AdministratorsOnly administratorsOnly;
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    UniqueHandle runtime = holdOpen(jre + L"\\x.dll");
    UniqueHandle holder = holdOpen(held);
    // The held runtime keeps both folders from being removed, so they are left over just as the
    // files are. The checks below show that being left over is enough for a file to be scheduled
    // but not for a folder.
    const ModeRun run = runMode(folder, listFor(L"reboot_deletion", {jre + L"\\x.dll", held}, {jre, extraction}));
    EXPECT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(pendingFor(jre + L"\\x.dll"));
    EXPECT_TRUE(pendingFor(held));
    EXPECT_FALSE(pendingFor(jre));
    EXPECT_FALSE(pendingFor(extraction));
}

// The marker file goes where the reboot can delete it without following a
// swapped folder, or it is not left at all.
TEST(DeferredDeletion, TheRebootCheckFileLiesWhereOnlyAdministratorsCanChangeIt) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    UniqueHandle holder = holdOpen(held);
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring systemTemp = std::wstring(windows) + L"\\Temp";
    // The result is ignored, since the folder usually exists already.
    CreateDirectoryW(systemTemp.c_str(), nullptr);
    const std::wstring temp = folder + L"\\temp";
    makeDirectory(temp);
    testsupport::ScopedVariable tmp(L"TMP", temp);
    testsupport::ScopedVariable tmp2(L"TEMP", temp);
    // The first three characters, such as Z:\, so the prefix covers everything on the drive of the
    // scratch folder.
    const std::wstring drive = folder.substr(0, 3);
    struct Case {
        const char* name;
        std::vector<std::wstring> protectedPrefixes;
        std::wstring unprotected;
        std::wstring markerFolder;  // empty: no marker
    } cases[] = {
        {"the temporary folder", {drive}, L"", temp},
        {"the system's temporary folder", {drive, std::wstring(windows)}, temp, systemTemp},
        {"nowhere", {drive}, temp, L""},
    };
    for (const Case& c : cases) {
        forgetMarkers();
        // Built anew for each case. The first protects the temporary folder and the marker goes
        // there; the second leaves that folder out but protects the Windows folder, so the marker
        // moves to the system's temporary folder; the third leaves out the temporary folder with
        // no substitute, and no marker is recorded.
        AdministratorsOnly administratorsOnly(c.protectedPrefixes, c.unprotected);
        // With an empty question no answer is needed and the run proceeds directly to the marker.
        const ModeRun run = runMode(folder, listFor(L"reboot_deletion", {held}, {}, L""));
        EXPECT_TRUE(pendingFor(held)) << c.name;
        const std::wstring marker = registryText(HKEY_CURRENT_USER, kMarkerKey, L"RebootCheckFile");
        if (c.markerFolder.empty()) {
            EXPECT_TRUE(marker.empty()) << c.name << ": " << pathtest::utf8(marker);
        } else {
            EXPECT_TRUE(startsWithPath(marker, c.markerFolder + L"\\ide")) << c.name << ": " << pathtest::utf8(marker);
            EXPECT_TRUE(fileExists(marker)) << c.name;
            EXPECT_TRUE(pendingFor(marker)) << c.name;
        }
        // A marker that could not be scheduled is not left behind.
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((temp + L"\\ide*").c_str(), &found);
        const bool leftInTemp = search != INVALID_HANDLE_VALUE;
        if (leftInTemp) FindClose(search);
        EXPECT_EQ(leftInTemp, c.markerFolder == temp) << c.name;
        // Removes the marker so that the search for ide files in the next case finds only what
        // that case left behind.
        if (!marker.empty()) DeleteFileW(marker.c_str());
    }
}

TEST(DeferredDeletion, ListThatCannotBeReadLeavesNothingToDo) {
    const std::wstring folder = testFolder();
    NoPauses noPauses;
    faults::BoxRecorder boxes;
    // An unreadable list counts as an empty task: the exit code is that of success and the user
    // sees no message.
    EXPECT_EQ(runDeferredDeletion(folder + L"\\missing.txt"), 0);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST(DeferredDeletion, LeavesItsCurrentFolderForTheLaunchersOwn) {
    const std::wstring folder = testFolder();
    const std::wstring work = folder + L"\\work";
    makeDirectory(work);
    // Windows does not let a folder go while it is the current folder of a process. The mode
    // therefore has to step out of it before it can delete it, and the checks below find it in the
    // folder of its own program.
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

TEST(DeferredDeletion, ScheduledEntriesGoAtTheNextStart) {
    const std::wstring folder = testFolder();
    const std::wstring held = folder + L"\\held.dll";
    writeFile(held, "x");
    AdministratorsOnly administratorsOnly;
    {
        // The file is held only while it is scheduled. The handle has to be closed before the
        // restart, or the deletion would meet the same obstacle again.
        UniqueHandle holder = holdOpen(held);
        ASSERT_TRUE(scheduleDeletionAtReboot(held));
    }
    testsupport::ScopedVariable temp(L"TMP", folder);
    testsupport::ScopedVariable temp2(L"TEMP", folder);
    const std::wstring marker = createRebootCheckFile();
    ASSERT_TRUE(scheduleDeletionAtReboot(marker));
    ASSERT_TRUE(fileExists(held));
    restartWine();
    EXPECT_FALSE(fileExists(held));
    EXPECT_FALSE(fileExists(marker));
    // A deletion that has been carried out must also leave the system's list, or it would strike a
    // later file of the same name.
    EXPECT_FALSE(pendingFor(held));
}

}  // namespace

namespace {

// Counts exact lines. The log goes on growing through the cases below, so they compare the count
// before and after a run instead of looking for mere presence.
size_t loggedCount(const std::string& line) {
    size_t count = 0;
    for (const std::string& entry : logtest::loggedLines()) count += entry == line ? 1 : 0;
    return count;
}

// An elevated run cannot tell who wrote a list that others than the
// administrators can change: entries outside the list's own folder are kept
// then. A list only the administrators can change, or a run that is not
// elevated, deletes what it names as before.
TEST(DeferredDeletion, EntriesOutsideTheFolderOfAListOthersCanChangeAreKept) {
    const std::wstring folder = testFolder();
    logtest::startInTestFolder();
    const std::wstring lists = folder + L"\\lists";
    makeDirectory(lists);
    struct Case {
        const char* name;
        bool administratorsOnly;
        bool elevated;
        bool outsideDeleted;
    } cases[] = {
        {"others can change the list, as Wine has every folder", false, true, false},
        {"only the administrators can change the list", true, true, true},
        {"the run is not elevated", false, false, true},
    };
    for (const Case& c : cases) {
        const std::wstring inside = lists + L"\\inside.txt";
        const std::wstring outside = folder + L"\\outside.txt";
        // As text this path begins with the folder of the list, but it resolves to the folder
        // above it. A comparison that did not resolve the two dots would take the file for an
        // inside one and delete it.
        const std::wstring climbing = lists + L"\\..\\climbing.txt";
        for (const std::wstring& file : {inside, outside, folder + L"\\climbing.txt"}) writeFile(file, "x");
        // The optional objects install their replacements only in the cases that ask for them, and
        // remove them at the end of the round, so no case sees the settings of another.
        std::optional<AdministratorsOnly> administratorsOnly;
        if (c.administratorsOnly) administratorsOnly.emplace();
        std::optional<sys::ScopedSystemCall<decltype(&::GetTokenInformation)>> notElevated;
        if (!c.elevated) {
            notElevated.emplace(sys::advapi32().GetTokenInformation,
                                [](HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD size,
                                   PDWORD needed) -> BOOL {
                                    // Only the question about elevation gets a false answer.
                                    // Everything else the run asks about its token goes to the
                                    // real function, so its other checks work with true data.
                                    if (kind != TokenElevation) {
                                        return GetTokenInformation(token, kind, info, size, needed);
                                    }
                                    static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = 0;
                                    return TRUE;
                                });
        }
        NoPauses noPauses;
        faults::BoxRecorder boxes;
        const std::string refusal =
            "ERROR: " + pathtest::utf8(outside) + " is outside the folder of a list that others can change, kept";
        const size_t refusedBefore = loggedCount(refusal);
        const std::wstring list = lists + L"\\list.txt";
        writeList(list, listFor(L"other", {inside, outside, climbing}));
        EXPECT_EQ(runDeferredDeletion(list), 0) << c.name;
        EXPECT_FALSE(fileExists(inside)) << c.name;
        EXPECT_FALSE(fileExists(list)) << c.name;
        EXPECT_EQ(fileExists(outside), !c.outsideDeleted) << c.name;
        EXPECT_EQ(fileExists(folder + L"\\climbing.txt"), !c.outsideDeleted) << c.name;
        // One more refusal where the file was kept and none where it was deleted, so a kept file
        // is also reported, exactly once.
        EXPECT_EQ(loggedCount(refusal), refusedBefore + (c.outsideDeleted ? 0 : 1)) << c.name;
        DeleteFileW(outside.c_str());
        DeleteFileW((folder + L"\\climbing.txt").c_str());
    }
}

// A list that names itself and its own folder, as a Java side that writes
// it into the extraction directory does, leaves nothing behind however far
// the list's folder can be changed by others.
TEST(DeferredDeletion, AListInTheFolderItEmptiesTakesTheFolderWithIt) {
    const std::wstring folder = testFolder();
    logtest::startInTestFolder();
    const std::wstring own = folder + L"\\own";
    makeDirectory(own);
    makeDirectory(own + L"\\sub");
    writeFile(own + L"\\sub\\a.txt", "x");
    const std::wstring list = own + L"\\list.txt";
    NoPauses noPauses;
    faults::BoxRecorder boxes;
    // The list appears among its own files and its folder comes last, after the subfolder. For the
    // folder to disappear, the list must be gone from it by the time the folder's turn comes.
    writeList(list, listFor(L"other", {own + L"\\sub\\a.txt", list}, {own + L"\\sub", own}));
    EXPECT_EQ(runDeferredDeletion(list), 0);
    EXPECT_FALSE(fileExists(own));
    for (const std::string& line : logtest::loggedLines()) {
        // Everything named lies in the list's folder or is that folder itself. Neither may be
        // taken for an outside entry, although others can change the folder.
        EXPECT_EQ(line.find("is outside the folder of a list"), std::string::npos) << line;
    }
}

// While the mode waits for the installer, the folder of the list is swapped
// for a host link (Wine's stand-in for a junction) to an unrelated folder
// that holds a file of the list's name: that file stays.
TEST(DeferredDeletion, TheListIsDeletedOnlyWhereItWasRead) {
    const std::wstring folder = testFolder();
    if (folder.compare(0, 2, L"Z:") != 0) GTEST_SKIP() << "the scratch folder is no host path";
    static std::wstring lists;
    static std::wstring unrelated;
    static HANDLE installer;
    static bool swapped;
    lists = folder + L"\\lists";
    unrelated = folder + L"\\unrelated";
    makeDirectory(lists);
    makeDirectory(unrelated);
    writeFile(unrelated + L"\\list.txt", "precious");
    const std::wstring semaphore = L"Local\\kvn_test_swap_" + std::to_wstring(GetCurrentProcessId());
    installer = CreateSemaphoreW(nullptr, 1, 1, semaphore.c_str());
    ASSERT_NE(installer, nullptr);
    swapped = false;
    // The installer ends once the swap is made.
    sys::ScopedSystemCall<decltype(&::Sleep)> swapWhileWaiting(sys::kernel32().Sleep, [](DWORD) {
        // Does nothing once the swap has been tried, as the mode may pause again later.
        if (swapped || !installer) return;
        // The rename comes first because the link needs the name; if it fails, no link is
        // attempted. The semaphore is closed below in either case, since a failed swap would
        // otherwise leave the mode waiting for ever.
        swapped = MoveFileW(lists.c_str(), (lists + L".old").c_str()) && makeHostLink(lists, unrelated);
        CloseHandle(installer);
        installer = nullptr;
    });
    faults::BoxRecorder boxes;
    const std::wstring list = lists + L"\\list.txt";
    // Names no files and no folders, so the list itself is the one thing the run might delete.
    // Both texts are empty here: each marker follows without a line before it.
    writeList(list, {semaphore, L"other", L"EOSMARKER", L"EOSMARKER"});
    EXPECT_EQ(runDeferredDeletion(list), 0);
    if (installer) CloseHandle(installer);
    if (!swapped) GTEST_SKIP() << "no host link could be made";
    EXPECT_EQ(pathtest::readFile(unrelated + L"\\list.txt"), "precious");
    // The list that was read now lies under the renamed folder and stays too. The mode does not
    // search for it; it only declines to delete at a path that leads elsewhere by now.
    EXPECT_TRUE(fileExists(lists + L".old\\list.txt"));
}

// A list planted as a host link to a list elsewhere is not read: neither
// what that list names nor the list itself goes.
TEST(DeferredDeletion, AListReachedThroughALinkIsNotRead) {
    const std::wstring folder = testFolder();
    if (folder.compare(0, 2, L"Z:") != 0) GTEST_SKIP() << "the scratch folder is no host path";
    const std::wstring victim = folder + L"\\victim.txt";
    writeFile(victim, "precious");
    const std::wstring elsewhere = folder + L"\\elsewhere.txt";
    writeList(elsewhere, listFor(L"other", {victim}));
    const std::wstring list = folder + L"\\list.txt";
    // The link stands for the list file itself, not for a folder above it. If it were followed,
    // the run would read valid contents and delete the victim.
    if (!makeHostLink(list, elsewhere)) GTEST_SKIP() << "no host link could be made";
    NoPauses noPauses;
    faults::BoxRecorder boxes;
    EXPECT_EQ(runDeferredDeletion(list), 0);
    EXPECT_EQ(pathtest::readFile(victim), "precious");
    EXPECT_TRUE(fileExists(elsewhere));
}

// The strings of the deletions of the next reboot, pairs of a source and a
// target, as the system keeps them.
std::vector<std::wstring> pendingStrings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
        return {};
    }
    UniqueRegistryKey owned(key);
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    // Sized by the first query; the second reports what it really wrote, and the text is cut to
    // that. Unlike pendingDeletions this keeps the empty targets, so positions stay in pairs and
    // the value can be written back whole.
    std::wstring data(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                     &size);
    data.resize(size / sizeof(wchar_t));
    std::vector<std::wstring> strings;
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos) end = data.size();
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    // The terminator of the whole list comes out of the split as one more empty string. For A
    // followed by three zeros the result is "A", "" and "", and cutting to an even number leaves
    // the one true pair.
    strings.resize(strings.size() - strings.size() % 2);
    return strings;
}

// Another program's deletion at the next reboot, added as the system adds one.
void addOthersDeletion(const std::wstring& path) {
    // Reads the whole value, appends a pair and writes everything back, because the registry
    // cannot append to a value. Both accesses call the system directly and not through the table,
    // so a test that has replaced the table's query can use this helper from inside the
    // replacement.
    std::vector<std::wstring> strings = pendingStrings();
    strings.push_back(L"\\??\\" + path);
    strings.push_back(L"");
    std::wstring data;
    for (const std::wstring& string : strings) data += string + L'\0';
    // The zero that ends the list, after the zeros that end its strings.
    data.push_back(L'\0');
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    UniqueRegistryKey owned(key);
    ASSERT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

size_t pendingCount(const std::wstring& path) {
    const std::wstring source = L"\\??\\" + path;
    const std::vector<std::wstring> strings = pendingStrings();
    size_t count = 0;
    // The number of strings is even, so the target at i + 1 exists. Entries with a target are
    // renames and do not count.
    for (size_t i = 0; i < strings.size(); i += 2) {
        if (strings[i + 1].empty() &&
            CompareStringOrdinal(strings[i].c_str(), -1, source.c_str(), -1, TRUE) == CSTR_EQUAL) {
            ++count;
        }
    }
    return count;
}

// Another program scheduled the same file before this process and after
// it: taking this process's deletion off leaves both of theirs.
TEST(UnscheduleDeletionAtReboot, LeavesAnotherProgramsDeletionOfTheSamePath) {
    const std::wstring folder = testFolder();
    const std::wstring file = folder + L"\\shared.dll";
    writeFile(file, "x");
    AdministratorsOnly administratorsOnly;
    addOthersDeletion(file);
    const ScheduledDeletion own = scheduleAtRebootAs(file);
    ASSERT_FALSE(own.name.empty());
    addOthersDeletion(file);
    ASSERT_EQ(pendingCount(file), 3u);
    // Takes off one entry of the three that read alike. Removing by path alone would take all of
    // them and cancel what the other program had asked for.
    unscheduleDeletionAtReboot(own);
    EXPECT_EQ(pendingCount(file), 2u);
    // Clears the two entries the test added on behalf of the other program, one per call, so that
    // the registry holds nothing of this test afterwards.
    unscheduleDeletionAtReboot({own.name, 0});
    unscheduleDeletionAtReboot({own.name, 0});
    EXPECT_EQ(pendingCount(file), 0u);
}

// Another program adds a deletion while this process edits the list: the
// edit is made again on the list as it is then, and keeps the addition.
TEST(UnscheduleDeletionAtReboot, KeepsWhatAnotherProgramAddsMeanwhile) {
    const std::wstring folder = testFolder();
    const std::wstring file = folder + L"\\ours.dll";
    static std::wstring theirs;
    theirs = folder + L"\\theirs.dll";
    writeFile(file, "x");
    AdministratorsOnly administratorsOnly;
    const ScheduledDeletion own = scheduleAtRebootAs(file);
    ASSERT_FALSE(own.name.empty());
    static bool added;
    added = false;
    sys::ScopedSystemCall<decltype(&::RegQueryValueExW)> concurrent(
        sys::advapi32().RegQueryValueExW,
        [](HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) -> LONG {
            // Reads first and adds afterwards, so the caller receives the list without the
            // addition. Its copy is then out of date at the moment it wants to write.
            const LONG status = RegQueryValueExW(key, name, reserved, type, data, size);
            // Right after this process has read the list.
            if (!added && data && name && wcscmp(name, L"PendingFileRenameOperations") == 0) {
                added = true;
                addOthersDeletion(theirs);
            }
            return status;
        });
    unscheduleDeletionAtReboot(own);
    EXPECT_TRUE(added);
    EXPECT_EQ(pendingCount(file), 0u);
    EXPECT_EQ(pendingCount(theirs), 1u);
    // The other program's entry was written to the real registry and is taken off again here.
    unscheduleDeletionAtReboot({theirs, 0});
}

}  // namespace
