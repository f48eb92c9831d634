// The Java side's classes in a real JVM: every entry of the registration
// table names a native method that its class declares with that signature
// (HotSpot's RegisterNatives checks both), and the entry points the launcher
// calls exist with their signatures.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "core/native_methods.h"

namespace {

// Only registration is tested and no native method is called, so one empty function can serve as
// the address for every entry.
extern "C" void placeholderNative() {}

// One JVM per process: HotSpot cannot be created twice.
JNIEnv* javaEnv() {
    // The static runs the lambda once and keeps its result, a null from a failed start included,
    // so later tests fail in SetUp without another attempt. The JNIEnv belongs to the thread that
    // created the JVM, so the tests must use it from that same thread.
    static JNIEnv* env = [] {
        void* library = dlopen(KVN_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
        // The cast gives each return the same type, which the lambda needs because its return type
        // is deduced.
        if (!library) return static_cast<JNIEnv*>(nullptr);
        using Create = jint (*)(JavaVM**, void**, void*);
        auto create = reinterpret_cast<Create>(dlsym(library, "JNI_CreateJavaVM"));
        if (!create) return static_cast<JNIEnv*>(nullptr);
        std::string classPath = std::string("-Djava.class.path=") + KVN_JAVA_SIDE_JAR;
        // The options point into classPath, which therefore has to live until the create call has
        // returned. -Xrs keeps the JVM from taking over some of the process's signals, and
        // headless mode lets AWT classes load without a display.
        JavaVMOption options[] = {
            {classPath.data(), nullptr},
            {const_cast<char*>("-Xrs"), nullptr},
            {const_cast<char*>("-Djava.awt.headless=true"), nullptr},
        };
        // The 3 must match the number of options above. JNI_FALSE makes the JVM refuse to start on
        // an option it does not know, instead of ignoring it.
        JavaVMInitArgs arguments{JNI_VERSION_1_8, 3, options, JNI_FALSE};
        JavaVM* vm = nullptr;
        JNIEnv* created = nullptr;
        if (create(&vm, reinterpret_cast<void**>(&created), &arguments) != JNI_OK) return static_cast<JNIEnv*>(nullptr);
        return created;
    }();
    return env;
}

// The pending exception's class name, cleared; "" when none.
std::string takeException(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return "";
    // Cleared before the calls below, because JNI allows hardly any calls while an exception is
    // pending.
    env->ExceptionClear();
    jclass cls = env->GetObjectClass(thrown);
    jmethodID getName = env->GetMethodID(env->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;");
    auto name = static_cast<jstring>(env->CallObjectMethod(cls, getName));
    const char* chars = env->GetStringUTFChars(name, nullptr);
    // Copied before the release, after which chars is no longer valid.
    std::string text = chars;
    env->ReleaseStringUTFChars(name, chars);
    return text;
}

class JavaSide : public testing::Test {
protected:
    void SetUp() override {
        env_ = javaEnv();
        // A fatal failure in SetUp makes the test framework skip the test's body, so the tests can
        // use env_ unchecked.
        ASSERT_NE(env_, nullptr) << "could not create a JVM from " << KVN_LIBJVM;
    }
    // Returns the JVM's own result. A refusal leaves its exception pending, and the caller has to
    // take it before making further JNI calls.
    jint registerMethods(jclass cls, const std::vector<kvn::NativeMethod>& methods) {
        std::vector<JNINativeMethod> entries;
        for (const kvn::NativeMethod& method : methods) {
            // The JNI structure has non-const pointers for the name and the signature, hence the
            // casts.
            entries.push_back({const_cast<char*>(method.name), const_cast<char*>(method.signature),
                               reinterpret_cast<void*>(&placeholderNative)});
        }
        return env_->RegisterNatives(cls, entries.data(), static_cast<jint>(entries.size()));
    }
    JNIEnv* env_ = nullptr;
};

TEST_F(JavaSide, HotSpotAcceptsEveryEntryOfTheTable) {
    size_t registered = 0;
    for (const kvn::NativeClass& nativeClass : kvn::nativeClasses()) {
        const std::string name = kvn::nativeClassInternalName(nativeClass.name);
        SCOPED_TRACE(name);
        jclass cls = env_->FindClass(name.c_str());
        ASSERT_NE(cls, nullptr) << takeException(env_);
        // Each class owns the run of table entries from first up to, but not including, first +
        // count.
        const std::vector<kvn::NativeMethod> methods(kvn::kNativeMethods + nativeClass.first,
                                                     kvn::kNativeMethods + nativeClass.first + nativeClass.count);
        EXPECT_EQ(registerMethods(cls, methods), JNI_OK) << takeException(env_);
        registered += methods.size();
    }
    // Compares the sum over the classes with the table's size, so that entries belonging to no
    // class's run, or counted in two, show up.
    EXPECT_EQ(registered, kvn::kNativeMethodCount);
    EXPECT_EQ(kvn::nativeClasses().size(), kvn::kNativeClassCount);
}

TEST_F(JavaSide, HotSpotRefusesWhatTheClassesDoNotDeclare) {
    struct Case {
        const char* className;
        kvn::NativeMethod method;
    };
    // Each entry asks for a method with a name or signature that its class lacks.
    const Case cases[] = {
        {"FileVersion", {"FileVersion", "compare0", "(Ljava/lang/String;)I"}},
        {"Registry", {"Registry", "deleteKey0", "(ILjava/lang/String;II)V"}},
        {"Misc", {"Misc", "reboot1", "()V"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method.name) + c.method.signature);
        jclass cls = env_->FindClass(kvn::nativeClassInternalName(c.className).c_str());
        ASSERT_NE(cls, nullptr);
        EXPECT_NE(registerMethods(cls, {c.method}), JNI_OK);
        // Taking the exception also clears it, so the next round's FindClass can run.
        EXPECT_EQ(takeException(env_), "java.lang.NoSuchMethodError");
    }
}

TEST_F(JavaSide, EntryPointsTheLauncherCalls) {
    struct Member {
        const char* className;
        const char* name;
        const char* signature;
        enum { staticMethod, constructor, staticField } kind;
    };
    // Two booleans, then four groups of a string and two integers.
    const char* splash = "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
    const Member members[] = {
        {"com/kelvane/runtime/launcher/WinLauncher", "main", "([Ljava/lang/String;)V", Member::staticMethod},
        {"com/orvix/runtime/WinLauncher", "main", "([Ljava/lang/String;)V", Member::staticMethod},
        {"com/kelvane/runtime/launcher/WinLauncher", "initAwtSplashConfig", splash, Member::staticMethod},
        {"com/orvix/runtime/WinLauncher", "initAwtSplashConfig", splash, Member::staticMethod},
        {"com/kelvane/runtime/installer/platform/win32/Common", "initFromLauncher", "(Z)V", Member::staticMethod},
        {"com/orvix/runtime/util/WinDel", "externalExecutable", "Ljava/lang/String;", Member::staticField},
        {"com/kelvane/runtime/installer/platform/win32/ShellLink", "create0",
         "(Ljava/lang/String;[B[B[B[BZ[B)Z", Member::staticMethod},
        {"com/kelvane/runtime/installer/platform/win32/ObjectPicker$Result", "<init>",
         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
         Member::constructor},
        {"com/kelvane/api/windows/WindowInfo", "<init>", "(JILjava/lang/String;Ljava/lang/String;)V",
         Member::constructor},
        {"com/kelvane/api/windows/WinRegistry$ExpandString", "<init>", "(Ljava/lang/String;)V", Member::constructor},
    };
    // The lookups also initialise the class, so its static initialisers have to succeed in this
    // JVM too.
    for (const Member& member : members) {
        SCOPED_TRACE(std::string(member.className) + "." + member.name);
        jclass cls = env_->FindClass(member.className);
        ASSERT_NE(cls, nullptr) << takeException(env_);
        bool found = false;
        switch (member.kind) {
        case Member::staticMethod: found = env_->GetStaticMethodID(cls, member.name, member.signature); break;
        // JNI finds constructors as instance methods named <init> that return void.
        case Member::constructor: found = env_->GetMethodID(cls, member.name, member.signature); break;
        case Member::staticField: found = env_->GetStaticFieldID(cls, member.name, member.signature); break;
        }
        // A failed lookup gives null and a pending exception; reporting it clears it, and the loop
        // goes on to the remaining members.
        EXPECT_TRUE(found) << takeException(env_);
    }
}

// The start flag through the registry natives, as the product kind with
// natives writes it: read first, and 2 written only over a flag that waits.
struct RegistryFake {
    bool present = false;
    jint stored = 0;
    std::vector<std::string> calls;
};
RegistryFake registryFake;

std::string utf(JNIEnv* env, jstring text) {
    if (!text) return "(null)";
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out = chars;
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

extern "C" jobject JNICALL fakeGetValue(JNIEnv* env, jclass, jint root, jstring key, jstring name, jint view) {
    registryFake.calls.push_back("get " + std::to_string(root) + " " + utf(env, key) + " " + utf(env, name) + " " +
                                 std::to_string(view));
    if (!registryFake.present) return nullptr;
    jclass integer = env->FindClass("java/lang/Integer");
    return env->NewObject(integer, env->GetMethodID(integer, "<init>", "(I)V"), registryFake.stored);
}

extern "C" jboolean JNICALL fakeSetValue(JNIEnv* env, jclass, jint root, jstring key, jstring name, jobject value,
                                         jint type, jint view) {
    jclass integer = env->FindClass("java/lang/Integer");
    const std::string written = env->IsInstanceOf(value, integer)
                                    ? std::to_string(env->CallIntMethod(value, env->GetMethodID(integer, "intValue", "()I")))
                                    : "(not an Integer)";
    registryFake.calls.push_back("set " + std::to_string(root) + " " + utf(env, key) + " " + utf(env, name) + " " +
                                 written + " type " + std::to_string(type) + " " + std::to_string(view));
    return JNI_TRUE;
}

TEST_F(JavaSide, TheStartFlagIsWrittenThroughTheNativesOnlyWhileItWaits) {
    jclass registry = env_->FindClass("com/kelvane/runtime/installer/platform/win32/Registry");
    ASSERT_NE(registry, nullptr) << takeException(env_);
    JNINativeMethod fakes[] = {
        {const_cast<char*>("getValue0"), const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;"),
         reinterpret_cast<void*>(&fakeGetValue)},
        {const_cast<char*>("setValue0"),
         const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z"),
         reinterpret_cast<void*>(&fakeSetValue)},
    };
    ASSERT_EQ(env_->RegisterNatives(registry, fakes, 2), JNI_OK) << takeException(env_);
    jclass common = env_->FindClass("com/kelvane/runtime/installer/platform/win32/Common");
    jclass flag = env_->FindClass("com/kelvane/runtime/installer/platform/win32/ProcessStartFlag");
    ASSERT_TRUE(common && flag) << takeException(env_);
    jmethodID initFromLauncher = env_->GetStaticMethodID(common, "initFromLauncher", "(Z)V");
    jmethodID markStarted = env_->GetStaticMethodID(flag, "markStarted", "(J)V");
    ASSERT_TRUE(initFromLauncher && markStarted) << takeException(env_);

    const std::string read = R"(get 2 SOFTWARE\quellmark\orvix InstallStarted_4242 0)";
    const std::string written = R"(set 2 SOFTWARE\quellmark\orvix InstallStarted_4242 2 type 2 0)";
    struct Case {
        const char* what;
        bool natives;
        bool present;
        jint stored;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the watchdog waits", true, true, 1, {read, written}},
        {"no watchdog, no flag", true, false, 0, {read}},
        {"already ended", true, true, 2, {read}},
        {"natives not registered", false, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registryFake = {c.present, c.stored, {}};
        env_->CallStaticVoidMethod(common, initFromLauncher, c.natives ? JNI_TRUE : JNI_FALSE);
        env_->CallStaticVoidMethod(flag, markStarted, static_cast<jlong>(4242));
        EXPECT_EQ(takeException(env_), "");
        EXPECT_EQ(registryFake.calls, c.calls);
    }
    env_->CallStaticVoidMethod(common, initFromLauncher, JNI_FALSE);
}

}  // namespace
