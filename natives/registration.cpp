#include "natives/registration.h"

#include <string>
#include <vector>

#include "core/narrow_text.h"
#include "core/native_methods.h"

namespace {

// Names are ASCII; the whole line goes to log as one UTF-16 text, so that
// any log function that honours "%s" shows it.
void logLine(NativesLogFunction log, const std::string& line) {
    const std::wstring wide = kvn::widenBytes(line);
    log(L"%s", wide.c_str());
}

bool registerClass(JNIEnv* env, HMODULE module, NativesLogFunction log, const kvn::NativeClass& nativeClass) {
    const std::string className = kvn::nativeClassInternalName(nativeClass.name);
    jclass javaClass = env->FindClass(className.c_str());
    if (!javaClass) {
        logLine(log, "could not load class " + className);
        return false;
    }
    std::vector<JNINativeMethod> entries;
    // A class owns the half-open range from first to first + count in the shared table, so its
    // methods must stay adjacent there: first 10 and count 3 bind indices 10, 11 and 12.
    for (size_t i = nativeClass.first; i < nativeClass.first + nativeClass.count; ++i) {
        const kvn::NativeMethod& method = kvn::kNativeMethods[i];
        const std::string exportName = kvn::nativeExportName(method);
        FARPROC function = GetProcAddress(module, exportName.c_str());
        if (!function) {
            logLine(log, "did not find " + exportName);
            return false;
        }
        entries.push_back({const_cast<char*>(method.name), const_cast<char*>(method.signature),
                           reinterpret_cast<void*>(function)});
    }
    const jint result = env->RegisterNatives(javaClass, entries.data(), static_cast<jint>(entries.size()));
    if (result != 0) {
        logLine(log, "register " + className + " failed " + std::to_string(result));
        return false;
    }
    return true;
}

}  // namespace

unsigned char registerNatives(JNIEnv* env, HMODULE module, NativesLogFunction log) {
    for (const kvn::NativeClass& nativeClass : kvn::nativeClasses()) {
        if (!registerClass(env, module, log, nativeClass)) return 0;
    }
    return 1;
}
