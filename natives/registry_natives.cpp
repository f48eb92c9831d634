// The natives of the Java class Registry: keys, values of the five common
// types, hive files and the shell's association notice.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry_values.h"
#include "natives/jni_support.h"
#include "natives/shell_entry_points.h"
#include "platform/handles.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"

using natives::javaStringToWide;
using natives::toJavaBoolean;
using natives::WideCopy;

namespace {

// Java strings and registry texts are reinterpreted between the two character types without
// conversion, which holds only while both have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "registry texts are UTF-16 units");

// The value buffer, on the calling thread's stack; aligned for its units.
struct ValueBuffer {
    // Left uninitialised, so only the bytes that a query or an encoder has reported as written may
    // be read.
    alignas(8) BYTE bytes[kvn::kRegistryValueBufferBytes];
    char16_t* units() { return reinterpret_cast<char16_t*>(bytes); }
};

// Counted in UTF-16 units, terminator included. enumerateNames keeps two arrays of this size on
// the stack: 2 x 4096 x 2 = 16384 bytes.
constexpr DWORD kEnumNameCapacity = 4096;
// deleteKeyTree holds a buffer of this size, 2048 bytes, in the frame of each recursion level, so
// raising it costs stack in proportion to the depth of the tree. Registry key names are limited to
// 255 characters, so they fit.
constexpr DWORD kDeleteNameCapacity = 1024;

// The codes 1 to 5 are an agreement with the Java side and must not be renumbered on one side
// alone. Another code gives null, which callers check before use. The results are predefined
// handles that need no closing, hence the raw HKEY.
HKEY rootKey(jint code) {
    switch (code) {
        case 1: return HKEY_CLASSES_ROOT;
        case 2: return HKEY_CURRENT_USER;
        case 3: return HKEY_LOCAL_MACHINE;
        case 4: return HKEY_USERS;
        case 5: return HKEY_CURRENT_CONFIG;
        default: return nullptr;
    }
}

enum class KeyOpening { open, create };
enum class KeyAccess { read, writable };

UniqueRegistryKey openRegistryKey(JNIEnv* env, jint root, jstring path, KeyOpening opening, KeyAccess access,
                                  jint view) {
    HKEY parent = rootKey(root);
    if (!parent) return UniqueRegistryKey();
    const std::optional<WideCopy> subKey = natives::wholeString(env, path);
    if (!subKey) return UniqueRegistryKey();
    const REGSAM viewFlags = static_cast<REGSAM>(view);
    HKEY key = nullptr;
    if (opening == KeyOpening::create) {
        if (sys::RegCreateKeyExW(parent, subKey->get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | viewFlags,
                                 nullptr, &key, nullptr) != ERROR_SUCCESS)
            return UniqueRegistryKey();
    } else {
        const REGSAM rights = KEY_READ | viewFlags | (access == KeyAccess::writable ? KEY_SET_VALUE : 0);
        if (sys::RegOpenKeyExW(parent, subKey->get(), 0, rights, &key) != ERROR_SUCCESS) return UniqueRegistryKey();
    }
    return UniqueRegistryKey(key);
}

// A Java string's units with embedded NULs, which the copy's terminator would hide.
std::u16string_view javaUnits(const WideCopy& copy) {
    const std::wstring_view units = copy.units();
    return std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size());
}

jstring newStringOfUnits(JNIEnv* env, const char16_t* text, std::size_t length) {
    return natives::newJavaString(env, reinterpret_cast<const wchar_t*>(text), length);
}

// Splits the buffer into spans first, then makes one Java string for each span and only then the
// array, whose size is known by that time. Offsets and lengths of a span count UTF-16 units while
// byteSize counts bytes; mixing the two would shift the texts. A null result means that some JNI
// step failed.
jobject multiStringValue(JNIEnv* env, ValueBuffer& buffer, DWORD byteSize) {
    std::vector<jstring> texts;
    for (const kvn::UnitSpan span : kvn::registryMultiStringTexts(buffer.units(), byteSize)) {
        jstring text = newStringOfUnits(env, buffer.units() + span.offset, span.length);
        if (!text) return nullptr;
        texts.push_back(text);
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
    if (!array) return nullptr;
    for (std::size_t index = 0; index < texts.size(); ++index)
        env->SetObjectArrayElement(array, static_cast<jsize>(index), texts[index]);
    return array;
}

// Turns raw registry data into the Java object that stands for its type. Types without a case
// here, such as REG_QWORD, give null, which getValue0 hands on just as it does for a missing
// value. The caller must have checked that byteSize lies within the buffer.
jobject valueObject(JNIEnv* env, DWORD type, ValueBuffer& buffer, DWORD byteSize) {
    switch (type) {
        case REG_SZ:
            // The registry does not guarantee that a stored string ends in a NUL, so the byte size
            // goes along to bound the length.
            return newStringOfUnits(env, buffer.units(), kvn::registryStringLength(buffer.units(), byteSize));
        case REG_EXPAND_SZ: {
            jstring text = newStringOfUnits(env, buffer.units(), kvn::registryStringLength(buffer.units(), byteSize));
            if (!text) return nullptr;
            // Wrapped in a class of its own, so that Java can tell an expandable string from a
            // plain one; both carry the unexpanded text.
            return natives::newJavaObject(env, "com/kelvane/api/windows/WinRegistry$ExpandString",
                                          "(Ljava/lang/String;)V", text);
        }
        case REG_BINARY: {
            jbyteArray array = env->NewByteArray(static_cast<jsize>(byteSize));
            if (!array) return nullptr;
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(byteSize), reinterpret_cast<const jbyte*>(buffer.bytes));
            return array;
        }
        case REG_DWORD: {
            // Anything but four bytes is no 32-bit number.
            if (byteSize != 4) return nullptr;
            jint value = 0;
            // Copies the bits unchanged into Java's signed int, so a stored 0xFFFFFFFF arrives as
            // -1.
            std::memcpy(&value, buffer.bytes, 4);
            return natives::newBoxedInteger(env, value);
        }
        case REG_MULTI_SZ:
            return multiStringValue(env, buffer, byteSize);
        default:
            return nullptr;
    }
}

// What RegSetValueExW needs to know beside the buffer. The size is in bytes, also for texts, and
// is meaningful only after encodeValue has returned true.
struct EncodedValue {
    DWORD type = REG_NONE;
    DWORD byteSize = 0;
};

// The value object in the buffer by the Java side's type code; false when
// it cannot be written whole.
// The value is declared an Object: a string or array call on an object of
// another class is no call a JVM survives.
bool isInstanceOf(JNIEnv* env, jobject value, const char* className) {
    // JNI's IsInstanceOf answers true for a null reference, so null has to be refused before it is
    // asked.
    if (!value) return false;
    const jclass expected = env->FindClass(className);
    if (!expected) {
        // A failed FindClass leaves a Java exception pending, and most JNI calls are not allowed
        // in that state. Clearing it turns the failure into a plain false.
        env->ExceptionClear();
        return false;
    }
    const bool is = env->IsInstanceOf(value, expected);
    env->DeleteLocalRef(expected);
    return is;
}

bool encodeValue(JNIEnv* env, jobject value, jint typeCode, ValueBuffer& buffer, EncodedValue& encoded) {
    switch (typeCode) {
        case 1:
        case 5: {
            if (value && !isInstanceOf(env, value, "java/lang/String")) return false;
            const auto text = static_cast<jstring>(value);
            const WideCopy copy = javaStringToWide(env, text);
            if (copy.isNull()) return false;
            const auto size = kvn::writeRegistryString(javaUnits(copy), buffer.units(),
                                                       kvn::kRegistryValueBufferUnits);
            if (!size) return false;
            encoded = {typeCode == 1 ? static_cast<DWORD>(REG_SZ) : static_cast<DWORD>(REG_EXPAND_SZ),
                       static_cast<DWORD>(*size)};
            return true;
        }
        case 2: {
            jclass integerClass = env->FindClass("java/lang/Integer");
            if (!integerClass) return false;
            // intValue on null or on another class's object is no call a JVM survives.
            if (!value || !env->IsInstanceOf(value, integerClass)) return false;
            jmethodID intValue = env->GetMethodID(integerClass, "intValue", "()I");
            if (!intValue) return false;
            const jint number = env->CallIntMethod(value, intValue);
            if (env->ExceptionCheck()) return false;
            std::memcpy(buffer.bytes, &number, 4);
            encoded = {REG_DWORD, 4};
            return true;
        }
        case 3: {
            if (!isInstanceOf(env, value, "[Ljava/lang/String;")) return false;
            const auto array = static_cast<jobjectArray>(value);
            const jsize count = env->GetArrayLength(array);
            std::vector<WideCopy> copies;
            std::vector<std::u16string_view> texts;
            for (jsize index = 0; index < count; ++index) {
                const auto element = static_cast<jstring>(env->GetObjectArrayElement(array, index));
                copies.push_back(javaStringToWide(env, element));
                texts.push_back(javaUnits(copies.back()));
            }
            const auto size = kvn::writeRegistryMultiString(texts, buffer.units(), kvn::kRegistryValueBufferUnits);
            if (!size) return false;
            encoded = {REG_MULTI_SZ, static_cast<DWORD>(*size)};
            return true;
        }
        case 4: {
            if (!isInstanceOf(env, value, "[B")) return false;
            const auto array = static_cast<jbyteArray>(value);
            const jsize length = env->GetArrayLength(array);
            if (static_cast<std::size_t>(length) > kvn::kRegistryValueBufferBytes) return false;
            env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(buffer.bytes));
            encoded = {REG_BINARY, static_cast<DWORD>(length)};
            return true;
        }
        default:
            return false;
    }
}

// Nothing but backslashes (or nothing at all) would name the root key itself.
bool namesRootKey(const WideCopy& path) {
    if (path.isNull()) return true;
    // Two backslashes alone run to the terminator and count as the root, while a backslash
    // followed by "Software" is left at the 'S' with false.
    for (const wchar_t* c = path.get(); *c; ++c)
        if (*c != L'\\') return false;
    return true;
}

// A failed query counts as content, so that deleteKey0 with onlyIfEmpty spares an opened key whose
// contents it could not count.
bool keyHasContent(HKEY key) {
    DWORD subKeys = 0;
    DWORD values = 0;
    if (sys::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    return subKeys > 0 || values > 0;
}

// RegDeleteKeyW has no parameter for a registry view, so a requested view needs the Ex function,
// which is used only if advapi32 offers it. The result is dropped: a key that cannot be deleted
// simply stays.
void deleteKeyRelative(HKEY parent, const wchar_t* name, REGSAM view) {
    if (view != 0 && sys::advapi32().RegDeleteKeyExW) {
        sys::RegDeleteKeyExW(parent, name, view, 0);
    } else {
        sys::RegDeleteKeyW(parent, name);
    }
}

// A key being deleted: its open handle, where it hangs, and the sub-keys
// still to go.
struct KeyInDeletion {
    UniqueRegistryKey key;
    HKEY parent;
    std::wstring name;
    std::vector<std::wstring> subKeys;
};

std::optional<KeyInDeletion> openForDeletion(HKEY parent, std::wstring name, REGSAM view) {
    HKEY opened = nullptr;
    if (sys::RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return std::nullopt;
    KeyInDeletion entry{UniqueRegistryKey(opened), parent, std::move(name), {}};
    // All names first: deleting while enumerating would shift the indices.
    std::vector<wchar_t> subKey(kDeleteNameCapacity);
    for (DWORD index = 0;; ++index) {
        DWORD length = kDeleteNameCapacity;
        if (sys::RegEnumKeyExW(entry.key.get(), index, subKey.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        entry.subKeys.emplace_back(subKey.data(), length);
    }
    return entry;
}

// Deepest keys first, on a stack of its own: a tree may be 512 keys deep and
// a Java thread's stack may be 1 MiB.
void deleteKeyTree(HKEY parent, const wchar_t* name, REGSAM view) {
    std::vector<KeyInDeletion> pending;
    if (auto top = openForDeletion(parent, name, view)) pending.push_back(std::move(*top));
    while (!pending.empty()) {
        KeyInDeletion& current = pending.back();
        if (!current.subKeys.empty()) {
            std::wstring subKey = std::move(current.subKeys.back());
            current.subKeys.pop_back();
            if (auto child = openForDeletion(current.key.get(), std::move(subKey), view))
                pending.push_back(std::move(*child));
            continue;
        }
        current.key.reset();
        deleteKeyRelative(current.parent, current.name.c_str(), view);
        pending.pop_back();
    }
}

enum class EnumeratedNames { subKeys, values };

jobjectArray enumerateNames(JNIEnv* env, jint root, jstring path, jint view, EnumeratedNames which) {
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::read, view);
    if (!key) return nullptr;
    std::vector<std::wstring> names;
    wchar_t name[kEnumNameCapacity];
    wchar_t className[kEnumNameCapacity];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = kEnumNameCapacity;
        DWORD classLength = kEnumNameCapacity;
        FILETIME written;
        const LONG status =
            which == EnumeratedNames::subKeys
                ? sys::RegEnumKeyExW(key.get(), index, name, &nameLength, nullptr, className, &classLength, &written)
                : sys::RegEnumValueW(key.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // A name that did not fit is skipped; its length is not the name's.
        if (status == ERROR_MORE_DATA) continue;
        // Any other failure (the key deleted meanwhile) ends every later
        // call the same way: the listing fails instead of going round.
        if (status != ERROR_SUCCESS) return nullptr;
        names.emplace_back(name, nameLength);
    }
    return natives::newStringArray(env, names);
}

}  // namespace

extern "C" {

// Existence is tested by opening for reading, so a key that exists but denies read access is
// reported as false. The temporary handle is closed before the function returns.
JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_keyExists0(JNIEnv* env, jclass,
                                                                                                 jint root,
                                                                                                 jstring path,
                                                                                                 jint view) {
    return toJavaBoolean(openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::read, view).valid());
}

// True also for a key that was already there, since only a usable handle is asked for.
JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_createKey0(JNIEnv* env, jclass,
                                                                                                 jint root,
                                                                                                 jstring path,
                                                                                                 jint view) {
    return toJavaBoolean(openRegistryKey(env, root, path, KeyOpening::create, KeyAccess::writable, view).valid());
}

JNIEXPORT jobject JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(JNIEnv* env, jclass,
                                                                                               jint root, jstring path,
                                                                                               jstring name,
                                                                                               jint view) {
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::read, view);
    if (!key) return nullptr;
    const std::optional<WideCopy> valueName = natives::wholeString(env, name);
    if (!valueName) return nullptr;
    ValueBuffer buffer;
    DWORD type = REG_NONE;
    DWORD byteSize = sizeof buffer.bytes;
    if (sys::RegQueryValueExW(key.get(), valueName->get(), nullptr, &type, buffer.bytes, &byteSize) != ERROR_SUCCESS)
        return nullptr;
    // The registry never reports more than it wrote; the bound guards the walk all the same.
    if (byteSize > sizeof buffer.bytes) return nullptr;
    return valueObject(env, type, buffer, byteSize);
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_setValue0(
    JNIEnv* env, jclass, jint root, jstring path, jstring name, jobject value, jint typeCode, jint view) {
    // A refused value leaves the registry as it was: it is checked before its key is made.
    const std::optional<WideCopy> valueName = natives::wholeString(env, name);
    if (!valueName) return JNI_FALSE;
    ValueBuffer buffer;
    EncodedValue encoded;
    if (!encodeValue(env, value, typeCode, buffer, encoded)) return JNI_FALSE;
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::create, KeyAccess::writable, view);
    if (!key) return JNI_FALSE;
    const LONG status =
        sys::RegSetValueExW(key.get(), valueName->get(), 0, encoded.type, buffer.bytes, encoded.byteSize);
    if (status != ERROR_SUCCESS) {
        std::printf("no success %ld\n", static_cast<long>(status));
        std::fflush(stdout);
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteValue0(JNIEnv* env, jclass,
                                                                                               jint root, jstring path,
                                                                                               jstring name,
                                                                                               jint view) {
    const std::optional<WideCopy> valueName = natives::wholeString(env, name);
    if (!valueName) return;
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::writable, view);
    if (!key) return;
    sys::RegDeleteValueW(key.get(), valueName->get());
}

JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(JNIEnv* env, jclass,
                                                                                             jint root, jstring path,
                                                                                             jboolean onlyIfEmpty,
                                                                                             jint view) {
    HKEY parent = rootKey(root);
    if (!parent) return;
    const std::optional<WideCopy> subKey = natives::wholeString(env, path);
    // Cut at a NUL, a path would delete the tree above the key meant; naming
    // the root key, every sub-key of a root key the caller may delete.
    if (!subKey || namesRootKey(*subKey)) return;
    if (natives::isTrue(onlyIfEmpty)) {
        const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::writable, view);
        if (key && keyHasContent(key.get())) return;
    }
    deleteKeyTree(parent, subKey->get(), static_cast<REGSAM>(view));
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_saveKey0(JNIEnv* env, jclass,
                                                                                               jint root, jstring path,
                                                                                               jstring file,
                                                                                               jint view) {
    const std::optional<WideCopy> fileName = natives::wholeString(env, file);
    if (!fileName) return JNI_FALSE;
    if (!enablePrivilege(L"SeBackupPrivilege")) return JNI_FALSE;
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::open, KeyAccess::writable, view);
    if (!key) return JNI_FALSE;
    return toJavaBoolean(sys::RegSaveKeyW(key.get(), fileName->get(), nullptr) == ERROR_SUCCESS);
}

JNIEXPORT jboolean JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_restoreKey0(JNIEnv* env, jclass,
                                                                                                  jint root,
                                                                                                  jstring path,
                                                                                                  jstring file,
                                                                                                  jint view) {
    const std::optional<WideCopy> fileName = natives::wholeString(env, file);
    if (!fileName) return JNI_FALSE;
    if (!enablePrivilege(L"SeBackupPrivilege") || !enablePrivilege(L"SeRestorePrivilege")) return JNI_FALSE;
    const UniqueRegistryKey key = openRegistryKey(env, root, path, KeyOpening::create, KeyAccess::writable, view);
    if (!key) return JNI_FALSE;
    return toJavaBoolean(sys::RegRestoreKeyW(key.get(), fileName->get(), 0) == ERROR_SUCCESS);
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(JNIEnv* env,
                                                                                                       jclass,
                                                                                                       jint root,
                                                                                                       jstring path,
                                                                                                       jint view) {
    return enumerateNames(env, root, path, view, EnumeratedNames::subKeys);
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_enumValues0(JNIEnv* env,
                                                                                                      jclass,
                                                                                                      jint root,
                                                                                                      jstring path,
                                                                                                      jint view) {
    return enumerateNames(env, root, path, view, EnumeratedNames::values);
}

// Tells the shell that file associations changed, so that it refreshes icons and handlers. This
// event takes no items, hence the two null pointers, and must be sent with SHCNF_IDLIST. Call it
// after the registry entries are written.
JNIEXPORT void JNICALL Java_com_kelvane_runtime_installer_platform_win32_Registry_changeNotifyAssociations0(JNIEnv*,
                                                                                                            jclass) {
    natives::shellChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // extern "C"
