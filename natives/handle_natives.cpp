// Win32Handle: the files the own process holds open, closing one of its
// handles, and the targets of object-manager links (drive letters).
#include <windows.h>
#include <winternl.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/system_handles.h"
#include "natives/jni_support.h"
#include "platform/handles.h"
#include "platform/system_calls.h"

namespace {

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr std::size_t kFirstListSize = 65536;
// A system whose list keeps growing past this is not waited for.
constexpr std::size_t kLargestListSize = std::size_t{1} << 28;
constexpr ULONG kInformationSize = 4096;
constexpr wchar_t kFileTypeName[] = L"File";

bool succeeded(LONG status) { return status >= 0; }

HANDLE handleFromJava(jint value) {
    // Zero-extended, so that no value becomes a pseudo-handle such as -1.
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<std::uint32_t>(value)));
}

// A duplicate in the own process, closed when it goes out of scope. It keeps
// the object itself while it is looked at, even if the original handle is
// closed meanwhile; with the original's access, as the device type of a
// file cannot be read through a handle without any.
class Duplicate {
public:
    explicit Duplicate(HANDLE source) {
        const HANDLE self = GetCurrentProcess();
        if (!succeeded(sys::NtDuplicateObject(self, source, self, &handle_, 0, 0, DUPLICATE_SAME_ACCESS))) {
            handle_ = nullptr;
        }
    }
    ~Duplicate() {
        if (handle_) CloseHandle(handle_);
    }
    Duplicate(const Duplicate&) = delete;
    Duplicate& operator=(const Duplicate&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// An object's information block of one class, whose first member is the
// counted string asked for; the buffer grows once to the size reported.
bool queryObjectText(HANDLE object, ULONG informationClass, std::wstring& text, bool retryWithReportedSize) {
    std::vector<unsigned char> buffer(kInformationSize);
    ULONG needed = 0;
    LONG status = sys::NtQueryObject(object, informationClass, buffer.data(), static_cast<ULONG>(buffer.size()),
                                     &needed);
    if (!succeeded(status) && retryWithReportedSize && needed > buffer.size()) {
        buffer.resize(needed);
        status = sys::NtQueryObject(object, informationClass, buffer.data(), static_cast<ULONG>(buffer.size()),
                                    &needed);
    }
    if (!succeeded(status)) return false;
    const auto* counted = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    text.assign(counted->Buffer ? counted->Buffer : L"", counted->Buffer ? counted->Length / sizeof(wchar_t) : 0);
    return true;
}

// The name of a file handle of the own process, or empty. Only disk files
// are asked for their names: a name query on a synchronous pipe with a read
// pending would wait for that read. The device type says which files are
// disks; the granted access cannot, since a disk file opened for reading
// and writing has exactly the access of such a pipe (0x0012019F).
std::wstring diskFileName(const kvn::HandleRecord& record) {
    Duplicate duplicate(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(record.handleValue)));
    if (!duplicate.get()) return {};
    std::wstring typeName;
    if (!queryObjectText(duplicate.get(), kObjectTypeInformation, typeName, false)) return {};
    if (typeName != kFileTypeName) return {};
    if (sys::GetFileType(duplicate.get()) != FILE_TYPE_DISK) return {};
    std::wstring name;
    if (!queryObjectText(duplicate.get(), kObjectNameInformation, name, true)) return {};
    return name;
}

// The list, or null when the system will not give it. Not zero-filled:
// only the bytes the system reports are read.
struct HandleList {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

HandleList readHandleList() {
    for (std::size_t size = kFirstListSize; size <= kLargestListSize; size *= 2) {
        HandleList list{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size};
        ULONG written = 0;
        const LONG status = sys::NtQuerySystemInformation(kSystemExtendedHandleInformation, list.bytes.get(),
                                                          static_cast<ULONG>(size), &written);
        if (succeeded(status)) {
            list.size = written && written < size ? written : size;
            return list;
        }
        if (status != kStatusInfoLengthMismatch) break;
    }
    return {};
}

jobjectArray pairOfArrays(JNIEnv* env, const std::vector<jint>& handles, const std::vector<std::wstring>& names) {
    jintArray values = env->NewIntArray(static_cast<jsize>(handles.size()));
    if (!values) return nullptr;
    env->SetIntArrayRegion(values, 0, static_cast<jsize>(handles.size()), handles.data());
    jobjectArray texts = natives::newStringArray(env, names);
    if (!texts) return nullptr;
    jclass objectClass = env->FindClass("java/lang/Object");
    if (!objectClass) return nullptr;
    jobjectArray pair = env->NewObjectArray(2, objectClass, nullptr);
    if (!pair) return nullptr;
    env->SetObjectArrayElement(pair, 0, values);
    env->SetObjectArrayElement(pair, 1, texts);
    return pair;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_list0(JNIEnv* env,
                                                                                                  jclass) {
    auto& ntdll = sys::ntdll();
    if (!ntdll.NtQuerySystemInformation || !ntdll.NtDuplicateObject || !ntdll.NtQueryObject) return nullptr;
    const HandleList list = readHandleList();
    if (!list.bytes) {
        std::printf("NtQuerySystemInformation failed!\n");
        return nullptr;
    }
    std::vector<jint> handles;
    std::vector<std::wstring> names;
    for (const kvn::HandleRecord& record : kvn::handlesOfProcess(list.bytes.get(), list.size, GetCurrentProcessId())) {
        std::wstring name = diskFileName(record);
        if (name.empty()) continue;
        handles.push_back(static_cast<jint>(record.handleValue));
        names.push_back(std::move(name));
    }
    std::fflush(stdout);
    return pairOfArrays(env, handles, names);
}

// The duplication with DUPLICATE_CLOSE_SOURCE closes the given handle.
JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_close0(JNIEnv*, jclass,
                                                                                               jint value) {
    if (!sys::ntdll().NtDuplicateObject) return JNI_FALSE;
    const HANDLE self = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!succeeded(sys::NtDuplicateObject(self, handleFromJava(value), self, &duplicate, 0, 0,
                                          DUPLICATE_CLOSE_SOURCE))) {
        return JNI_FALSE;
    }
    CloseHandle(duplicate);
    return JNI_TRUE;
}

JNIEXPORT jstring JNICALL Java_com_kelvane_runtime_installer_platform_win32_Win32Handle_getDeviceName0(JNIEnv* env,
                                                                                                      jclass,
                                                                                                      jstring link) {
    if (!link) return nullptr;
    const natives::WideCopy name = natives::javaStringToWide(env, link);
    if (!natives::allWhole(name)) return nullptr;
    auto& ntdll = sys::ntdll();
    if (!ntdll.NtOpenSymbolicLinkObject || !ntdll.NtQuerySymbolicLinkObject) {
        std::printf("did not find functions\n");
        return nullptr;
    }
    const std::size_t nameBytes = std::wcslen(name.get()) * sizeof(wchar_t);
    // A counted string holds at most 65534 bytes; a longer name names no link.
    if (nameBytes > 0xFFFE) return nullptr;
    UNICODE_STRING objectName{static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes),
                              const_cast<wchar_t*>(name.get())};
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &objectName;
    HANDLE opened = nullptr;
    const LONG status = sys::NtOpenSymbolicLinkObject(&opened, GENERIC_READ, &attributes);
    if (!succeeded(status)) {
        std::printf("could not open link %ls %p\n", name.get(),
                    reinterpret_cast<void*>(static_cast<ULONG_PTR>(static_cast<ULONG>(status))));
        return nullptr;
    }
    UniqueHandle linkHandle(opened);
    UNICODE_STRING target{0, 0, nullptr};
    ULONG targetBytes = 0;
    if (sys::NtQuerySymbolicLinkObject(opened, &target, &targetBytes) != kStatusBufferTooSmall) {
        std::printf("could not query link length %ls\n", name.get());
        return nullptr;
    }
    std::vector<wchar_t> text(targetBytes / sizeof(wchar_t) + 1);
    const std::size_t room = text.size() * sizeof(wchar_t);
    target.Buffer = text.data();
    target.MaximumLength = static_cast<USHORT>(room > 0xFFFE ? 0xFFFE : room);
    if (!succeeded(sys::NtQuerySymbolicLinkObject(opened, &target, &targetBytes))) {
        std::printf("could not query link %ls\n", name.get());
        return nullptr;
    }
    return natives::newJavaString(env, target.Buffer, target.Length / sizeof(wchar_t));
}

}  // extern "C"
