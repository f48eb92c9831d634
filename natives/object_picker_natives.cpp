// ObjectPicker: the directory object picker for choosing users and groups,
// owned by a window of this process. It pairs its own COM initialisation.
#include <windows.h>

#include <objbase.h>
#include <objsel.h>
#include <oleauto.h>

#include <string>

#include "core/dialog_choices.h"
#include "natives/com_support.h"
#include "natives/jni_support.h"
#include "natives/object_picker_selection.h"
#include "platform/console_window.h"
#include "platform/system_calls.h"
#include "platform/window_classes.h"

using natives::ComPointer;
using natives::isTrue;

namespace {

constexpr const char* kResultClass = "com/kelvane/runtime/installer/platform/win32/ObjectPicker$Result";
// Five strings, in the order name, ADs path, class, UPN, SID. As the types are equal, a changed
// order in pickerSelection would go unnoticed by the JVM.
constexpr const char* kResultConstructor =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

// Carries state through the LPARAM of EnumWindows: console is the window to pass over, last the
// latest match.
struct OwnerSearch {
    HWND console;
    HWND last;
};

// Each match overwrites the one before, and TRUE keeps the enumeration going, so the last match
// remains.
BOOL CALLBACK considerWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<OwnerSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && window != search->console) {
        search->last = window;
    }
    return TRUE;
}

// The last visible top-level window of this process, else its console.
HWND ownerWindow() {
    findOwnConsoleWindow();
    OwnerSearch search{ownConsoleWindow(), nullptr};
    EnumWindows(considerWindow, reinterpret_cast<LPARAM>(&search));
    return search.last ? search.last : search.console;
}

jobjectArray pick(JNIEnv* env, HWND owner, const kvn::PickerChoice& choice, bool multiSelect) {
    ComPointer<IDsObjectPicker> picker;
    if (FAILED(CoCreateInstance(CLSID_DsObjectPicker, nullptr, CLSCTX_INPROC_SERVER, IID_IDsObjectPicker,
                                picker.outVoid()))) {
        return nullptr;
    }
    const kvn::PickerScope filter = kvn::objectPickerScope(choice);
    DSOP_SCOPE_INIT_INFO scope{};
    scope.cbSize = sizeof scope;
    scope.flType = filter.scopeTypes;
    scope.flScope = filter.scopeFlags;
    scope.FilterFlags.Uplevel.flBothModes = filter.uplevelBothModes;
    scope.FilterFlags.flDownlevel = filter.downlevel;
    PCWSTR attributes[] = {L"objectSID"};
    DSOP_INIT_INFO init{};
    init.cbSize = sizeof init;
    init.cDsScopeInfos = 1;
    init.aDsScopeInfos = &scope;
    init.flOptions = multiSelect ? DSOP_FLAG_MULTISELECT : 0;
    init.cAttributesToFetch = 1;
    init.apwzAttributeNames = attributes;
    if (FAILED(picker->Initialize(&init))) return nullptr;
    ComPointer<IDataObject> selection;
    prepareWindows();
    // S_FALSE is the user's cancel.
    if (picker->InvokeDialog(owner, selection.out()) != S_OK || !selection) return nullptr;
    return natives::pickerSelection(env, selection.get());
}

// The SID of an objectSID attribute, which the picker delivers as bytes.
jstring sidAttribute(JNIEnv* env, const VARIANT* attribute) {
    if (!attribute || attribute->vt != (VT_ARRAY | VT_UI1) || !attribute->parray) return nullptr;
    SAFEARRAY* bytes = attribute->parray;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &data))) return nullptr;
    jstring text = nullptr;
    // An array of more than one dimension counts as size 0 and is rejected below.
    const ULONG size = bytes->cDims == 1 ? bytes->rgsabound[0].cElements : 0;
    // The order matters. The fixed part of a SID takes 8 bytes and must be there before IsValidSid
    // reads it, and GetLengthSid is defined only for a valid SID. S-1-5-32-544 has two
    // subauthorities, so 8 + 2 * 4 = 16 bytes; an array of 12 would fail the last test.
    if (size >= 8 && IsValidSid(data) && GetLengthSid(data) <= size) {
        wchar_t* sid = nullptr;
        if (sys::ConvertSidToStringSidW(data, &sid)) {
            text = natives::newJavaString(env, sid);
            // The converted text is allocated by the system and freed here, after the Java string
            // has copied it.
            LocalFree(sid);
        }
    }
    SafeArrayUnaccessData(bytes);
    return text;
}

// A field the picker left null stays null in Java; measuring a null pointer's length would crash.
jstring optionalText(JNIEnv* env, const wchar_t* text) { return text ? natives::newJavaString(env, text) : nullptr; }

}  // namespace

namespace natives {

jobjectArray pickerSelection(JNIEnv* env, IDataObject* selection) {
    // Registering the same name again yields the same id, so one call per process is enough.
    static const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_DSOP_DS_SELECTION_LIST));
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(selection->GetData(&wanted, &medium))) return nullptr;
    jobjectArray results = nullptr;
    if (const auto* list = static_cast<const DS_SELECTION_LIST*>(GlobalLock(medium.hGlobal))) {
        jclass resultClass = env->FindClass(kResultClass);
        jmethodID constructor = resultClass ? env->GetMethodID(resultClass, "<init>", kResultConstructor) : nullptr;
        // Without the class or constructor results stays null, the loop is skipped, and the medium
        // is still released.
        if (constructor) results = env->NewObjectArray(static_cast<jsize>(list->cItems), resultClass, nullptr);
        for (ULONG index = 0; results && index < list->cItems; ++index) {
            const DS_SELECTION& item = list->aDsSelection[index];
            // With no attribute fetched there is no VARIANT to read, and the result's SID is null.
            const VARIANT* sid = list->cFetchedAttributes >= 1 ? item.pvarFetchedAttributes : nullptr;
            jobject result = env->NewObject(resultClass, constructor, optionalText(env, item.pwzName),
                                            optionalText(env, item.pwzADsPath), optionalText(env, item.pwzClass),
                                            optionalText(env, item.pwzUPN), sidAttribute(env, sid));
            if (!result) {
                results = nullptr;
                // Leaves the loop rather than the function, so that the unlock and the release
                // below still run.
                break;
            }
            env->SetObjectArrayElement(results, static_cast<jsize>(index), result);
        }
        GlobalUnlock(medium.hGlobal);
    }
    // Frees the memory that list pointed into; the Java strings are copies and outlive it.
    ReleaseStgMedium(&medium);
    return results;
}

}  // namespace natives

extern "C" JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_ObjectPicker_show0(
    JNIEnv* env, jclass, jboolean multiSelect, jboolean groups, jboolean users, jboolean wellKnown,
    jboolean localComputerOnly) {
    // Checked before anything is shown, as the user's choice could not be given its SIDs.
    if (!sys::advapi32().ConvertSidToStringSidW) return nullptr;
    const HWND owner = ownerWindow();
    if (!owner) {
        std::printf("could not find window\n");
        std::fflush(stdout);
        return nullptr;
    }
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize. A thread in the multithreaded apartment makes this fail, and then nothing is
    // to be undone.
    if (FAILED(CoInitialize(nullptr))) return nullptr;
    const kvn::PickerChoice choice{isTrue(groups), isTrue(users), isTrue(wellKnown), isTrue(localComputerOnly)};
    jobjectArray results = pick(env, owner, choice, isTrue(multiSelect));
    CoUninitialize();
    std::fflush(stdout);
    return results;
}
