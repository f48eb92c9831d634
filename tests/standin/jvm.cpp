// The stand-in JVM library: the invocation interface of the published Java
// Native Interface, enough for a launcher to load it, create a VM, attach
// threads and destroy the VM. JNI_CreateJavaVM writes what it received into
// the transcript (the file named by KVN_STANDIN_TRANSCRIPT, else
// transcript.txt beside this library) and answers as standin.cfg beside this
// library says. Of the JNIEnv table only GetVersion works so far; any other
// entry stops the process with exit code 97 and says which slot was called,
// rather than jumping through a null pointer.
//
// Built twice: jvm.dll, and nojni.dll without the JNI_CreateJavaVM export
// (KVN_STANDIN_WITHOUT_CREATE), which a launcher must treat as a failed load.
#define _JNI_IMPLEMENTATION_
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "module_files.h"
#include "records.h"

namespace standin {

namespace {

constexpr UINT kUnimplementedExitCode = 97;

std::mutex vmLock;
bool vmExists = false;
// Each created VM gets the next number; a thread is attached to the VM whose
// number it holds, so attachments do not outlive their VM.
unsigned vmNumber = 0;
thread_local unsigned attachedTo = 0;

bool currentThreadAttached() { return vmExists && attachedTo == vmNumber; }

HMODULE thisLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisLibrary), &module);
    return module;
}

std::wstring transcriptPath() {
    std::wstring named(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(fromUtf8(kTranscriptVariable).c_str(), named.data(),
                                                 static_cast<DWORD>(named.size()));
    if (length > 0 && length < named.size()) return named.substr(0, length);
    return directoryOf(moduleFileName(thisLibrary())) + fromUtf8(kTranscriptFileName);
}

void transcribe(const std::string& lines) {
    if (!appendToFile(transcriptPath(), lines)) writeStandardError("standin jvm: cannot write the transcript\r\n");
}

bool supportedVersion(jint version) {
    switch (version) {
        case JNI_VERSION_1_2:
        case JNI_VERSION_1_4:
        case JNI_VERSION_1_6:
        case JNI_VERSION_1_8:
        case JNI_VERSION_9:
        case JNI_VERSION_10:
            return true;
        default:
            return false;
    }
}

std::string hexVersion(jint version) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(version));
    return text;
}

[[noreturn]] void stopAtUnimplemented(size_t slot) {
    const std::string line = "unimplemented JNIEnv function in slot " + std::to_string(slot) + "\n";
    transcribe(line);
    writeStandardError("standin jvm: " + line);
    ExitProcess(kUnimplementedExitCode);
}

template <size_t Slot>
void JNICALL unimplementedEnvFunction() {
    stopAtUnimplemented(Slot);
}

// Every slot traps; the functions that work are filled in afterwards. The
// table is a row of pointers, the reserved ones included.
template <size_t... Slots>
JNINativeInterface_ trappingEnvTable(std::index_sequence<Slots...>) {
    void* const slots[] = {reinterpret_cast<void*>(&unimplementedEnvFunction<Slots>)...};
    JNINativeInterface_ table;
    static_assert(sizeof slots == sizeof table, "the JNIEnv table is a row of pointers");
    std::memcpy(&table, slots, sizeof table);
    return table;
}

jint JNICALL getVersion(JNIEnv*) { return JNI_VERSION_10; }

const JNINativeInterface_ envTable = [] {
    JNINativeInterface_ table =
        trappingEnvTable(std::make_index_sequence<sizeof(JNINativeInterface_) / sizeof(void*)>());
    table.reserved0 = table.reserved1 = table.reserved2 = table.reserved3 = nullptr;
    table.GetVersion = getVersion;
    return table;
}();

JNIEnv env{&envTable};

jint JNICALL destroyJavaVM(JavaVM*) {
    std::lock_guard<std::mutex> hold(vmLock);
    if (!vmExists) return JNI_ERR;
    transcribe("DestroyJavaVM\n");
    vmExists = false;
    return JNI_OK;
}

jint JNICALL attachCurrentThread(JavaVM*, void** penv, void* args) {
    if (!penv) return JNI_EINVAL;
    *penv = nullptr;
    if (args && !supportedVersion(static_cast<JavaVMAttachArgs*>(args)->version)) return JNI_EVERSION;
    std::lock_guard<std::mutex> hold(vmLock);
    if (!vmExists) return JNI_ERR;
    attachedTo = vmNumber;
    *penv = &env;
    return JNI_OK;
}

jint JNICALL detachCurrentThread(JavaVM*) {
    attachedTo = 0;
    return JNI_OK;
}

jint JNICALL getEnv(JavaVM*, void** penv, jint version) {
    if (!penv) return JNI_EINVAL;
    *penv = nullptr;
    std::lock_guard<std::mutex> hold(vmLock);
    if (!currentThreadAttached()) return JNI_EDETACHED;
    if (!supportedVersion(version)) return JNI_EVERSION;
    *penv = &env;
    return JNI_OK;
}

const JNIInvokeInterface_ invokeTable = {
    nullptr, nullptr, nullptr, destroyJavaVM, attachCurrentThread, detachCurrentThread, getEnv, attachCurrentThread,
};

JavaVM vm{&invokeTable};

// The result for well-formed arguments; the transcript records why it is not JNI_OK.
jint createResult(const JavaVMInitArgs& init, std::string& record) {
    if (!supportedVersion(init.version)) return JNI_EVERSION;
    const ConfigParse parse = loadConfigBeside(thisLibrary());
    if (!parse.ok) {
        record += "configuration error: " + recordText(parse.error) + "\n";
        return JNI_ERR;
    }
    if (parse.config.jvmCreateResult == CreateResult::error) return JNI_ERR;
    if (vmExists) return JNI_EEXIST;
    return JNI_OK;
}

}  // namespace

// Creating again after DestroyJavaVM is allowed, unlike in a real VM, so that
// one test process can create several times.
jint createJavaVM(JavaVM** pvm, void** penv, void* args) {
    if (!pvm || !penv || !args) {
        transcribe("JNI_CreateJavaVM without places for the results or without arguments\nresult " +
                   std::to_string(JNI_EINVAL) + "\n");
        return JNI_EINVAL;
    }
    *pvm = nullptr;
    *penv = nullptr;
    const auto& init = *static_cast<const JavaVMInitArgs*>(args);
    std::string record = "JNI_CreateJavaVM version=" + hexVersion(init.version) +
                         " nOptions=" + std::to_string(init.nOptions) +
                         " ignoreUnrecognized=" + std::to_string(init.ignoreUnrecognized) + "\n";
    std::lock_guard<std::mutex> hold(vmLock);
    jint result = JNI_OK;
    if (init.nOptions < 0 || (init.nOptions > 0 && !init.options)) {
        result = JNI_EINVAL;
    } else {
        for (jint i = 0; i < init.nOptions; ++i) {
            const JavaVMOption& option = init.options[i];
            if (!option.optionString) {
                record += "option without text\n";
                result = JNI_EINVAL;
                continue;
            }
            record += "option " + recordText(option.optionString) + (option.extraInfo ? " [extraInfo]" : "") + "\n";
        }
        if (result == JNI_OK) result = createResult(init, record);
    }
    record += "result " + std::to_string(result) + "\n";
    transcribe(record);
    if (result != JNI_OK) return result;
    vmExists = true;
    attachedTo = ++vmNumber;
    *pvm = &vm;
    *penv = &env;
    return JNI_OK;
}

}  // namespace standin

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    if (!args) return JNI_EINVAL;
    return standin::supportedVersion(static_cast<JavaVMInitArgs*>(args)->version) ? JNI_OK : JNI_EVERSION;
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vmBuf, jsize bufLen, jsize* nVMs) {
    std::lock_guard<std::mutex> hold(standin::vmLock);
    const jsize count = standin::vmExists ? 1 : 0;
    if (nVMs) *nVMs = count;
    if (count > 0 && vmBuf && bufLen > 0) vmBuf[0] = &standin::vm;
    return JNI_OK;
}

#ifndef KVN_STANDIN_WITHOUT_CREATE
JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    return standin::createJavaVM(pvm, penv, args);
}
#endif

}  // extern "C"
