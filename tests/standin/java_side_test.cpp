// The Java side of the stand-in JVM in a JNI host, driven as the launcher
// drives it: the registration table's classes take their natives, main
// reports its arguments and runs the scenario's steps, and what a scenario
// leaves out is missing the way a VM reports it.
#include "java_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace standin {
namespace {

using jnihost::Host;

Scenario scenarioOf(const char* text) {
    ScenarioParse parse = parseScenario(text);
    EXPECT_TRUE(parse.ok) << parse.error;
    return parse.scenario;
}

bool journalHas(Host& host, const std::string& line) {
    const std::vector<std::string> journal = host.journal();
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

std::string journalText(Host& host) {
    std::string text;
    for (const std::string& line : host.journal()) text += line + "\n";
    return text;
}

void noEnd(std::uint32_t) { ADD_FAILURE() << "the process was ended"; }

jboolean JNICALL keyExists(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    return root == 2 && view == 256 && env->GetStringLength(path) == 4 ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL fillConfig(JNIEnv* env, jclass, jobjectArray out) {
    env->SetObjectArrayElement(out, 1, env->NewStringUTF("proxy:8080"));
    return 0;
}

TEST(JavaSide, TheRegistrationTableHasItsSixteenClassesAndEightyTwoNatives) {
    std::set<std::string> classes;
    for (const RegistrationEntry& entry : registrationTable()) classes.insert(entry.className);
    EXPECT_EQ(classes.size(), 16u);
    EXPECT_EQ(registrationTable().size(), 82u);

    Host host;
    JavaSide side(host, Scenario{}, noEnd);
    JNIEnv* env = host.env();
    for (const RegistrationEntry& entry : registrationTable()) {
        jclass cls = env->FindClass((std::string(kNativesPackage) + entry.className).c_str());
        ASSERT_NE(cls, nullptr) << entry.className;
        JNINativeMethod method = {const_cast<char*>(entry.name), const_cast<char*>(entry.signature),
                                  reinterpret_cast<void*>(&keyExists)};
        EXPECT_EQ(env->RegisterNatives(cls, &method, 1), JNI_OK) << entry.className << "." << entry.name;
    }
    EXPECT_EQ(host.registered().size(), 82u);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(JavaSide, MainNotesItsArgumentsAndCallsTheRegisteredNatives) {
    Host host;
    JavaSide side(host, scenarioOf("call com/kelvane/runtime/installer/platform/win32/Registry keyExists0 "
                                   "(ILjava/lang/String;I)Z\n"
                                   "arg int 2\n"
                                   "arg string SOFT\n"
                                   "arg int 256\n"
                                   "call com/kelvane/runtime/installer/platform/win32/Win32Proxy getIEConfig0 "
                                   "([Ljava/lang/String;)I\n"
                                   "arg string-array 2\n"),
                  noEnd);
    JNIEnv* env = host.env();
    const std::string registry = std::string(kNativesPackage) + "Registry";
    const std::string proxy = std::string(kNativesPackage) + "Win32Proxy";
    JNINativeMethod exists = {const_cast<char*>("keyExists0"), const_cast<char*>("(ILjava/lang/String;I)Z"),
                              reinterpret_cast<void*>(&keyExists)};
    JNINativeMethod config = {const_cast<char*>("getIEConfig0"), const_cast<char*>("([Ljava/lang/String;)I"),
                              reinterpret_cast<void*>(&fillConfig)};
    ASSERT_EQ(env->RegisterNatives(env->FindClass(registry.c_str()), &exists, 1), JNI_OK);
    ASSERT_EQ(env->RegisterNatives(env->FindClass(proxy.c_str()), &config, 1), JNI_OK);

    jclass launcher = env->FindClass(kKelvaneLauncherClass);
    jmethodID main = env->GetStaticMethodID(launcher, "main", kMainSignature);
    ASSERT_NE(main, nullptr);
    env->CallStaticVoidMethod(launcher, main, host.stringArray({L"true", L"", L"-q \u00e9"}));
    EXPECT_FALSE(host.exceptionPending());

    const std::string journal = journalText(host);
    EXPECT_TRUE(journalHas(host, "main arguments 3")) << journal;
    EXPECT_TRUE(journalHas(host, "main argument 2 \"-q \xc3\xa9\"")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + registry + ".keyExists0(ILjava/lang/String;I)Z -> true")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + proxy + ".getIEConfig0([Ljava/lang/String;)I -> 0")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + proxy +
                                     ".getIEConfig0([Ljava/lang/String;)I argument 1 after: [null, \"proxy:8080\"]"))
        << journal;
    EXPECT_TRUE(journalHas(host, "main returns")) << journal;
}

TEST(JavaSide, MainThrowsWithTheScenariosMessage) {
    Host host;
    JavaSide side(host, scenarioOf("throw com/example/InstallFailed disk \xc3\xa9 full\n" "sleep 3600000\n"), noEnd);
    JNIEnv* env = host.env();
    jclass launcher = env->FindClass(kOrvixLauncherClass);
    env->CallStaticVoidMethod(launcher, env->GetStaticMethodID(launcher, "main", kMainSignature),
                              host.stringArray({}));
    EXPECT_EQ(host.pendingExceptionClass(), "com/example/InstallFailed");
    EXPECT_EQ(host.toString(host.pendingException()), L"com.example.InstallFailed: disk \u00e9 full");
}

TEST(JavaSide, ExitEndsTheProcessThroughTheGivenEnd) {
    Host host;
    std::atomic<std::uint32_t> ended{0};
    JavaSide side(host, scenarioOf("exit 7\nthrow java/lang/Error\n"), [&ended](std::uint32_t code) { ended = code; });
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    EXPECT_EQ(ended.load(), 7u);
    EXPECT_FALSE(host.exceptionPending());
}

// The list names what the launcher handed over: its semaphore and its
// extraction directory, as System.getProperty gives them.
TEST(JavaSide, DeletionListNamesTheLaunchersSemaphoreAndDirectory) {
    std::vector<std::string> written;
    JavaPlatform platform{noEnd, {}, {}, {}, {},
                          [](const std::string& name) -> std::optional<std::string> {
                              if (name == "orvix.semaphoreName") return std::string("Local\\c:_setup.exe0");
                              if (name == "orvix.tempDir") return std::string("C:\\ovx1.tmp_dir2");
                              return std::nullopt;
                          },
                          [&written](const std::string& path, const std::string& semaphore, const std::string& folder) {
                              written.push_back(path + "|" + semaphore + "|" + folder);
                              return std::string("list written");
                          }};
    {
        Host host;
        JavaSide side(host, scenarioOf("deletion-list C:\\a b\\windel.txt\n"), platform);
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
        EXPECT_TRUE(journalHas(host, "list written")) << journalText(host);
    }
    {
        Host host;
        JavaSide side(host, scenarioOf("deletion-list C:\\windel.txt\n"), platform);
        host.setSystemProperty("orvix.tempDir", L"C:\\moved");
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    }
    platform.vmProperty = nullptr;
    {
        Host host;
        JavaSide side(host, scenarioOf("deletion-list C:\\windel.txt\n"), platform);
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
        EXPECT_TRUE(journalHas(host, "deletion-list: orvix.tempDir is not set")) << journalText(host);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"C:\\a b\\windel.txt|Local\\c:_setup.exe0|C:\\ovx1.tmp_dir2",
                                                 "C:\\windel.txt|Local\\c:_setup.exe0|C:\\moved"}));
}

TEST(JavaSide, WaitingForJavaThreadsWaitsUntilTheyEnded) {
    Host host;
    JavaSide side(host, scenarioOf("thread 300\nthread 50\n"), noEnd);
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    EXPECT_TRUE(journalHas(host, "main returns"));
    side.waitForJavaThreads();
    EXPECT_TRUE(journalHas(host, "java thread 1 ended"));
    EXPECT_TRUE(journalHas(host, "java thread 2 ended"));
}

std::atomic<int> callsOnOtherThreads{0};
std::thread::id mainThread;

jint JNICALL countCall(JNIEnv* env, jclass, jint) {
    if (std::this_thread::get_id() != mainThread && env->GetVersion() == JNI_VERSION_10) ++callsOnOtherThreads;
    return 0;
}

TEST(JavaSide, ThreadCallsRunOnJavaThreadsOfTheirOwn) {
    Host host;
    const std::string misc = std::string(kNativesPackage) + "Misc";
    const std::string scenario = "thread-call " + misc + " getWindowTitle0 (I)Ljava/lang/String;\narg int 1\n" +
                                 "thread-call " + misc + " getWindowTitle0 (I)Ljava/lang/String;\narg int 2\n";
    JavaSide side(host, scenarioOf(scenario.c_str()),
                  noEnd);
    JNIEnv* env = host.env();
    JNINativeMethod method = {const_cast<char*>("getWindowTitle0"), const_cast<char*>("(I)Ljava/lang/String;"),
                              reinterpret_cast<void*>(&countCall)};
    ASSERT_EQ(env->RegisterNatives(env->FindClass(misc.c_str()), &method, 1), JNI_OK);
    mainThread = std::this_thread::get_id();
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    side.waitForJavaThreads();
    EXPECT_EQ(callsOnOtherThreads.load(), 2);
    EXPECT_TRUE(journalHas(host, "java thread 2 ended")) << journalText(host);
    EXPECT_TRUE(journalHas(host, "call " + misc + ".getWindowTitle0(I)Ljava/lang/String; (2)")) << journalText(host);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(JavaSide, WhatTheScenarioLeavesOutIsMissing) {
    Host host;
    JavaSide side(host,
                  scenarioOf("omit-class com/kelvane/runtime/installer/platform/win32/Misc\n"
                             "omit-method com/orvix/runtime/WinLauncher initAwtSplashConfig "
                             "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V\n"
                             "omit-field com/orvix/runtime/util/WinDel externalExecutable\n"),
                  noEnd);
    JNIEnv* env = host.env();
    EXPECT_EQ(env->FindClass("com/kelvane/runtime/installer/platform/win32/Misc"), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
    env->ExceptionClear();
    jclass orvix = env->FindClass(kOrvixLauncherClass);
    EXPECT_EQ(env->GetStaticMethodID(orvix, "initAwtSplashConfig", kSplashSignature), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoSuchMethodError");
    env->ExceptionClear();
    EXPECT_NE(env->GetStaticMethodID(orvix, "main", kMainSignature), nullptr);
    EXPECT_EQ(env->GetStaticFieldID(env->FindClass(kWinDelClass), "externalExecutable", "Ljava/lang/String;"),
              nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoSuchFieldError");
    env->ExceptionClear();
    EXPECT_NE(env->FindClass(kCommonClass), nullptr);
    EXPECT_TRUE(host.refusedCalls().empty());
}

}  // namespace
}  // namespace standin
