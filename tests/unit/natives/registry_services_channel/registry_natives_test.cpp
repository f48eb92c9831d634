// The Registry natives against Wine's registry: each test under a key of
// its own below HKEY_CURRENT_USER\Software\kvn-tests (HKEY_LOCAL_MACHINE
// where the view matters).
#include <shlobj.h>

#include <cstring>
#include <optional>
#include <vector>

#include "natives_under_test.h"
#include "platform/privileges.h"
#include "platform/system_calls.h"

namespace {

using nativetest::NativeTest;

// Root codes of the natives, not HKEY values. Code 2 has to reach the same keys that the helpers
// below reach through HKEY_CURRENT_USER; a mismatch would fail nearly every test here.
constexpr jint kCurrentUser = 2;
// Used where the registry view matters, because the software branch of HKEY_LOCAL_MACHINE is split
// into a 32-bit and a 64-bit tree.
constexpr jint kLocalMachine = 3;

class RegistryNatives : public NativeTest {
protected:
    void SetUp() override {
        path = L"Software\\kvn-tests\\" + nativetest::uniqueName(L"");
        deleteTree(HKEY_CURRENT_USER, path, 0);
    }
    void TearDown() override {
        deleteTree(HKEY_CURRENT_USER, path, 0);
        NativeTest::TearDown();
    }
    static void deleteTree(HKEY root, const std::wstring& key, REGSAM view) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &opened) != ERROR_SUCCESS) return;
        wchar_t name[1024];
        for (;;) {
            DWORD length = 1024;
            if (RegEnumKeyExW(opened, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            deleteTree(opened, name, view);
        }
        RegCloseKey(opened);
        RegDeleteKeyExW(root, key.c_str(), view, 0);
    }
    // Stores bytes as they are, terminator or not.
    void storeRaw(const std::wstring& name, DWORD type, const void* data, size_t size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    struct Stored {
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
    };
    std::optional<Stored> readRaw(const std::wstring& name, const std::wstring& key = {}) {
        const std::wstring keyPath = key.empty() ? path : key;
        Stored stored;
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &stored.type,
                         nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        stored.bytes.resize(size);
        if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &stored.type,
                         stored.bytes.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        stored.bytes.resize(size);
        return stored;
    }
    static bool keyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
        RegCloseKey(opened);
        return true;
    }
    // Every native that opens a key fails for this root and path; the ones
    // that delete are called too, and the caller checks what they left.
    void expectEveryNativeRefuses(jint root, const std::wstring& key) {
        const jstring keyPath = text(key);
        EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_keyExists0(env, nullptr, root,
                                                                                         keyPath, 0));
        EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_createKey0(env, nullptr, root,
                                                                                         keyPath, 0));
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(env, nullptr, root, keyPath,
                                                                                     text(L"v"), 0),
                  nullptr);
        EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_setValue0(
            env, nullptr, root, keyPath, text(L"w"), text(L"x"), 1, 0));
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(env, nullptr, root,
                                                                                        keyPath, 0),
                  nullptr);
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumValues0(env, nullptr, root,
                                                                                       keyPath, 0),
                  nullptr);
        const std::wstring hive = testsupport::testFolder() + L"\\hive";
        EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_saveKey0(env, nullptr, root,
                                                                                       keyPath, text(hive), 0));
        EXPECT_FALSE(testsupport::fileExists(hive));
        EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_restoreKey0(env, nullptr, root,
                                                                                          keyPath, text(hive), 0));
        Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteValue0(env, nullptr, root, keyPath,
                                                                               text(L"v"), 0);
        for (jboolean onlyIfEmpty : {JNI_FALSE, JNI_TRUE}) {
            Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, root, keyPath,
                                                                                 onlyIfEmpty, 0);
        }
    }
    jobject getValue(const std::wstring& name) {
        return Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(env, nullptr, kCurrentUser,
                                                                                  text(path), text(name), 0);
    }
    jboolean setValue(const std::wstring& name, jobject value, jint type, const std::wstring& key = {}) {
        return Java_com_kelvane_runtime_installer_platform_win32_Registry_setValue0(
            env, nullptr, kCurrentUser, text(key.empty() ? path : key), text(name), value, type, 0);
    }

    // Relative to HKEY_CURRENT_USER and without a leading backslash. It is passed to the natives
    // and to the Win32 helpers alike.
    std::wstring path;
};

// The bytes of the text as Windows keeps it in memory, two per character with the low byte first.
// No terminator is added, so an expected value has to spell out its own: L"abc\0"s gives 8 bytes,
// the last two of them zero.
std::vector<BYTE> utf16Bytes(const std::wstring& text) {
    std::vector<BYTE> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

using namespace std::string_literals;

// Exactly one trailing zero is taken off, and only if there is one. Zeros inside the text, or a
// second one at its end, belong to the value: the four characters of "ab\0\0" are read as three,
// "ab\0".
TEST_F(RegistryNatives, StringValuesLoseOneTerminatorAndNothingElse) {
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::wstring stored;
        std::wstring read;
    };
    // The s suffix matters in this table. It makes a string of the literal's full length, while a
    // plain literal would be cut at its first zero and the embedded cases would test nothing.
    const Case cases[] = {
        {L"terminated", REG_SZ, L"text\0"s, L"text"},
        {L"unterminated", REG_SZ, L"text", L"text"},
        {L"empty", REG_SZ, L"", L""},
        {L"only terminator", REG_SZ, L"\0"s, L""},
        {L"embedded", REG_SZ, L"a\0b\0"s, L"a\0b"s},
        {L"two terminators", REG_SZ, L"ab\0\0"s, L"ab\0"s},
    };
    for (const Case& c : cases) {
        // The size leaves out the zero that the string class keeps behind its text. L"text" is
        // therefore stored as 8 bytes with no terminator at all, and L"text\0"s as 10.
        storeRaw(c.name, c.type, c.stored.data(), c.stored.size() * 2);
        EXPECT_EQ(host.text(getValue(c.name)), c.read) << c.name;
    }
}

// Which Java object each registry type becomes. Types without a counterpart, DWORDs of the wrong
// size and missing values all come back as null without an exception, so a caller has only one
// failure to handle.
TEST_F(RegistryNatives, ValuesByTheirType) {
    const std::wstring expand = L"%SystemRoot%\\kvn\0"s;
    storeRaw(L"expand", REG_EXPAND_SZ, expand.data(), expand.size() * 2);
    jobject wrapped = getValue(L"expand");
    // An expandable string is wrapped in a class of its own, which lets the Java side tell it from
    // a plain string. Its text is the single constructor argument.
    ASSERT_EQ(host.classNameOf(wrapped), nativetest::kExpandStringClass);
    const auto arguments = host.constructorArguments(wrapped);
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(host.text(arguments[0].v.l), L"%SystemRoot%\\kvn") << "the text stays unexpanded";

    // A DWORD is unsigned but a Java int is not, so the bit pattern is kept and 0xfffffffe reads
    // as -2.
    const DWORD number = 0xfffffffe;
    storeRaw(L"dword", REG_DWORD, &number, 4);
    EXPECT_EQ(host.integerValue(getValue(L"dword")), -2);

    // Zeros at the start and end show that bytes are neither trimmed nor taken for text, and 255
    // that they survive Java's signed bytes.
    const std::vector<BYTE> binary = {0, 1, 2, 255, 0};
    storeRaw(L"binary", REG_BINARY, binary.data(), binary.size());
    EXPECT_EQ(host.bytes(getValue(L"binary")), std::vector<std::uint8_t>(binary.begin(), binary.end()));
    storeRaw(L"empty binary", REG_BINARY, nullptr, 0);
    jobject emptyBinary = getValue(L"empty binary");
    // An empty binary value exists and must give an empty array. Null is reserved for values that
    // cannot be read.
    ASSERT_NE(emptyBinary, nullptr);
    EXPECT_TRUE(host.bytes(emptyBinary).empty());

    // The empty text in the middle looks like the end of the list to a reader that stops at the
    // first double zero. The length of the data decides instead, so "three" must still be found
    // after it.
    const std::wstring multi = L"one\0\0three\0\0"s;
    storeRaw(L"multi", REG_MULTI_SZ, multi.data(), multi.size() * 2);
    using Texts = std::vector<std::optional<std::wstring>>;
    EXPECT_EQ(host.strings(getValue(L"multi")), (Texts{L"one", L"", L"three"}));
    // A lone zero is the closing terminator of a list without entries, and must not be read as one
    // empty text.
    const std::wstring emptyList = L"\0"s;
    storeRaw(L"empty multi", REG_MULTI_SZ, emptyList.data(), 2);
    EXPECT_EQ(host.strings(getValue(L"empty multi")), Texts{});
    // Without the closing terminator, and without any: the data's end bounds the last text.
    const std::wstring unclosed = L"one\0two"s;
    storeRaw(L"unclosed multi", REG_MULTI_SZ, unclosed.data(), unclosed.size() * 2);
    EXPECT_EQ(host.strings(getValue(L"unclosed multi")), (Texts{L"one", L"two"}));

    // Seven would fit a Java int, yet the value is refused because its type is not among those
    // converted.
    const std::uint64_t qword = 7;
    storeRaw(L"qword", REG_QWORD, &qword, 8);
    EXPECT_EQ(getValue(L"qword"), nullptr);
    storeRaw(L"none", REG_NONE, "x", 1);
    EXPECT_EQ(getValue(L"none"), nullptr);
    // A DWORD of any other size is no number.
    storeRaw(L"short dword", REG_DWORD, &number, 3);
    EXPECT_EQ(getValue(L"short dword"), nullptr);
    // Eight bytes under the DWORD type. Taking just the first four would give 7, a plausible but
    // wrong number.
    storeRaw(L"long dword", REG_DWORD, &qword, 8);
    EXPECT_EQ(getValue(L"long dword"), nullptr);

    EXPECT_EQ(getValue(L"missing"), nullptr);
    // Covers all the reads above, as a pending exception would have stayed pending until here.
    EXPECT_FALSE(host.exceptionPending());
}

// Values of up to 100000 bytes can be read. Anything larger comes back as null and never as a
// truncated value.
TEST_F(RegistryNatives, TheValueBufferBoundsWhatCanBeRead) {
    const std::vector<BYTE> fits(100000, 0x5a);
    storeRaw(L"fits", REG_BINARY, fits.data(), fits.size());
    EXPECT_EQ(host.bytes(getValue(L"fits")).size(), 100000u);

    // One byte over the limit, which fixes the boundary exactly.
    const std::vector<BYTE> tooLarge(100001, 0x5a);
    storeRaw(L"too large", REG_BINARY, tooLarge.data(), tooLarge.size());
    EXPECT_EQ(getValue(L"too large"), nullptr);

    // Texts without a terminator are read whole and no further.
    const std::wstring longest(49999, L'x');
    storeRaw(L"unterminated text", REG_SZ, longest.data(), longest.size() * 2);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 49999 characters.
    // At two bytes each the text takes 99998 bytes, which leaves room for just one terminator in
    // 100000.
    EXPECT_TRUE(host.text(getValue(L"unterminated text")) == longest);
    storeRaw(L"unterminated multi", REG_MULTI_SZ, longest.data(), longest.size() * 2);
    const auto texts = host.strings(getValue(L"unterminated multi"));
    ASSERT_TRUE(texts);
    // The whole data is one text without any zero in it. Both checks must hold before the first
    // element may be looked at.
    ASSERT_EQ(texts->size(), 1u);
    EXPECT_TRUE((*texts)[0] == longest);
    // Filling the buffer to its last byte: Wine wants room for a terminator
    // and reports more data (null); what comes back is never more than the data.
    const std::wstring full(50000, L'x');
    storeRaw(L"full text", REG_SZ, full.data(), full.size() * 2);
    const auto fullText = host.text(getValue(L"full text"));
    // 50000 characters are exactly 100000 bytes, with no room for a terminator. Null is accepted
    // and so is the exact text; a longer text would mean that the native read past the end of its
    // data.
    EXPECT_TRUE(!fullText || *fullText == full) << fullText->size();
    storeRaw(L"full multi", REG_MULTI_SZ, full.data(), full.size() * 2);
    const auto fullTexts = host.strings(getValue(L"full multi"));
    // The same two outcomes for a list: null, or one entry that is the stored text and nothing
    // more.
    EXPECT_TRUE(!fullTexts || *fullTexts == std::vector<std::optional<std::wstring>>{full});
}

TEST_F(RegistryNatives, NullNamesAddressTheDefaultValueAndTheRootKey) {
    // The empty name makes storeRaw write the default value. The 16 bytes are the seven characters
    // of the text and its terminator, two bytes each.
    storeRaw(L"", REG_SZ, L"default", 16);
    EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(
                  env, nullptr, kCurrentUser, text(path), nullptr, 0)),
              L"default");
    // A null path opens the root key itself, where listing is legitimate.
    const auto rootKeys = host.strings(
        Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(env, nullptr, kCurrentUser, nullptr, 0));
    ASSERT_TRUE(rootKeys);
    // "Software" is certain to exist by now, because storeRaw above created the test's key beneath
    // it. The name is wrapped in an optional to match the list's elements, which may be null.
    EXPECT_NE(std::find(rootKeys->begin(), rootKeys->end(), std::optional<std::wstring>(L"Software")), rootKeys->end());
}

// Compares every stored byte and not just the text read back, so a missing or doubled terminator
// shows up.
TEST_F(RegistryNatives, WritingStoresTheTypeAndBytes) {
    using Texts = std::vector<std::optional<std::wstring>>;
    struct Case {
        const wchar_t* name;
        jobject value;
        jint type;
        DWORD storedType;
        std::vector<BYTE> bytes;
    };
    const std::vector<std::uint8_t> binary = {9, 0, 8};
    // Texts gain one terminator, also when they contain a zero. A list gains one after each entry
    // and one to close it: "a" and "bc" become six characters, 12 bytes. A list without entries is
    // the closing zero alone, and -2 is stored low byte first as fe ff ff ff.
    const Case cases[] = {
        {L"string", text(L"abc"), 1, REG_SZ, utf16Bytes(L"abc\0"s)},
        {L"embedded", text(L"a\0b"s), 1, REG_SZ, utf16Bytes(L"a\0b\0"s)},
        {L"expand", text(L"%TEMP%\\x"), 5, REG_EXPAND_SZ, utf16Bytes(L"%TEMP%\\x\0"s)},
        {L"dword", host.integer(-2), 2, REG_DWORD, {0xfe, 0xff, 0xff, 0xff}},
        {L"multi", host.stringArray({L"a", L"bc"}), 3, REG_MULTI_SZ, utf16Bytes(L"a\0bc\0\0"s)},
        {L"empty multi", host.stringArray(Texts{}), 3, REG_MULTI_SZ, utf16Bytes(L"\0"s)},
        {L"binary", host.byteArray(binary), 4, REG_BINARY, {9, 0, 8}},
        {L"empty binary", host.byteArray({}), 4, REG_BINARY, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(setValue(c.name, c.value, c.type)) << c.name;
        const auto stored = readRaw(c.name);
        // Ends the test before the empty result would be dereferenced in the two lines that
        // follow.
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->type, c.storedType) << c.name;
        EXPECT_EQ(stored->bytes, c.bytes) << c.name;
    }
}

TEST_F(RegistryNatives, ValuesThatCannotBeWrittenWholeAreNotWrittenAtAll) {
    struct Case {
        const wchar_t* name;
        jobject value;
        jint type;
    };
    const Case cases[] = {
        {L"empty element", host.stringArray({L"a", L"", L"b"}), 3},
        {L"null element", host.stringArray({L"a", std::nullopt}), 3},
        {L"multi too long", host.stringArray({std::wstring(49999, L'm')}), 3},
        {L"binary too long", host.byteArray(std::vector<std::uint8_t>(150000, 1)), 4},
        {L"string too long", text(std::wstring(60000, L's')), 1},
        {L"expand one too long", text(std::wstring(50000, L's')), 5},
        {L"null string", nullptr, 1},
        {L"null binary", nullptr, 4},
        {L"null number", nullptr, 2},
        {L"text as number", text(L"5"), 2},
        {L"bytes as string", host.byteArray({0x41, 0}), 1},
        {L"strings as expandable string", host.stringArray({L"x"}), 5},
        {L"text as multi", text(L"x"), 3},
        {L"bytes as multi", host.byteArray({0x41}), 3},
        {L"text as binary", text(L"x"), 4},
        {L"strings as binary", host.stringArray({L"x"}), 4},
        {L"unknown type", text(L"x"), 6},
        {L"type zero", text(L"x"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(setValue(c.name, c.value, c.type)) << c.name;
        EXPECT_FALSE(readRaw(c.name)) << c.name;
        // A refused value leaves the registry as it was: not even its key is made.
        const std::wstring key = path + L"\\" + c.name;
        EXPECT_FALSE(setValue(c.name, c.value, c.type, key)) << c.name;
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key)) << c.name;
    }
    // The limits themselves are writable.
    EXPECT_TRUE(setValue(L"longest string", text(std::wstring(49999, L's')), 1));
    EXPECT_EQ(readRaw(L"longest string")->bytes.size(), 100000u);
    EXPECT_TRUE(setValue(L"largest binary", host.byteArray(std::vector<std::uint8_t>(100000, 1)), 4));
    EXPECT_EQ(readRaw(L"largest binary")->bytes.size(), 100000u);
    EXPECT_TRUE(setValue(L"longest multi", host.stringArray({std::wstring(49998, L'm')}), 3));
    EXPECT_EQ(readRaw(L"longest multi")->bytes.size(), 100000u);
}

// Covers the two ends of a write: the key is created along with every missing parent, and an error
// from the system's own write call reaches the caller as false.
TEST_F(RegistryNatives, WritingCreatesMissingKeysAndReportsAFailedWrite) {
    const std::wstring deep = path + L"\\one\\two\\three";
    EXPECT_TRUE(setValue(L"v", text(L"x"), 1, deep));
    EXPECT_TRUE(readRaw(L"v", deep));

    // Swaps the table entry that the native calls through. The key still opens normally, so the
    // refusal comes from the very last step of the write.
    sys::ScopedSystemCall refuse(sys::advapi32().RegSetValueExW,
                                 [](HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) -> LONG { return ERROR_ACCESS_DENIED; });
    EXPECT_FALSE(setValue(L"refused", text(L"x"), 1));
    EXPECT_FALSE(readRaw(L"refused"));
}

// Goes through creating, testing, listing and deleting a value, and fixes how an empty result
// differs from a failed one.
TEST_F(RegistryNatives, KeysAreCreatedTestedAndListed) {
    const auto keyExists0 = [&](const std::wstring& key) {
        return Java_com_kelvane_runtime_installer_platform_win32_Registry_keyExists0(env, nullptr, kCurrentUser,
                                                                                   text(key), 0);
    };
    EXPECT_FALSE(keyExists0(path));
    // Neither the test's key nor "b" exists yet, so one call has to create three levels.
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_createKey0(env, nullptr, kCurrentUser,
                                                                                    text(path + L"\\b\\deep"), 0));
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_createKey0(env, nullptr, kCurrentUser,
                                                                                    text(path + L"\\a"), 0));
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_createKey0(env, nullptr, kCurrentUser,
                                                                                    text(path + L"\\a"), 0))
        << "an existing key is opened";
    EXPECT_TRUE(keyExists0(path + L"\\b\\deep"));
    // Only the names matter here, hence no data. "zeta" is stored before "alpha" so that the
    // listing below cannot match by order of creation.
    storeRaw(L"zeta", REG_SZ, L"", 0);
    storeRaw(L"alpha", REG_SZ, L"", 0);

    using Texts = std::vector<std::optional<std::wstring>>;
    // Sub-keys are listed by name and one level deep: "b" was created before "a", and "deep" does
    // not appear.
    EXPECT_EQ(host.strings(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(
                  env, nullptr, kCurrentUser, text(path), 0)),
              (Texts{L"a", L"b"}));
    EXPECT_EQ(host.strings(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumValues0(
                  env, nullptr, kCurrentUser, text(path), 0)),
              (Texts{L"alpha", L"zeta"}));
    // An existing key without sub-keys gives an empty list, whereas the missing key below gives
    // null. Callers can tell the two apart only by this.
    EXPECT_EQ(host.strings(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(
                  env, nullptr, kCurrentUser, text(path + L"\\a"), 0)),
              Texts{});
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(env, nullptr, kCurrentUser,
                                                                                    text(path + L"\\missing"), 0),
              nullptr);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumValues0(env, nullptr, kCurrentUser,
                                                                                   text(path + L"\\missing"), 0),
              nullptr);

    // The native returns nothing, so the effect is checked in the registry, together with the
    // neighbouring value that has to survive.
    Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteValue0(env, nullptr, kCurrentUser, text(path),
                                                                           text(L"zeta"), 0);
    EXPECT_FALSE(readRaw(L"zeta"));
    EXPECT_TRUE(readRaw(L"alpha"));
}

// With onlyIfEmpty a key survives if it holds a value or a sub-key. Without it the whole tree
// goes, in an order that the system's delete call can accept.
TEST_F(RegistryNatives, DeletingKeys) {
    const auto deleteKey0 = [&](const std::wstring& key, bool onlyIfEmpty) {
        Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, kCurrentUser, text(key),
                                                                             onlyIfEmpty, 0);
    };
    const std::wstring withValue = path + L"\\with value";
    const std::wstring withSubKey = path + L"\\with sub-key";
    const std::wstring empty = path + L"\\empty";
    setValue(L"v", text(L"x"), 1, withValue);
    // Only the innermost key receives a value. The outer one is kept from being empty by its
    // sub-key alone, which separates this case from the one above.
    setValue(L"v", text(L"x"), 1, withSubKey + L"\\inner\\innermost");
    HKEY created = nullptr;
    // Created with Win32 directly, because setValue would leave a value in the key and it would no
    // longer be empty.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, empty.c_str(), &created), ERROR_SUCCESS);
    RegCloseKey(created);

    deleteKey0(withValue, true);
    deleteKey0(withSubKey, true);
    deleteKey0(empty, true);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, withValue));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, withSubKey));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, empty));

    // The whole tree, deepest keys first.
    std::vector<std::wstring> deleted;
    // The replacement call is a plain function that cannot capture, so it finds the local list
    // through a static pointer. The pointer is set anew on each run, since the list it referred to
    // before is gone.
    static std::vector<std::wstring>* record = nullptr;
    record = &deleted;
    {
        // Notes the name and then makes the real call. The deletion has to happen, or the parents
        // would still have sub-keys and could not be deleted.
        sys::ScopedSystemCall recordDeletes(sys::advapi32().RegDeleteKeyW, [](HKEY parent, LPCWSTR name) -> LONG {
            record->push_back(name);
            return RegDeleteKeyW(parent, name);
        });
        deleteKey0(path, false);
    }
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path));
    // Children are deleted by their bare name relative to the open parent, and only the top key by
    // its full path. Siblings go in reverse name order, "with value" before "with sub-key". The
    // key "empty" is not in the list because the first part of the test removed it.
    const std::vector<std::wstring> order = {L"with value", L"innermost", L"inner", L"with sub-key", path};
    EXPECT_EQ(deleted, order);
}

// Windows lets a tree be 512 keys deep, and a Java thread may have no more
// than 1 MiB of stack: the whole tree goes from such a thread.
TEST_F(RegistryNatives, ATreeOfFullDepthIsDeletedOnASmallStack) {
    constexpr int kLevels = 512;
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, path.c_str(), &parent), ERROR_SUCCESS);
    for (int level = 1; level < kLevels; ++level) {
        HKEY child = nullptr;
        const LONG created = RegCreateKeyW(parent, L"k", &child);
        RegCloseKey(parent);
        ASSERT_EQ(created, ERROR_SUCCESS) << "level " << level;
        parent = child;
    }
    ASSERT_EQ(RegSetValueExW(parent, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4), ERROR_SUCCESS);
    RegCloseKey(parent);

    struct Call {
        jnihost::Host* host;
        std::wstring path;
    } call{&host, path};
    const auto deleteOnThread = [](void* argument) -> DWORD {
        auto* call = static_cast<Call*>(argument);
        JNIEnv* threadEnv = call->host->env();
        Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(
            threadEnv, nullptr, kCurrentUser, call->host->string(call->path), JNI_FALSE, 0);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 1 << 20, deleteOnThread, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 120000), WAIT_OBJECT_0) << "the deletion did not end";
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(thread);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path));
}

// A path that is null, empty or made of backslashes alone names the root itself, and deleting
// there would take the user's whole registry. The replacements both count and refuse, so the
// registry stays intact even when this test fails.
TEST_F(RegistryNatives, PathsThatNameTheRootKeyDeleteNothing) {
    // Static because the replacements cannot capture, and set to zero separately because a static
    // keeps its count when the test is repeated in one process.
    static int deleteCalls = 0;
    deleteCalls = 0;
    sys::ScopedSystemCall plain(sys::advapi32().RegDeleteKeyW, [](HKEY, LPCWSTR) -> LONG {
        ++deleteCalls;
        return ERROR_ACCESS_DENIED;
    });
    // Which of the two delete calls is used depends on the view, so both have to be watched.
    sys::ScopedSystemCall viewed(sys::advapi32().RegDeleteKeyExW, [](HKEY, LPCWSTR, REGSAM, DWORD) -> LONG {
        ++deleteCalls;
        return ERROR_ACCESS_DENIED;
    });
    // Four paths with two views and both settings of onlyIfEmpty make sixteen calls, and none of
    // them may reach a delete.
    const jstring paths[] = {nullptr, text(L""), text(L"\\"), text(L"\\\\\\")};
    for (jstring rootPath : paths) {
        for (jint view : {0, KEY_WOW64_64KEY}) {
            for (jboolean onlyIfEmpty : {JNI_FALSE, JNI_TRUE}) {
                Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, kCurrentUser,
                                                                                     rootPath, onlyIfEmpty, view);
            }
        }
    }
    EXPECT_EQ(deleteCalls, 0);
}

// Windows reads a name up to its first NUL: cut there, a path would name the
// key above the one meant ("Software\\Acme\\0\\inner" the whole Acme tree), a
// value name another value and a hive path another file.
TEST_F(RegistryNatives, NamesHoldingANulAreRefusedByEveryNative) {
    const std::wstring inner = path + L"\\inner";
    ASSERT_TRUE(setValue(L"v", text(L"kept"), 1, path));
    ASSERT_TRUE(setValue(L"v", text(L"kept"), 1, inner));
    expectEveryNativeRefuses(kCurrentUser, path + L"\0\\inner"s);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, inner)) << "the tree above the NUL is deleted";
    EXPECT_FALSE(readRaw(L"w")) << "written to the key above the NUL";

    const std::wstring cutName = L"v\0x"s;
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(env, nullptr, kCurrentUser,
                                                                                 text(path), text(cutName), 0),
              nullptr);
    EXPECT_FALSE(setValue(cutName, text(L"overwritten"), 1));
    Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteValue0(env, nullptr, kCurrentUser, text(path),
                                                                           text(cutName), 0);
    const auto kept = readRaw(L"v");
    ASSERT_TRUE(kept) << "the value before the NUL is deleted";
    EXPECT_EQ(kept->bytes, utf16Bytes(L"kept\0"s));

    const std::wstring hive = testsupport::testFolder() + L"\\cut.hive";
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_saveKey0(
        env, nullptr, kCurrentUser, text(path), text(hive + L"\0.other"s), 0));
    EXPECT_FALSE(testsupport::fileExists(hive));
}

// A key deleted from elsewhere while it is listed: every later call fails,
// and the listing ends there with no result instead of going round for ever.
TEST_F(RegistryNatives, AKeyDeletedWhileListedEndsTheListingWithNull) {
    struct Listing {
        std::wstring doomed;
        int calls = 0;
    };
    static Listing listing;
    listing = Listing{path};
    // The deletion comes between the first and the second call; a listing
    // that never stops is cut off by the test so that it fails instead of hanging.
    constexpr int kCallsBeforeCutOff = 50;
    const auto deleteBeforeSecondCall = [] {
        if (++listing.calls == 2) deleteTree(HKEY_CURRENT_USER, listing.doomed, 0);
        return listing.calls <= kCallsBeforeCutOff;
    };
    static bool (*beforeCall)() = nullptr;
    beforeCall = deleteBeforeSecondCall;

    ASSERT_TRUE(setValue(L"a", text(L"x"), 1, path + L"\\one"));
    ASSERT_TRUE(setValue(L"b", text(L"x"), 1, path + L"\\two"));
    {
        sys::ScopedSystemCall enumKeys(sys::advapi32().RegEnumKeyExW,
                                       [](HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved,
                                          LPWSTR className, LPDWORD classLength, PFILETIME written) -> LONG {
                                           if (!beforeCall()) return ERROR_NO_MORE_ITEMS;
                                           return RegEnumKeyExW(key, index, name, length, reserved, className,
                                                                classLength, written);
                                       });
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumSubKeys0(env, nullptr, kCurrentUser,
                                                                                        text(path), 0),
                  nullptr);
        EXPECT_EQ(listing.calls, 2);
    }

    listing = Listing{path};
    ASSERT_TRUE(setValue(L"a", text(L"x"), 1));
    ASSERT_TRUE(setValue(L"b", text(L"x"), 1));
    sys::ScopedSystemCall enumValues(sys::advapi32().RegEnumValueW,
                                     [](HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved,
                                        LPDWORD type, LPBYTE data, LPDWORD size) -> LONG {
                                         if (!beforeCall()) return ERROR_NO_MORE_ITEMS;
                                         return RegEnumValueW(key, index, name, length, reserved, type, data, size);
                                     });
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_enumValues0(env, nullptr, kCurrentUser,
                                                                                   text(path), 0),
              nullptr);
    EXPECT_EQ(listing.calls, 2);
}

// View 0 goes to the plain delete call, and any other view to the extended one, which alone can be
// told the view. Both replacements pass the call on, so the key really disappears each time.
TEST_F(RegistryNatives, TheViewSelectsTheDeleteCall) {
    struct Seen {
        int plain = 0;
        int viewed = 0;
        REGSAM access = 0;
    };
    static Seen seen;
    // Clears the counts a previous run in the same process may have left in the static.
    seen = Seen{};
    sys::ScopedSystemCall plain(sys::advapi32().RegDeleteKeyW, [](HKEY parent, LPCWSTR name) -> LONG {
        ++seen.plain;
        return RegDeleteKeyW(parent, name);
    });
    sys::ScopedSystemCall viewed(sys::advapi32().RegDeleteKeyExW,
                                 [](HKEY parent, LPCWSTR name, REGSAM access, DWORD reserved) -> LONG {
                                     ++seen.viewed;
                                     seen.access = access;
                                     return RegDeleteKeyExW(parent, name, access, reserved);
                                 });
    // The key holds one value and no sub-keys, so deleting it takes exactly one call and the count
    // of 1 is meaningful.
    setValue(L"v", text(L"x"), 1, path);
    Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, kCurrentUser, text(path),
                                                                         JNI_FALSE, 0);
    EXPECT_EQ(seen.plain, 1);
    EXPECT_EQ(seen.viewed, 0);
    // The first deletion removed the key, so it is written again. Without it the second call would
    // find nothing to delete.
    setValue(L"v", text(L"x"), 1, path);
    Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, kCurrentUser, text(path),
                                                                         JNI_FALSE, KEY_WOW64_64KEY);
    EXPECT_EQ(seen.viewed, 1);
    // The view must arrive in the delete call unchanged, otherwise the key would be opened in one
    // tree and deleted in another.
    EXPECT_EQ(seen.access, static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path));
}

TEST_F(RegistryNatives, TheThirtyTwoBitViewIsItsOwnTree) {
    // A path of its own, since the fixture's set-up and tear-down only look after
    // HKEY_CURRENT_USER. Both views are cleared before use, and the deletion at the end is both a
    // check and the clean-up.
    const std::wstring machinePath = L"Software\\kvn-tests\\" + nativetest::uniqueName(L"");
    deleteTree(HKEY_LOCAL_MACHINE, machinePath, KEY_WOW64_32KEY);
    deleteTree(HKEY_LOCAL_MACHINE, machinePath, KEY_WOW64_64KEY);
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_setValue0(
        env, nullptr, kLocalMachine, text(machinePath), text(L"v"), host.integer(32), 2, KEY_WOW64_32KEY));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, machinePath, KEY_WOW64_32KEY));
    // Both halves count: the key must be in the 32-bit tree and must not be in the 64-bit one. If
    // the native dropped the view, one of them would fail.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, machinePath, KEY_WOW64_64KEY));
    EXPECT_EQ(host.integerValue(Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(
                  env, nullptr, kLocalMachine, text(machinePath), text(L"v"), KEY_WOW64_32KEY)),
              32);
    // Reading with the other view must miss the value, which shows that the view is honoured for
    // reads as well as for writes.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Registry_getValue0(
                  env, nullptr, kLocalMachine, text(machinePath), text(L"v"), KEY_WOW64_64KEY),
              nullptr);
    Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0(env, nullptr, kLocalMachine,
                                                                         text(machinePath), JNI_FALSE, KEY_WOW64_32KEY);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, machinePath, KEY_WOW64_32KEY));
}

TEST_F(RegistryNatives, UnknownRootCodesFailOrDoNothing) {
    setValue(L"v", text(L"x"), 1, path);
    for (jint root : {0, 6, -1}) {
        SCOPED_TRACE(root);
        expectEveryNativeRefuses(root, path);
    }
    EXPECT_TRUE(readRaw(L"v")) << "nothing was deleted";
}

// Proves that the saved file is usable by loading it through the system rather than through the
// restore native, and then checks how the restore native passes on success and failure.
TEST_F(RegistryNatives, SavedKeysLoadAsHivesAndRestoreReportsTheSystemsResult) {
    const std::wstring folder = testsupport::testFolder();
    const std::wstring hive = folder + L"\\saved.hive";
    setValue(L"kept", text(L"value"), 1, path + L"\\inner");
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_saveKey0(env, nullptr, kCurrentUser,
                                                                                  text(path), text(hive), 0));
    EXPECT_TRUE(testsupport::fileExists(hive));

    // The file is a hive: loaded elsewhere it holds the key's content.
    ASSERT_TRUE(enablePrivilege(L"SeRestorePrivilege"));
    const std::wstring mount = nativetest::uniqueName(L"kvn_");
    // Loading needs the restore privilege enabled just above, and is possible only directly below
    // HKEY_USERS or HKEY_LOCAL_MACHINE. The unique name keeps it apart from the hives already
    // there.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, mount.c_str(), hive.c_str()), ERROR_SUCCESS);
    wchar_t value[32] = {};
    DWORD size = sizeof value;
    // The saved key itself becomes the hive's root, so its sub-key is found at mount\inner,
    // without the path it was saved from. The size is given in bytes, 64 for the 32 characters.
    EXPECT_EQ(RegGetValueW(HKEY_USERS, (mount + L"\\inner").c_str(), L"kept", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, L"value");
    // A loaded hive stays mounted and keeps its file in use until it is unloaded, so this has to
    // come before the test folder is done with.
    RegUnLoadKeyW(HKEY_USERS, mount.c_str());

    // Wine's restore restores nothing but reports success; the native gives
    // that result and creates a missing target key.
    const std::wstring target = path + L"\\restored";
    EXPECT_TRUE(Java_com_kelvane_runtime_installer_platform_win32_Registry_restoreKey0(env, nullptr, kCurrentUser,
                                                                                     text(target), text(hive), 0));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, target));
    // Takes the place of the system's restore for the rest of the test. The target key exists by
    // now, so the false result can come only from the restore call itself.
    sys::ScopedSystemCall failing(sys::advapi32().RegRestoreKeyW,
                                  [](HKEY, LPCWSTR, DWORD) -> LONG { return ERROR_REGISTRY_CORRUPT; });
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_restoreKey0(env, nullptr, kCurrentUser,
                                                                                      text(target), text(hive), 0));
}

// Saving and restoring need a privilege, and without it both natives have to give up before they
// open or create a key. A restore that noticed too late would leave an empty target key behind.
TEST_F(RegistryNatives, WithoutTheBackupPrivilegeNoKeyIsTouched) {
    static int keyCalls = 0;
    keyCalls = 0;
    sys::ScopedSystemCall notHeld(sys::advapi32().AdjustTokenPrivileges,
                                  [](HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) -> BOOL {
                                      // The system's call returns TRUE even when it could not
                                      // grant the privilege, and tells so only through the last
                                      // error. A native that looked at the return value alone
                                      // would carry on.
                                      SetLastError(ERROR_NOT_ALL_ASSIGNED);
                                      return TRUE;
                                  });
    // Opening and creating share one counter, because saving needs an existing key while restoring
    // may create its target.
    sys::ScopedSystemCall open(sys::advapi32().RegOpenKeyExW, [](HKEY, LPCWSTR, DWORD, REGSAM, PHKEY) -> LONG {
        ++keyCalls;
        return ERROR_ACCESS_DENIED;
    });
    sys::ScopedSystemCall create(sys::advapi32().RegCreateKeyExW,
                                 [](HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                    LPDWORD) -> LONG {
                                     ++keyCalls;
                                     return ERROR_ACCESS_DENIED;
                                 });
    const std::wstring hive = testsupport::testFolder() + L"\\never.hive";
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_saveKey0(env, nullptr, kCurrentUser,
                                                                                   text(path), text(hive), 0));
    EXPECT_FALSE(Java_com_kelvane_runtime_installer_platform_win32_Registry_restoreKey0(env, nullptr, kCurrentUser,
                                                                                      text(path), text(hive), 0));
    EXPECT_EQ(keyCalls, 0);
    // No file may appear either, since a caller could take it for a finished backup.
    EXPECT_FALSE(testsupport::fileExists(hive));
}

// A change of file associations is announced with exactly one notice. This event has no item of
// its own, so both item pointers have to be null and the flag has to be SHCNF_IDLIST.
TEST_F(RegistryNatives, AssociationChangesAreAnnouncedToTheShell) {
    struct Notice {
        LONG event;
        UINT flags;
        LPCVOID first;
        LPCVOID second;
    };
    // Static because the replacement cannot capture, and cleared below so that a repeated run does
    // not count the notices of an earlier one.
    static std::vector<Notice> notices;
    notices.clear();
    sys::ScopedSystemCall record(sys::shell32().SHChangeNotify,
                                 [](LONG event, UINT flags, LPCVOID first, LPCVOID second) {
                                     notices.push_back({event, flags, first, second});
                                 });
    Java_com_kelvane_runtime_installer_platform_win32_Registry_changeNotifyAssociations0(env, nullptr);
    // Stops the test if there is no notice, as the first one is accessed next.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].event, SHCNE_ASSOCCHANGED);
    EXPECT_EQ(notices[0].flags, static_cast<UINT>(SHCNF_IDLIST));
    EXPECT_EQ(notices[0].first, nullptr);
    EXPECT_EQ(notices[0].second, nullptr);
}

}  // namespace
