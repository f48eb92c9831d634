/*
 * Carries strings between Java and Windows and builds the objects and arrays that natives return.
 * Incoming text is copied into an owned, terminated buffer and the JVM's characters are released
 * at once, so callers have nothing to give back. Outgoing text passes through one NewString call
 * with an explicit length. Failures come back as null, and no function here clears an exception
 * the JVM has raised.
 */
#include "jni_support.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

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
    return WideCopy(std::move(copy));
}

SecretWideCopy::~SecretWideCopy() {
    // SecureZeroMemory, because a compiler may drop a plain memset on memory about to be freed.
    if (!text_.empty()) SecureZeroMemory(text_.data(), text_.size() * sizeof(wchar_t));
}

SecretWideCopy javaSecretToWide(JNIEnv* env, jstring text) {
    if (!text) return SecretWideCopy();
    const jsize length = env->GetStringLength(text);
    const jchar* characters = env->GetStringChars(text, nullptr);
    if (!characters) return SecretWideCopy();
    // Sized once with its terminator: a vector that grew would leave the secret behind in its old
    // block.
    std::vector<wchar_t> copy(static_cast<std::size_t>(length) + 1, L'\0');
    std::memcpy(copy.data(), characters, static_cast<std::size_t>(length) * sizeof(jchar));
    env->ReleaseStringChars(text, characters);
    // The move hands over the same heap block, so there is no second copy to wipe.
    return SecretWideCopy(std::move(copy));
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
