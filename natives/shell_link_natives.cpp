// ShellLink: shortcut files through the shell link object, and telling the
// shell about created files. COM is initialised by the Java side.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <vector>

#include "natives/com_support.h"
#include "natives/jni_support.h"
#include "natives/shell_entry_points.h"

using natives::ComPointer;
using natives::isTrue;
using natives::javaStringToWide;

namespace {

// The text a byte array holds, read within its length: a missing
// terminator ends the text at the array's end instead of beyond it.
template <typename Character>
std::vector<Character> arrayText(JNIEnv* env, jbyteArray bytes) {
    // The array must not be null here; narrowText and changeNotify0 test for that before they
    // call.
    const jsize length = env->GetArrayLength(bytes);
    jbyte* pinned = env->GetByteArrayElements(bytes, nullptr);
    // The extra element stays zero and ends the text. The division drops an incomplete last
    // character: 7 bytes read as wchar_t give 3 characters plus the terminator, and 6 bytes are
    // copied.
    std::vector<Character> text(static_cast<size_t>(length) / sizeof(Character) + 1, Character());
    // When the JVM cannot hand out the elements, the text stays all zeros and reads as an empty
    // string.
    if (pinned) {
        std::memcpy(text.data(), pinned, (text.size() - 1) * sizeof(Character));
        // The bytes were only read, so JNI_ABORT releases them without copying anything back to
        // the Java array.
        env->ReleaseByteArrayElements(bytes, pinned, JNI_ABORT);
    }
    return text;
}

// Keeps a missing array apart from an empty one: get() gives null for the first and an empty
// string for the second. The pointer is valid only as long as this object lives.
struct OptionalNarrowText {
    bool present = false;
    std::vector<char> text;
    const char* get() const { return present ? text.data() : nullptr; }
};

OptionalNarrowText narrowText(JNIEnv* env, jbyteArray bytes) {
    if (!bytes) return {};
    return {true, arrayText<char>(env, bytes)};
}

// Sets the run-as-administrator flag, then saves; false when either fails.
bool saveLink(IUnknown* link, const wchar_t* linkPath, bool runAsAdministrator) {
    // Without a path Save would write to the link's own file, which a new link lacks.
    if (!linkPath) return false;
    // Asked for first, so that a link that cannot be saved fails before its flags are touched.
    ComPointer<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.outVoid()))) return false;
    if (runAsAdministrator) {
        ComPointer<IShellLinkDataList> dataList;
        if (FAILED(link->QueryInterface(IID_IShellLinkDataList, dataList.outVoid()))) return false;
        // The current flags are read and the new bit is added to them, because SetFlags replaces
        // the whole set and would clear the others.
        DWORD flags = 0;
        if (FAILED(dataList->GetFlags(&flags))) return false;
        if (FAILED(dataList->SetFlags(flags | SLDF_RUNAS_USER))) return false;
    }
    return SUCCEEDED(file->Save(linkPath, TRUE));
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ShellLink_initialize0(JNIEnv*, jclass) {
    // COM is joined per thread, here as a single-threaded apartment, so the link functions and the
    // matching uninitialize belong on the thread that made this call.
    CoInitialize(nullptr);
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ShellLink_uninitialize(JNIEnv*, jclass) {
    CoUninitialize();
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ShellLink_createWide0(
    JNIEnv* env, jclass, jstring linkPath, jstring target, jstring workingDirectory, jstring icon, jstring arguments,
    jboolean runAsAdministrator, jstring description, jint showCommand) {
    const natives::WideCopy path = javaStringToWide(env, linkPath);
    const natives::WideCopy targetText = javaStringToWide(env, target);
    const natives::WideCopy folderText = javaStringToWide(env, workingDirectory);
    const natives::WideCopy iconText = javaStringToWide(env, icon);
    const natives::WideCopy argumentText = javaStringToWide(env, arguments);
    const natives::WideCopy descriptionText = javaStringToWide(env, description);
    if (!natives::allWhole(path, targetText, folderText, iconText, argumentText, descriptionText)) return JNI_FALSE;
    ComPointer<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.outVoid()))) {
        return JNI_FALSE;
    }
    link->SetPath(targetText.get());
    link->SetWorkingDirectory(folderText.get());
    if (icon) link->SetIconLocation(iconText.get(), 0);
    if (arguments) link->SetArguments(argumentText.get());
    if (description) link->SetDescription(descriptionText.get());
    link->SetShowCmd(showCommand);
    return natives::toJavaBoolean(saveLink(link.get(), path.get(), isTrue(runAsAdministrator)));
}

// Reached only through the JVM's own look-up of exported names.
JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ShellLink_create0(
    JNIEnv* env, jclass, jstring linkPath, jbyteArray target, jbyteArray workingDirectory, jbyteArray icon,
    jbyteArray arguments, jboolean runAsAdministrator, jbyteArray description) {
    const natives::WideCopy path = javaStringToWide(env, linkPath);
    if (!natives::allWhole(path)) return JNI_FALSE;
    ComPointer<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.outVoid()))) {
        return JNI_FALSE;
    }
    link->SetPath(narrowText(env, target).get());
    link->SetWorkingDirectory(narrowText(env, workingDirectory).get());
    if (icon) link->SetIconLocation(narrowText(env, icon).get(), 0);
    if (arguments) link->SetArguments(narrowText(env, arguments).get());
    if (description) link->SetDescription(narrowText(env, description).get());
    return natives::toJavaBoolean(saveLink(link.get(), path.get(), isTrue(runAsAdministrator)));
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_ShellLink_changeNotify0(
    JNIEnv* env, jclass, jbyteArray createdItem, jbyteArray folder) {
    if (createdItem) {
        // The bytes are taken as UTF-16 in the machine's order, low byte first on Windows, and
        // need no terminator of their own.
        const std::vector<wchar_t> path = arrayText<wchar_t>(env, createdItem);
        natives::shellChangeNotify(SHCNE_CREATE, SHCNF_PATHW, path.data(), nullptr);
    }
    if (folder) {
        const std::vector<wchar_t> path = arrayText<wchar_t>(env, folder);
        // With SHCNF_FLUSH the call returns only after the notification has been delivered; the
        // create event above is sent without waiting.
        natives::shellChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, path.data(), nullptr);
    }
    return JNI_TRUE;
}

}  // extern "C"
