// ShellLink: shortcuts saved and read back through the shell's own link
// object, the run-as flag, the 8-bit form, and shell notifications.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jni_host.h"
#include "shell_natives.h"
#include "win_test_support.h"

namespace {

// Saves shortcuts through the ShellLink natives and reads them back with the shell's own COM
// objects, so that the native is not checked against itself. The fixture initialises COM through
// initialize0 before a test and undoes it afterwards; readLink and systemKeepsRunAsFlag depend on
// that. Text fields come back through readLink into this structure, while the run-as flag is
// looked up in the bytes of the saved file by savedHeaderFlags. The notification tests call
// changeNotify0, and NotificationWatch gathers the resulting events on a hidden window until both
// expected ones have come or time runs out.
struct LinkFields {
    std::wstring target, directory, icon, arguments, description;
    // Starts at -1 so that an expected index of 0 can come only from GetIconLocation.
    int iconIndex = -1;
    DWORD flags = 0;
};

LinkFields readLink(const std::wstring& path) {
    LinkFields fields;
    IShellLinkW* link = nullptr;
    EXPECT_TRUE(SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    // Without a link object the caller gets the defaults, after the failed expectation above has
    // been recorded.
    if (!link) return fields;
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    EXPECT_TRUE(SUCCEEDED(file->Load(path.c_str(), STGM_READ)));
    wchar_t text[MAX_PATH * 2] = L"";
    // SLGP_RAWPATH asks for the path as stored, with environment variables left unexpanded.
    link->GetPath(text, ARRAYSIZE(text), nullptr, SLGP_RAWPATH);
    fields.target = text;
    // The buffer is shared by all the getters. Emptied before each one, it cannot pass off the
    // previous field's text as the value of a getter that writes nothing.
    text[0] = 0;
    link->GetWorkingDirectory(text, ARRAYSIZE(text));
    fields.directory = text;
    text[0] = 0;
    link->GetIconLocation(text, ARRAYSIZE(text), &fields.iconIndex);
    fields.icon = text;
    text[0] = 0;
    link->GetArguments(text, ARRAYSIZE(text));
    fields.arguments = text;
    text[0] = 0;
    link->GetDescription(text, ARRAYSIZE(text));
    fields.description = text;
    IShellLinkDataList* data = nullptr;
    // A link object without IShellLinkDataList is tolerated, and flags then stays 0.
    if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data)))) {
        data->GetFlags(&fields.flags);
        data->Release();
    }
    file->Release();
    link->Release();
    return fields;
}

// Reads LinkFlags from the shortcut's header: 4 bytes of header size and 16 of class id put it at
// offset 20, hence the minimum of 24 bytes. A shorter or empty file gives 0, the same as no flags
// set.
DWORD savedHeaderFlags(const std::wstring& path) {
    const std::string bytes = testsupport::readFile(path);
    if (bytes.size() < 24) return 0;
    DWORD flags = 0;
    std::memcpy(&flags, bytes.data() + 20, sizeof flags);
    return flags;
}

// Whether this system's link object saves the run-as flag at all: Wine's
// accepts it and writes a header without it.
bool systemKeepsRunAsFlag(const std::wstring& folder) {
    const std::wstring path = folder + L"\\probe.lnk";
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    link->SetPath(L"C:\\windows\\notepad.exe");
    IShellLinkDataList* data = nullptr;
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data));
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    DWORD flags = 0;
    data->GetFlags(&flags);
    // The flag is added to those already there, since SetFlags replaces the whole set.
    data->SetFlags(flags | SLDF_RUNAS_USER);
    file->Save(path.c_str(), TRUE);
    file->Release();
    data->Release();
    link->Release();
    // Judged by the file, because the link object in memory could report the flag without ever
    // writing it.
    const bool kept = (savedHeaderFlags(path) & SLDF_RUNAS_USER) != 0;
    // The probe is deleted so that it does not stay in the folder the test itself uses.
    DeleteFileW(path.c_str());
    return kept;
}

// Gives each test COM on its own thread, a folder and a target file that exists. Nothing here runs
// the target, so two bytes are enough for it.
class ShellLinks : public testing::Test {
protected:
    void SetUp() override {
        EXPECT_TRUE(KVN_NATIVE(ShellLink, initialize0)(host_.env(), nullptr));
        folder_ = testsupport::testFolder();
        target_ = folder_ + L"\\app.exe";
        testsupport::writeFile(target_, "MZ");
    }
    void TearDown() override { EXPECT_TRUE(KVN_NATIVE(ShellLink, uninitialize)(host_.env(), nullptr)); }
    jstring optional(const wchar_t* text) { return text ? host_.string(text) : nullptr; }
    // Makes the byte array of the 8-bit natives. "-x" becomes three bytes with its zero, or two
    // with terminated false, where the array's length is the only end.
    jbyteArray narrow(const std::string& text, bool terminated = true) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (terminated) bytes.push_back(0);
        return host_.byteArray(bytes);
    }

    jnihost::Host host_;
    std::wstring folder_;
    std::wstring target_;
};

TEST_F(ShellLinks, EveryFieldIsSavedAndReadBack) {
    const std::wstring link = folder_ + L"\\App.lnk";
    EXPECT_TRUE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, host_.string(link), host_.string(target_),
                                                   host_.string(folder_), host_.string(folder_ + L"\\app.ico"),
                                                   host_.string(L"--mode \"quiet\""), false,
                                                   host_.string(L"Starts the app \u00E9"), SW_SHOWMINNOACTIVE));
    const LinkFields fields = readLink(link);
    EXPECT_EQ(fields.target, target_);
    EXPECT_EQ(fields.directory, folder_);
    EXPECT_EQ(fields.icon, folder_ + L"\\app.ico");
    // The native is given no icon index, so a saved icon refers to the first one in its file.
    EXPECT_EQ(fields.iconIndex, 0);
    EXPECT_EQ(fields.arguments, L"--mode \"quiet\"");
    EXPECT_EQ(fields.description, L"Starts the app \u00E9");
    EXPECT_EQ(fields.flags & SLDF_RUNAS_USER, 0u);
}

TEST_F(ShellLinks, RunAsAdministratorSetsTheFlag) {
    const std::wstring link = folder_ + L"\\Admin.lnk";
    EXPECT_TRUE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, host_.string(link), host_.string(target_),
                                                   host_.string(folder_), nullptr, nullptr, true, nullptr, SW_SHOW));
    // Checked before the possible skip, so the link itself is still tested on a system that drops
    // the flag.
    EXPECT_EQ(readLink(link).target, target_);
    if (!systemKeepsRunAsFlag(folder_)) GTEST_SKIP() << "this system's link object does not save the run-as flag";
    EXPECT_NE(savedHeaderFlags(link) & SLDF_RUNAS_USER, 0u);
}

TEST_F(ShellLinks, NullOptionalFieldsAreNotSet) {
    const std::wstring link = folder_ + L"\\Plain.lnk";
    EXPECT_TRUE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, host_.string(link), host_.string(target_),
                                                   host_.string(folder_), nullptr, nullptr, false, nullptr, SW_SHOW));
    const LinkFields fields = readLink(link);
    EXPECT_EQ(fields.target, target_);
    // Empty here relies on readLink clearing its buffer between getters; otherwise the working
    // directory could show up as the icon.
    EXPECT_EQ(fields.icon, L"");
    EXPECT_EQ(fields.arguments, L"");
    EXPECT_EQ(fields.description, L"");
}

TEST_F(ShellLinks, FailuresAreFalse) {
    // No link path to save to.
    EXPECT_FALSE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, nullptr, host_.string(target_),
                                                    host_.string(folder_), nullptr, nullptr, false, nullptr, SW_SHOW));
    // A folder that does not exist.
    EXPECT_FALSE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, host_.string(folder_ + L"\\no\\x.lnk"),
                                                    host_.string(target_), host_.string(folder_), nullptr, nullptr,
                                                    false, nullptr, SW_SHOW));
    // A thread without COM cannot make the link object.
    bool made = true;
    // COM is initialised per thread, and the fixture did so only for the thread of the test. The
    // result starts as true, so the native has to report the failure itself, and join() comes
    // before it is read.
    std::thread([&] {
        made = KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, host_.string(folder_ + L"\\t.lnk"),
                                                  host_.string(target_), host_.string(folder_), nullptr, nullptr,
                                                  false, nullptr, SW_SHOW) != JNI_FALSE;
    }).join();
    EXPECT_FALSE(made);
}

// Cut at its NUL, a text would save the link elsewhere or point it at
// another program: no link is written.
TEST_F(ShellLinks, TextsHoldingANulWriteNoLink) {
    using namespace std::string_literals;
    const std::wstring link = folder_ + L"\\Cut.lnk";
    const std::wstring cut = L"\0tail"s;
    for (int position = 0; position < 6; ++position) {
        std::wstring texts[6] = {link, target_, folder_, folder_ + L"\\app.ico", L"--quiet", L"about"};
        texts[position] += cut;
        jstring java[6];
        for (int index = 0; index < 6; ++index) java[index] = host_.string(texts[index]);
        EXPECT_FALSE(KVN_NATIVE(ShellLink, createWide0)(host_.env(), nullptr, java[0], java[1], java[2], java[3],
                                                        java[4], false, java[5], SW_SHOW))
            << "text " << position;
        EXPECT_FALSE(testsupport::fileExists(link)) << "text " << position;
        DeleteFileW(link.c_str());
    }
    EXPECT_FALSE(KVN_NATIVE(ShellLink, create0)(host_.env(), nullptr, host_.string(link + cut), narrow("app.exe"),
                                                nullptr, nullptr, nullptr, false, nullptr));
    EXPECT_FALSE(testsupport::fileExists(link));
}

TEST_F(ShellLinks, NarrowFormTakesTerminatedBytesAndStopsAtTheArraysEnd) {
    const std::wstring link = folder_ + L"\\Narrow.lnk";
    const std::string target = testsupport::ansi(target_);
    const std::string folder = testsupport::ansi(folder_);
    ASSERT_FALSE(target.empty());
    // The description is passed without a terminator, so the native must stop at the array's
    // length; reading on would add stray characters to the text compared below.
    EXPECT_TRUE(KVN_NATIVE(ShellLink, create0)(host_.env(), nullptr, host_.string(link), narrow(target),
                                               narrow(folder), nullptr, narrow("-x"), true,
                                               narrow("no terminator", false)));
    const LinkFields fields = readLink(link);
    EXPECT_EQ(fields.target, target_);
    EXPECT_EQ(fields.directory, folder_);
    EXPECT_EQ(fields.arguments, L"-x");
    EXPECT_EQ(fields.description, L"no terminator");
    if (systemKeepsRunAsFlag(folder_)) {
        EXPECT_NE(savedHeaderFlags(link) & SLDF_RUNAS_USER, 0u);
    }
}

// Collects the shell's notifications for a folder on a window of its own;
// the shell sends them, so they reach the window procedure directly.
class NotificationWatch {
public:
    static constexpr UINT kMessage = WM_APP + 7;
    explicit NotificationWatch(const std::wstring& folder) {
        // Static because a window procedure gets no object to store into. Resetting it here means
        // that only one watch can be in use at a time.
        seen_ = 0;
        WNDCLASSW type{};
        type.lpfnWndProc = receive;
        type.lpszClassName = L"kvn notification watch";
        RegisterClassW(&type);
        // A message-only window: it is never shown but can still be the target of the shell's
        // messages.
        window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SHParseDisplayName(folder.c_str(), nullptr, &item_, 0, nullptr);
        // TRUE includes everything below the folder, not just the folder itself.
        SHChangeNotifyEntry entry{item_, TRUE};
        // With SHCNRF_NewDelivery the message carries a handle and a process id instead of
        // pointers, which is why receive() has to lock it before reading.
        id_ = SHChangeNotifyRegister(window_, SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                                     SHCNE_CREATE | SHCNE_UPDATEDIR, kMessage, 1, &entry);
    }
    ~NotificationWatch() {
        // Deregistered while the window still exists, so the shell is not left with a registration
        // for a destroyed window.
        if (id_) SHChangeNotifyDeregister(id_);
        if (item_) CoTaskMemFree(item_);
        DestroyWindow(window_);
    }
    bool registered() const { return id_ != 0; }
    // The events delivered within a few seconds.
    LONG events() {
        const LONG both = SHCNE_CREATE | SHCNE_UPDATEDIR;
        // At most 50 rounds of 100 ms, about five seconds, ending early once both bits are set. If
        // one event never comes, the bits seen so far are returned and the caller's comparison
        // fails.
        for (int round = 0; round < 50 && (seen_ & both) != both; ++round) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            // Sent messages are handed over inside PeekMessageW, so the loop must return to it
            // after each pause even when nothing is queued.
            Sleep(100);
        }
        return seen_;
    }

private:
    static LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kMessage) return DefWindowProcW(window, message, wParam, lParam);
        PIDLIST_ABSOLUTE* items = nullptr;
        LONG event = 0;
        HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam), &items,
                                                &event);
        // Events are gathered as bits, so their order and repeats do not matter. If the lock
        // failed, event is still 0 and changes nothing.
        seen_ |= event;
        if (lock) SHChangeNotification_Unlock(lock);
        return 0;
    }

    static inline LONG seen_ = 0;
    HWND window_ = nullptr;
    PIDLIST_ABSOLUTE item_ = nullptr;
    ULONG id_ = 0;
};

// Copies the text with its terminating zero as raw bytes: two characters give (2 + 1) * 2 = 6
// bytes.
std::vector<std::uint8_t> utf16Bytes(const std::wstring& text) {
    std::vector<std::uint8_t> bytes((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

TEST_F(ShellLinks, ChangeNotificationsAreDelivered) {
    NotificationWatch watch(folder_);
    ASSERT_TRUE(watch.registered());
    EXPECT_TRUE(KVN_NATIVE(ShellLink, changeNotify0)(host_.env(), nullptr, host_.byteArray(utf16Bytes(target_)),
                                                     host_.byteArray(utf16Bytes(folder_))));
    EXPECT_EQ(watch.events(), SHCNE_CREATE | SHCNE_UPDATEDIR);
}

TEST_F(ShellLinks, ChangeNotificationsTakeUnterminatedAndMissingArrays) {
    std::vector<std::uint8_t> unterminated = utf16Bytes(target_);
    // Cuts off the last two bytes, the terminating zero, so that the end of the text is known only
    // from the array's length.
    unterminated.resize(unterminated.size() - sizeof(wchar_t));
    EXPECT_TRUE(KVN_NATIVE(ShellLink, changeNotify0)(host_.env(), nullptr, host_.byteArray(unterminated), nullptr));
    // A null file together with an empty, non-null folder array: both mean there is no path, and
    // the call still succeeds.
    EXPECT_TRUE(KVN_NATIVE(ShellLink, changeNotify0)(host_.env(), nullptr, nullptr, host_.byteArray({})));
    // Checked after the calls with null and empty arrays too, since those paths must leave nothing
    // held in the host either.
    EXPECT_EQ(host_.unreleased(), 0u);
}

}  // namespace
