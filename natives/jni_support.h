// What every native shares: Java strings in and out, the result objects and
// arrays, and the package the Java side's classes live in.
#pragma once

#include <jni.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace natives {

// The JNI export names are this prefix, the class name, '_' and the method.
inline constexpr const char* kExportPrefix = "Java_com_kelvane_runtime_installer_platform_win32_";
inline constexpr const char* kPackage = "com/kelvane/runtime/installer/platform/win32/";

// A NUL-terminated UTF-16 copy of a Java string; null for a null reference,
// so that a null Java string reaches Windows as a null pointer.
class WideCopy {
public:
    WideCopy() = default;
    explicit WideCopy(std::unique_ptr<wchar_t[]> text) : text_(std::move(text)) {}
    const wchar_t* get() const { return text_.get(); }
    bool isNull() const { return !text_; }
    // For calls that take a writable buffer (CreateProcessW's command line).
    wchar_t* data() { return text_.get(); }

private:
    std::unique_ptr<wchar_t[]> text_;
};

// Copies exactly the string's length and appends the terminator: Java
// strings may hold NUL units and GetStringChars gives no terminator.
WideCopy javaStringToWide(JNIEnv* env, jstring text);

// A copy of a secret (a password) that wipes its characters before its
// memory is freed, so that no freed heap block still holds it.
class SecretWideCopy {
public:
    SecretWideCopy() = default;
    explicit SecretWideCopy(std::vector<wchar_t> text) : text_(std::move(text)) {}
    SecretWideCopy(const SecretWideCopy&) = delete;
    SecretWideCopy& operator=(const SecretWideCopy&) = delete;
    ~SecretWideCopy();
    const wchar_t* get() const { return text_.empty() ? nullptr : text_.data(); }

private:
    std::vector<wchar_t> text_;
};

// As javaStringToWide, for secrets.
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
