// jvm.dll driven the way the launcher drives it, with scenarios: the
// transcript shows what the launcher handed over and what main did, natives
// registered from this executable are reached from main, DestroyJavaVM waits
// for the scenario's Java threads, and what a scenario leaves out fails the
// way a VM fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "module_files.h"
#include "path_test_support.h"
#include "platform/handles.h"
#include "runtime_home.h"

namespace standin {
namespace {

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

const std::string kRegistry = "com/kelvane/runtime/installer/platform/win32/Registry";

// Including the newline in the search makes the match run to the end of a line, so "main arguments
// 4" is not found in "main arguments 42". The start of the line is not tied down.
bool has(const std::string& transcript, const std::string& line) {
    return transcript.find(line + "\n") != std::string::npos;
}

// The test's own natives, registered on the stand-in's Java side.
jboolean JNICALL keyExists(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    // Answers true just for root 1, view 0 and a three-character path starting with S, so "->
    // true" in the transcript shows that the scenario's three arguments arrived in order. The
    // length comes from GetStringLength because JNI does not promise a terminator after the
    // characters.
    const jchar* chars = env->GetStringChars(path, nullptr);
    const bool found = root == 1 && view == 0 && env->GetStringLength(path) == 3 && chars[0] == L'S';
    env->ReleaseStringChars(path, chars);
    return found ? JNI_TRUE : JNI_FALSE;
}

jobjectArray JNICALL enumSubKeys(JNIEnv* env, jclass, jint, jstring, jint) {
    // The second element is left null on purpose of the check in the first test, which expects the
    // array to be printed as one string followed by null. The name has no terminator, so its
    // length of 2 is passed along.
    jobjectArray keys = env->NewObjectArray(2, env->FindClass("java/lang/String"), nullptr);
    const jchar name[] = {L'\u00e9', L'x'};
    env->SetObjectArrayElement(keys, 0, env->NewString(name, 2));
    return keys;
}

// A JVM library of its own with a scenario file beside it, driven like the launcher.
class StandinScenario : public testing::Test {
protected:
    // The order matters: the home has to be laid out before its library can be loaded, and the
    // transcript variable is set before a test creates a VM. The ASSERT macros leave SetUp early,
    // and gtest then skips the test body, so create_ is not called while null.
    void SetUp() override {
        home_ = pathtest::testFolder() + L"\\jre";
        layOutHome(home_, setup_);
        library_.reset(LoadLibraryW(jvmLibraryPath(home_, setup_).c_str()));
        ASSERT_TRUE(library_.valid()) << GetLastError();
        create_ = reinterpret_cast<CreateJavaVM>(reinterpret_cast<void*>(GetProcAddress(library_.get(), "JNI_CreateJavaVM")));
        ASSERT_NE(create_, nullptr);
        transcript_ = home_ + L"\\transcript.txt";
        scenario_ = home_ + L"\\scenario.txt";
        SetEnvironmentVariableW(L"KVN_STANDIN_TRANSCRIPT", transcript_.c_str());
    }
    // The variable belongs to the whole process, so it is removed to keep later tests from
    // inheriting this transcript path.
    void TearDown() override { SetEnvironmentVariableW(L"KVN_STANDIN_TRANSCRIPT", nullptr); }

    // Writes the scenario file and creates a VM whose first option names it. On JNI_OK vm_ and
    // env_ are ready for the other helpers. The tests that succeed here end with DestroyJavaVM
    // themselves, as TearDown does not do it.
    jint create(const std::string& scenario, std::vector<std::string> options = {}) {
        pathtest::writeFile(scenario_, scenario);
        options.insert(options.begin(), "-Dkvn.standin.scenario=" + utf8(scenario_));
        std::vector<JavaVMOption> raw;
        // raw holds pointers into the strings of options, so the scenario option is inserted
        // before this loop, and options must stay unchanged until create_ has returned.
        for (std::string& option : options) raw.push_back({option.data(), nullptr});
        JavaVMInitArgs args = {JNI_VERSION_1_8, static_cast<jint>(raw.size()), raw.data(), JNI_FALSE};
        return create_(&vm_, reinterpret_cast<void**>(&env_), &args);
    }

    // What the launcher does between creating the VM and calling main.
    void prepareAsTheLauncher() {
        jclass common = env_->FindClass("com/kelvane/runtime/installer/platform/win32/Common");
        ASSERT_NE(common, nullptr);
        // The signature (Z)V means one boolean and no result; the transcript shows the JNI_TRUE as
        // "(true)".
        env_->CallStaticVoidMethod(common, env_->GetStaticMethodID(common, "initFromLauncher", "(Z)V"), JNI_TRUE);
        const JNINativeMethod natives[] = {
            {const_cast<char*>("keyExists0"), const_cast<char*>("(ILjava/lang/String;I)Z"),
             reinterpret_cast<void*>(&keyExists)},
            {const_cast<char*>("enumSubKeys0"), const_cast<char*>("(ILjava/lang/String;I)[Ljava/lang/String;"),
             reinterpret_cast<void*>(&enumSubKeys)},
        };
        // The natives must be registered before callMain, because the scenario's "call" lines
        // reach them from inside main. The count of 2 has to match the table above.
        ASSERT_EQ(env_->RegisterNatives(env_->FindClass(kRegistry.c_str()), natives, 2), JNI_OK);
        jclass winDel = env_->FindClass("com/orvix/runtime/util/WinDel");
        const jchar path[] = {L'C', L':', L'\\', L'\u65e5'};
        // The path ends in U+65E5 to show that text beyond ASCII survives: the transcript is
        // expected to hold it as the UTF-8 bytes e6 97 a5.
        env_->SetStaticObjectField(winDel, env_->GetStaticFieldID(winDel, "externalExecutable", "Ljava/lang/String;"),
                                   env_->NewString(path, 4));
    }

    // Looks up main and passes the arguments as a Java string array. An exception thrown by main
    // is left pending, so the caller has to check for it before making further JNI calls.
    void callMain(const std::vector<std::wstring>& arguments) {
        jclass launcher = env_->FindClass("com/kelvane/runtime/launcher/WinLauncher");
        ASSERT_NE(launcher, nullptr);
        jmethodID main = env_->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
        ASSERT_NE(main, nullptr);
        jobjectArray array =
            env_->NewObjectArray(static_cast<jsize>(arguments.size()), env_->FindClass("java/lang/String"), nullptr);
        for (size_t i = 0; i < arguments.size(); ++i) {
            env_->SetObjectArrayElement(
                array, static_cast<jsize>(i),
                env_->NewString(reinterpret_cast<const jchar*>(arguments[i].data()), static_cast<jsize>(arguments[i].size())));
        }
        env_->CallStaticVoidMethod(launcher, main, array);
    }

    std::string transcript() { return transcriptText(transcript_); }

public:
    // Creates and destroys a VM on the calling thread, with the scenario file as it is.
    jint createForThread() {
        JavaVMInitArgs args = {JNI_VERSION_1_8, 0, nullptr, JNI_FALSE};
        JavaVM* vm = nullptr;
        void* env = nullptr;
        // No options are passed, so the scenario is named through the environment instead. The
        // variable is process-wide and is cleared as soon as the creation returns, whether or not
        // it worked. The local vm and env leave the fixture's own pointers untouched.
        SetEnvironmentVariableW(L"KVN_STANDIN_SCENARIO", scenario_.c_str());
        const jint result = create_(&vm, &env, &args);
        SetEnvironmentVariableW(L"KVN_STANDIN_SCENARIO", nullptr);
        if (result == JNI_OK) vm->DestroyJavaVM();
        return result;
    }

protected:

    HomeSetup setup_;
    std::wstring home_;
    std::wstring transcript_;
    std::wstring scenario_;
    UniqueLibrary library_;
    // Points into library_, so it is usable only while that library stays loaded.
    CreateJavaVM create_ = nullptr;
    JavaVM* vm_ = nullptr;
    // Belongs to the thread that called create; JNI does not allow an environment to be used from
    // another thread.
    JNIEnv* env_ = nullptr;
};

TEST_F(StandinScenario, TheTranscriptShowsTheLaunchAndWhatMainDid) {
    // The two calls hand over an int, a string and an int, then an int, null and an int, matching
    // the registered signatures. The Java thread is there so that DestroyJavaVM has something to
    // wait for.
    ASSERT_EQ(create("call " + kRegistry + " keyExists0 (ILjava/lang/String;I)Z\n"
                     "arg int 1\narg string SOF\narg int 0\n"
                     "call " + kRegistry + " enumSubKeys0 (ILjava/lang/String;I)[Ljava/lang/String;\n"
                     "arg int 1\narg null\narg int 0\n"
                     "thread 400\n",
                     {"-Xss4m", "-Dorvix.tempDir=C:\\t"}),
              JNI_OK);
    prepareAsTheLauncher();
    // Four arguments, numbered from 0 in the transcript; the empty one must appear as a pair of
    // quotes and not shift the numbers after it.
    callMain({L"true", L"com.example.Main", L"", L"-q"});
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(vm_->DestroyJavaVM(), JNI_OK);

    const std::string t = transcript();
    for (const std::string& line : {
             std::string("option -Xss4m"),
             std::string("property kvn.standin.scenario=") + utf8(scenario_),
             std::string("property orvix.tempDir=C:\\t"),
             std::string("FindClass com/kelvane/runtime/installer/platform/win32/Common"),
             std::string("CallStatic com/kelvane/runtime/installer/platform/win32/Common.initFromLauncher(Z)V "
                         "(true)"),
             "RegisterNatives " + kRegistry + " keyExists0 (ILjava/lang/String;I)Z",
             "RegisterNatives " + kRegistry + " enumSubKeys0 (ILjava/lang/String;I)[Ljava/lang/String;",
             std::string("SetStaticObjectField com/orvix/runtime/util/WinDel.externalExecutable = \"C:\\\xe6\x97\xa5\""),
             std::string("main arguments 4"),
             std::string("main argument 1 \"com.example.Main\""),
             std::string("main argument 2 \"\""),
             std::string("main argument 3 \"-q\""),
             "call " + kRegistry + ".keyExists0(ILjava/lang/String;I)Z -> true",
             "call " + kRegistry + ".enumSubKeys0(ILjava/lang/String;I)[Ljava/lang/String; -> [\"\xc3\xa9x\", null]",
             std::string("java thread 1 ended"),
             std::string("DestroyJavaVM"),
         })
        EXPECT_TRUE(has(t, line)) << line << "\n" << t;
    // DestroyJavaVM waited for the Java thread.
    EXPECT_LT(t.find("java thread 1 ended"), t.find("DestroyJavaVM"));
    // A call made with an exception pending would be logged as refused, so this shows that the
    // whole launch sequence kept to the JNI rules.
    EXPECT_EQ(t.find("refused"), std::string::npos) << t;
}

// The scenario removes one class and one method. The first failed lookup leaves its exception
// pending, so the next FindClass returns null although WinLauncher exists; after ExceptionClear
// the same lookup succeeds.
TEST_F(StandinScenario, ALookupThatFailsLeavesItsErrorAndTheNextCallIsRefused) {
    ASSERT_EQ(create("omit-class com/orvix/runtime/util/WinDel\n"
                     "omit-method com/kelvane/runtime/launcher/WinLauncher main ([Ljava/lang/String;)V\n"),
              JNI_OK);
    EXPECT_EQ(env_->FindClass("com/orvix/runtime/util/WinDel"), nullptr);
    // A launcher that does not clear the exception gets its next call refused.
    EXPECT_EQ(env_->FindClass("com/kelvane/runtime/launcher/WinLauncher"), nullptr);
    // The reference is taken before the clear, since afterwards ExceptionOccurred would return
    // null. The check on it is made later, once the exceptions are out of the way.
    jthrowable pending = env_->ExceptionOccurred();
    env_->ExceptionClear();
    jclass launcher = env_->FindClass("com/kelvane/runtime/launcher/WinLauncher");
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(env_->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V"), nullptr);
    env_->ExceptionClear();
    EXPECT_NE(pending, nullptr);
    EXPECT_EQ(vm_->DestroyJavaVM(), JNI_OK);
    const std::string t = transcript();
    EXPECT_TRUE(has(t, "FindClass com/orvix/runtime/util/WinDel -> NoClassDefFoundError")) << t;
    EXPECT_TRUE(has(t, "refused FindClass: exception pending (java/lang/NoClassDefFoundError)")) << t;
    EXPECT_TRUE(has(t, "GetStaticMethodID com/kelvane/runtime/launcher/WinLauncher.main([Ljava/lang/String;)V -> "
                       "NoSuchMethodError"))
        << t;
}

TEST_F(StandinScenario, MainThrowsAndTheLauncherSeesTheException) {
    ASSERT_EQ(create("throw com/example/SetupFailed no space left\n"), JNI_OK);
    callMain({});
    ASSERT_TRUE(env_->ExceptionCheck());
    jthrowable thrown = env_->ExceptionOccurred();
    // The lookups and the toString call below need the exception cleared first; thrown remains a
    // valid local reference after that. The scenario spells the class with slashes, while toString
    // gives it with dots.
    env_->ExceptionClear();
    jmethodID toString = env_->GetMethodID(env_->FindClass("java/lang/Object"), "toString", "()Ljava/lang/String;");
    jstring text = static_cast<jstring>(env_->CallObjectMethod(thrown, toString));
    const jchar* chars = env_->GetStringChars(text, nullptr);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(chars), static_cast<size_t>(env_->GetStringLength(text))),
              L"com.example.SetupFailed: no space left");
    env_->ReleaseStringChars(text, chars);
    // Nothing is pending any more, so this call has nothing to print and must simply return.
    env_->ExceptionDescribe();
    EXPECT_EQ(vm_->DestroyJavaVM(), JNI_OK);
    EXPECT_TRUE(has(transcript(), "main throws com/example/SetupFailed no space left")) << transcript();
}

TEST_F(StandinScenario, ABadScenarioFailsTheCreationAndSaysWhy) {
    // The first line is valid and the second is not, which shows that the message counts lines
    // from 1 and names the one that failed.
    EXPECT_EQ(create("sleep 1\nsleep soon\n"), JNI_ERR);
    EXPECT_TRUE(has(transcript(), "scenario error: line 2: time must be a decimal from 0 to 3600000")) << transcript();
    // create would write the file again, so the missing file is tested with an option built by
    // hand.
    DeleteFileW(scenario_.c_str());
    std::string option = "-Dkvn.standin.scenario=" + utf8(scenario_);
    JavaVMOption raw = {option.data(), nullptr};
    JavaVMInitArgs args = {JNI_VERSION_1_8, 1, &raw, JNI_FALSE};
    EXPECT_EQ(create_(&vm_, reinterpret_cast<void**>(&env_), &args), JNI_ERR);
    EXPECT_NE(transcript().find("scenario error: cannot read "), std::string::npos) << transcript();
}

TEST_F(StandinScenario, MainShowsAWindowWritesTheStartFlagAndStartsTheExternalExecutable) {
    ASSERT_EQ(create("window Setup \xc3\xa9\n"
                     "start-flag 2\n"
                     "run \"{externalExecutable}\" -version\n"),
              JNI_OK);
    // Main puts this path in place of {externalExecutable}, so the field has to be set before
    // callMain. It names the java.exe in the test's own home, whose runs are read back below.
    const std::wstring java = home_ + L"\\bin\\java.exe";
    jclass winDel = env_->FindClass("com/orvix/runtime/util/WinDel");
    env_->SetStaticObjectField(winDel, env_->GetStaticFieldID(winDel, "externalExecutable", "Ljava/lang/String;"),
                               env_->NewString(reinterpret_cast<const jchar*>(java.data()), static_cast<jsize>(java.size())));
    callMain({});
    EXPECT_FALSE(env_->ExceptionCheck());

    // The window is looked up after main has returned, so it must outlive the call.
    EXPECT_NE(FindWindowW(L"KvnStandinJavaWindow", L"Setup \u00e9"), nullptr);
    // The value's name ends in the process id, which keeps test processes running at the same time
    // from reading each other's flag.
    const std::wstring flag = L"InstallStarted_" + std::to_wstring(GetCurrentProcessId());
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix", flag.c_str(), RRF_RT_REG_DWORD, nullptr,
                           &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    // The flag lives in the user's registry, outside the test folder, so it is removed here,
    // before an ASSERT further down can end the test.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix", flag.c_str());
    // The started program writes its run record in its own time, so this polls up to 600 times
    // with 100 ms between, about 60 seconds, and stops at the first record.
    for (int i = 0; i < 600 && runsIn(home_ + L"\\bin").empty(); ++i) Sleep(100);
    const std::vector<RunRecord> runs = runsIn(home_ + L"\\bin");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].commandLine, "\"" + utf8(java) + "\" -version");
    EXPECT_EQ(vm_->DestroyJavaVM(), JNI_OK);

    const std::string t = transcript();
    EXPECT_TRUE(has(t, "window Setup \xc3\xa9 shown")) << t;
    EXPECT_TRUE(has(t, "start flag " + utf8(flag) + " = 2")) << t;
    // The line goes on with a process id the test cannot know, so just its beginning is searched
    // for, without has.
    EXPECT_NE(t.find("run \"" + utf8(java) + "\" -version started process "), std::string::npos) << t;
}

// Lines of a deletion list (UTF-16, CR LF).
std::vector<std::wstring> listLines(const std::string& bytes) {
    // The bytes are copied into a wide string rather than read through a cast pointer, which
    // avoids alignment trouble. A wchar_t is two bytes here, so 20 bytes make 10 characters.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> lines;
    // Each line ends at its CR LF, and the next starts two characters later. Text after the last
    // CR LF is not returned, and an empty line is kept as an empty string, which the list's layout
    // relies on.
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The first await names a file that does not exist and gives up after 1 ms without failing main.
// The second finds its file already there, so its limit of 60000 ms is not used up.
TEST_F(StandinScenario, MainAwaitsItsSignalAndListsTheExtractionDirectoryForDeletion) {
    const std::wstring extraction = home_ + L"\\ovx1.tmp_dir2";
    testsupport::makeDirectories(extraction + L"\\jre\\bin");
    pathtest::writeFile(extraction + L"\\kvnruntime.jar", "jar");
    pathtest::writeFile(extraction + L"\\jre\\bin\\jvm.dll", "dll");
    const std::wstring go = home_ + L"\\go";
    pathtest::writeFile(go, "");
    const std::wstring list = home_ + L"\\windel.txt";
    ASSERT_EQ(create("await 1 " + utf8(home_ + L"\\never") + "\nawait 60000 " + utf8(go) + "\ndeletion-list " +
                         utf8(list) + "\n",
                     {"-Dorvix.semaphoreName=Local\\c:_setup.exe0", "-Dorvix.tempDir=" + utf8(extraction)}),
              JNI_OK);
    callMain({});
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(vm_->DestroyJavaVM(), JNI_OK);

    const std::vector<std::wstring> lines = listLines(pathtest::readFile(list));
    // The ten lines are the semaphore name, "delete", two markers, two files, an empty separator
    // and three folders. The ASSERT guards the iterator arithmetic below.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + 4),
              (std::vector<std::wstring>{L"Local\\c:_setup.exe0", L"delete", L"EOSMARKER", L"EOSMARKER"}));
    std::vector<std::wstring> files(lines.begin() + 4, lines.begin() + 6);
    // The order of the files is not part of the check, so they are sorted first. The folders are
    // compared as they stand: the deepest comes first, because a folder can be removed only once
    // it is empty.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::wstring>{extraction + L"\\jre\\bin\\jvm.dll", extraction + L"\\kvnruntime.jar"}));
    EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 6, lines.end()),
              (std::vector<std::wstring>{L"", extraction + L"\\jre\\bin", extraction + L"\\jre", extraction}));
    const std::string t = transcript();
    EXPECT_TRUE(has(t, "await " + utf8(home_ + L"\\never") + " gave up after 1 ms")) << t;
    EXPECT_TRUE(has(t, "await " + utf8(go) + " done")) << t;
    EXPECT_TRUE(has(t, "deletion list " + utf8(list) + " with 2 files and 3 folders")) << t;
}

// Carries the fixture into the thread and the result back. created starts as JNI_ERR, so a thread
// that never gets to store its result cannot pass for a success.
struct OnItsOwnStack {
    StandinScenario* test;
    jint created = JNI_ERR;
};

DWORD WINAPI createOnItsOwnStack(void* parameter) {
    auto* run = static_cast<OnItsOwnStack*>(parameter);
    run->created = run->test->createForThread();
    return 0;
}

TEST_F(StandinScenario, TheTranscriptShowsTheStackReservationOfTheCreatingThread) {
    pathtest::writeFile(scenario_, "");
    OnItsOwnStack run{this};
    // 4 << 20 is 4194304 bytes, the number expected in the transcript. Without the flag,
    // CreateThread would take the size as the amount to commit at first, not as the reservation.
    UniqueHandle thread(CreateThread(nullptr, 4 << 20, createOnItsOwnStack, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    ASSERT_TRUE(thread.valid()) << GetLastError();
    // run lives on this function's stack and the thread writes to it, so the wait has no time
    // limit; its result may be read only afterwards.
    WaitForSingleObject(thread.get(), INFINITE);
    EXPECT_EQ(run.created, JNI_OK);
    EXPECT_TRUE(has(transcript(), "stack reservation 4194304")) << transcript();
}

// The child's side of the test below: main ends the process as the installer does.
TEST(StandinScenarioChild, RunsMainThatExits) {
    // In an ordinary run there is no result file and the test skips itself. It needs the library
    // and scenario variables that the parent test sets for its child.
    const std::wstring resultFile = pathtest::childResultFile();
    if (resultFile.empty()) GTEST_SKIP() << "runs only as a child of the exit test";
    UniqueLibrary library(LoadLibraryW(pathtest::environment(L"KVN_STANDIN_CHILD_LIBRARY").c_str()));
    ASSERT_TRUE(library.valid()) << GetLastError();
    const auto create =
        reinterpret_cast<CreateJavaVM>(reinterpret_cast<void*>(GetProcAddress(library.get(), "JNI_CreateJavaVM")));
    JavaVMInitArgs args = {JNI_VERSION_1_8, 0, nullptr, JNI_FALSE};
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    ASSERT_EQ(create(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
    jclass launcher = env->FindClass("com/orvix/runtime/WinLauncher");
    env->CallStaticVoidMethod(launcher, env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V"),
                              env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr));
    // Reached only if main comes back, which the exit scenario must prevent. The parent prints
    // this text when the exit code is not the expected one.
    pathtest::writeFile(resultFile, "main returned");
}

TEST_F(StandinScenario, MainEndsTheProcessWithTheScenariosCode) {
    pathtest::writeFile(scenario_, "sleep 10\nexit 23\n");
    // The exit has to happen in a child, since it would otherwise end the whole test run. The code
    // 23 cannot be mistaken for gtest's own result, which is 0 or 1.
    const pathtest::ChildRun run = pathtest::runChild(
        pathtest::ownExecutable(), "StandinScenarioChild.RunsMainThatExits", home_,
        {{L"KVN_STANDIN_CHILD_LIBRARY", jvmLibraryPath(home_, setup_)}, {L"KVN_STANDIN_SCENARIO", scenario_}});
    EXPECT_EQ(run.exitCode, 23u) << pathtest::readFile(run.resultFile);
    EXPECT_TRUE(has(transcript(), "main ends the process with 23")) << transcript();
}

}  // namespace
}  // namespace standin
