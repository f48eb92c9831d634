#include "natives/jni_support.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

#include "platform/system_calls.h"

namespace natives {

WideCopy javaStringToWide(JNIEnv* env, jstring text) {
    if (!text) return WideCopy();
    const jsize length = env->GetStringLength(text);
    const jchar* characters = env->GetStringChars(text, nullptr);
    if (!characters) return WideCopy();
    auto copy = std::make_unique<wchar_t[]>(static_cast<std::size_t>(length) + 1);
    static_assert(sizeof(jchar) == sizeof(wchar_t), "UTF-16 on both sides");
    std::memcpy(copy.get(), characters, static_cast<std::size_t>(length) * sizeof(jchar));
    copy[length] = L'\0';
    env->ReleaseStringChars(text, characters);
    return WideCopy(std::move(copy), static_cast<std::size_t>(length));
}

std::optional<WideCopy> wholeString(JNIEnv* env, jstring text) {
    WideCopy copy = javaStringToWide(env, text);
    if (!allWhole(copy)) return std::nullopt;
    return copy;
}

SecretWideCopy::SecretWideCopy(std::size_t units) {
    const std::size_t bytes = (units + 1) * sizeof(wchar_t);
    text_ = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
    if (text_) bytes_ = bytes;
}

SecretWideCopy::SecretWideCopy(SecretWideCopy&& other) noexcept : text_(other.text_), bytes_(other.bytes_) {
    other.text_ = nullptr;
    other.bytes_ = 0;
}

SecretWideCopy::~SecretWideCopy() {
    if (!text_) return;
    // Unlike a memset before a free, SecureZeroMemory is kept by the optimiser.
    SecureZeroMemory(text_, bytes_);
    sys::HeapFree(GetProcessHeap(), 0, text_);
}

SecretWideCopy javaSecretToWide(JNIEnv* env, jstring text) {
    if (!text) return SecretWideCopy();
    const jsize length = env->GetStringLength(text);
    SecretWideCopy copy(static_cast<std::size_t>(length));
    if (!copy.get()) return SecretWideCopy();
    static_assert(sizeof(jchar) == sizeof(wchar_t), "UTF-16 on both sides");
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(copy.data()));
    return copy;
}

jstring newJavaString(JNIEnv* env, const wchar_t* text, std::size_t length) {
    return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(length));
}

jstring newJavaString(JNIEnv* env, std::wstring_view text) { return newJavaString(env, text.data(), text.size()); }

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
    if (!array) return nullptr;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        jstring element = newJavaString(env, texts[index]);
        // One failed element gives up the whole array, so callers never see a partly filled one.
        if (!element) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(index), element);
    }
    return array;
}

jobject newBoxedInteger(JNIEnv* env, jint value) { return newJavaObject(env, "java/lang/Integer", "(I)V", value); }

jobject newJavaObject(JNIEnv* env, const char* className, const char* constructorSignature, ...) {
    jclass type = env->FindClass(className);
    if (!type) return nullptr;
    jmethodID constructor = env->GetMethodID(type, "<init>", constructorSignature);
    if (!constructor) return nullptr;
    va_list arguments;
    va_start(arguments, constructorSignature);
    // Nothing checks the arguments against the signature: "(I)V" needs exactly one jint.
    jobject made = env->NewObjectV(type, constructor, arguments);
    va_end(arguments);
    return made;
}

}  // namespace natives
