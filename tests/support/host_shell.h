// Unix commands from the Windows side of a test, and a small tmpfs made
// with them for the cases of a full disk.
#pragma once

#include <windows.h>

#include <string>

#include "win_test_support.h"

namespace testsupport {

// The host path of a folder on Wine's Z: drive; empty for other drives.
inline std::string hostPath(const std::wstring& folder);

// Unix commands run from the Windows side: Wine starts a host executable
// given by its Z: path, but neither its end nor its exit code comes back, so
// the script writes its status into a file that is awaited. True when the
// script ran and exited with 0.
inline bool runHostShell(const std::string& script, const std::wstring& statusFile);

// A small tmpfs, mounted for one test outside the scratch tree (a mount left
// behind by a crash must not block the next run's fresh prefix) and removed
// again. size as mount takes it ("1m").
class SmallTmpfs {
public:
    SmallTmpfs(const std::wstring& testFolder, const char* size);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::wstring windowsPath() const;

private:
    std::wstring testFolder_;
    std::string mountPoint_;
    std::string why_;
    bool mounted_ = false;
};

inline std::string hostPath(const std::wstring& folder) {
    if (folder.size() < 3 || (folder[0] != L'Z' && folder[0] != L'z') || folder[1] != L':') return "";
    std::string path = utf8(folder.substr(2));
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

inline bool runHostShell(const std::string& script, const std::wstring& statusFile) {
    DeleteFileW(statusFile.c_str());
    std::wstring commandLine = L"/bin/sh -c \"" + fromUtf8("{ " + script + "; }; echo $? > '" + hostPath(statusFile) + "'") + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!testsupport::createProcessRidingOutWine(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (int waited = 0; waited < 60000; waited += 50) {
        const std::string status = readFile(statusFile);
        if (!status.empty() && status.back() == '\n') return status == "0\n";
        Sleep(50);
    }
    return false;
}

inline SmallTmpfs::SmallTmpfs(const std::wstring& testFolder, const char* size) : testFolder_(testFolder) {
    const std::string host = hostPath(testFolder);
    if (host.empty()) {
        why_ = "the test folder is not on the host's file system";
        return;
    }
    const bool ran = runHostShell("dir=$(mktemp -d /tmp/kvn-payload-tmpfs.XXXXXX) && printf %s $dir > '" + host +
                                      "/tmpfs.path' && mount -t tmpfs -o size=" + size + " kvn-test $dir && "
                                      "mountpoint -q $dir",
                                  testFolder + L"\\mount.status");
    mountPoint_ = readFile(testFolder + L"\\tmpfs.path");
    mounted_ = ran && !mountPoint_.empty();
    if (!mounted_) why_ = "mount -t tmpfs failed (not root, or no permission in this container)";
}

inline SmallTmpfs::~SmallTmpfs() {
    if (mountPoint_.empty()) return;
    runHostShell("umount '" + mountPoint_ + "'; rmdir '" + mountPoint_ + "'", testFolder_ + L"\\umount.status");
}

inline std::wstring SmallTmpfs::windowsPath() const {
    std::wstring path = L"Z:" + fromUtf8(mountPoint_);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

}  // namespace testsupport
