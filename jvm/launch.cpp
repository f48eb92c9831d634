#include "jvm/launch.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <deque>

#include "core/command_line.h"
#include "core/config_ids.h"
#include "core/config_keys.h"
#include "core/launch_arguments.h"
#include "core/vm_arguments.h"
#include "jvm/jvm_loader.h"
#include "jvm/variables.h"
#include "jvm/vm_options.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/environment_variables.h"
#include "platform/extraction_directory.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

namespace config = kvn::config;

constexpr char kInstallerLauncherClass[] = "com/kelvane/runtime/launcher/WinLauncher";
constexpr char kOtherLauncherClass[] = "com/orvix/runtime/WinLauncher";
constexpr char kCommonClass[] = "com/kelvane/runtime/installer/platform/win32/Common";
constexpr char kWinDelClass[] = "com/orvix/runtime/util/WinDel";
constexpr char kSplashMethodSignature[] =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
// The launcher's own export that binds the natives (registration.cpp).
using RegisterNativesFunction = unsigned char (*)(JNIEnv*, HMODULE, void (*)(const wchar_t*, ...));

// Stored by the thread that runs runJava and readable from others, hence atomic. They are two
// separate stores, the JVM first, so a reader can briefly see a JVM while the environment is still
// null. The environment pointer may be used for JNI calls only on the thread that created the JVM.
std::atomic<JavaVM*> javaVm{nullptr};
std::atomic<JNIEnv*> javaEnv{nullptr};

bool installerProduct() { return configuredProductKind().installer(); }

std::string processPath() { return readEnvironmentVariableA("PATH").value_or(std::string()); }

// A config text of at most kShortConfigTextCapacity - 1 characters in UTF-16.
std::wstring shortConfigText(int id) {
    std::vector<char> buffer(kvn::kShortConfigTextCapacity);
    const size_t length = getConfigString(id, buffer.data(), buffer.size());
    return fileTextToWide(std::string_view(buffer.data(), length));
}

// wchar_t and jchar are both UTF-16 units on Windows, so the text passes unconverted and its
// length is given explicitly. Null means that the JVM could not create the string and has left an
// exception pending, which the caller must clear.
jstring newString(JNIEnv* env, const std::wstring& text) {
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

// What a failed lookup or Java call left pending is logged and cleared, so
// that the next JNI call is a legal one.
void clearPendingException(JNIEnv* env) { reportJavaException(env, Describe::no); }

// True when a lookup or creation gave a value; otherwise what it left pending
// is cleared and failure logged, so that the step can simply give up.
template <typename Value>
bool obtained(JNIEnv* env, Value value, const wchar_t* failure) {
    if (value) return true;
    clearPendingException(env);
    logError(L"%s", failure);
    return false;
}

void configureSplash(JNIEnv* env) {
    if (getConfigInt(config::splashPresent) == 0) return;
    jclass launcher = env->FindClass(kOtherLauncherClass);
    if (!obtained(env, launcher, L"could not find main class for splash properties")) return;
    jmethodID method = env->GetStaticMethodID(launcher, "initAwtSplashConfig", kSplashMethodSignature);
    if (!obtained(env, method, L"could not find method for splash properties")) return;
    // 8-bit texts of the file code page: NewStringUTF would read them as
    // modified UTF-8 and garble every non-ASCII character.
    const int textIds[] = {config::splashStatusText, config::splashStatusColor, config::splashVersionText,
                           config::splashVersionColor};
    jstring texts[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        texts[i] = newString(env, shortConfigText(textIds[i]));
        if (!obtained(env, texts[i], L"could not create the texts for splash properties")) {
            for (jstring made : texts) {
                if (made) env->DeleteLocalRef(made);
            }
            return;
        }
    }
    const auto number = [](int id) { return static_cast<jint>(getConfigInt(id)); };
    env->CallStaticVoidMethod(launcher, method, JNI_TRUE,
                              static_cast<jboolean>(getConfigInt(config::splashSecondFlag) != 0 ? JNI_TRUE : JNI_FALSE),
                              texts[0], number(config::splashStatusX), number(config::splashStatusY), texts[1],
                              number(config::splashStatusFontSize), number(config::splashStatusFontWeight), texts[2],
                              number(config::splashVersionX), number(config::splashVersionY), texts[3],
                              number(config::splashVersionFontSize), number(config::splashVersionFontWeight));
    clearPendingException(env);
    for (jstring text : texts) env->DeleteLocalRef(text);
}

// Tells the Java class whether the launcher's natives are available. An exception thrown there is
// only logged, so that registration can continue.
void callInitFromLauncher(JNIEnv* env, jclass common, jmethodID method, jboolean available) {
    env->CallStaticVoidMethod(common, method, available);
    clearPendingException(env);
}

void registerLauncherNatives(JNIEnv* env) {
    if (!installerProduct()) return;
    logInfo(L"load helper dll");
    HMODULE self = GetModuleHandleA(nullptr);
    logInfo(L"helper dll (in-module) %p", static_cast<void*>(self));
    const auto registerNatives =
        reinterpret_cast<RegisterNativesFunction>(reinterpret_cast<void*>(GetProcAddress(self, "registerNatives")));
    if (!registerNatives) {
        logError(L"did not find register natives in helper dll");
        return;
    }
    jclass common = env->FindClass(kCommonClass);
    if (!obtained(env, common, L"did not find com/kelvane/runtime/installer/platform/win32/Common")) return;
    jmethodID initFromLauncher = env->GetStaticMethodID(common, "initFromLauncher", "(Z)V");
    if (!obtained(env, initFromLauncher, L"did not find initMethod")) return;
    callInitFromLauncher(env, common, initFromLauncher, JNI_TRUE);
    if (registerNatives(env, self, &logError) != 0) return;
    // A class that was not found leaves its error pending.
    clearPendingException(env);
    logError(L"registering helper dll failed");
    callInitFromLauncher(env, common, initFromLauncher, JNI_FALSE);
}

void setWinDelField(JNIEnv* env) {
    jclass winDel = env->FindClass(kWinDelClass);
    if (!obtained(env, winDel, L"did not find WinDel class")) return;
    jfieldID field = env->GetStaticFieldID(winDel, "externalExecutable", "Ljava/lang/String;");
    if (!obtained(env, field, L"did not find WinDel field")) return;
    const std::wstring executable = reportedModuleFileName();
    if (executable.empty()) {
        logError(L"could not get module name for WinDel");
        return;
    }
    jstring value = newString(env, executable);
    if (!obtained(env, value, L"could not create string for WinDel")) return;
    env->SetStaticObjectField(winDel, field, value);
    clearPendingException(env);
    env->DeleteLocalRef(value);
}

void setModuleNameProperty(JNIEnv* env) {
    jclass system = env->FindClass("java/lang/System");
    if (!obtained(env, system, L"could not get system class")) return;
    jmethodID setProperty =
        env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (!obtained(env, setProperty, L"could not get method for module name init")) return;
    const std::wstring& path = getModulePathWide();
    jstring name = newString(env, L"orvix.moduleName");
    jstring value = name ? newString(env, path) : nullptr;
    if (!obtained(env, value, L"could not create string for init module name")) {
        if (name) env->DeleteLocalRef(name);
        return;
    }
    logInfo(L"setting orvix.moduleName to %s", path.c_str());
    jobject previous = env->CallStaticObjectMethod(system, setProperty, name, value);
    clearPendingException(env);
    if (previous) env->DeleteLocalRef(previous);
    env->DeleteLocalRef(value);
    env->DeleteLocalRef(name);
}

// A redirection file of main's arguments: expanded, and made absolute unless
// it begins with "$" (the Java side resolves those).
std::wstring redirection(int enabledId, int fileId) {
    // An empty result stands for a redirection that is switched off.
    if (getConfigInt(enabledId) == 0) return std::wstring();
    std::wstring file = fileTextToWide(getConfigCopy(fileId));
    expandVariablesWide(file, EightBitForms::no);
    // Tested after expansion, so a variable whose value begins with "$" also leaves the path to
    // the Java side.
    if (!file.empty() && file.front() == L'$') return file;
    return resolvePathWide(file, Base::longForm);
}

kvn::MainArgumentFacts mainArgumentFacts(const std::vector<std::wstring>& commandLine) {
    kvn::MainArgumentFacts facts;
    facts.windowlessExecutable = configuredExecutableKind().windowless();
    facts.mainClass = fileTextToWide(getConfigCopy(config::mainClass));
    facts.moduleMode = getConfigInt(config::moduleMode) != 0;
    facts.errorLog = redirection(config::errorLogRedirect, config::errorLogFile);
    facts.outputLog = redirection(config::outputLogRedirect, config::outputLogFile);
    facts.appendToLogs = getConfigInt(config::redirectAppend) != 0;
    std::wstring programArguments = shortConfigText(config::programArguments);
    expandVariablesWide(programArguments, EightBitForms::no);
    splitCommandLine(programArguments, facts.programArguments);
    facts.javaArgumentsAreVmOptions = getConfigInt(config::jArgumentsAreVmOptions) != 0;
    facts.commandLine = commandLine;
    return facts;
}

jobjectArray newArgumentArray(JNIEnv* env, const std::vector<std::wstring>& arguments) {
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array =
        stringClass ? env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, nullptr) : nullptr;
    if (!obtained(env, array, L"could not create the argument array of main")) {
        fatalInternalError(kvn::internal_error::mainArgumentsNotCreated);
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        jstring argument = newString(env, arguments[i]);
        if (!argument) {
            clearPendingException(env);
            logError(L"could not create argument %d of main", static_cast<int>(i));
            fatalInternalError(kvn::internal_error::mainArgumentsNotCreated);
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), argument);
        env->DeleteLocalRef(argument);
        logInfo(L"param %d: %s", static_cast<int>(i), arguments[i].c_str());
    }
    return array;
}

// Launch requests live as long as the process (the JVM keeps their options).
LaunchRequest& newLaunchRequest(const std::vector<std::wstring>& arguments) {
    // A deque does not move its elements when another is added at the end, so pointers into
    // earlier requests stay valid. A vector would move them when it grows.
    static std::deque<LaunchRequest> requests;
    requests.push_back(LaunchRequest{arguments, {}});
    return requests.back();
}

// The thread's exit code carries the result of runJava; launchJava turns it back into a bool.
DWORD WINAPI jvmThread(void* request) { return runJava(*static_cast<LaunchRequest*>(request)) ? 1 : 0; }

}  // namespace

JavaVM* createdJavaVm() { return javaVm.load(); }
JNIEnv* jvmThreadEnv() { return javaEnv.load(); }

void resetCreatedJavaVm() {
    javaVm.store(nullptr);
    javaEnv.store(nullptr);
}

std::vector<std::string> buildLaunchProperties(const std::string& semaphoreName) {
    kvn::LaunchFacts facts;
    if (!semaphoreName.empty()) facts.semaphoreName = semaphoreName;
    facts.manualRuntime = runFlags().manualRuntime;
    facts.installerProduct = installerProduct();
    facts.modulePath = getModulePath();
    facts.extractionDirectory = extractionDirectory();
    facts.unextractedPosition = runFlags().languageRestart ? -1 : static_cast<int64_t>(getUnextractedPosition());
    facts.path = processPath();
    if (!std::getenv("MANPATH")) facts.consoleCodePage = GetConsoleOutputCP();
    return kvn::launchProperties(facts);
}

// Main's outcome and the cleanup after failed lookups both go through here. It leaves no exception
// pending, even when fetching the text throws a second one.
bool reportJavaException(JNIEnv* env, Describe describe) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return true;
    logError(L"an exception occurred");
    // Has to come before ExceptionClear, because it prints the exception that is still pending.
    // The lookups below in turn need it cleared, as JNI forbids them while one is pending.
    if (describe == Describe::yes) env->ExceptionDescribe();
    env->ExceptionClear();
    // toString is Object's method: the thrown object is no String.
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = object ? env->GetMethodID(object, "toString", "()Ljava/lang/String;") : nullptr;
    jstring text = toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
    // Covers a failed lookup, a toString that throws and a toString that returns null. Clearing
    // when nothing is pending does no harm.
    if (env->ExceptionCheck() || !text) {
        env->ExceptionClear();
        logError(L"the exception's text is not available");
    } else {
        const jsize length = env->GetStringLength(text);
        const jchar* characters = env->GetStringChars(text, nullptr);
        if (characters) {
            // The characters from GetStringChars need not end in a zero, so the copy uses the
            // length. The copy is made before the release, after which the pointer is no longer
            // valid.
            const std::wstring shown(reinterpret_cast<const wchar_t*>(characters), static_cast<size_t>(length));
            env->ReleaseStringChars(text, characters);
            logError(L"%s", shown.c_str());
        } else {
            env->ExceptionClear();
            logError(L"the exception's text is not available");
        }
    }
    if (text) env->DeleteLocalRef(text);
    if (object) env->DeleteLocalRef(object);
    env->DeleteLocalRef(thrown);
    return false;
}

bool invokeMain(JNIEnv* env, const LaunchRequest& request) {
    std::string className = installerProduct() ? kInstallerLauncherClass : kOtherLauncherClass;
    for (char& c : className) {
        if (c == '.') c = '/';
    }
    logInfo(L"main class: %S", className.c_str());
    jclass launcher = env->FindClass(className.c_str());
    if (!obtained(env, launcher, L"could not find main class")) fatalMessage(kvn::message::mainClassNotLoaded);
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    if (!obtained(env, main, L"could not find main method")) fatalMessage(kvn::message::mainMethodNotFound);
    const std::vector<std::wstring> arguments = kvn::mainArguments(mainArgumentFacts(request.arguments));
    logInfo(L"param count: %d", static_cast<int>(arguments.size()));
    jobjectArray array = newArgumentArray(env, arguments);
    logInfo(L"calling main");
    env->CallStaticVoidMethod(launcher, main, array);
    logInfo(L"main returned");
    return reportJavaException(env, Describe::yes);
}

// The thread that calls this becomes the JVM's main thread, and env belongs to it, so the steps
// below cannot be moved to another thread.
bool runJava(LaunchRequest& request) {
    logInfo(L"Creating JVM");
    const CreateJavaVmFunction create = createJavaVmEntry();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // The entry point is null until a library was loaded, and the test for that must stay ahead of
    // the call.
    if (!create || create(&vm, reinterpret_cast<void**>(&env), &request.init.args) != JNI_OK || !vm || !env) {
        logError(L"could not initialize JVM");
        return false;
    }
    javaVm.store(vm);
    javaEnv.store(env);
    logInfo(L"JVM created");
    // These four steps come before main so that the Java side finds their results when it starts.
    // None of them returns a result, since a launch can do without them.
    configureSplash(env);
    registerLauncherNatives(env);
    setWinDelField(env);
    setModuleNameProperty(env);
    // On this path the JVM is not destroyed, so the thread does not wait for other Java threads.
    if (!invokeMain(env, request)) {
        logError(L"could not call main");
        return false;
    }
    logInfo(L"dest JVM");
    // Blocks until the last non-daemon Java thread has ended. A program whose main returns early
    // after opening a window keeps running here.
    vm->DestroyJavaVM();
    logInfo(L"launch done");
    return true;
}

bool launchJava(const std::vector<std::wstring>& arguments, const std::string& semaphoreName) {
    logInfo(L"launching program");
    const std::vector<std::string> properties = buildLaunchProperties(semaphoreName);
    LaunchRequest& request = newLaunchRequest(arguments);
    buildVmOptions(properties, arguments, request.init);
    const uint32_t stackSize = kvn::stackSizeOf(vmOptionRecord().options);
    logInfo(L"used stack size %u", stackSize);
    UniqueHandle thread(
        sys::CreateThread(nullptr, stackSize, &jvmThread, &request, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        logError(L"could not create the JVM thread (%d); the JVM runs on this thread",
                 static_cast<int>(GetLastError()));
        return runJava(request);
    }
    sys::WaitForSingleObject(thread.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeThread(thread.get(), &exitCode);
    return exitCode != 0;
}
