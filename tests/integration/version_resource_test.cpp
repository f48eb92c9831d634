// The launcher's own version information as Windows reads it
// (GetFileVersionInfoW): the project's version and its names, in the launcher
// and in an installer built from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "harness.h"
#include "kvn_version.h"

namespace {

struct VersionInfo {
    std::vector<char> data;
    bool read(const std::wstring& path) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) return false;
        data.resize(size);
        return GetFileVersionInfoW(path.c_str(), 0, size, data.data()) != 0;
    }
    const VS_FIXEDFILEINFO* fixed() {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }
    std::wstring text(const std::wstring& name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
        if (!VerQueryValueW(data.data(), query.c_str(), &value, &length) || length == 0) return L"(none)";
        return static_cast<const wchar_t*>(value);
    }
};

void expectProjectVersion(const std::wstring& path) {
    VersionInfo info;
    ASSERT_TRUE(info.read(path)) << testsupport::utf8(path) << ": error " << GetLastError();
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = MAKELONG(KVN_VERSION_MINOR, KVN_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, KVN_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    const std::wstring version = testsupport::fromUtf8(KVN_VERSION_TEXT);
    EXPECT_EQ(info.text(L"FileVersion"), version);
    EXPECT_EQ(info.text(L"ProductVersion"), version);
    EXPECT_EQ(info.text(L"ProductName"), L"kvn launcher");
    EXPECT_EQ(info.text(L"CompanyName"), L"kelvane");
    EXPECT_EQ(info.text(L"OriginalFilename"), L"kvnlauncher.exe");
}

TEST(VersionResource, TheLauncherCarriesTheProjectVersion) { expectProjectVersion(kvntest::launcherPath()); }

TEST(VersionResource, AnInstallerKeepsTheLauncherVersion) {
    kvnpack::Manifest manifest;
    manifest.payload.push_back({"data.txt", std::string("data"), ""});
    expectProjectVersion(kvntest::buildScenario(kvntest::testFolder(), manifest));
}

}  // namespace
