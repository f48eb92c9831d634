// The JVM launch against the JNI host: the launch properties and the thread
// stack, JVM creation, the splash call, the registration hand-over, the
// WinDel field, the module-name property, main's arguments, exceptions from
// Java with nothing left pending, and the fatal ends of a missing launcher
// class or main method.
#include "jvm/launch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "jni_host.h"
#include "jvm/jvm_loader.h"
#include "jvm/vm_options.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/module_path.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_home.h"
#include "win_test_support.h"

namespace {

namespace config = kvn::config;
using jnihost::Call;
using jnihost::Value;
using testsupport::ScopedVariable;

// The launcher whose main runs when productKind is "i". With "o" or no product kind, main runs on
// kOtherLauncher instead, so the fixture defines both.
constexpr char kInstallerLauncher[] = "com/kelvane/runtime/launcher/WinLauncher";
// Besides being the launcher class outside product kind "i", this class takes the splash call
// whatever the kind is, so hiding it in an "i" launch loses the splash but not main.
constexpr char kOtherLauncher[] = "com/orvix/runtime/WinLauncher";
constexpr char kCommon[] = "com/kelvane/runtime/installer/platform/win32/Common";
constexpr char kWinDel[] = "com/orvix/runtime/util/WinDel";
// Fourteen parameters: two booleans, then four groups of one string and two ints. The groups are
// status text with its position, status colour with font size and weight, and the same two for the
// version text. The strings therefore sit at indexes 2, 5, 8 and 11.
constexpr char kSplashSignature[] =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
constexpr char kMainSignature[] = "([Ljava/lang/String;)V";

// What the Java side of a test saw.
struct JavaSide {
    // A null element of the Java array is kept as "<null>", so it can be told from an empty
    // string, which several of main's arguments legitimately are.
    std::vector<std::wstring> mainArguments;
    int mainCalls = 0;
    // One entry per call, in call order, since a failed registration is reported by a second call
    // with false.
    std::vector<bool> initFromLauncher;
    std::vector<Value> splash;
    std::vector<std::string> options;  // what JNI_CreateJavaVM received
    size_t stackReservation = 0;
    DWORD createThread = 0;
};

// JNI_CreateJavaVM is replaced by a plain function that can capture nothing, so it reaches the
// running test's host and record through these globals. A test with a local Host must point
// currentHost at it before launching.
jnihost::Host* currentHost = nullptr;
JavaSide* currentSide = nullptr;
// What createInHost returns. SetUp puts it back to JNI_OK, so a test that makes creation fail does
// not affect the next one.
jint createResult = JNI_OK;

// The whole reservation of the calling thread's stack, from its lowest
// address to its base.
size_t stackReservationOfThisThread() {
    using Limits = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
    // The function is looked up at run time and a missing export gives 0, so the test program
    // still loads where kernel32 does not have it. The step through void* avoids a cast between
    // unrelated function pointer types.
    const auto limits = reinterpret_cast<Limits>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentThreadStackLimits")));
    if (!limits) return 0;
    ULONG_PTR low = 0, high = 0;
    limits(&low, &high);
    return static_cast<size_t>(high - low);
}

// Takes the place of JNI_CreateJavaVM. It runs on whichever thread the launch uses to create the
// JVM, so the stack size and thread id it records tell the tests where and how that thread was
// made.
jint JNICALL createInHost(JavaVM** vm, void** env, void* arguments) {
    const auto* init = static_cast<const JavaVMInitArgs*>(arguments);
    // The option strings are copied, because the JavaVMInitArgs belong to the caller and the
    // checks run after the launch has returned.
    for (jint i = 0; i < init->nOptions; ++i) currentSide->options.push_back(init->options[i].optionString);
    currentSide->stackReservation = stackReservationOfThisThread();
    currentSide->createThread = GetCurrentThreadId();
    // The facts above are recorded even when creation is to fail, while vm and env stay unwritten,
    // so the code under test has nothing but the result code to go by.
    if (createResult != JNI_OK) return createResult;
    *vm = currentHost->vm();
    *env = currentHost->env();
    return JNI_OK;
}

// Shared body of the Java main methods. It appends to the record, so a test that launches twice
// must clear its JavaSide in between or it would read the first launch's arguments at the low
// indexes.
Value recordMain(JavaSide& side, Call& call) {
    ++side.mainCalls;
    // An array the host cannot read as strings counts as empty; the call itself has been counted
    // already, so mainCalls and mainArguments can be judged separately.
    for (const auto& argument : call.host.strings(call.args.at(0).v.l).value_or(std::vector<std::optional<std::wstring>>{})) {
        side.mainArguments.push_back(argument.value_or(L"<null>"));
    }
    return Value::none();
}

// Runs the launch in this process against a fake JVM. SetUp supplies a complete Java side, so a
// test removes or redefines just the part whose absence or misbehaviour it is about.
class JvmLaunch : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        // The extraction directory is the test's own folder, which is also where the log goes. A
        // test that lets the exit path run must clear this setting first.
        setExtractionDirectory(pathtest::ansi(folder_));
        // Both globals must be set before a launch, because createInHost dereferences them without
        // a check.
        currentHost = &host_;
        currentSide = &side_;
        createResult = JNI_OK;
        replaceCreateJavaVmEntry(&createInHost);
        defineJavaSide();
    }
    // The pointers lead to members of this fixture, or to locals of the test body that are already
    // gone, so they are dropped before the next test.
    void TearDown() override {
        currentHost = nullptr;
        currentSide = nullptr;
    }
    void defineJavaSide() {
        // Both launchers get the same main, so the product kind can be changed freely and the log,
        // not the record, shows which class was chosen.
        for (const char* launcher : {kInstallerLauncher, kOtherLauncher}) {
            host_.defineClass(launcher).staticMethod("main", kMainSignature,
                                                     [this](Call& call) { return recordMain(side_, call); });
        }
        host_.defineClass(kOtherLauncher).staticMethod("initAwtSplashConfig", kSplashSignature, [this](Call& call) {
            side_.splash = call.args;
            return Value::none();
        });
        host_.defineClass(kCommon).staticMethod("initFromLauncher", "(Z)V", [this](Call& call) {
            side_.initFromLauncher.push_back(call.args.at(0).v.z != JNI_FALSE);
            return Value::none();
        });
        // The field is defined without a value; the launch is what fills it, and the tests read it
        // back from the host.
        host_.defineClass(kWinDel).staticField("externalExecutable", "Ljava/lang/String;");
    }
    // Supplies the two message texts shown by the fatal ends of the launch, next to the
    // configuration the test chooses.
    void install(kvn::ConfigTable config) {
        kvn::MessageTable messages = {
            {kvn::message::mainClassNotLoaded, u"main class not loaded"},
            {kvn::message::mainMethodNotFound, u"main method not found"},
        };
        installTables(std::move(config), std::move(messages));
    }
    // Calls runJava directly on the test's thread, with no launch properties. launchJava, which
    // builds those properties and starts the thread, is tested separately further down.
    bool run(const std::vector<std::wstring>& arguments = {L"setup.exe"}) {
        request_.arguments = arguments;
        buildVmOptions({}, arguments, request_.init);
        return runJava(request_);
    }
    // Comparing with an empty list instead of asking for emptiness makes a failing test print the
    // refused calls themselves.
    void expectNothingRefused() { EXPECT_EQ(host_.refusedCalls(), std::vector<std::string>{}); }

    std::wstring folder_;
    // A test that loops over cases makes a local Host for each one instead, because a hidden class
    // or removed method would otherwise carry over to the next case.
    jnihost::Host host_;
    JavaSide side_;
    LaunchRequest request_;
};

// The reset has to forget both values: the VM pointer and the environment of the thread that
// created it.
TEST_F(JvmLaunch, ResetForgetsTheCreatedJvm) {
    install({});
    ASSERT_TRUE(run({L"setup.exe"}));
    ASSERT_NE(createdJavaVm(), nullptr);
    resetCreatedJavaVm();
    EXPECT_EQ(createdJavaVm(), nullptr);
    EXPECT_EQ(jvmThreadEnv(), nullptr);
}

TEST_F(JvmLaunch, HandsTheLauncherFactsToJavaAndCallsMain) {
    install({
        {config::productKind, "i"},
        {config::executableKind, "1"},
        {config::mainClass, "com.example.Main"},
        {config::programArguments, "-tok1 'tok 2'"},
    });
    ASSERT_TRUE(run({L"setup.exe", L"-q"}));
    // The first five entries are fixed: the product kind flag, the main class, the error and
    // output redirection files and the append flag. Then come the program's own name, the
    // configured arguments with quotes resolved, and last the user's. Here that is 5 + 1 + 2 + 1 =
    // 9, and index 7 is "tok 2", which the two param lines in the log confirm.
    EXPECT_EQ(side_.mainArguments, (std::vector<std::wstring>{L"true", L"com.example.Main", L"", L"", L"false",
                                                              L"setup.exe", L"-tok1", L"tok 2", L"-q"}));
    EXPECT_EQ(host_.text(host_.staticField(kWinDel, "externalExecutable").v.l), reportedModuleFileName());
    EXPECT_EQ(host_.systemProperty("orvix.moduleName"), getModulePathWide());
    EXPECT_EQ(createdJavaVm(), host_.vm());
    EXPECT_NE(jvmThreadEnv(), nullptr);
    // The JVM is destroyed after main returns, yet createdJavaVm and jvmThreadEnv still give their
    // values until they are reset.
    EXPECT_TRUE(host_.destroyed());
    EXPECT_TRUE(side_.splash.empty());
    for (const char* line : {"Creating JVM", "JVM created", "load helper dll", "calling main", "main returned",
                             "dest JVM", "launch done", "param count: 9", "param 7: tok 2",
                             "main class: com/kelvane/runtime/launcher/WinLauncher"}) {
        EXPECT_TRUE(logtest::logged(line)) << line;
    }
    expectNothingRefused();
}

// The Java side here lacks the table's classes, so registration stops at
// the first one, whatever this executable exports.
TEST_F(JvmLaunch, FailedRegistrationTellsJavaAndLeavesNothingPending) {
    install({{config::productKind, "i"}});
    ASSERT_TRUE(run());
    // Java is told true before the registration is tried, and false once it has failed. The launch
    // carries on to main all the same.
    EXPECT_EQ(side_.initFromLauncher, (std::vector<bool>{true, false}));
    EXPECT_TRUE(logtest::logged(
        "ERROR: could not load class com/kelvane/runtime/installer/platform/win32/FileVersion"));
    EXPECT_TRUE(logtest::logged("ERROR: registering helper dll failed"));
    EXPECT_EQ(side_.mainCalls, 1);
    expectNothingRefused();
}

TEST_F(JvmLaunch, RedirectionFilesAreExpandedAndMadeAbsolute) {
    const ScopedVariable folder(L"KVN_TEST_LOG_FOLDER", L"C:\\logs");
    // The doubled backslash in the output file's value is one backslash after parsing, and the
    // relative result gets the launcher's directory in front: out\\run.txt becomes <launcher
    // directory>out\run.txt. The error file is absolute once its variable is replaced, so nothing
    // is put before it.
    install({
        {config::errorLogRedirect, "1"},
        {config::errorLogFile, "${KVN_TEST_LOG_FOLDER}\\err.txt"},
        {config::outputLogRedirect, "1"},
        {config::outputLogFile, "out\\\\run.txt"},
        {config::redirectAppend, "1"},
        {config::programArguments, "-dir ${KVN_TEST_LOG_FOLDER}"},
    });
    ASSERT_TRUE(run());
    // Five fixed entries, the program name, "-dir" and the expanded folder make eight. Index 7
    // shows that variables are also replaced in the configured arguments.
    ASSERT_EQ(side_.mainArguments.size(), 8u);
    EXPECT_EQ(side_.mainArguments[2], L"C:\\logs\\err.txt");
    EXPECT_EQ(side_.mainArguments[3], getLauncherDirectory().wide + L"out\\run.txt");
    EXPECT_EQ(side_.mainArguments[4], L"true");
    EXPECT_EQ(side_.mainArguments[7], L"C:\\logs");

    // A second launch in the same test needs the option record reset and a fresh JavaSide; without
    // the latter, indexes 2 and 3 would still hold the first launch's files.
    resetVmOptionRecord();
    side_ = JavaSide{};
    // A dollar sign without braces is not a variable, and this value reaches Java unchanged, with
    // no directory added. The output file is configured without its redirect switch, so Java gets
    // an empty string for it.
    install({{config::errorLogRedirect, "1"}, {config::errorLogFile, "$kept\\as is"}, {config::outputLogFile, "x"}});
    ASSERT_TRUE(run());
    ASSERT_GE(side_.mainArguments.size(), 4u);
    EXPECT_EQ(side_.mainArguments[2], L"$kept\\as is");
    EXPECT_EQ(side_.mainArguments[3], L"");
}

TEST_F(JvmLaunch, OtherProductSkipsRegistration) {
    install({{config::productKind, "o"}, {config::mainClass, "my.mod/app.Main"}, {config::moduleMode, "1"}});
    // The two user options are treated differently: -J-Xmx1g still reaches main as an argument,
    // while the sun.locale.formatasdefault property is kept out of main's list.
    ASSERT_TRUE(run({L"setup.exe", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=true"}));
    EXPECT_TRUE(side_.initFromLauncher.empty());
    EXPECT_FALSE(logtest::logged("load helper dll"));
    EXPECT_TRUE(logtest::logged("main class: com/orvix/runtime/WinLauncher"));
    // With module mode on, the main class is passed with a leading slash. The first entry is
    // "false" because the product kind is not "i".
    EXPECT_EQ(side_.mainArguments, (std::vector<std::wstring>{L"false", L"/my.mod/app.Main", L"", L"", L"false",
                                                              L"setup.exe", L"-J-Xmx1g"}));
}

TEST_F(JvmLaunch, SplashGetsItsFourteenArgumentsWithTextsFromTheCodePage) {
    // The status text is split into two literals because a hex escape takes in every hex digit
    // that follows, and the "e" would otherwise join \xDF. In code page 1252 the bytes FC and DF
    // are U+00FC and U+00DF, which is what Java must receive.
    install({
        {config::splashPresent, "1"},
        {config::splashSecondFlag, "1"},
        {config::splashStatusText, "Gr\xFC\xDF" "e"},
        {config::splashStatusX, "10"},
        {config::splashStatusY, "20"},
        {config::splashStatusColor, "#ff0000"},
        {config::splashStatusFontSize, "12"},
        {config::splashStatusFontWeight, "700"},
        {config::splashVersionText, "1.0"},
        {config::splashVersionX, "30"},
        {config::splashVersionY, "40"},
        {config::splashVersionColor, "#00ff00"},
        {config::splashVersionFontSize, "9"},
        {config::splashVersionFontWeight, "400"},
    });
    ASSERT_TRUE(run());
    ASSERT_EQ(side_.splash.size(), 14u);
    // The ten booleans and ints are compared in one go; the strings at indexes 2, 5, 8 and 11 are
    // object references and have to be read through the host.
    const std::vector<Value> numbers = {side_.splash[0], side_.splash[1], side_.splash[3],  side_.splash[4],
                                        side_.splash[6], side_.splash[7], side_.splash[9],  side_.splash[10],
                                        side_.splash[12], side_.splash[13]};
    EXPECT_EQ(numbers, (std::vector<Value>{Value::boolean(true), Value::boolean(true), Value::integer(10),
                                           Value::integer(20), Value::integer(12), Value::integer(700),
                                           Value::integer(30), Value::integer(40), Value::integer(9),
                                           Value::integer(400)}));
    EXPECT_EQ(host_.text(side_.splash[2].v.l), L"Gr\u00FC\u00DFe");
    EXPECT_EQ(host_.text(side_.splash[5].v.l), L"#ff0000");
    EXPECT_EQ(host_.text(side_.splash[8].v.l), L"1.0");
    EXPECT_EQ(host_.text(side_.splash[11].v.l), L"#00ff00");
    expectNothingRefused();
}

// Each case takes one class or method away from an otherwise complete Java side. Every one of
// these lookups is optional to the launch: it must log its own message, leave no refused call and
// still run main once.
TEST_F(JvmLaunch, EveryLookupThatFailsIsLoggedAndTheLaunchGoesOn) {
    struct Case {
        const char* name;
        std::function<void(jnihost::Host&)> remove;
        const char* logged;
    };
    // Hiding kOtherLauncher loses just the splash call here, because the launches below use
    // product kind "i" and so find main in kInstallerLauncher.
    const Case cases[] = {
        {"splash_class", [](jnihost::Host& h) { h.hideClass(kOtherLauncher); },
         "ERROR: could not find main class for splash properties"},
        {"splash_method", [](jnihost::Host& h) { h.defineClass(kOtherLauncher).removeMethod("initAwtSplashConfig", kSplashSignature); },
         "ERROR: could not find method for splash properties"},
        {"common_class", [](jnihost::Host& h) { h.hideClass(kCommon); },
         "ERROR: did not find com/kelvane/runtime/installer/platform/win32/Common"},
        {"init_method", [](jnihost::Host& h) { h.defineClass(kCommon).removeMethod("initFromLauncher", "(Z)V"); },
         "ERROR: did not find initMethod"},
        {"windel_class", [](jnihost::Host& h) { h.hideClass(kWinDel); }, "ERROR: did not find WinDel class"},
        {"set_property", [](jnihost::Host& h) {
             h.defineClass("java/lang/System")
                 .removeMethod("setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
         },
         "ERROR: could not get method for module name init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetVmOptionRecord();
        logtest::startInTestFolder();
        // A new host for each case, since what a case removes is not put back.
        jnihost::Host host;
        currentHost = &host;
        JavaSide side;
        currentSide = &side;
        for (const char* launcher : {kInstallerLauncher, kOtherLauncher}) {
            host.defineClass(launcher).staticMethod("main", kMainSignature,
                                                    [&side](Call& call) { return recordMain(side, call); });
        }
        host.defineClass(kOtherLauncher).staticMethod("initAwtSplashConfig", kSplashSignature,
                                                      [](Call&) { return Value::none(); });
        host.defineClass(kCommon).staticMethod("initFromLauncher", "(Z)V", [](Call&) { return Value::none(); });
        host.defineClass(kWinDel).staticField("externalExecutable", "Ljava/lang/String;");
        // Must come after the definitions above; taking something away first would have no effect,
        // as the definitions would then add it.
        c.remove(host);
        install({{config::productKind, "i"}, {config::splashPresent, "1"}});
        LaunchRequest request;
        request.arguments = {L"setup.exe"};
        buildVmOptions({}, request.arguments, request.init);
        EXPECT_TRUE(runJava(request));
        EXPECT_TRUE(logtest::logged(c.logged));
        EXPECT_EQ(side.mainCalls, 1);
        EXPECT_EQ(host.refusedCalls(), std::vector<std::string>{});
    }
}

TEST_F(JvmLaunch, MissingWinDelFieldIsLogged) {
    jnihost::Host host;
    currentHost = &host;
    for (const char* launcher : {kInstallerLauncher, kOtherLauncher}) {
        host.defineClass(launcher).staticMethod("main", kMainSignature,
                                                [this](Call& call) { return recordMain(side_, call); });
    }
    // The class exists but has no externalExecutable field, so the class lookup succeeds and the
    // field lookup is the one that fails. A missing class is a separate case with its own message.
    host.defineClass(kWinDel);
    install({});
    EXPECT_TRUE(run());
    EXPECT_TRUE(logtest::logged("ERROR: did not find WinDel field"));
    EXPECT_EQ(host.refusedCalls(), std::vector<std::string>{});
}

TEST_F(JvmLaunch, ExceptionsFromJavaCallsAreLoggedAndCleared) {
    // Makes a Java method that throws and returns nothing. The lambda keeps the bare pointer,
    // which is fine for the string literals passed here.
    const auto throwing = [](const char* text) {
        return [text](Call& call) {
            call.host.throwNew("java/lang/IllegalStateException", pathtest::fromUtf8(text));
            return Value::none();
        };
    };
    // These definitions replace the recording ones from SetUp. JNI allows very few calls while an
    // exception is pending, so each must be cleared before the launch goes on to its next call, or
    // the later steps up to main would be refused.
    host_.defineClass(kCommon).staticMethod("initFromLauncher", "(Z)V", throwing("init refused"));
    host_.defineClass(kOtherLauncher).staticMethod("initAwtSplashConfig", kSplashSignature, throwing("no splash"));
    install({{config::productKind, "i"}, {config::splashPresent, "1"}});
    ASSERT_TRUE(run());
    EXPECT_TRUE(logtest::logged("ERROR: java.lang.IllegalStateException: init refused"));
    EXPECT_TRUE(logtest::logged("ERROR: java.lang.IllegalStateException: no splash"));
    EXPECT_EQ(side_.mainCalls, 1);
    expectNothingRefused();
}

// Unlike an exception from the calls made before it, one from main decides the result: the launch
// returns false and skips the JVM's destruction. The exception is still described and cleared, so
// nothing is left pending for the caller.
TEST_F(JvmLaunch, ExceptionFromMainFailsTheLaunch) {
    host_.defineClass(kOtherLauncher).staticMethod("main", kMainSignature, [](Call& call) {
        call.host.throwNew("java/lang/RuntimeException", L"installer broke \u00E9");
        return Value::none();
    });
    install({});
    EXPECT_FALSE(run());
    EXPECT_TRUE(logtest::logged("ERROR: an exception occurred"));
    EXPECT_TRUE(logtest::logged("ERROR: could not call main"));
    EXPECT_FALSE(logtest::logged("dest JVM"));
    EXPECT_FALSE(host_.destroyed());
    EXPECT_FALSE(host_.exceptionPending());
    const auto journal = host_.journal();
    // The journal is searched for a line that begins with ExceptionDescribe, whatever text follows
    // the name.
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& line) { return line.find("ExceptionDescribe") == 0; }),
              journal.end());
    expectNothingRefused();
}

// Reading the exception's text calls toString, which can itself throw. That second exception has
// to be cleared as well, and the log then says that the text is not available.
TEST_F(JvmLaunch, ExceptionWhoseToStringThrowsIsClearedToo) {
    host_.defineClass("test/BadThrowable", "java/lang/RuntimeException")
        .method("toString", "()Ljava/lang/String;", [](Call& call) {
            call.host.throwNew("java/lang/IllegalStateException", L"no text");
            return Value::object(nullptr);
        });
    host_.throwNew("test/BadThrowable", L"hidden");
    EXPECT_FALSE(reportJavaException(host_.env(), Describe::no));
    EXPECT_FALSE(host_.exceptionPending());
    EXPECT_TRUE(logtest::logged("ERROR: the exception's text is not available"));
    // With nothing pending any more the same call returns true: the result means that no exception
    // was found.
    EXPECT_TRUE(reportJavaException(host_.env(), Describe::no));
    expectNothingRefused();
}

// These two lookups are the ones the launch cannot do without. It shows a message box and ends the
// process with code 1, so invokeMain must not return; it is called directly with the host's
// environment, without creating a JVM.
TEST_F(JvmLaunch, MissingLauncherClassOrMainEndsTheLauncher) {
    struct Case {
        const char* name;
        std::function<void(jnihost::Host&)> remove;
        const wchar_t* message;
        const char* logged;
    };
    const Case cases[] = {
        {"class", [](jnihost::Host& h) { h.hideClass(kOtherLauncher); }, L"main class not loaded",
         "ERROR: could not find main class"},
        {"method", [](jnihost::Host& h) { h.defineClass(kOtherLauncher).removeMethod("main", kMainSignature); },
         L"main method not found", "ERROR: could not find main method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jnihost::Host host;
        host.defineClass(kOtherLauncher).staticMethod("main", kMainSignature, [](Call&) { return Value::none(); });
        c.remove(host);
        install({});
        // The exit path would empty the extraction directory, where the log is.
        clearExtractionDirectory();
        // The catcher turns the process exit into a C++ exception, which lets the test survive the
        // fatal path and check the exit code.
        faults::ExitCatcher exit;
        faults::BoxRecorder boxes;
        LaunchRequest request;
        request.arguments = {L"setup.exe"};
        try {
            invokeMain(host.env(), request);
            ADD_FAILURE() << "the launcher went on";
        } catch (const faults::ProcessExit& exited) {
            EXPECT_EQ(exited.code, 1u);
        }
        ASSERT_EQ(boxes.boxes().size(), 1u);
        // Compares the beginning alone, so the box may carry further text after the configured
        // message.
        EXPECT_EQ(boxes.boxes()[0].text.substr(0, wcslen(c.message)), c.message);
        EXPECT_TRUE(logtest::logged(c.logged));
        EXPECT_EQ(host.refusedCalls(), std::vector<std::string>{});
    }
}

TEST_F(JvmLaunch, JvmThatCannotBeCreatedFailsTheLaunch) {
    install({});
    // createInHost returns this before it sets vm or env, so there is no environment to call Java
    // with and main must stay uncalled.
    createResult = JNI_ERR;
    EXPECT_FALSE(run());
    EXPECT_TRUE(logtest::logged("ERROR: could not initialize JVM"));
    EXPECT_EQ(side_.mainCalls, 0);
    resetJvmLoader();
    EXPECT_FALSE(run());
}

// launchJava as a whole: the properties first, the thread's stack, the result.

HANDLE(WINAPI* realCreateThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) =
    nullptr;
// Arguments of the latest CreateThread call, kept in globals because the replacement is a plain
// function. Each launch overwrites them.
SIZE_T requestedStack = 0;
DWORD requestedFlags = 0;

// Notes the stack size and flags and passes everything on unchanged, so the JVM thread really runs
// and its actual reservation can be measured. realCreateThread must be set before the first call.
HANDLE WINAPI recordingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                    LPVOID parameter, DWORD flags, LPDWORD id) {
    requestedStack = stack;
    requestedFlags = flags;
    return realCreateThread(security, stack, start, parameter, flags, id);
}

// Sets the last error and returns null, as the system does when it cannot make a thread.
HANDLE WINAPI failingCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The stack size comes from the last valid -Xss option in the configured VM options. It is checked
// twice: as the size requested from CreateThread and as the reservation the thread really has.
TEST_F(JvmLaunch, ThreadStackOfTheLastXssOption) {
    struct Case {
        const char* options;
        SIZE_T requested;
        size_t reserved;  // what the thread gets under Wine: at least 1 MiB
    };
    // 512k is 512 * 1024 = 524288. 1k is raised to the smallest request, 65536. Of 2m and 4m the
    // later one wins, giving 4194304. "512kb" is not a valid size, so the 2m before it stands as
    // 2097152. No option at all requests 0, which leaves the size to the system's default.
    const Case cases[] = {
        {"-Xss512k", 524288, 1048576},
        {"-Xss1k", 65536, 1048576},
        {"-Xss2m -Xmx1g -Xss4m", 4194304, 4194304},
        {"-Xss2m -Xss512kb", 2097152, 2097152},
        {"", 0, 1048576},
    };
    realCreateThread = sys::kernel32().CreateThread.defaultFunction();
    const sys::ScopedSystemCall<decltype(&::CreateThread)> recording(sys::kernel32().CreateThread,
                                                                      &recordingCreateThread);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        resetVmOptionRecord();
        // A fresh record for each launch, so that mainCalls is 1 each time and does not add up
        // over the cases.
        side_ = JavaSide{};
        install({{config::vmOptions, c.options}});
        EXPECT_TRUE(launchJava({L"setup.exe"}, ""));
        EXPECT_EQ(requestedStack, c.requested);
        // Without this flag CreateThread takes the size as the initial commit, not as the
        // reservation, and -Xss would not set how far the stack can grow.
        EXPECT_EQ(requestedFlags, static_cast<DWORD>(STACK_SIZE_PARAM_IS_A_RESERVATION));
        EXPECT_EQ(side_.stackReservation, c.reserved);
        EXPECT_NE(side_.createThread, GetCurrentThreadId());
        EXPECT_EQ(side_.mainCalls, 1);
        EXPECT_TRUE(logtest::logged("used stack size " + std::to_string(c.requested)));
    }
}

// A failed CreateThread does not fail the launch: the JVM is then created on the caller's thread,
// which the matching thread id proves, and main still runs once.
TEST_F(JvmLaunch, WithoutAThreadTheJvmRunsOnTheCallingThread) {
    const sys::ScopedSystemCall<decltype(&::CreateThread)> failing(sys::kernel32().CreateThread, &failingCreateThread);
    install({});
    EXPECT_TRUE(launchJava({L"setup.exe"}, ""));
    EXPECT_EQ(side_.createThread, GetCurrentThreadId());
    EXPECT_EQ(side_.mainCalls, 1);
}

// The JVM is created on another thread, so its failure has to be carried back to the caller of
// launchJava as the return value.
TEST_F(JvmLaunch, FailureOnTheJvmThreadIsTheLaunchsResult) {
    install({});
    createResult = JNI_ERR;
    EXPECT_FALSE(launchJava({L"setup.exe"}, ""));
}

// The launch properties come first and in a fixed order, and the configured VM options follow
// them. The semaphore name, the manual runtime and the product kind each add a property here.
TEST_F(JvmLaunch, LaunchPropertiesOpenTheOptionList) {
    RunFlags flags = runFlags();
    flags.manualRuntime = true;
    setRunFlags(flags);
    install({{config::productKind, "i"}, {config::vmOptions, "-Dconfigured=1"}});
    {
        const ScopedVariable path(L"PATH", L"C:\\jre\\bin;C:\\windows");
        // Setting an empty value removes the variable. The console code page property is added
        // when MANPATH is absent, so a value inherited from the environment would change the list.
        _putenv("MANPATH=");
        EXPECT_TRUE(launchJava({L"setup.exe"}, "ovxtw01"));
    }
    const std::string extraction = pathtest::ansi(folder_);
    const std::vector<std::string> expected = {
        "-Dorvix.semaphoreName=ovxtw01",
        "-Dorvix.manualJre=true",
        "-Dorvix.isKelvane=true",
        "-Dorvix.moduleName=" + getModulePath(),
        "-Dsun.java.command=" + getModulePath(),
        "-Dorvix.tempDir=" + extraction,
        "-Dorvix.unextractedPosition=0",
        "-Djava.library.path=C:\\jre\\bin;C:\\windows",
        "-Dorvix.consoleCodepage=cp" + std::to_string(GetConsoleOutputCP()),
        "-Dconfigured=1",
    };
    // More options follow the expected ones, so just the beginning is compared. This check must
    // come first, because the range built below would otherwise run past the end of the list.
    ASSERT_GE(side_.options.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(side_.options.begin(), side_.options.begin() + expected.size()), expected);
}

TEST_F(JvmLaunch, ManpathLeavesOutTheConsoleCodePageAndARestartHasNoPosition) {
    RunFlags flags = runFlags();
    flags.languageRestart = true;
    setRunFlags(flags);
    install({});
    // With MANPATH set, the console code page property that would follow java.library.path is left
    // out, which makes the library path the last entry. The text compared below,
    // "-Djava.library.path=", is 20 characters long.
    _putenv("MANPATH=/usr/share/man");
    const std::vector<std::string> properties = buildLaunchProperties("");
    _putenv("MANPATH=");
    EXPECT_EQ(properties.back().compare(0, 20, "-Djava.library.path="), 0);
    EXPECT_NE(std::find(properties.begin(), properties.end(), "-Dorvix.unextractedPosition=-1"), properties.end());
}

}  // namespace

// launchJava with the stand-in jvm.dll loaded into this process, its Java
// side shaped by a scenario and its transcript read back.
class StandinJvmLaunch : public testing::Test {
protected:
    // A failed load ends SetUp and skips the test body, but TearDown still runs, which is why it
    // checks the handle before freeing it.
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        setExtractionDirectory(pathtest::ansi(folder_));
        library_ = LoadLibraryW((standin::standinBinaries() + L"\\jvm.dll").c_str());
        ASSERT_NE(library_, nullptr);
        // The entry point is the library's own export, so the launch crosses a real DLL boundary
        // here, where the other fixture stays inside a function of this program.
        replaceCreateJavaVmEntry(reinterpret_cast<CreateJavaVmFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "JNI_CreateJavaVM"))));
        transcript_ = folder_ + L"\\transcript.txt";
    }
    void TearDown() override {
        if (library_) FreeLibrary(library_);
    }
    // Launches with the scenario and the configured options; the transcript's lines.
    std::vector<std::string> launch(const std::string& scenario, const std::string& options, bool& result,
                                    const std::vector<std::wstring>& arguments = {L"setup.exe", L"-q"}) {
        // The scenario reaches the library as a system property among the configured VM options,
        // while the transcript's path travels in an environment variable that is set just for this
        // call.
        const std::wstring scenarioFile = folder_ + L"\\scenario.txt";
        pathtest::writeFile(scenarioFile, scenario);
        const ScopedVariable transcript(L"KVN_STANDIN_TRANSCRIPT", transcript_);
        install({{config::productKind, "i"},
                 {config::mainClass, "com.example.Main"},
                 {config::vmOptions, "-Dkvn.standin.scenario=" + pathtest::ansi(scenarioFile) + " " + options}});
        result = launchJava(arguments, "");
        std::vector<std::string> lines;
        // Read after launchJava has returned, so that the lines written while the JVM was being
        // destroyed are included.
        const std::string text = pathtest::readFile(transcript_);
        size_t start = 0;
        // Splits at line feeds and drops a carriage return before them. Empty lines are kept, a
        // last line without a line feed counts, and a final line feed adds no extra entry:
        // "a\r\nb\n" gives "a" and "b".
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }
    void install(kvn::ConfigTable config) {
        installTables(std::move(config), {{kvn::message::mainClassNotLoaded, u"main class not loaded"}});
    }
    static bool has(const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    // Gives the index of the first line that contains the text, or lines.size() if none does. An
    // absent line therefore sorts after every present one, and callers compare with lines.size()
    // to see whether it was found.
    static size_t indexOf(const std::vector<std::string>& lines, const std::string& part) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(part) != std::string::npos) return i;
        }
        return lines.size();
    }

    std::wstring folder_;
    std::wstring transcript_;
    HMODULE library_ = nullptr;
};

TEST_F(StandinJvmLaunch, CreatesTheJvmAndCallsMainThroughTheRealLibrary) {
    bool result = false;
    const auto lines = launch("thread 200\n", "-Xss4m", result);
    EXPECT_TRUE(result);
    // The expected order of the options: the launch properties, then the configured -Xss4m, then
    // the class path. Each entry is looked up by part of its text, as several values depend on the
    // machine.
    const std::vector<std::string> order = {
        "option -Dorvix.isKelvane=true", "option -Dorvix.moduleName=", "option -Dsun.java.command=",
        "option -Dorvix.tempDir=",       "option -Dorvix.unextractedPosition=", "option -Djava.library.path=",
        "option -Xss4m",                 "option -Djava.class.path=",
    };
    size_t previous = 0;
    for (const std::string& part : order) {
        const size_t at = indexOf(lines, part);
        EXPECT_LT(at, lines.size()) << part;
        EXPECT_GE(at, previous) << part;
        previous = at;
    }
    EXPECT_TRUE(has(lines, "initFromLauncher"));
    EXPECT_TRUE(has(lines, "externalExecutable"));
    EXPECT_TRUE(has(lines, "System.setProperty orvix.moduleName"));
    // Five fixed entries plus "setup.exe" and "-q" make seven, so the main class is at index 1 and
    // the user's option at index 6.
    EXPECT_TRUE(has(lines, "main arguments 7"));
    EXPECT_TRUE(has(lines, "main argument 1 \"com.example.Main\""));
    EXPECT_TRUE(has(lines, "main argument 6 \"-q\""));
    // Destroying the JVM must wait for the Java thread the scenario started. If the DestroyJavaVM
    // line were absent this comparison could still pass, so its presence is checked on its own
    // below.
    EXPECT_LT(indexOf(lines, "java thread 1 ended"), indexOf(lines, "DestroyJavaVM"));
    // 4m is 4 * 1024 * 1024 = 4194304, measured on the thread that created the JVM.
    EXPECT_TRUE(has(lines, "stack reservation 4194304"));
    EXPECT_TRUE(has(lines, "DestroyJavaVM"));
    EXPECT_TRUE(logtest::logged("launch done"));
    EXPECT_FALSE(has(lines, "refused"));
}

TEST_F(StandinJvmLaunch, ExceptionFromMainFailsTheLaunch) {
    bool result = true;
    const auto lines = launch("throw java/lang/IllegalStateException the installer broke\n", "", result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(logtest::logged("ERROR: java.lang.IllegalStateException: the installer broke"));
    EXPECT_TRUE(logtest::logged("ERROR: could not call main"));
    EXPECT_TRUE(has(lines, "ExceptionDescribe"));
    // An exception from main leaves the JVM undestroyed with the library too, matching the
    // in-process host test.
    EXPECT_FALSE(has(lines, "DestroyJavaVM"));
    EXPECT_FALSE(has(lines, "refused"));
}

TEST_F(StandinJvmLaunch, MissingClassesOfTheLaunchAreLoggedAndNothingIsRefused) {
    bool result = false;
    const auto lines = launch(
        "omit-class com/kelvane/runtime/installer/platform/win32/Common\n"
        "omit-class com/orvix/runtime/util/WinDel\n"
        "omit-method java/lang/System setProperty (Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;\n",
        "", result);
    EXPECT_TRUE(result);
    EXPECT_TRUE(logtest::logged("ERROR: did not find com/kelvane/runtime/installer/platform/win32/Common"));
    EXPECT_TRUE(logtest::logged("ERROR: did not find WinDel class"));
    EXPECT_TRUE(logtest::logged("ERROR: could not get method for module name init"));
    EXPECT_TRUE(has(lines, "main arguments"));
    EXPECT_FALSE(has(lines, "refused"));
}

// The launch run from a copy of this executable whose path the ANSI code
// page cannot hold: the 8-bit launch property gets the short form, and Java
// gets the exact path through System.setProperty.
TEST(JvmLaunchChild, Report) {
    // The result file is given by the parent test. In an ordinary run of the program there is
    // none, and this test skips itself.
    const std::wstring resultFile = pathtest::childResultFile();
    if (resultFile.empty()) GTEST_SKIP() << "runs only as a child of the module-name scenario";
    // There is no fixture here, so the host, the record and the JVM entry point are set up by
    // hand, with no more than this launch needs.
    jnihost::Host host;
    host.defineClass(kOtherLauncher).staticMethod("main", kMainSignature, [](Call&) { return Value::none(); });
    host.defineClass(kWinDel).staticField("externalExecutable", "Ljava/lang/String;");
    JavaSide side;
    currentHost = &host;
    currentSide = &side;
    replaceCreateJavaVmEntry(&createInHost);
    LaunchRequest request;
    request.arguments = {L"setup.exe"};
    const std::vector<std::string> properties = buildLaunchProperties("");
    buildVmOptions(properties, request.arguments, request.init);
    const bool launched = runJava(request);
    // With an empty semaphore name, no manual runtime and no product kind, none of the properties
    // that can precede the module name is added, so it comes first.
    const std::string launchProperty = properties.at(0);
    // The report is made of key=value lines. The two paths that went through Java are written as
    // UTF-8, because the ANSI code page cannot hold them; the launch property is written with the
    // bytes it already has.
    pathtest::writeFile(resultFile,
                        std::string("launched=") + (launched ? "1" : "0") + "\nlaunchProperty=" + launchProperty +
                            "\nproperty=" + pathtest::utf8(host.systemProperty("orvix.moduleName").value_or(L"<none>")) +
                            "\nwinDel=" +
                            pathtest::utf8(host.text(host.staticField(kWinDel, "externalExecutable").v.l).value_or(L"<none>")) +
                            "\n");
}

TEST_F(JvmLaunch, ModuleNamePropertyIsTheExactPathWhereTheCodePageCannotHoldIt) {
    // The test depends on the folder name having no form in the ANSI code page. Under a Japanese
    // code page the 8-bit path would be exact and the short form would not be needed.
    ASSERT_EQ(GetACP(), 1252u) << "the Japanese name must be outside the ANSI code page";
    const std::wstring japanese = folder_ + L"\\" + pathtest::kJapaneseName;
    ASSERT_TRUE(CreateDirectoryW(japanese.c_str(), nullptr));
    const std::wstring copy = japanese + L"\\setup.exe";
    // The module path is that of the running executable, so the test program itself is copied into
    // the folder and run from there.
    ASSERT_TRUE(CopyFileW(pathtest::ownExecutable().c_str(), copy.c_str(), FALSE));

    const pathtest::ChildRun run = pathtest::runChild(copy, "JvmLaunchChild.Report", folder_, {});
    ASSERT_EQ(run.exitCode, 0u);
    const std::string report = pathtest::readFile(run.resultFile);
    EXPECT_EQ(pathtest::resultValue(report, "launched"), "1");
    EXPECT_EQ(pathtest::fromUtf8(pathtest::resultValue(report, "property")), copy);
    EXPECT_EQ(pathtest::resultValue(report, "launchProperty"),
              "-Dorvix.moduleName=" + pathtest::ansi(pathtest::shortPath(copy)));
    // The WinDel field may hold the short form of the path, so it is expanded before the
    // comparison, while the orvix.moduleName property above must match the copy's path exactly.
    EXPECT_EQ(pathtest::longPath(pathtest::fromUtf8(pathtest::resultValue(report, "winDel"))), copy);
}
