// FileVersion.compare0: the file versions of two version resources.
#include <windows.h>

#include <jni.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "core/file_version.h"
#include "natives/jni_support.h"
#include "platform/system_calls.h"

namespace {


bool versionFunctionsPresent() {
    auto& version = sys::version();
    return version.GetFileVersionInfoSizeW && version.GetFileVersionInfoW && version.VerQueryValueW;
}

std::optional<kvn::FileVersionNumber> fileVersionOfFile(const natives::WideCopy& path) {
    if (path.isNull() || !natives::allWhole(path) || !versionFunctionsPresent()) return std::nullopt;
    // Longer paths do not fit the buffer: the comparison then reports 3.
    if (std::wcslen(path.get()) >= natives::kPathCapacity) return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = sys::GetFileVersionInfoSizeW(path.get(), &ignored);
    if (size == 0) return std::nullopt;
    // Twice the size: VerQueryValueW converts old 8-bit resources into room behind the data.
    std::vector<unsigned char> data(static_cast<std::size_t>(size) * 2);
    if (!sys::GetFileVersionInfoW(path.get(), 0, size, data.data())) return std::nullopt;
    void* fixedInfo = nullptr;
    UINT fixedSize = 0;
    if (!sys::VerQueryValueW(data.data(), L"\\", &fixedInfo, &fixedSize) || !fixedInfo) return std::nullopt;
    return kvn::fileVersionOf(static_cast<const unsigned char*>(fixedInfo), fixedSize);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_kelvane_runtime_installer_platform_win32_FileVersion_compare0(JNIEnv* env, jclass,
                                                                                             jstring first,
                                                                                             jstring second) {
    const auto firstVersion = fileVersionOfFile(natives::javaStringToWide(env, first));
    const auto secondVersion = fileVersionOfFile(natives::javaStringToWide(env, second));
    return static_cast<jint>(kvn::compareFileVersions(firstVersion, secondVersion));
}

}  // extern "C"
