// FolderInfo's natives and FileVersion.compare0 against Wine's folders,
// registry and files with version resources of known versions.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "jni_host.h"
#include "natives_test_support.h"
#include "platform/system_calls.h"

namespace {

using Text = std::optional<std::wstring>;

// Compares the folder, registry, drive, path and file version natives with what the Windows
// functions themselves report. Expected values are fetched at run time through helpers such as
// this one, and std::nullopt stands for a null string from Java's side. Results that the system
// cannot be made to give, such as an absent function or a mapped network drive, come from entries
// swapped for the length of a scope. The registry test writes its own values and removes them
// again, and the version tests use programs built with known version resources.
Text shellFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::nullopt;
    }
    return std::wstring(path);
}

Text specialFolder(jnihost::Host& host, jint id, bool allUsers) {
    return host.text(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getSpecialFolder0(
        host.env(), nullptr, id, allUsers ? JNI_TRUE : JNI_FALSE));
}

TEST(SpecialFolder, ShellFoldersPerUserAndForAllUsers) {
    jnihost::Host host;
    struct Case {
        jint id;
        int perUser;
        int allUsers;
    };
    // Ids 5, 6 and 11 have no all-users form and give the same folder either way. The last three
    // rows are ids without an entry of their own, and they all fall back to the desktop.
    const Case cases[] = {
        {1, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
        {2, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
        {3, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
        {4, CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
        {5, CSIDL_SENDTO, CSIDL_SENDTO},
        {6, CSIDL_FONTS, CSIDL_FONTS},
        {7, CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
        {8, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
        {9, CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
        {10, CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
        {11, CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},
        {0, CSIDL_DESKTOP, CSIDL_DESKTOP},
        {12, CSIDL_DESKTOP, CSIDL_DESKTOP},
        {1000, CSIDL_DESKTOP, CSIDL_DESKTOP},
    };
    for (const Case& c : cases) {
        // Two empty results would compare equal, so the expected path has to exist before the
        // comparison means anything.
        ASSERT_TRUE(shellFolderPath(c.perUser)) << c.id;
        EXPECT_EQ(specialFolder(host, c.id, false), shellFolderPath(c.perUser)) << c.id;
        EXPECT_EQ(specialFolder(host, c.id, true), shellFolderPath(c.allUsers)) << c.id;
    }
    // Guards against a native that ignores the all-users argument, which the table alone would not
    // show on a system where both folders were the same.
    EXPECT_NE(specialFolder(host, 7, false), specialFolder(host, 7, true));
}

TEST(SpecialFolder, KnownFoldersAboveTheShellIds) {
    jnihost::Host host;
    const auto known = [](const GUID& id) -> Text {
        wchar_t* path = nullptr;
        const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
        Text found = SUCCEEDED(result) ? Text(path) : std::nullopt;
        // The buffer is the caller's to free even when the call failed; CoTaskMemFree accepts
        // null.
        CoTaskMemFree(path);
        return found;
    };
    const Text profile = known(FOLDERID_Profile);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile, Text(testsupport::environment(L"USERPROFILE")));
    // If the system has no such folder, both sides are empty and the check still holds; only the
    // profile is required to exist.
    EXPECT_EQ(specialFolder(host, 1001, false), known(FOLDERID_Downloads));
    // Passing true for all users changes nothing here: the known folders asked for belong to the
    // user.
    EXPECT_EQ(specialFolder(host, 1002, true), known(FOLDERID_UserProgramFiles));
    EXPECT_EQ(specialFolder(host, 1003, false), known(FOLDERID_UserProgramFilesCommon));
    EXPECT_EQ(specialFolder(host, 1004, false), profile);
    // 2000 has no folder of its own and ends at the profile like 1004, whereas ids up to 1000
    // without an entry end at the desktop.
    EXPECT_EQ(specialFolder(host, 2000, true), profile);
}

TEST(SpecialFolder, NullWhenTheShellFunctionsAreMissing) {
    jnihost::Host host;
    // Ids of the two ranges use different shell functions, so both entries are set to null and one
    // id of each range is tried.
    sys::ScopedSystemCall folderPath(sys::shell32().SHGetFolderPathW, nullptr);
    sys::ScopedSystemCall knownFolder(sys::shell32().SHGetKnownFolderPath, nullptr);
    EXPECT_EQ(specialFolder(host, 1, false), std::nullopt);
    EXPECT_EQ(specialFolder(host, 2000, false), std::nullopt);
}

constexpr wchar_t kCurrentVersion[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

// Values written for one test under the key the native reads, removed again.
class CurrentVersionValues {
public:
    CurrentVersionValues() {
        // Opened for writing values only, which is enough to set and delete them. Under
        // HKEY_LOCAL_MACHINE this needs a process with the right to change machine settings.
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_SET_VALUE, &key_), ERROR_SUCCESS);
    }
    ~CurrentVersionValues() {
        // Deletes by the noted names before the key is closed; other values under this shared key
        // are left alone.
        for (const std::wstring& name : names_) RegDeleteValueW(key_, name.c_str());
        RegCloseKey(key_);
    }
    // A copy would delete the same values and close the same key a second time.
    CurrentVersionValues(const CurrentVersionValues&) = delete;
    CurrentVersionValues& operator=(const CurrentVersionValues&) = delete;

    void set(const std::wstring& name, DWORD type, const void* data, size_t size) {
        // Noted before the write, so that the destructor also covers a value whose write was
        // reported as failed.
        names_.push_back(name);
        // A failed ASSERT only leaves this function; the test goes on and fails at the value's
        // comparison as well.
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }

private:
    HKEY key_ = nullptr;
    std::vector<std::wstring> names_;
};

TEST(PathFromRegistry, TextValuesUpToTheirEndAndNothingElse) {
    jnihost::Host host;
    CurrentVersionValues values;
    // The prefix keeps the test's names apart from the real values stored under the same key.
    const std::wstring prefix = L"KvnNativesTest.";
    const wchar_t terminated[] = L"C:\\Program Files\\Kvn";
    const wchar_t expandable[] = L"%SystemRoot%\\kvn";
    const wchar_t unterminated[] = L"C:\\no terminator";
    const wchar_t embedded[] = L"C:\\first\0C:\\second";
    const DWORD number = 42;
    // The UTF-16 bytes of "C:" with a terminator: readable as text, so only the value's type can
    // make the native refuse it.
    const unsigned char binary[] = {'C', 0, ':', 0, 0, 0};
    const wchar_t multi[] = L"C:\\one\0C:\\two\0";
    values.set(prefix + L"sz", REG_SZ, terminated, sizeof terminated);
    values.set(prefix + L"expand", REG_EXPAND_SZ, expandable, sizeof expandable);
    // The registry stores the bytes as given, so leaving out the last two produces text without a
    // terminator, which the reader must end by the stored size.
    values.set(prefix + L"unterminated", REG_SZ, unterminated, sizeof unterminated - sizeof(wchar_t));
    values.set(prefix + L"embedded", REG_SZ, embedded, sizeof embedded);
    // Five bytes are two whole characters and half of a third; the half is dropped and "C:" is
    // left.
    values.set(prefix + L"odd", REG_SZ, terminated, 5);
    values.set(prefix + L"empty", REG_SZ, L"", sizeof(wchar_t));
    values.set(prefix + L"dword", REG_DWORD, &number, sizeof number);
    values.set(prefix + L"binary", REG_BINARY, binary, sizeof binary);
    values.set(prefix + L"multi", REG_MULTI_SZ, multi, sizeof multi);
    // 20000 characters and the terminator make 40002 bytes. The native answers null for a value
    // this long instead of a shortened path.
    const std::wstring large(20000, L'x');
    values.set(prefix + L"large", REG_SZ, large.c_str(), (large.size() + 1) * sizeof(wchar_t));

    // The expandable text is expected with %SystemRoot% still in it, so the native does not expand
    // variables. Embedded zeros end the text, and an empty string is a result of its own, distinct
    // from the null of a wrong type or an absent value.
    const std::pair<const wchar_t*, Text> cases[] = {
        {L"sz", Text(terminated)},
        {L"expand", Text(expandable)},
        {L"unterminated", Text(unterminated)},
        {L"embedded", Text(L"C:\\first")},
        {L"odd", Text(L"C:")},
        {L"empty", Text(L"")},
        {L"dword", std::nullopt},
        {L"binary", std::nullopt},
        {L"multi", std::nullopt},
        {L"large", std::nullopt},
        {L"missing", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getPathFromRegistry0(
                      host.env(), nullptr, host.string(prefix + name))),
                  expected)
            << testsupport::utf8(name);
    }
    // A value that Windows itself keeps under this key, read without the prefix, shows that the
    // native looks in the real place.
    EXPECT_TRUE(host.text(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getPathFromRegistry0(
        host.env(), nullptr, host.string(L"ProgramFilesDir"))));
}

// Returning 0 is how this function reports failure, as opposed to not being there at all.
UINT WINAPI failingWindowsDirectory(LPWSTR, UINT) { return 0; }

TEST(SystemDirectories, WindowsAndSystemDirectories) {
    jnihost::Host host;
    wchar_t windows[MAX_PATH] = {};
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const auto windowsDirectory = [&host] {
        return host.text(
            Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getWindowsDirectory0(host.env(), nullptr));
    };
    EXPECT_EQ(windowsDirectory(), Text(windows));
    {
        // Without the entry the native must still find the directory by another way. The block
        // ends the swap before the next one starts.
        sys::ScopedSystemCall shared(sys::kernel32().GetSystemWindowsDirectoryW, nullptr);
        EXPECT_EQ(windowsDirectory(), Text(windows));
    }
    {
        sys::ScopedSystemCall shared(sys::kernel32().GetSystemWindowsDirectoryW, &failingWindowsDirectory);
        EXPECT_EQ(windowsDirectory(), Text(windows));
    }
    EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getSystemDirectory0(host.env(),
                                                                                                       nullptr)),
              Text(system));
}

TEST(DriveType, TheTypesOfRoots) {
    jnihost::Host host;
    using namespace std::string_literals;
    const std::pair<std::wstring, jint> cases[] = {
        {L"C:\\", DRIVE_FIXED},
        {L"c:\\", DRIVE_FIXED},
        {L"Q:\\", DRIVE_NO_ROOT_DIR},
        // Cut at its NUL the text would name drive C.
        {L"C:\\\0Q:\\"s, DRIVE_NO_ROOT_DIR},
    };
    for (const auto& [root, expected] : cases) {
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getDriveType0(host.env(), nullptr,
                                                                                            host.string(root)),
                  expected)
            << testsupport::utf8(root);
    }
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getDriveType0(host.env(), nullptr, nullptr),
              static_cast<jint>(GetDriveTypeW(nullptr)));
}

TEST(PathForms, ShortNamesOrTheArgumentItself) {
    jnihost::Host host;
    // Spaces and more than eight characters force a short name that differs from the long one.
    const std::wstring folder = testsupport::testFolder() + L"\\A Folder With A Long Name";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    jstring existing = host.string(folder);
    const Text shortForm = host.text(
        Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getShortPathName0(host.env(), nullptr, existing));
    ASSERT_TRUE(shortForm);
    EXPECT_NE(*shortForm, folder);
    wchar_t longForm[MAX_PATH] = {};
    ASSERT_GT(GetLongPathNameW(shortForm->c_str(), longForm, MAX_PATH), 0u);
    // The short form is turned back and compared without regard to case, so the test does not
    // depend on how the system makes up short names.
    EXPECT_EQ(nativetest::lowerCase(longForm), nativetest::lowerCase(folder));

    jstring missing = host.string(folder + L"\\missing file");
    // Compares the references, not the text: when there is no short form the native returns its
    // argument, not a new string.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getShortPathName0(host.env(), nullptr,
                                                                                            missing),
              missing);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getShortPathName0(host.env(), nullptr,
                                                                                            nullptr),
              nullptr);
}

const wchar_t* fakeUniversalName = L"";
// Plays a mapped drive for any path. The text is placed right behind the structure in the caller's
// buffer, as the real function does, so the pointer is valid only as long as that buffer.
DWORD WINAPI universalNameOf(LPCWSTR, DWORD, LPVOID buffer, LPDWORD size) {
    // Room for the structure, the text and its terminator. The 21 characters of the name used
    // below need 22 * 2 = 44 bytes besides the structure.
    const size_t bytes = sizeof(UNIVERSAL_NAME_INFOW) + (wcslen(fakeUniversalName) + 1) * sizeof(wchar_t);
    if (*size < bytes) return ERROR_MORE_DATA;
    auto* info = static_cast<UNIVERSAL_NAME_INFOW*>(buffer);
    info->lpUniversalName = reinterpret_cast<LPWSTR>(info + 1);
    wcscpy(info->lpUniversalName, fakeUniversalName);
    return NO_ERROR;
}

TEST(PathForms, UniversalNamesErrorCodesOrTheArgumentItself) {
    jnihost::Host host;
    const auto universal = [&host](jstring path) {
        return Java_com_kelvane_runtime_installer_platform_win32_FolderInfo_getUniversalPathName0(host.env(), nullptr,
                                                                                                 path);
    };
    // A local folder has no universal name, so the call fails and the native returns a semicolon
    // followed by the error code in decimal.
    const Text local = host.text(universal(host.string(L"C:\\windows")));
    ASSERT_TRUE(local);
    // A lone semicolon would pass the digit check below, so at least one character after it is
    // required.
    ASSERT_GE(local->size(), 2u);
    EXPECT_EQ((*local)[0], L';');
    EXPECT_EQ(local->find_first_not_of(L"0123456789", 1), std::wstring::npos) << testsupport::utf8(*local);
    // 0 is the code for success and would mean that the native reported an error without having
    // one.
    EXPECT_NE(*local, L";0");

    fakeUniversalName = L"\\\\server\\share\\folder";
    {
        sys::ScopedSystemCall mapped(sys::mpr().WNetGetUniversalNameW, &universalNameOf);
        EXPECT_EQ(host.text(universal(host.string(L"N:\\folder"))), Text(fakeUniversalName));
    }
    sys::ScopedSystemCall missing(sys::mpr().WNetGetUniversalNameW, nullptr);
    jstring argument = host.string(L"N:\\folder");
    // With the function gone there is no error code to report either, and the argument itself
    // comes back, the same reference.
    EXPECT_EQ(universal(argument), argument);
    EXPECT_EQ(universal(nullptr), nullptr);
}

// An empty string here means a null argument to the native, which lets the table below express
// null.
jint compareVersions(jnihost::Host& host, const std::wstring& first, const std::wstring& second) {
    return Java_com_kelvane_runtime_installer_platform_win32_FileVersion_compare0(
        host.env(), nullptr, first.empty() ? nullptr : host.string(first),
        second.empty() ? nullptr : host.string(second));
}

// L"1_2_3_4" names natives_version_1_2_3_4.exe, a program next to the tests.
std::wstring versioned(const wchar_t* version) {
    return nativetest::besideTests(std::wstring(L"natives_version_") + version + L".exe");
}

TEST(FileVersionCompare, FileVersionsOfVersionResources) {
    jnihost::Host host;
    const std::wstring folder = testsupport::testFolder();
    const std::wstring copy = folder + L"\\copy.exe";
    // The same version in a file with another name: equal must come from the resource, not from
    // the path.
    ASSERT_TRUE(CopyFileW(versioned(L"1_2_3_4").c_str(), copy.c_str(), FALSE));
    const std::wstring noResource = nativetest::childProgram();
    const std::wstring missing = folder + L"\\missing.exe";
    struct Case {
        std::wstring first;
        std::wstring second;
        jint expected;
    };
    // 0 means equal, 1 that the first is newer, 2 that the second is, and 3 that no comparison was
    // possible. 1.10 against 1.9 shows that parts compare as numbers, not as text. 65535 is the
    // largest 16-bit part, which must not be taken as negative. Files without a resource, absent
    // files, null and a path of over 40000 characters all end in 3.
    const Case cases[] = {
        {versioned(L"1_2_3_4"), copy, 0},
        {versioned(L"1_10_0_0"), versioned(L"1_9_0_0"), 1},
        {versioned(L"1_9_0_0"), versioned(L"1_10_0_0"), 2},
        {versioned(L"1_2_3_5"), versioned(L"1_2_3_4"), 1},
        {versioned(L"1_2_3_4"), versioned(L"1_2_3_5"), 2},
        {versioned(L"65535_1_0_0"), versioned(L"2_0_0_0"), 1},
        {versioned(L"2_0_0_0"), versioned(L"1_10_0_0"), 1},
        {noResource, versioned(L"1_2_3_4"), 3},
        {versioned(L"1_2_3_4"), noResource, 3},
        {missing, versioned(L"1_2_3_4"), 3},
        {L"", versioned(L"1_2_3_4"), 3},
        {versioned(L"1_2_3_4"), L"C:\\" + std::wstring(40000, L'x'), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(host, c.first, c.second), c.expected)
            << testsupport::utf8(c.first.substr(0, 200)) << " / " << testsupport::utf8(c.second.substr(0, 200));
    }
    sys::ScopedSystemCall missingQuery(sys::version().VerQueryValueW, nullptr);
    // The same pair compared as equal in the first row, so the 3 is due to the entry set to null.
    EXPECT_EQ(compareVersions(host, versioned(L"1_2_3_4"), copy), 3);
}

}  // namespace
