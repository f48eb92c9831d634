// Win32Handle's natives on the test process's own handles, and the link
// targets of drive letters.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jni_host.h"
#include "natives_test_support.h"
#include "platform/system_calls.h"

namespace {

using nativetest::lowerCase;

// The two vectors run in parallel: the name at an index belongs to the handle at the same index.
// The flag tells a list that was not delivered from one that is merely empty.
struct HandleList {
    std::vector<jint> handles;
    std::vector<std::wstring> names;
    bool present = false;
};

HandleList listHandles(jnihost::Host& host) {
    HandleList list;
    jobjectArray pair = Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_list0(host.env(), nullptr);
    const auto parts = host.objects(pair);
    // A null result or an array of another length returns the list as it was made, with its flag
    // still false.
    if (!parts || parts->size() != 2) return list;
    list.present = true;
    list.handles = host.ints((*parts)[0]);
    if (const auto names = host.strings((*parts)[1])) {
        // A null name gets a placeholder instead of being skipped, since a skipped entry would
        // shift the later names against their handles.
        for (const auto& name : *names) list.names.push_back(name.value_or(L"<null>"));
    }
    return list;
}

// Handles cross JNI as 32-bit integers, so the handle sought is cut down in the same way before
// the comparison. An empty result means that the handle is not in the list, which differs from a
// listed handle with an empty name.
std::optional<std::wstring> nameOf(const HandleList& list, HANDLE handle) {
    for (size_t index = 0; index < list.handles.size() && index < list.names.size(); ++index) {
        if (list.handles[index] == static_cast<jint>(reinterpret_cast<ULONG_PTR>(handle))) return list.names[index];
    }
    return std::nullopt;
}

// The object-manager name ends in the file's path without its drive.
bool namesFile(const std::wstring& name, const std::wstring& path) {
    // Drops the drive letter and its colon: C:\dir\a.txt becomes \dir\a.txt, which is the end of a
    // name such as \Device\HarddiskVolume3\dir\a.txt. The path must therefore start with a drive.
    // Both sides are lowered because the case of the two spellings may differ.
    const std::wstring tail = lowerCase(path.substr(2));
    const std::wstring lowered = lowerCase(name);
    return lowered.size() >= tail.size() && lowered.compare(lowered.size() - tail.size(), tail.size(), tail) == 0;
}

// Creates the file or empties an existing one. Deletion is not shared, so the file cannot be
// deleted while this handle is open.
UniqueHandle openFile(const std::wstring& path) {
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, 0, nullptr));
}

TEST(HandleList, TheOwnDiskFilesWithTheirNamesAndNothingElse) {
    jnihost::Host host;
    const std::wstring folder = testsupport::testFolder();
    const std::wstring firstPath = folder + L"\\first file.txt";
    // Characters outside ASCII show that the name comes through as UTF-16 and not through a code
    // page.
    const std::wstring secondPath = folder + L"\\" + L"\u65E5\u672C.txt";
    UniqueHandle first = openFile(firstPath);
    UniqueHandle second = openFile(secondPath);
    ASSERT_TRUE(first && second);
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
    UniqueHandle reading(pipeRead);
    UniqueHandle writing(pipeWrite);
    // A read that waits on the pipe: asking for the pipe's name would wait with it.
    std::thread reader([&reading] {
        char byte = 0;
        DWORD got = 0;
        ReadFile(reading.get(), &byte, 1, &got, nullptr);
    });
    // The read ends when the byte arrives, whatever the assertions say.
    struct Unblock {
        HANDLE writing;
        std::thread& reader;
        // This object is declared after the thread and the pipe handles, so it is destroyed before
        // them. The write thus still has an open pipe, and the thread is joined before its own
        // destructor runs, which would end the program if it were still joinable.
        ~Unblock() {
            DWORD written = 0;
            WriteFile(writing, "x", 1, &written, nullptr);
            reader.join();
        }
    } unblock{writing.get(), reader};

    const HandleList list = listHandles(host);
    ASSERT_TRUE(list.present);
    EXPECT_EQ(list.handles.size(), list.names.size());
    ASSERT_TRUE(nameOf(list, first.get()));
    EXPECT_TRUE(namesFile(*nameOf(list, first.get()), firstPath)) << testsupport::utf8(*nameOf(list, first.get()));
    ASSERT_TRUE(nameOf(list, second.get()));
    EXPECT_TRUE(namesFile(*nameOf(list, second.get()), secondPath));
    // Events and pipe ends are open handles of this process too, but not disk files, so they must
    // be absent.
    EXPECT_FALSE(nameOf(list, event.get()));
    EXPECT_FALSE(nameOf(list, reading.get()));
    EXPECT_FALSE(nameOf(list, writing.get()));
    for (const std::wstring& name : list.names) EXPECT_FALSE(name.empty());
}

TEST(HandleList, CloseClosesTheOwnHandle) {
    jnihost::Host host;
    const std::wstring path = testsupport::testFolder() + L"\\closed.txt";
    UniqueHandle file = openFile(path);
    ASSERT_TRUE(file);
    // Taken while the handle is still owned, because the release below empties the owner.
    const jint value = static_cast<jint>(reinterpret_cast<ULONG_PTR>(file.get()));
    ASSERT_TRUE(nameOf(listHandles(host), file.get()));
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_close0(host.env(), nullptr, value));
    DWORD flags = 0;
    // The native has closed the handle already, so ownership is given up here. Otherwise the
    // destructor would close the same value again, which may by then belong to something else.
    EXPECT_FALSE(GetHandleInformation(file.release(), &flags));
    EXPECT_FALSE(nameOf(listHandles(host), reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value))));
    // Neither a closed handle nor -1 (which must not become the process itself).
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_close0(host.env(), nullptr, value));
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_close0(host.env(), nullptr, -1));
    // Succeeds only once no handle without shared deletion is open, which confirms the close from
    // the file's side.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// The system's list, answered as the system answers, after a number of
// reports that the buffer is too small.
int tooSmallReports = 0;
LONG WINAPI growingList(ULONG informationClass, PVOID buffer, ULONG size, PULONG written) {
    // Counts down with each call: a start value of 3 gives three refusals, and the fourth call
    // gets the real list. The counter runs below zero afterwards, so each use sets it anew.
    if (tooSmallReports-- > 0) return static_cast<LONG>(0xC0000004);
    // Goes to the default function, because a call through the replaced entry would end up here
    // again.
    return sys::ntdll().NtQuerySystemInformation.defaultFunction()(informationClass, buffer, size, written);
}

LONG WINAPI deniedList(ULONG, PVOID, ULONG, PULONG) { return static_cast<LONG>(0xC0000022); }

TEST(HandleList, TheBufferGrowsAndOtherFailuresGiveNull) {
    jnihost::Host host;
    UniqueHandle file = openFile(testsupport::testFolder() + L"\\grown.txt");
    {
        tooSmallReports = 3;
        sys::ScopedSystemCall query(sys::ntdll().NtQuerySystemInformation, &growingList);
        EXPECT_TRUE(nameOf(listHandles(host), file.get()));
        tooSmallReports = 1000;
        // A thousand refusals are more than the native puts up with: it gives up and returns null
        // instead of growing the buffer without end.
        EXPECT_FALSE(listHandles(host).present);
    }
    {
        sys::ScopedSystemCall query(sys::ntdll().NtQuerySystemInformation, &deniedList);
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_list0(host.env(), nullptr), nullptr);
    }
    // Stays in force to the end of the test, so the close below runs with both functions missing.
    sys::ScopedSystemCall missing(sys::ntdll().NtQueryObject, nullptr);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_list0(host.env(), nullptr), nullptr);
    sys::ScopedSystemCall noDuplicates(sys::ntdll().NtDuplicateObject, nullptr);
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_close0(
        host.env(), nullptr, static_cast<jint>(reinterpret_cast<ULONG_PTR>(file.get()))));
}

TEST(DeviceName, TheLinkTargetOfADriveLetter) {
    jnihost::Host host;
    wchar_t device[1024] = {};
    ASSERT_GT(QueryDosDeviceW(L"C:", device, 1024), 0u);
    jstring target = Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_getDeviceName0(
        host.env(), nullptr, host.string(L"\\??\\C:"));
    // QueryDosDeviceW fills the buffer with null-terminated strings, the current target first.
    // Building the string from the buffer stops at the first terminator and so compares just that
    // one.
    EXPECT_EQ(host.text(target), std::optional<std::wstring>(device));

    // Covers a well-formed link that does not exist, an empty name and a text that is no object
    // path. Each gives null.
    for (const wchar_t* name : {L"\\??\\NoSuchLink", L"", L"not a path"}) {
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_getDeviceName0(host.env(), nullptr,
                                                                                              host.string(name)),
                  nullptr)
            << testsupport::utf8(name);
    }
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_getDeviceName0(host.env(), nullptr, nullptr),
              nullptr);
    // The same name was resolved above, so the null here comes from the missing function and not
    // from the name.
    sys::ScopedSystemCall missing(sys::ntdll().NtQuerySymbolicLinkObject, nullptr);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_getDeviceName0(
                  host.env(), nullptr, host.string(L"\\??\\C:")),
              nullptr);
    EXPECT_TRUE(host.refusedCalls().empty());
}

}  // namespace
