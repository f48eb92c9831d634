// VistaFileChooser: the open and save dialogs with the Java side's filters
// and check boxes; the chosen file-system paths come back.
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "natives/com_support.h"
#include "natives/jni_support.h"
#include "platform/system_calls.h"
#include "platform/window_classes.h"

using natives::ComPointer;
using natives::javaStringToWide;
using natives::WideCopy;

namespace {

// Control ids must be unique within a dialog, and the check boxes count up from 1, so the group's
// id lies far above them.
constexpr DWORD kOptionsGroupId = 100000;

// The texts of a String[]; none when an element is null, since the dialog
// cannot show a missing filter or label.
bool readTexts(JNIEnv* env, jobjectArray array, std::vector<WideCopy>& texts) {
    // A null array counts as empty and succeeds without texts. After a failure the texts read so
    // far remain in the vector.
    const jsize length = array ? env->GetArrayLength(array) : 0;
    for (jsize index = 0; index < length; ++index) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, index));
        if (!element) return false;
        texts.push_back(javaStringToWide(env, element));
    }
    return true;
}

// A null array has length 0, so the pairing check accepts null labels together with an empty state
// array.
jsize lengthOf(JNIEnv* env, jarray array) { return array ? env->GetArrayLength(array) : 0; }

// The dialog's settings, converted from the Java arguments before the dialog is created. filters
// holds bare pointers into texts owned by displayDialog0's names and patterns, so a request must
// not outlive those vectors. hasFilters keeps a null filter array apart from an empty one.
struct DialogRequest {
    HWND owner;
    WideCopy title;
    WideCopy okLabel;
    WideCopy folder;
    WideCopy fileName;
    DWORD setOptions;
    DWORD clearOptions;
    bool save;
    WideCopy defaultExtension;
    bool hasFilters;
    std::vector<COMDLG_FILTERSPEC> filters;
    int filterIndex;
    std::vector<WideCopy> checkLabels;
};

// Leaves customize empty when there are no labels or the dialog cannot be customized, and
// showDialog then reads no states back. Otherwise the caller keeps the pointer, since the states
// are fetched through it after the dialog closes. states needs one entry per label.
void addCheckBoxes(IFileDialog* dialog, const DialogRequest& request, const jboolean* states,
                   ComPointer<IFileDialogCustomize>& customize) {
    if (request.checkLabels.empty()) return;
    if (FAILED(dialog->QueryInterface(IID_IFileDialogCustomize, customize.outVoid()))) return;
    const bool grouped = request.checkLabels.size() > 1;
    // A single check box stands alone; two or more share a heading.
    if (grouped) customize->StartVisualGroup(kOptionsGroupId, L"Options:");
    for (size_t index = 0; index < request.checkLabels.size(); ++index) {
        // Label 0 gets id 1, label 1 gets id 2; showDialog uses the same index + 1 to read the
        // states, so both must change together.
        customize->AddCheckButton(static_cast<DWORD>(index + 1), request.checkLabels[index].get(),
                                  states[index] ? TRUE : FALSE);
    }
    if (grouped) customize->EndVisualGroup();
}

void configure(IFileDialog* dialog, const DialogRequest& request) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Starting from the current options keeps the dialog's defaults. Clearing comes last, so a bit
    // in both masks ends up off: options 0x1, set 0x6 and clear 0x2 give 0x5.
    dialog->SetOptions((options | request.setOptions) & ~request.clearOptions);
    if (request.hasFilters) {
        dialog->SetFileTypes(static_cast<UINT>(request.filters.size()),
                             request.filters.empty() ? nullptr : request.filters.data());
        // The request counts filters from 0 and the dialog from 1, so 2 becomes 3. A negative
        // index leaves the dialog's own choice.
        if (request.filterIndex >= 0) dialog->SetFileTypeIndex(static_cast<UINT>(request.filterIndex) + 1);
    }
    if (!request.defaultExtension.isNull()) dialog->SetDefaultExtension(request.defaultExtension.get());
    if (!request.title.isNull()) dialog->SetTitle(request.title.get());
    if (!request.okLabel.isNull()) dialog->SetOkButtonLabel(request.okLabel.get());
    // Drops what the dialog persisted from earlier uses, such as the last visited folder, before
    // the requested folder is set.
    dialog->ClearClientData();
    if (!request.folder.isNull()) {
        ComPointer<IShellItem> folder;
        // A folder that cannot be parsed, for example because it does not exist, is skipped and
        // the dialog still opens.
        if (SUCCEEDED(sys::SHCreateItemFromParsingName(request.folder.get(), nullptr, IID_IShellItem,
                                                       folder.outVoid()))) {
            dialog->SetFolder(folder.get());
        }
    }
    if (!request.fileName.isNull()) dialog->SetFileName(request.fileName.get());
}

// The chosen items: the save dialog's one result as an array, or the open dialog's results.
bool chosenItems(IFileDialog* dialog, bool save, ComPointer<IShellItemArray>& items) {
    // The save dialog yields one item, which is wrapped in an array so that pathsOf can serve both
    // dialogs.
    if (save) {
        ComPointer<IShellItem> item;
        return SUCCEEDED(dialog->GetResult(item.out())) &&
               SUCCEEDED(sys::SHCreateShellItemArrayFromShellItem(item.get(), IID_IShellItemArray, items.outVoid()));
    }
    // The cast holds because showDialog requests IID_IFileOpenDialog whenever save is false; the
    // two choices have to stay in step.
    return SUCCEEDED(static_cast<IFileOpenDialog*>(dialog)->GetResults(items.out()));
}

// Returns one slot per chosen item, in the dialog's order. An item without a file-system path
// leaves its slot null, so three items with a virtual one in the middle give path, null, path.
jobjectArray pathsOf(JNIEnv* env, IShellItemArray* items) {
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray paths = env->NewObjectArray(static_cast<jsize>(count), stringClass, nullptr);
    if (!paths) return nullptr;
    for (DWORD index = 0; index < count; ++index) {
        ComPointer<IShellItem> item;
        if (FAILED(items->GetItemAt(index, item.out()))) continue;
        wchar_t* name = nullptr;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) continue;
        if (*name) env->SetObjectArrayElement(paths, static_cast<jsize>(index), natives::newJavaString(env, name));
        // GetDisplayName allocates the name for its caller, so an empty name is freed as well.
        CoTaskMemFree(name);
    }
    return paths;
}

jobjectArray showDialog(JNIEnv* env, const DialogRequest& request, jboolean* states) {
    prepareWindows();
    ComPointer<IFileDialog> dialog;
    const HRESULT made =
        request.save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                        IID_IFileDialog, dialog.outVoid())
                     : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                        IID_IFileOpenDialog, dialog.outVoid());
    if (FAILED(made)) return nullptr;
    configure(dialog.get(), request);
    ComPointer<IFileDialogCustomize> customize;
    addCheckBoxes(dialog.get(), request, states, customize);
    if (FAILED(dialog->Show(request.owner))) return nullptr;
    if (customize) {
        for (size_t index = 0; index < request.checkLabels.size(); ++index) {
            BOOL checked = FALSE;
            if (SUCCEEDED(customize->GetCheckButtonState(static_cast<DWORD>(index + 1), &checked))) {
                states[index] = checked ? JNI_TRUE : JNI_FALSE;
            }
        }
    }
    ComPointer<IShellItemArray> items;
    if (!chosenItems(dialog.get(), request.save, items)) return nullptr;
    return pathsOf(env, items.get());
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_VistaFileChooser_initialize0(JNIEnv*,
                                                                                                    jclass) {
    // COM is set up per thread, so this call prepares only the thread it runs on for
    // displayDialog0.
    CoInitialize(nullptr);
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_VistaFileChooser_displayDialog0(
    JNIEnv* env, jclass, jlong owner, jstring title, jstring okLabel, jstring folder, jstring fileName,
    jint setOptions, jint clearOptions, jboolean save, jstring defaultExtension, jobjectArray filterNames,
    jobjectArray filterPatterns, jint filterIndex, jobjectArray checkLabels, jbooleanArray checkStates) {
    // Pairs that do not match would be read and written past the shorter array.
    if ((filterNames && lengthOf(env, filterNames) != lengthOf(env, filterPatterns)) ||
        lengthOf(env, checkLabels) != lengthOf(env, checkStates))
        return nullptr;
    std::vector<WideCopy> names;
    std::vector<WideCopy> patterns;
    DialogRequest request{};
    if (!readTexts(env, filterNames, names) || !readTexts(env, filterPatterns, patterns) ||
        !readTexts(env, checkLabels, request.checkLabels))
        return nullptr;
    for (size_t index = 0; index < names.size(); ++index) request.filters.push_back({names[index].get(), patterns[index].get()});
    request.owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(owner));
    request.title = javaStringToWide(env, title);
    request.okLabel = javaStringToWide(env, okLabel);
    request.folder = javaStringToWide(env, folder);
    request.fileName = javaStringToWide(env, fileName);
    request.setOptions = static_cast<DWORD>(setOptions);
    request.clearOptions = static_cast<DWORD>(clearOptions);
    request.save = natives::isTrue(save);
    request.defaultExtension = javaStringToWide(env, defaultExtension);
    request.hasFilters = filterNames != nullptr;
    request.filterIndex = filterIndex;
    if (!natives::allWhole(names) || !natives::allWhole(patterns) || !natives::allWhole(request.checkLabels) ||
        !natives::allWhole(request.title, request.okLabel, request.folder, request.fileName, request.defaultExtension))
        return nullptr;

    if (!sys::shell32().SHCreateItemFromParsingName || !sys::shell32().SHCreateShellItemArrayFromShellItem) {
        return nullptr;
    }
    jboolean* states = checkStates ? env->GetBooleanArrayElements(checkStates, nullptr) : nullptr;
    if (checkStates && !states) return nullptr;
    jobjectArray paths = showDialog(env, request, states);
    if (states) env->ReleaseBooleanArrayElements(checkStates, states, 0);
    return paths;
}

}  // extern "C"
