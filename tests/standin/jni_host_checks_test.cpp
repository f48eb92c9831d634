// What a checking VM refuses, the journal of lookups, calls and field
// writes, and the VM's attach and detach, in the JNI host.
#include "jni_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace jnihost {
namespace {

struct Misuse {
    const char* name;
    std::function<void(Host&, JNIEnv*)> act;
    const char* refusal;  // the start of the one refused call expected
};

class JniHostRefuses : public testing::TestWithParam<Misuse> {};

TEST_P(JniHostRefuses, WhatACheckingVmRefuses) {
    Host host;
    host.defineClass("com/example/Holder")
        .field("name", "Ljava/lang/String;")
        .method("count", "()I", [](Call&) { return Value::integer(1); });
    GetParam().act(host, host.env());
    const std::vector<std::string> refused = host.refusedCalls();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind(GetParam().refusal, 0), 0u) << refused[0];
    EXPECT_FALSE(host.exceptionPending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JniHostRefuses,
    testing::Values(
        Misuse{"EnvOfAnotherThread",
               [](Host&, JNIEnv* env) { std::thread([env] { env->FindClass("java/lang/String"); }).join(); },
               "FindClass: env of another thread"},
        Misuse{"ForeignReference",
               [](Host&, JNIEnv* env) {
                   static int notAnObject = 0;
                   env->GetStringLength(reinterpret_cast<jstring>(&notAnObject));
               },
               "GetStringLength: invalid reference as string"},
        Misuse{"NullString", [](Host&, JNIEnv* env) { env->GetStringChars(nullptr, nullptr); },
               "GetStringChars: null string"},
        Misuse{"ObjectAsString", [](Host& host, JNIEnv* env) { env->GetStringLength(static_cast<jstring>(host.integer(1))); },
               "GetStringLength: a java/lang/Integer as string"},
        Misuse{"WrongCallType",
               [](Host& host, JNIEnv* env) {
                   jobject holder = host.newObject("com/example/Holder");
                   env->CallLongMethod(holder, env->GetMethodID(env->GetObjectClass(holder), "count", "()I"));
               },
               "CallLongMethodV: method com/example/Holder.count()I returns I"},
        Misuse{"StaticCallOfAnInstanceMethod",
               [](Host&, JNIEnv* env) {
                   jclass holder = env->FindClass("com/example/Holder");
                   env->CallStaticIntMethod(holder, env->GetMethodID(holder, "count", "()I"));
               },
               "CallStaticIntMethodV: instance method com/example/Holder.count()I"},
        Misuse{"WrongFieldValue",
               [](Host& host, JNIEnv* env) {
                   jobject holder = host.newObject("com/example/Holder");
                   jfieldID name = env->GetFieldID(env->GetObjectClass(holder), "name", "Ljava/lang/String;");
                   env->SetObjectField(holder, name, host.integer(3));
               },
               "SetObjectField: a java/lang/Integer for field com/example/Holder.name"},
        Misuse{"ReleaseOfAnotherBuffer",
               [](Host& host, JNIEnv* env) {
                   jstring a = host.string(L"a");
                   const jchar* chars = env->GetStringChars(a, nullptr);
                   env->ReleaseStringChars(host.string(L"b"), chars);
                   env->ReleaseStringChars(a, chars);
               },
               "ReleaseStringChars: a buffer this object did not hand out"},
        Misuse{"BadMethodId",
               [](Host& host, JNIEnv* env) {
                   static int notAMethod = 0;
                   env->CallVoidMethod(host.newObject("com/example/Holder"), reinterpret_cast<jmethodID>(&notAMethod));
               },
               "CallVoidMethodV: invalid method ID"},
        Misuse{"NegativeStringLength", [](Host&, JNIEnv* env) { env->NewString(nullptr, -1); },
               "NewString: negative length"}),
    [](const testing::TestParamInfo<Misuse>& info) { return info.param.name; });

TEST(JniHostJournal, RecordsLookupsRegistrationsStaticCallsAndFieldWrites) {
    Host host;
    std::vector<std::string> sunk;
    host.setJournalSink([&sunk](const std::string& line) { sunk.push_back(line); });
    host.defineClass("com/example/Config")
        .staticField("path", "Ljava/lang/String;")
        .staticMethod("init", "(ZJ)V", [](Call&) { return Value::none(); });
    JNIEnv* env = host.env();
    jclass cls = env->FindClass("com/example/Config");
    env->SetStaticObjectField(cls, env->GetStaticFieldID(cls, "path", "Ljava/lang/String;"), host.string(L"C:\\\u00e9\n"));
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "init", "(ZJ)V"), JNI_TRUE, static_cast<jlong>(-4));
    jclass system = env->FindClass("java/lang/System");
    env->CallStaticObjectMethod(
        system, env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
        host.string(L"orvix.moduleName"), host.string(L"C:\\\u65e5.exe"));
    const std::vector<std::string> expected = {
        "FindClass com/example/Config",
        "GetStaticFieldID com/example/Config.path Ljava/lang/String;",
        "SetStaticObjectField com/example/Config.path = \"C:\\\xc3\xa9\\x0a\"",
        "GetStaticMethodID com/example/Config.init(ZJ)V",
        "CallStatic com/example/Config.init(ZJ)V (true, -4)",
        "FindClass java/lang/System",
        "GetStaticMethodID java/lang/System.setProperty(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
        "CallStatic java/lang/System.setProperty(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String; "
        "(\"orvix.moduleName\", \"C:\\\xe6\x97\xa5.exe\")",
        "System.setProperty orvix.moduleName \"C:\\\xe6\x97\xa5.exe\"",
    };
    EXPECT_EQ(host.journal(), expected);
    EXPECT_EQ(sunk, expected);
    EXPECT_EQ(host.systemProperty("orvix.moduleName"), L"C:\\\u65e5.exe");
}

TEST(JniHostVm, GetEnvAttachAndDetachPerThreadAndNothingAfterDestroy) {
    Host host;
    JavaVM* vm = host.vm();
    bool destroyHookRan = false;
    host.setDestroyHook([&destroyHookRan] { destroyHookRan = true; });
    void* env = nullptr;
    EXPECT_EQ(vm->GetEnv(&env, JNI_VERSION_1_8), JNI_OK);
    EXPECT_EQ(env, host.env());
    std::thread([vm] {
        void* other = nullptr;
        EXPECT_EQ(vm->GetEnv(&other, JNI_VERSION_1_8), JNI_EDETACHED);
        EXPECT_EQ(vm->AttachCurrentThread(&other, nullptr), JNI_OK);
        JNIEnv* attached = static_cast<JNIEnv*>(other);
        EXPECT_NE(attached->FindClass("java/lang/Object"), nullptr);
        EXPECT_EQ(vm->DetachCurrentThread(), JNI_OK);
        EXPECT_EQ(vm->GetEnv(&other, JNI_VERSION_1_8), JNI_EDETACHED);
    }).join();
    JavaVM* fromEnv = nullptr;
    EXPECT_EQ(host.env()->GetJavaVM(&fromEnv), JNI_OK);
    EXPECT_EQ(fromEnv, vm);
    EXPECT_EQ(vm->DestroyJavaVM(), JNI_OK);
    EXPECT_TRUE(destroyHookRan);
    EXPECT_TRUE(host.destroyed());
    EXPECT_EQ(vm->GetEnv(&env, JNI_VERSION_1_8), JNI_EDETACHED);
    EXPECT_EQ(vm->DestroyJavaVM(), JNI_ERR);
}

}  // namespace
}  // namespace jnihost
