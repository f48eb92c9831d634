// The launcher's own version information as Windows reads it
// (GetFileVersionInfoW): the project's version and its names, in the launcher
// and in an installer built from it; and the icon, version information and
// execution level that a manifest gives an installer, as Windows reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "harness.h"
#include "icon_file.h"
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
    std::wstring text(const std::wstring& name) const {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
        if (!VerQueryValueW(const_cast<char*>(data.data()), query.c_str(), &value, &length) || length == 0) return L"(none)";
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

// The installer as a module of resources only: what Explorer and the loader read.
class ResourceModule {
public:
    explicit ResourceModule(const std::wstring& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (module_) FreeLibrary(module_);
    }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;
    HMODULE get() const { return module_; }
    std::string bytes(const wchar_t* type, WORD id) const {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (!found) return "";
        HGLOBAL loaded = LoadResource(module_, found);
        const auto* data = static_cast<const char*>(LockResource(loaded));
        return data ? std::string(data, SizeofResource(module_, found)) : "";
    }

private:
    HMODULE module_;
};

uint32_t little(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The installer's icon bitmap at the size asked for: its width and its first pixel.
struct LoadedIcon {
    int width = 0;
    uint32_t pixel = 0;
};

LoadedIcon loadIcon(HMODULE module, int side) {
    LoadedIcon loaded;
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1001), IMAGE_ICON, side, side, 0));
    if (!icon) return loaded;
    ICONINFO info{};
    if (GetIconInfo(icon, &info)) {
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        loaded.width = bitmap.bmWidth;
        BITMAPINFO format{};
        format.bmiHeader = {sizeof(BITMAPINFOHEADER), bitmap.bmWidth, bitmap.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<uint32_t> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS) && !pixels.empty()) {
            loaded.pixel = pixels[0] & 0xFFFFFF;
        }
        ReleaseDC(nullptr, screen);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return loaded;
}

class InstallerResources : public kvntest::RunFolders {
protected:
    kvnpack::Manifest manifest(kvnpack::ExecutionLevel level) const {
        kvnpack::Manifest manifest;
        manifest.payload.push_back({"data.txt", std::string("data"), ""});
        manifest.resources.iconBytes = icon;
        manifest.resources.version = kvnpack::VersionResource{
            "3.1.4.15", "3.1", "Gr\xC3\xB6\xC3\x9F" "e Setup", "Example Ltd", "Installs the example", "(c) 2027 Example"};
        manifest.resources.executionLevel = level;
        return manifest;
    }
    // One colour per size, as 32-bit pixel values: blue at 16, green at 32, red at 48.
    std::string icon = icontest::iconFile({{16, 0xFF0000FF}, {32, 0xFF00FF00}, {48, 0xFFFF0000}});
};

TEST_F(InstallerResources, WindowsReadsTheVersionInformationGiven) {
    const std::wstring installer =
        kvntest::buildScenario(folder_, manifest(kvnpack::ExecutionLevel::asInvoker));
    VersionInfo info;
    ASSERT_TRUE(info.read(installer)) << GetLastError();
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 3));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(15, 4));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 3));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(info.text(L"FileVersion"), L"3.1.4.15");
    EXPECT_EQ(info.text(L"ProductVersion"), L"3.1");
    EXPECT_EQ(info.text(L"ProductName"), L"Gr\u00F6\u00DFe Setup");
    EXPECT_EQ(info.text(L"CompanyName"), L"Example Ltd");
    EXPECT_EQ(info.text(L"FileDescription"), L"Installs the example");
    EXPECT_EQ(info.text(L"LegalCopyright"), L"(c) 2027 Example");
    EXPECT_EQ(info.text(L"OriginalFilename"), L"(none)");
}

TEST_F(InstallerResources, WindowsLoadsTheIconGiven) {
    const std::wstring installer =
        kvntest::buildScenario(folder_, manifest(kvnpack::ExecutionLevel::asInvoker));
    ResourceModule module(installer);
    ASSERT_NE(module.get(), nullptr) << GetLastError();
    const std::string group = module.bytes(RT_GROUP_ICON, 1001);
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string image = module.bytes(RT_ICON, static_cast<WORD>(little(group, 6 + 14 * i + 12, 2)));
        EXPECT_EQ(image, icon.substr(little(icon, 6 + 16 * i + 12, 4), little(icon, 6 + 16 * i + 8, 4)));
    }
    const struct {
        int side;
        uint32_t rgb;
    } sizes[] = {{16, 0x0000FF}, {32, 0x00FF00}, {48, 0xFF0000}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.side);
        const LoadedIcon loaded = loadIcon(module.get(), size.side);
        EXPECT_EQ(loaded.width, size.side);
        EXPECT_EQ(loaded.pixel, size.rgb);
    }
}

TEST_F(InstallerResources, TheManifestAsksForTheLevelGivenAndTheInstallerStillRuns) {
    const struct {
        kvnpack::ExecutionLevel level;
        const char* text;
    } levels[] = {{kvnpack::ExecutionLevel::asInvoker, "asInvoker"},
                  {kvnpack::ExecutionLevel::highestAvailable, "highestAvailable"},
                  {kvnpack::ExecutionLevel::requireAdministrator, "requireAdministrator"}};
    int index = 0;
    for (const auto& level : levels) {
        SCOPED_TRACE(level.text);
        const std::wstring folder = folder_ + L"\\" + std::to_wstring(index++);
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring installer = kvntest::buildScenario(folder, manifest(level.level));
        {
            ResourceModule module(installer);
            const std::string text = module.bytes(RT_MANIFEST, 1);
            EXPECT_NE(text.find(std::string("<requestedExecutionLevel level=\"") + level.text + "\""), std::string::npos)
                << text;
            EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos) << text;
        }
        // The user of the test prefixes is an administrator: every level starts.
        kvntest::RunOptions options;
        options.args = {L"-q"};
        options.tempDir = temp_;
        const kvntest::RunResult result = kvntest::runProgram(installer, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, kvntest::kQuietRunWithoutRuntime) << result.err;
        EXPECT_TRUE(result.boxes.empty());
    }
}

}  // namespace
