// WinGuiHelper: the native window handle of a Java window, through its peer
// object and the peer's handle method.
#include "natives/gui_helper_natives.h"

#include <jni.h>

#include <atomic>

namespace {

// Ids of the first successful lookup; a failed lookup leaves them unset, so
// a later call with a class that has the member still finds it.
std::atomic<jfieldID> peerField{nullptr};
std::atomic<jmethodID> handleMethod{nullptr};

// The pending exception of a failed lookup or call is the native's failure,
// not the caller's: it is cleared.
bool clearedException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

}  // namespace

void forgetWindowHandleLookups() {
    peerField.store(nullptr, std::memory_order_release);
    handleMethod.store(nullptr, std::memory_order_release);
}

extern "C" {

// Null for a null window or a class without the field; reading a field
// through a failed id, or of a null object, would crash the JVM.
JNIEXPORT jobject JNICALL Java_com_kelvane_runtime_installer_platform_win32_WinGuiHelper_getPeer0(
    JNIEnv* env, jclass, jobject window, jclass windowClass) {
    if (!window) return nullptr;
    jfieldID field = peerField.load(std::memory_order_acquire);
    if (!field) {
        if (!windowClass) return nullptr;
        field = env->GetFieldID(windowClass, "peer", "Ljava/awt/peer/ComponentPeer;");
        if (!field) {
            clearedException(env);
            return nullptr;
        }
        peerField.store(field, std::memory_order_release);
    }
    jobject peer = env->GetObjectField(window, field);
    if (clearedException(env)) return nullptr;
    return peer;
}

// 0 for a null peer (a window not yet displayable has none) or a method that
// cannot be called.
JNIEXPORT jlong JNICALL Java_com_kelvane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(JNIEnv* env, jclass,
                                                                                                jobject peer,
                                                                                                jobject method) {
    if (!peer) return 0;
    jmethodID id = handleMethod.load(std::memory_order_acquire);
    if (!id) {
        if (!method) return 0;
        id = env->FromReflectedMethod(method);
        if (!id) {
            clearedException(env);
            return 0;
        }
        handleMethod.store(id, std::memory_order_release);
    }
    const jlong handle = env->CallLongMethod(peer, id);
    if (clearedException(env)) return 0;
    return handle;
}

}  // extern "C"
