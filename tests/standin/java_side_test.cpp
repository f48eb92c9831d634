// The Java side of the stand-in JVM in a JNI host, driven as the launcher
// drives it: the registration table's classes take their natives, main
// reports its arguments and runs the scenario's steps, and what a scenario
// leaves out is missing the way a VM reports it.
#include "java_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace standin {
namespace {

using jnihost::Host;

// A parse error marks the test as failed and shows the parser's message, but the test goes on with
// whatever scenario came back.
Scenario scenarioOf(const char* text) {
    ScenarioParse parse = parseScenario(text);
    EXPECT_TRUE(parse.ok) << parse.error;
    return parse.scenario;
}

// Compares whole lines, so a line that merely contains the text does not count. The journal is
// copied into a local first because both iterators must come from the same vector.
bool journalHas(Host& host, const std::string& line) {
    const std::vector<std::string> journal = host.journal();
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

// Joins the journal into one text, which the expectations print when they fail.
std::string journalText(Host& host) {
    std::string text;
    for (const std::string& line : host.journal()) text += line + "\n";
    return text;
}

// The process end for scenarios without an exit step: being called at all is a failure.
void noEnd(std::uint32_t) { ADD_FAILURE() << "the process was ended"; }

// True for root 2, view 256 and a path of four characters, such as "SOFT", so the answer shows
// that int and string arguments arrived in the right places.
jboolean JNICALL keyExists(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    return root == 2 && view == 256 && env->GetStringLength(path) == 4 ? JNI_TRUE : JNI_FALSE;
}

// Fills the second element and leaves the first alone, so the journal can show both an untouched
// null and a value written by the native.
jint JNICALL fillConfig(JNIEnv* env, jclass, jobjectArray out) {
    env->SetObjectArrayElement(out, 1, env->NewStringUTF("proxy:8080"));
    return 0;
}

// Counts distinct class names and entries, then registers a native for each entry through JNI as a
// launcher would. A class or method that the JavaSide did not define would make FindClass or
// RegisterNatives fail, and the message names the entry.
TEST(JavaSide, TheRegistrationTableHasItsSixteenClassesAndEightyTwoNatives) {
    std::set<std::string> classes;
    for (const RegistrationEntry& entry : registrationTable()) classes.insert(entry.className);
    EXPECT_EQ(classes.size(), 16u);
    EXPECT_EQ(registrationTable().size(), 82u);

    Host host;
    // An empty scenario adds and omits nothing, so the classes are those defined for every run.
    JavaSide side(host, Scenario{}, noEnd);
    JNIEnv* env = host.env();
    for (const RegistrationEntry& entry : registrationTable()) {
        jclass cls = env->FindClass((std::string(kNativesPackage) + entry.className).c_str());
        ASSERT_NE(cls, nullptr) << entry.className;
        // The JNI struct takes char pointers that are not const, hence the casts. One function can
        // stand behind all the signatures because none of these natives is called here.
        JNINativeMethod method = {const_cast<char*>(entry.name), const_cast<char*>(entry.signature),
                                  reinterpret_cast<void*>(&keyExists)};
        EXPECT_EQ(env->RegisterNatives(cls, &method, 1), JNI_OK) << entry.className << "." << entry.name;
    }
    EXPECT_EQ(host.registered().size(), 82u);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(JavaSide, MainNotesItsArgumentsAndCallsTheRegisteredNatives) {
    Host host;
    // Each arg line belongs to the call above it. "string-array 2" gives the second call an array
    // of two nulls to fill.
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
    // Natives can be registered once the JavaSide has defined their classes, and they must be
    // there before main runs, since its steps call them.
    ASSERT_EQ(env->RegisterNatives(env->FindClass(registry.c_str()), &exists, 1), JNI_OK);
    ASSERT_EQ(env->RegisterNatives(env->FindClass(proxy.c_str()), &config, 1), JNI_OK);

    jclass launcher = env->FindClass(kKelvaneLauncherClass);
    jmethodID main = env->GetStaticMethodID(launcher, "main", kMainSignature);
    ASSERT_NE(main, nullptr);
    // The arguments include an empty string and a non-ASCII character, to show that the count
    // takes in the empty one and that the text survives conversion.
    env->CallStaticVoidMethod(launcher, main, host.stringArray({L"true", L"", L"-q \u00e9"}));
    EXPECT_FALSE(host.exceptionPending());

    const std::string journal = journalText(host);
    EXPECT_TRUE(journalHas(host, "main arguments 3")) << journal;
    // Arguments of main are counted from 0, so the third is number 2. The character U+00E9 appears
    // in the journal as the two UTF-8 bytes C3 A9.
    EXPECT_TRUE(journalHas(host, "main argument 2 \"-q \xc3\xa9\"")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + registry + ".keyExists0(ILjava/lang/String;I)Z -> true")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + proxy + ".getIEConfig0([Ljava/lang/String;)I -> 0")) << journal;
    // Call arguments are counted from 1. The first element is still null and the second holds what
    // fillConfig stored, so the description was made after the call.
    EXPECT_TRUE(journalHas(host, "call " + proxy +
                                     ".getIEConfig0([Ljava/lang/String;)I argument 1 after: [null, \"proxy:8080\"]"))
        << journal;
    EXPECT_TRUE(journalHas(host, "main returns")) << journal;
}

// The value needs more than 32 bits, so a handle cut to an int on its way through the kept results
// would be noticed.
jlong JNICALL openChannel(JNIEnv*, jclass, jstring) { return 0x1234567890LL; }

// Creates the object through JNI with the constructor the scenario declares. Without the
// scenario's class and constructor lines the lookups would find nothing.
jobject JNICALL readChannel(JNIEnv* env, jclass, jint, jstring, jstring, jint) {
    jclass expand = env->FindClass("com/kelvane/api/windows/WinRegistry$ExpandString");
    jmethodID make = env->GetMethodID(expand, "<init>", "(Ljava/lang/String;)V");
    return env->NewObject(expand, make, env->NewStringUTF("%TEMP%"));
}

// Written by main's call, then by the Java thread's call, and read by the test after the thread
// was joined. These accesses follow one another, so a plain variable is enough.
jlong channelSeen = 0;
jboolean JNICALL useChannel(JNIEnv*, jclass, jlong handle) {
    channelSeen = handle;
    return JNI_TRUE;
}

// A result kept by one call is the argument of the next, on main and on a
// Java thread; a call whose kept argument never came is left out.
TEST(JavaSide, KeptResultsAreArgumentsOfLaterCalls) {
    Host host;
    const std::string pipe = std::string(kNativesPackage) + "Win32CommunicationBackend";
    const std::string registry = std::string(kNativesPackage) + "Registry";
    // Keeps a long and an object, uses the long on main and on a thread, then names a method
    // outside the table. That call gives no result, so the label "missing" stays empty and the
    // last call is skipped.
    const std::string scenario =
        "class com/kelvane/api/windows/WinRegistry$ExpandString\n"
        "constructor com/kelvane/api/windows/WinRegistry$ExpandString (Ljava/lang/String;)V\n"
        "call " + pipe + " createListener0 (Ljava/lang/String;)J\n" "arg string x\n" "keep channel\n"
        "call " + pipe + " connectNamedPipe0 (J)Z\n" "arg kept channel\n"
        "thread-call " + pipe + " connectNamedPipe0 (J)Z\n" "arg kept channel\n"
        "call " + registry + " getValue0 (ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;\n"
        "arg int 2\n" "arg string k\n" "arg string v\n" "arg int 0\n" "keep value\n"
        "call " + pipe + " noSuch0 ()J\n" "keep missing\n"
        "call " + pipe + " connectNamedPipe0 (J)Z\n" "arg kept missing\n";
    JavaSide side(host, scenarioOf(scenario.c_str()), noEnd);
    JNIEnv* env = host.env();
    const JNINativeMethod channel[] = {
        {const_cast<char*>("createListener0"), const_cast<char*>("(Ljava/lang/String;)J"),
         reinterpret_cast<void*>(&openChannel)},
        {const_cast<char*>("connectNamedPipe0"), const_cast<char*>("(J)Z"), reinterpret_cast<void*>(&useChannel)}};
    ASSERT_EQ(env->RegisterNatives(env->FindClass(pipe.c_str()), channel, 2), JNI_OK);
    const JNINativeMethod value = {const_cast<char*>("getValue0"),
                                   const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;"),
                                   reinterpret_cast<void*>(&readChannel)};
    ASSERT_EQ(env->RegisterNatives(env->FindClass(registry.c_str()), &value, 1), JNI_OK);

    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    // The thread may still be running when main returns; its "ended" line is certain to be in the
    // journal only after this wait.
    side.waitForJavaThreads();
    const std::string journal = journalText(host);
    EXPECT_EQ(channelSeen, 0x1234567890LL);
    // 78187493520 is 0x1234567890 in decimal, so the kept handle reached the call in full.
    EXPECT_TRUE(journalHas(host, "call " + pipe + ".connectNamedPipe0(J)Z (78187493520)")) << journal;
    EXPECT_TRUE(journalHas(host, "java thread 1 ended")) << journal;
    const std::string read = "call " + registry + ".getValue0(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;";
    EXPECT_TRUE(journalHas(host, read + " -> com/kelvane/api/windows/WinRegistry$ExpandString")) << journal;
    // The object's own description is just its class name; this extra line is what reveals the
    // string it was made with.
    EXPECT_TRUE(journalHas(host, read + " result made by <init>(Ljava/lang/String;)V (\"%TEMP%\")")) << journal;
    EXPECT_TRUE(journalHas(host, "call " + pipe + ".noSuch0()J -> no such method")) << journal;
    // The label's call failed earlier, yet main carries on: the skipped call is noted and "main
    // returns" still follows.
    EXPECT_TRUE(journalHas(host, "call " + pipe + ".connectNamedPipe0(J)Z -> not called: the call that keeps missing "
                                 "gave no result"))
        << journal;
    EXPECT_TRUE(journalHas(host, "main returns")) << journal;
    EXPECT_TRUE(host.refusedCalls().empty());
}

std::atomic<int> busyAnswers{0};
// The counter is compared before it is raised: calls one and two see 0 and 1 and answer 1055, the
// third sees 2 and answers 0.
jint JNICALL busyTwice(JNIEnv*, jclass, jstring, jobjectArray) { return busyAnswers++ < 2 ? 1055 : 0; }
// Gives the retry value without end, so that only the limit can stop the repeats.
jint JNICALL alwaysBusy(JNIEnv*, jclass, jstring) { return 1055; }

// A call is made again while its result is the given one, at most as often as allowed.
TEST(JavaSide, ACallIsMadeAgainWhileItsResultIsTheGivenOne) {
    Host host;
    const std::string services = std::string(kNativesPackage) + "Win32Services";
    const std::string start = "call " + services + ".startService0(Ljava/lang/String;[Ljava/lang/String;)I";
    const std::string status = "call " + services + ".queryStatus0(Ljava/lang/String;)I";
    // A retry line holds the number of repeats, the pause in milliseconds and the result that
    // causes them. The first call may be repeated five times without a pause, the second twice
    // with 1 ms between.
    const std::string scenario = "call " + services + " startService0 (Ljava/lang/String;[Ljava/lang/String;)I\n"
                                 "arg string s\narg null\nretry 5 0 1055\n"
                                 "call " + services + " queryStatus0 (Ljava/lang/String;)I\n"
                                 "arg string s\nretry 2 1 1055\n";
    JavaSide side(host, scenarioOf(scenario.c_str()), noEnd);
    JNIEnv* env = host.env();
    const JNINativeMethod natives[] = {
        {const_cast<char*>("startService0"), const_cast<char*>("(Ljava/lang/String;[Ljava/lang/String;)I"),
         reinterpret_cast<void*>(&busyTwice)},
        {const_cast<char*>("queryStatus0"), const_cast<char*>("(Ljava/lang/String;)I"),
         reinterpret_cast<void*>(&alwaysBusy)}};
    ASSERT_EQ(env->RegisterNatives(env->FindClass(services.c_str()), natives, 2), JNI_OK);
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});

    const std::vector<std::string> journal = host.journal();
    const auto count = [&](const std::string& line) { return std::count(journal.begin(), journal.end(), line); };
    // Six calls were allowed, but the third gave 0 and ended the loop, so two repeats are noted
    // and three calls counted.
    EXPECT_EQ(busyAnswers.load(), 3);
    EXPECT_EQ(count(start + " gave 1055, called again in 0 ms"), 2) << journalText(host);
    EXPECT_EQ(count(start + " -> 0"), 1) << journalText(host);
    EXPECT_EQ(count(start + " (\"s\", null)"), 1) << "the arguments are noted once";
    EXPECT_EQ(count(status + " gave 1055, called again in 1 ms"), 2) << journalText(host);
    // With two repeats allowed, the native is called three times. The last 1055 is accepted as the
    // result instead of causing another repeat, and main goes on.
    EXPECT_EQ(count(status + " -> 1055"), 1) << journalText(host);
    EXPECT_TRUE(journalHas(host, "main returns"));
}

TEST(JavaSide, MainThrowsWithTheScenariosMessage) {
    Host host;
    // No line defines the exception class, so the throw step has to create it. The message runs to
    // the end of the line, spaces included. The sleep of an hour would hold up the test if main
    // went on after the throw.
    JavaSide side(host, scenarioOf("throw com/example/InstallFailed disk \xc3\xa9 full\n" "sleep 3600000\n"), noEnd);
    JNIEnv* env = host.env();
    jclass launcher = env->FindClass(kOrvixLauncherClass);
    env->CallStaticVoidMethod(launcher, env->GetStaticMethodID(launcher, "main", kMainSignature),
                              host.stringArray({}));
    // The exception is still pending after main has come back, which is how the caller learns of
    // it. Its text shows the class name with dots in place of slashes.
    EXPECT_EQ(host.pendingExceptionClass(), "com/example/InstallFailed");
    EXPECT_EQ(host.toString(host.pendingException()), L"com.example.InstallFailed: disk \u00e9 full");
}

TEST(JavaSide, ExitEndsTheProcessThroughTheGivenEnd) {
    Host host;
    std::atomic<std::uint32_t> ended{0};
    // This end returns instead of ending the process, so main has to stop by itself. If it went on
    // to the throw step, an exception would be pending at the end.
    JavaSide side(host, scenarioOf("exit 7\nthrow java/lang/Error\n"), [&ended](std::uint32_t code) { ended = code; });
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    EXPECT_EQ(ended.load(), 7u);
    EXPECT_FALSE(host.exceptionPending());
}

// The list names what the launcher handed over: its semaphore and its
// extraction directory, as System.getProperty gives them.
TEST(JavaSide, DeletionListNamesTheLaunchersSemaphoreAndDirectory) {
    std::vector<std::string> written;
    // The hooks are given by position: the four empty ones are openWindow, writeStartFlag, run and
    // awaitFile, followed by vmProperty and writeDeletionList.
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
        // The path contains a space, which shows that the step takes the rest of the line as one
        // path.
        JavaSide side(host, scenarioOf("deletion-list C:\\a b\\windel.txt\n"), platform);
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
        EXPECT_TRUE(journalHas(host, "list written")) << journalText(host);
    }
    {
        Host host;
        JavaSide side(host, scenarioOf("deletion-list C:\\windel.txt\n"), platform);
        // Set in the host before main runs, this hides the directory from the VM options. The
        // semaphore is not set here and still comes from them.
        host.setSystemProperty("orvix.tempDir", L"C:\\moved");
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    }
    // Empties the hook for the next case; the JavaSides above took their own copies. With no
    // source left for the directory, the step notes that and writes nothing.
    platform.vmProperty = nullptr;
    {
        Host host;
        JavaSide side(host, scenarioOf("deletion-list C:\\windel.txt\n"), platform);
        host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
        EXPECT_TRUE(journalHas(host, "deletion-list: orvix.tempDir is not set")) << journalText(host);
    }
    // Two entries for three runs: the run without a directory never reached the hook. The second
    // entry has the moved directory beside the semaphore from the VM options.
    EXPECT_EQ(written, (std::vector<std::string>{"C:\\a b\\windel.txt|Local\\c:_setup.exe0|C:\\ovx1.tmp_dir2",
                                                 "C:\\windel.txt|Local\\c:_setup.exe0|C:\\moved"}));
}

TEST(JavaSide, WaitingForJavaThreadsWaitsUntilTheyEnded) {
    Host host;
    // The thread started first sleeps longer, so waiting for just the last one started would miss
    // its end.
    JavaSide side(host, scenarioOf("thread 300\nthread 50\n"), noEnd);
    host.callStatic(kKelvaneLauncherClass, "main", kMainSignature, {jnihost::Value::object(host.stringArray({}))});
    EXPECT_TRUE(journalHas(host, "main returns"));
    // Each thread notes its end before it finishes, so after the join both lines are in the
    // journal.
    side.waitForJavaThreads();
    EXPECT_TRUE(journalHas(host, "java thread 1 ended"));
    EXPECT_TRUE(journalHas(host, "java thread 2 ended"));
}

// Two Java threads may raise this at the same moment, hence the atomic.
std::atomic<int> callsOnOtherThreads{0};
// Set before main is called and only read by the threads started afterwards, so it needs no lock.
std::thread::id mainThread;

// Counts a call when it runs off the test's thread and its JNIEnv answers there with JNI version
// 10, so a count of 2 proves both the separate threads and a working environment in them.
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
    // The argument 2 belongs to the second step, so each thread used the arguments of its own
    // step.
    EXPECT_TRUE(journalHas(host, "call " + misc + ".getWindowTitle0(I)Ljava/lang/String; (2)")) << journalText(host);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(JavaSide, WhatTheScenarioLeavesOutIsMissing) {
    Host host;
    // Takes away a class, a method and a field. The method is named with its signature, the field
    // by its name alone.
    JavaSide side(host,
                  scenarioOf("omit-class com/kelvane/runtime/installer/platform/win32/Misc\n"
                             "omit-method com/orvix/runtime/WinLauncher initAwtSplashConfig "
                             "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V\n"
                             "omit-field com/orvix/runtime/util/WinDel externalExecutable\n"),
                  noEnd);
    JNIEnv* env = host.env();
    EXPECT_EQ(env->FindClass("com/kelvane/runtime/installer/platform/win32/Misc"), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
    // JNI forbids most calls while an exception is pending, so it is cleared before the next
    // lookup; otherwise the empty list of refused calls expected at the end could not hold.
    env->ExceptionClear();
    jclass orvix = env->FindClass(kOrvixLauncherClass);
    EXPECT_EQ(env->GetStaticMethodID(orvix, "initAwtSplashConfig", kSplashSignature), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoSuchMethodError");
    env->ExceptionClear();
    // The class keeps its other method: an omission removes what it names and nothing beside it.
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
