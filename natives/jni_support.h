// What every native shares: Java strings in and out, the result objects and
// arrays, and the package the Java side's classes live in.
#pragma once

#include <jni.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace natives {

// The room a native gives a path result, terminator included.
inline constexpr std::size_t kPathCapacity = 32768;

// What a native that returns a Windows error code gives back for a string it
// refuses because of a NUL inside (ERROR_INVALID_PARAMETER).
inline constexpr jint kCutStringError = 87;

// A NUL-terminated UTF-16 copy of a Java string; null for a null reference,
// so that a null Java string reaches Windows as a null pointer.
class WideCopy {
public:
    WideCopy() = default;
    WideCopy(std::unique_ptr<wchar_t[]> text, std::size_t length) : text_(std::move(text)), length_(length) {}
    const wchar_t* get() const { return text_.get(); }
    bool isNull() const { return !text_; }
    // For calls that take a writable buffer (CreateProcessW's command line).
    wchar_t* data() { return text_.get(); }
    // Every unit of the Java string, NULs included.
    std::wstring_view units() const { return {text_.get(), length_}; }
    // Windows reads a name up to its first NUL: such a copy names something
    // other than the Java string does.
    bool holdsNul() const { return units().find(L'\0') != std::wstring_view::npos; }

private:
    std::unique_ptr<wchar_t[]> text_;
    std::size_t length_ = 0;
};

// Copies exactly the string's length and appends the terminator: Java
// strings may hold NUL units and GetStringChars gives no terminator.
WideCopy javaStringToWide(JNIEnv* env, jstring text);

// As javaStringToWide for one string checked by allWhole (below): none when
// it holds a NUL.
std::optional<WideCopy> wholeString(JNIEnv* env, jstring text);

// A copy of a secret (a password) in a heap block of its own, wiped before
// the block is freed, so that no freed block still holds it.
class SecretWideCopy {
public:
    SecretWideCopy() = default;
    // Room for units characters and a terminator, all zero; null when the
    // heap has no room.
    explicit SecretWideCopy(std::size_t units);
    SecretWideCopy(SecretWideCopy&& other) noexcept;
    SecretWideCopy(const SecretWideCopy&) = delete;
    SecretWideCopy& operator=(const SecretWideCopy&) = delete;
    SecretWideCopy& operator=(SecretWideCopy&&) = delete;
    ~SecretWideCopy();
    const wchar_t* get() const { return text_; }
    wchar_t* data() { return text_; }
    bool holdsNul() const {
        return text_ && std::wstring_view(text_, bytes_ / sizeof(wchar_t) - 1).find(L'\0') != std::wstring_view::npos;
    }

private:
    wchar_t* text_ = nullptr;
    std::size_t bytes_ = 0;
};

// The one check before a native hands strings to the system: Windows reads a
// name, path or password up to its first NUL, so a copy holding one would
// name another account, service, file or password than the Java string.
// Natives refuse such strings with their failure value before any call.
template <typename... Copies>
bool allWhole(const Copies&... copies) {
    return (!copies.holdsNul() && ...);
}

template <typename Copy>
bool allWhole(const std::vector<Copy>& copies) {
    for (const Copy& copy : copies) {
        if (copy.holdsNul()) return false;
    }
    return true;
}

// As javaStringToWide, for secrets. The characters are read with
// GetStringRegion into the copy's own block: GetStringChars may hand out
// the VM's own copy, which nobody wipes.
SecretWideCopy javaSecretToWide(JNIEnv* env, jstring text);

// NewString over length UTF-16 units; null when the JVM cannot make it.
jstring newJavaString(JNIEnv* env, const wchar_t* text, std::size_t length);
jstring newJavaString(JNIEnv* env, std::wstring_view text);

// A String[] of the texts in order; null when the class or the array cannot
// be made (the JVM's exception is then pending for the caller).
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts);

// java.lang.Integer through its (I)V constructor; null on failure.
jobject newBoxedInteger(JNIEnv* env, jint value);

// An object of the named class through the constructor of the given
// signature; null when the class or the constructor is missing.
jobject newJavaObject(JNIEnv* env, const char* className, const char* constructorSignature, ...);

inline bool isTrue(jboolean value) { return (value & 0xff) != 0; }
inline jboolean toJavaBoolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace natives
