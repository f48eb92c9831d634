// ObjectPicker.show0: Wine's picker is a stub that answers like a cancel, so
// the native's own result reading is checked over a selection list made
// here, with an objectSID that is no byte array among its items.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <objsel.h>
#include <oleauto.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jni_host.h"
#include "natives/object_picker_selection.h"
#include "platform/system_calls.h"
#include "shell_natives.h"
#include "win_test_support.h"

namespace {

// Runs the picker native and its result reader against a host that plays the Java side. Tests of
// show0 call it from outside and read its answer: no owner window, a cancelled picker, a system
// entry set to null. Tests of pickerSelection skip the dialog and hand it a SelectionData whose
// items carry VARIANTs from sidBytes, textValue and shortBytes; the host then tells which strings
// reached the Result constructor. A test that expects Result objects has to define that class and
// its five-string constructor in the host first.
constexpr const char* kResultClass = "com/kelvane/runtime/installer/platform/win32/ObjectPicker$Result";
constexpr const char* kResultConstructor =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

// What the call prints on standard output.
template <typename Call>
std::string standardOutputOf(const std::wstring& file, Call call) {
    // Text still buffered from before has to leave through the old descriptor, or it would land in
    // the file and count as printed by the call.
    std::fflush(stdout);
    // The duplicate keeps the real standard output open while descriptor 1 points at the file;
    // without it there would be nothing to restore.
    const int saved = _dup(1);
    const int redirected = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    _dup2(redirected, 1);
    call();
    // Flushed while descriptor 1 is still the file. After the second _dup2 the call's buffered
    // text would go to the real output and the file would look empty.
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(redirected);
    _close(saved);
    return testsupport::readFile(file);
}

TEST(ObjectPickerNatives, WithoutAWindowOfItsOwnThereIsNoPicker) {
    jnihost::Host host;
    // A non-null marker that is never dereferenced: the later check for nullptr can then pass only
    // if the native's return value was stored.
    jobjectArray results = reinterpret_cast<jobjectArray>(&host);
    const std::string printed = standardOutputOf(testsupport::testFolder() + L"\\out.txt", [&] {
        results = KVN_NATIVE(ObjectPicker, show0)(host.env(), nullptr, true, true, true, true, false);
    });
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(printed, "could not find window\n");
}

TEST(ObjectPickerNatives, WinesPickerGivesNull) {
    jnihost::Host host;
    host.defineClass(kResultClass).constructor(kResultConstructor);
    // A visible top-level window of this process gives the native an owner to find, the opposite
    // of the test above.
    HWND owner = CreateWindowExW(0, L"STATIC", L"kvn picker owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    jobjectArray results = reinterpret_cast<jobjectArray>(&host);
    // An owner is found, so nothing is printed; Wine's InvokeDialog answers S_FALSE, a cancel.
    EXPECT_EQ(standardOutputOf(testsupport::testFolder() + L"\\out.txt",
                               [&] {
                                   results =
                                       KVN_NATIVE(ObjectPicker, show0)(host.env(), nullptr, false, false, true, false, true);
                               }),
              "");
    EXPECT_EQ(results, nullptr);
    EXPECT_FALSE(host.exceptionPending());
    DestroyWindow(owner);
}

TEST(ObjectPickerNatives, MissingSidConverterGivesNull) {
    jnihost::Host host;
    // The entry is null for the lifetime of this object, so show0 has to notice that it cannot
    // turn a SID into text and answer null instead of calling through it.
    sys::ScopedSystemCall missing(sys::advapi32().ConvertSidToStringSidW, nullptr);
    EXPECT_EQ(KVN_NATIVE(ObjectPicker, show0)(host.env(), nullptr, false, true, true, true, true), nullptr);
}

// A data object holding one DS_SELECTION_LIST block, as the picker returns it.
class SelectionData : public IDataObject {
public:
    struct Item {
        const wchar_t* name;
        const wchar_t* path;
        const wchar_t* objectClass;
        const wchar_t* upn;
        VARIANT sid;
    };
    explicit SelectionData(std::vector<Item> items) : items_(std::move(items)) {}

    // Answers any interface id with this same object and takes no reference, which holds because
    // the object lives on the test's stack.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        return S_OK;
    }
    // Fixed counts: AddRef and Release neither track owners nor delete, so a caller's Release
    // cannot destroy the stack object.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // Registering a clipboard format name again gives the same id, so this matches the id the
        // reader registered under that name. The medium test is on a bit, since tymed may offer
        // several media at once.
        if (format->cfFormat != RegisterClipboardFormatW(CFSTR_DSOP_DS_SELECTION_LIST) ||
            !(format->tymed & TYMED_HGLOBAL)) {
            return DV_E_FORMATETC;
        }
        // DS_SELECTION_LIST already contains one DS_SELECTION, so the block has room for one entry
        // more than needed: four items get space for five.
        const size_t size = sizeof(DS_SELECTION_LIST) + items_.size() * sizeof(DS_SELECTION);
        // Zeroed memory leaves the list and entry fields that are not set below at 0.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        auto* list = static_cast<DS_SELECTION_LIST*>(GlobalLock(block));
        list->cItems = static_cast<ULONG>(items_.size());
        // One attribute per item, so pvarFetchedAttributes points at a single VARIANT, the
        // objectSID.
        list->cFetchedAttributes = 1;
        for (size_t index = 0; index < items_.size(); ++index) {
            DS_SELECTION& entry = list->aDsSelection[index];
            entry.pwzName = const_cast<wchar_t*>(items_[index].name);
            entry.pwzADsPath = const_cast<wchar_t*>(items_[index].path);
            entry.pwzClass = const_cast<wchar_t*>(items_[index].objectClass);
            entry.pwzUPN = const_cast<wchar_t*>(items_[index].upn);
            // The block borrows the VARIANT and the strings from items_; it may be read only while
            // this SelectionData lives.
            entry.pvarFetchedAttributes = &items_[index].sid;
        }
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        // With no release object, whoever receives the medium owns the block and frees it, as
        // ReleaseStgMedium does.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<Item> items_;
};

// Packs a SID in its binary form into a byte SAFEARRAY, the shape in which the reader accepts an
// objectSID. S-1-5-32-544 has two subauthorities, so it takes 8 + 2 * 4 = 16 bytes.
VARIANT sidBytes(const wchar_t* sidText) {
    PSID sid = nullptr;
    ConvertStringSidToSidW(sidText, &sid);
    const DWORD length = GetLengthSid(sid);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, length);
    void* data = nullptr;
    SafeArrayAccessData(value.parray, &data);
    memcpy(data, sid, length);
    SafeArrayUnaccessData(value.parray);
    // ConvertStringSidToSidW allocates with LocalAlloc; the bytes are already copied into the
    // array, so the SID can go.
    LocalFree(sid);
    return value;
}

// Gives a readable SID as a BSTR, so that only the type of the VARIANT is wrong for the reader,
// not its content.
VARIANT textValue(const wchar_t* text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    return value;
}

// The type is right but three bytes are fewer than the 8 that come before a SID's subauthorities,
// so the length has to be checked before the bytes are used as a SID.
VARIANT shortBytes() {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    return value;
}

TEST(ObjectPickerSelection, EachItemBecomesAResultAndOnlyByteSidsAreRead) {
    jnihost::Host host;
    host.defineClass(kResultClass).constructor(kResultConstructor);
    // VT_EMPTY stands for an item for which no attribute value was fetched.
    VARIANT empty;
    VariantInit(&empty);
    SelectionData selection({
        {L"Administrators", L"WinNT://HOST/Administrators", L"group", nullptr, sidBytes(L"S-1-5-32-544")},
        {L"kvn", L"WinNT://HOST/kvn", L"user", L"kvn@example", textValue(L"S-1-5-32-545")},
        {L"Everyone", nullptr, nullptr, nullptr, empty},
        {L"Broken", nullptr, nullptr, nullptr, shortBytes()},
    });
    jobjectArray results = natives::pickerSelection(host.env(), &selection);
    ASSERT_NE(results, nullptr);
    const auto objects = host.objects(results);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 4u);
    const auto field = [&](jobject result, size_t index) {
        const auto arguments = host.constructorArguments(result);
        return arguments.size() == 5 ? host.text(arguments[index].v.l).value_or(L"<null>") : L"<none>";
    };
    const std::vector<std::wstring> first = {L"Administrators", L"WinNT://HOST/Administrators", L"group", L"<null>",
                                             L"S-1-5-32-544"};
    for (size_t index = 0; index < 5; ++index) EXPECT_EQ(field((*objects)[0], index), first[index]);
    EXPECT_EQ(field((*objects)[1], 3), L"kvn@example");
    // Index 4 is the SID: the BSTR holds valid SID text and still must not be passed on.
    EXPECT_EQ(field((*objects)[1], 4), L"<null>");
    EXPECT_EQ(field((*objects)[2], 4), L"<null>");
    EXPECT_EQ(field((*objects)[3], 4), L"<null>");
}

TEST(ObjectPickerSelection, MissingResultClassGivesNull) {
    jnihost::Host host;
    // The Result class is not defined in this host, so a valid item cannot be turned into an
    // object; the native returns null and leaves the exception pending for Java.
    SelectionData selection({{L"x", nullptr, nullptr, nullptr, sidBytes(L"S-1-1-0")}});
    EXPECT_EQ(natives::pickerSelection(host.env(), &selection), nullptr);
    EXPECT_TRUE(host.exceptionPending());
}

}  // namespace
