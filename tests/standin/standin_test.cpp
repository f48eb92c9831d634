// The stand-in runtime does what launcher tests rely on: java.exe prints the
// configured line on standard error and exits with the configured code,
// unpack200.exe undoes the packed form when started the way the launcher
// starts it, jvm.dll loads and serves the invocation interface, nojni.dll
// lacks JNI_CreateJavaVM, and the helper lays homes out where runtimes have
// their files.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>

#include <string>
#include <thread>
#include <vector>

#include "module_files.h"
#include "path_test_support.h"
#include "platform/handles.h"
#include "runtime_home.h"

namespace standin {
namespace {

using pathtest::fileExists;
using pathtest::readFile;
using pathtest::testFolder;
using pathtest::writeFile;

// What a child run leaves behind, filled in by runProgram. Both texts are read from files after
// the child has ended, so they are complete and keep their CRLF line ends.
struct Finished {
    // Stays at 4294967295 when the child could not be started. No case in the tables expects that
    // value, so a failed start also shows up in the exit code comparison.
    DWORD exitCode = ~0u;
    std::string out;
    std::string err;
};

// Runs application with exactly commandLine (a null application: the command
// line names the program), standard output and error into files, window hidden.
Finished runProgram(const wchar_t* application, std::wstring commandLine, const std::wstring& folder) {
    Finished finished;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const std::wstring outPath = folder + L"\\child.out";
    const std::wstring errPath = folder + L"\\child.err";
    {
        UniqueHandle out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr));
        UniqueHandle err(CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr));
        if (!out || !err) {
            ADD_FAILURE() << "cannot create the output files: " << GetLastError();
            return finished;
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION process = {};
        if (!testsupport::createProcessRidingOutWine(application, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                            &startup, &process)) {
            ADD_FAILURE() << "CreateProcessW failed: error " << GetLastError();
            return finished;
        }
        UniqueHandle processHandle(process.hProcess);
        UniqueHandle threadHandle(process.hThread);
        if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 10000);
            ADD_FAILURE() << "the stand-in did not finish";
        }
        GetExitCodeProcess(process.hProcess, &finished.exitCode);
    }
    finished.out = readFile(outPath);
    finished.err = readFile(errPath);
    return finished;
}

// Adds quotes around a path so that blanks in it do not split it into several arguments. Nothing
// inside is escaped, which is enough for file paths because Windows does not allow a quote in
// them.
std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// java.exe as the launcher asks for a version.
Finished runJavaVersion(const std::wstring& exe, const std::wstring& folder) {
    return runProgram(nullptr, quoted(exe) + L" -version", folder);
}

// Sets an environment variable for the length of a scope and puts the former value back
// afterwards. Children started meanwhile see the change, because they are started with a null
// environment block and inherit this process's variables. A null value removes the variable.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        // The call returns the number of characters copied, and 0 when the variable does not
        // exist. This has to run before the new value is set, or the old one would be lost.
        had_ = GetEnvironmentVariableW(name, old_, sizeof old_ / sizeof old_[0]) > 0;
        SetEnvironmentVariableW(name, value);
    }
    // A null value deletes the variable, so one that was not there before is gone again.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_ : nullptr); }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const wchar_t* name_;
    wchar_t old_[4096] = {};
    bool had_ = false;
};

// One row of configuration and expected outcome for java.exe. The first line and exit code go into
// standin.cfg, and the exit code is also what the process must return.
struct JavaCase {
    const char* name;
    bool configured;  // false: no standin.cfg at all
    const char* firstLine;
    DWORD exitCode;
    // The whole of standard error, compared exactly, CRLF included.
    const char* expectedErr;
};

class StandinJava : public testing::TestWithParam<JavaCase> {};

TEST_P(StandinJava, PrintsTheConfiguredLineAndExitsWithTheConfiguredCode) {
    const JavaCase& c = GetParam();
    const std::wstring folder = testFolder();
    const std::wstring home = folder + L"\\jre";
    HomeSetup setup;
    setup.config.javaFirstLine = c.firstLine;
    setup.config.javaExitCode = c.exitCode;
    layOutHome(home, setup);
    // layOutHome writes standin.cfg in any case, so the row without a configuration has to delete
    // it. The assertion also proves that the file was there, in the folder where java.exe looks
    // for it.
    if (!c.configured) {
        ASSERT_TRUE(DeleteFileW((home + L"\\bin\\standin.cfg").c_str()));
    }

    const Finished finished = runJavaVersion(home + L"\\bin\\java.exe", folder);
    EXPECT_EQ(finished.exitCode, c.exitCode);
    EXPECT_EQ(finished.err, c.expectedErr);
    EXPECT_EQ(finished.out, "");
    const std::vector<RunRecord> runs = runsIn(home + L"\\bin");
    // An assertion that stops the test, because the lines below index the first record. Exactly
    // one record also shows that a single start is not logged twice.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "java.exe");
    // The log keeps the command line as UTF-8 with its quotes, so the expected text is built the
    // same way as in runJavaVersion.
    EXPECT_EQ(runs[0].commandLine, utf8(quoted(home + L"\\bin\\java.exe") + L" -version"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandinJava,
    testing::Values(
        JavaCase{"WithoutConfiguration", false, "", 0, "openjdk version \"11.0.2\" 2019-01-15\r\n"},
        JavaCase{"OldVersionLine", true, "java version \"1.8.0_251\"", 0, "java version \"1.8.0_251\"\r\n"},
        JavaCase{"FailingRuntime", true, "openjdk version \"17\"", 1, "openjdk version \"17\"\r\n"},
        JavaCase{"LargeExitCode", true, "x", 3221225477u, "x\r\n"},
        JavaCase{"NothingPrinted", true, "", 0, ""}),
    [](const testing::TestParamInfo<JavaCase>& info) { return info.param.name; });

TEST(StandinJavaRuns, EachCopyRecordsItsOwnNameInTheSharedLog) {
    const std::wstring folder = testFolder();
    HomeSetup setup;
    // Adds javaw.exe next to java.exe. Both share the one standin.cfg in bin, hence the same exit
    // code 5 from each.
    setup.javaw = true;
    setup.config.javaExitCode = 5;
    layOutHome(folder + L"\\jre", setup);
    const std::wstring bin = folder + L"\\jre\\bin";
    EXPECT_EQ(runJavaVersion(bin + L"\\javaw.exe", folder).exitCode, 5u);
    EXPECT_EQ(runJavaVersion(bin + L"\\java.exe", folder).exitCode, 5u);
    const std::vector<RunRecord> runs = runsIn(bin);
    ASSERT_EQ(runs.size(), 2u);
    // The log is in order of starting. javaw.exe ran first here, so a fixed name or a reversed
    // order would fail.
    EXPECT_EQ(runs[0].program, "javaw.exe");
    EXPECT_EQ(runs[1].program, "java.exe");
}

TEST(StandinJavaRuns, OptionVariablesAreAnnouncedBeforeTheFirstLine) {
    const std::wstring folder = testFolder();
    layOutHome(folder + L"\\jre", HomeSetup{});
    ScopedVariable tool(L"JAVA_TOOL_OPTIONS", L"-Xmx1m");
    // The other two variables are removed for the test, because a value set on the developer's
    // machine could add a line of its own and break the exact comparison below.
    ScopedVariable plain(L"_JAVA_OPTIONS", nullptr);
    ScopedVariable kit(L"JDK_JAVA_OPTIONS", nullptr);
    const Finished finished = runJavaVersion(folder + L"\\jre\\bin\\java.exe", folder);
    EXPECT_EQ(finished.err, std::string("Picked up JAVA_TOOL_OPTIONS: -Xmx1m\r\n") + kDefaultFirstLine + "\r\n");
}

TEST(StandinJavaRuns, TheStartIsRecordedBeforeTheDelay) {
    const std::wstring folder = testFolder();
    HomeSetup setup;
    setup.config.javaDelayMs = 600000;
    layOutHome(folder + L"\\jre", setup);
    const std::wstring bin = folder + L"\\jre\\bin";
    std::wstring commandLine = quoted(bin + L"\\java.exe") + L" -version";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(testsupport::createProcessRidingOutWine(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &process))
        << "error " << GetLastError();
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    for (int i = 0; i < 600 && runsIn(bin).empty(); ++i) Sleep(100);
    EXPECT_EQ(runsIn(bin).size(), 1u);
    // A stand-in that ignored its ten-minute delay would be gone by now.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 2000), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
}

TEST(StandinJavaRuns, ABadConfigurationIsReportedWithExitCodeTwo) {
    const std::wstring folder = testFolder();
    layOutHome(folder + L"\\jre", HomeSetup{});
    const std::wstring bin = folder + L"\\jre\\bin";
    writeFile(bin + L"\\standin.cfg", "java-exit-code=1\njava-delay=5\n");
    const Finished finished = runJavaVersion(bin + L"\\java.exe", folder);
    EXPECT_EQ(finished.exitCode, 2u);
    EXPECT_NE(finished.err.find("standin.cfg: line 2: unknown key (java-delay)"), std::string::npos) << finished.err;
    // The start is logged even though the configuration is bad, so recording must not depend on
    // reading standin.cfg.
    EXPECT_EQ(runsIn(bin).size(), 1u);
}

// The two ways to start unpack200.exe. In the launcher's form the program is passed separately and
// the command line holds only the arguments, so its first token is an option and not the program
// name. In the other form the program comes first, as usual.
enum class CommandForm { asTheLauncher, programFirst };

// One row of unpack settings. Output, removal of the packed file and exit code are independent of
// each other, so a run can write a whole jar and still fail.
struct UnpackCase {
    const char* name;
    CommandForm form;
    UnpackOutput output;
    bool removesPack;
    DWORD exitCode;
};

class StandinUnpack : public testing::TestWithParam<UnpackCase> {};

TEST_P(StandinUnpack, TurnsThePackedFileIntoTheJar) {
    const UnpackCase& c = GetParam();
    const std::wstring folder = testFolder();
    // The blank in the folder name makes the quoting matter, because an unquoted path would fall
    // apart into two arguments.
    const std::wstring home = folder + L"\\runtime home";
    // An odd size, so that half of it has to be rounded. 70001 / 2 gives 35000, the length
    // expected of a partial jar.
    const std::string jarBytes = pathtest::patternBytes(70001);
    HomeSetup setup;
    setup.config.unpackOutput = c.output;
    setup.config.unpackRemovesPack = c.removesPack;
    setup.config.unpackExitCode = c.exitCode;
    // Names the jar as it should be after unpacking. layOutHome stores it in packed form under the
    // same name with .pack added, and the jar itself does not exist until the tool runs.
    setup.packedJars = {{L"lib\\ext\\localedata.jar", jarBytes}};
    layOutHome(home, setup);

    const std::wstring tool = home + L"\\bin\\unpack200.exe";
    const std::wstring packed = home + L"\\lib\\ext\\localedata.jar.pack";
    const std::wstring jar = home + L"\\lib\\ext\\localedata.jar";
    const std::wstring arguments = L"-r " + quoted(packed) + L" " + quoted(jar);
    // Only the first form passes the tool as the application. The second leaves it null, and
    // CreateProcessW takes the quoted first token as the program.
    const Finished finished = c.form == CommandForm::asTheLauncher
                                  ? runProgram(tool.c_str(), arguments, folder)
                                  : runProgram(nullptr, quoted(tool) + L" " + arguments, folder);
    EXPECT_EQ(finished.exitCode, c.exitCode) << finished.err;
    EXPECT_EQ(finished.out, "");
    switch (c.output) {
        case UnpackOutput::jar:
            EXPECT_EQ(readFile(jar), jarBytes);
            break;
        case UnpackOutput::partial:
            EXPECT_EQ(readFile(jar), jarBytes.substr(0, jarBytes.size() / 2));
            break;
        case UnpackOutput::none:
            EXPECT_FALSE(fileExists(jar));
            break;
    }
    // Checked in each row, so a packed file must also survive the runs that fail or write only
    // part of the jar, unless its removal was configured.
    EXPECT_EQ(fileExists(packed), !c.removesPack);
    const std::vector<RunRecord> runs = runsIn(home + L"\\bin");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "unpack200.exe");
    // Confirms that the process really saw a command line without a program name, which is what
    // sets this form apart.
    if (c.form == CommandForm::asTheLauncher) {
        EXPECT_EQ(runs[0].commandLine, utf8(arguments));
    }
}

// The last row writes the full jar and then exits with 7, while the row before it writes nothing
// and exits with 1. Together they cover a caller that looks only at the exit code and one that
// looks only at the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinUnpack,
    testing::Values(UnpackCase{"AsTheLauncherStartsIt", CommandForm::asTheLauncher, UnpackOutput::jar, false, 0},
                    UnpackCase{"WithTheProgramFirst", CommandForm::programFirst, UnpackOutput::jar, false, 0},
                    UnpackCase{"RemovingThePack", CommandForm::asTheLauncher, UnpackOutput::jar, true, 0},
                    UnpackCase{"LeavingAPartialJar", CommandForm::asTheLauncher, UnpackOutput::partial, false, 0},
                    UnpackCase{"FailingWithoutAJar", CommandForm::asTheLauncher, UnpackOutput::none, false, 1},
                    UnpackCase{"FailingAfterTheJar", CommandForm::asTheLauncher, UnpackOutput::jar, false, 7}),
    [](const testing::TestParamInfo<UnpackCase>& info) { return info.param.name; });

// A start that must be refused: what lies at the packed path, how the tool is called, and the code
// and part of the message expected.
struct UnpackRefusal {
    const char* name;
    const char* packedBytes;  // null: no packed file
    const wchar_t* arguments;  // behind the tool; %P and %J stand for the packed file and the jar
    DWORD exitCode;
    const char* message;
};

class StandinUnpackRefuses : public testing::TestWithParam<UnpackRefusal> {};

TEST_P(StandinUnpackRefuses, BadInputWithoutWritingAJar) {
    const UnpackRefusal& c = GetParam();
    const std::wstring folder = testFolder();
    layOutHome(folder + L"\\jre", HomeSetup{});
    const std::wstring packed = folder + L"\\x.jar.pack";
    const std::wstring jar = folder + L"\\x.jar";
    // Null and empty differ here. Null leaves the file out, while an empty text creates a file of
    // zero bytes.
    if (c.packedBytes) writeFile(packed, c.packedBytes);
    std::wstring arguments = c.arguments;
    // The first pair spells out its type because the element type cannot be deduced from the bare
    // braces of the second. For example, -r %P %J becomes -r followed by the two quoted paths, and
    // a row without marks stays as it is.
    for (const auto& [mark, path] : {std::pair<std::wstring, std::wstring>{L"%P", packed}, {L"%J", jar}}) {
        const size_t at = arguments.find(mark);
        if (at != std::wstring::npos) arguments.replace(at, mark.size(), quoted(path));
    }
    const std::wstring tool = folder + L"\\jre\\bin\\unpack200.exe";
    const Finished finished = runProgram(tool.c_str(), arguments, folder);
    EXPECT_EQ(finished.exitCode, c.exitCode);
    EXPECT_NE(finished.err.find(c.message), std::string::npos) << finished.err;
    // A refusal must happen before the jar is opened for writing, since opening it would already
    // create an empty file.
    EXPECT_FALSE(fileExists(jar));
}

// Code 1 stands for a packed file that is missing or in the wrong form, code 2 for a wrong command
// line. In the last two rows the packed file exists but is empty. They still expect 2, because the
// arguments are judged before the file is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinUnpackRefuses,
    testing::Values(UnpackRefusal{"MissingPackedFile", nullptr, L"-r %P %J", 1, "cannot read"},
                    UnpackRefusal{"NotPacked", "PK\x03\x04", L"-r %P %J", 1, "is not packed"},
                    UnpackRefusal{"NoArguments", "", L"", 2, "usage"},
                    UnpackRefusal{"UnknownOption", "", L"-v %P %J", 2, "unknown option"}),
    [](const testing::TestParamInfo<UnpackRefusal>& info) { return info.param.name; });

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);
using GetCreatedJavaVMs = jint(JNICALL*)(JavaVM**, jsize, jsize*);
using GetDefaultJavaVMInitArgs = jint(JNICALL*)(void*);

// Looks up an export and gives it the wanted function type. The step through void* avoids compiler
// warnings about casting between unrelated function types. The result is null if the name is not
// exported, so callers check it before calling. The pointer is valid only while the library stays
// loaded.
template <typename Fn>
Fn exported(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// One kind of jvm.dll with what is expected of it: whether Windows loads it at all, and if so,
// whether JNI_CreateJavaVM is among its exports.
struct LibraryCase {
    const char* name;
    JvmLibrary library;
    bool loads;
    bool createExported;
};

class StandinJvmLibrary : public testing::TestWithParam<LibraryCase> {};

TEST_P(StandinJvmLibrary, LoadsAndExportsTheInvocationInterface) {
    const LibraryCase& c = GetParam();
    const std::wstring home = testFolder() + L"\\jre";
    HomeSetup setup;
    setup.jvmLibrary = c.library;
    layOutHome(home, setup);
    UniqueLibrary library(LoadLibraryW(jvmLibraryPath(home, setup).c_str()));
    ASSERT_EQ(library.valid(), c.loads) << GetLastError();
    // The file that is not a library is done at this point, as there is no module to look into.
    if (!c.loads) return;
    EXPECT_EQ(GetProcAddress(library.get(), "JNI_CreateJavaVM") != nullptr, c.createExported);
    // Expected of both libraries that load, so the one without JNI_CreateJavaVM lacks just that
    // function and is otherwise usable.
    EXPECT_NE(GetProcAddress(library.get(), "JNI_GetCreatedJavaVMs"), nullptr);
    const auto defaults = exported<GetDefaultJavaVMInitArgs>(library.get(), "JNI_GetDefaultJavaVMInitArgs");
    ASSERT_NE(defaults, nullptr);
    JavaVMInitArgs args = {};
    args.version = JNI_VERSION_1_8;
    EXPECT_EQ(defaults(&args), JNI_OK);
    // The same call with an old version must be turned down, which shows that the version field is
    // read and not ignored.
    args.version = JNI_VERSION_1_1;
    EXPECT_EQ(defaults(&args), JNI_EVERSION);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandinJvmLibrary,
                         testing::Values(LibraryCase{"Standin", JvmLibrary::standin, true, true},
                                         LibraryCase{"WithoutCreate", JvmLibrary::withoutCreate, true, false},
                                         LibraryCase{"NotALibrary", JvmLibrary::notALibrary, false, false}),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

// What the stand-in reports, measured another way: the regions of the one
// reservation that holds this thread's stack.
std::string stackReservationOfThisThread() {
    MEMORY_BASIC_INFORMATION region = {};
    // The variable region lies on this thread's stack, so asking about its own address finds the
    // stack. AllocationBase is then the lowest address of the whole reservation.
    VirtualQuery(&region, &region, sizeof region);
    void* const reservation = region.AllocationBase;
    SIZE_T size = 0;
    auto* at = static_cast<char*>(reservation);
    // A stack consists of several regions that differ in state or protection, such as reserved,
    // guard and committed pages, and each query covers only one. The walk goes upwards and adds
    // them until the allocation base changes. With regions of 960, 12 and 52 KiB, the sum is 1024
    // KiB and the result is "1048576".
    while (VirtualQuery(at, &region, sizeof region) == sizeof region && region.AllocationBase == reservation) {
        size += region.RegionSize;
        at += region.RegionSize;
    }
    return std::to_string(size);
}

// A stand-in jvm.dll of its own, loaded from a fresh home.
class StandinJvm : public testing::Test {
protected:
    // Runs before each test of the fixture. A failed ASSERT here keeps the test body from running,
    // so the tests may use create_ and created_ without checking them again.
    void SetUp() override {
        home_ = testFolder() + L"\\jre";
        layOutHome(home_, setup_);
        library_.reset(LoadLibraryW(jvmLibraryPath(home_, setup_).c_str()));
        ASSERT_TRUE(library_.valid()) << GetLastError();
        create_ = exported<CreateJavaVM>(library_.get(), "JNI_CreateJavaVM");
        created_ = exported<GetCreatedJavaVMs>(library_.get(), "JNI_GetCreatedJavaVMs");
        ASSERT_NE(create_, nullptr);
        ASSERT_NE(created_, nullptr);
    }

    jsize createdCount() {
        // Starts at -1, a count no correct call reports, so a function that returns JNI_OK without
        // storing a count is noticed.
        jsize count = -1;
        JavaVM* vm = nullptr;
        EXPECT_EQ(created_(&vm, 1, &count), JNI_OK);
        return count;
    }

    // directoryOf keeps the trailing backslash, so the file name is appended without one.
    std::wstring transcriptBesideLibrary() { return directoryOf(jvmLibraryPath(home_, setup_)) + L"transcript.txt"; }

    HomeSetup setup_;
    std::wstring home_;
    // Keeps the module loaded. The two function pointers below point into it and must not be used
    // after it is released.
    UniqueLibrary library_;
    CreateJavaVM create_ = nullptr;
    GetCreatedJavaVMs created_ = nullptr;
};

TEST_F(StandinJvm, CreateRecordsTheOptionsAndDestroyEndsTheVm) {
    // Without the variable the transcript goes beside jvm.dll, where the test reads it. A value
    // left in the environment would send it elsewhere.
    ScopedVariable unnamed(L"KVN_STANDIN_TRANSCRIPT", nullptr);
    // Arrays and not literals, because JavaVMOption takes a char* that is not const.
    char heap[] = "-Xmx64m";
    char classPath[] = "-Djava.class.path=C:\\a b\\x.jar";
    char exitHook[] = "exit";
    char withBreak[] = "-Dline=a\nb";
    // The exit option carries an arbitrary non-null pointer. The transcript only notes that there
    // was one, as [extraInfo], and never prints the address, so the expected text is the same in
    // each run.
    JavaVMOption options[] = {{heap, nullptr}, {classPath, nullptr}, {exitHook, &options}, {withBreak, nullptr}};
    JavaVMInitArgs args = {JNI_VERSION_1_8, 4, options, JNI_TRUE};
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    ASSERT_EQ(create_(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
    ASSERT_NE(vm, nullptr);
    ASSERT_NE(env, nullptr);
    // The environment reports its own version, 10, and not the 1.8 that was asked for.
    EXPECT_EQ(env->GetVersion(), JNI_VERSION_10);
    EXPECT_EQ(createdCount(), 1);

    void* found = nullptr;
    EXPECT_EQ(vm->GetEnv(&found, JNI_VERSION_1_8), JNI_OK);
    EXPECT_EQ(found, env);
    EXPECT_EQ(vm->GetEnv(&found, 0x00020000), JNI_EVERSION);
    // Being attached belongs to a thread, so the new thread starts detached although the creating
    // thread is attached. The variable other starts non-null to show that a failed GetEnv clears
    // it. Joining at once keeps the captured locals alive and the calls in a fixed order.
    std::thread([&] {
        void* other = &found;
        EXPECT_EQ(vm->GetEnv(&other, JNI_VERSION_1_8), JNI_EDETACHED);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(vm->AttachCurrentThread(&other, nullptr), JNI_OK);
        EXPECT_EQ(vm->GetEnv(&other, JNI_VERSION_1_8), JNI_OK);
        EXPECT_EQ(vm->DetachCurrentThread(), JNI_OK);
        EXPECT_EQ(vm->GetEnv(&other, JNI_VERSION_1_8), JNI_EDETACHED);
    }).join();

    JavaVM* second = nullptr;
    JNIEnv* secondEnv = nullptr;
    EXPECT_EQ(create_(&second, reinterpret_cast<void**>(&secondEnv), &args), JNI_EEXIST);
    EXPECT_EQ(second, nullptr);

    EXPECT_EQ(vm->DestroyJavaVM(), JNI_OK);
    EXPECT_EQ(createdCount(), 0);
    EXPECT_EQ(vm->GetEnv(&found, JNI_VERSION_1_8), JNI_EDETACHED);
    EXPECT_EQ(vm->DestroyJavaVM(), JNI_ERR);

    // Unlike a real VM, the stand-in can be created again in the same process.
    ASSERT_EQ(create_(&second, reinterpret_cast<void**>(&secondEnv), &args), JNI_OK);
    EXPECT_EQ(second->DestroyJavaVM(), JNI_OK);

    // The block each create call writes before its result. Options of the form -Dname=value appear
    // twice, as given and again as a property. The line break inside a value is written as \x0a,
    // so each entry stays on one line. The stack size is measured on this thread, the one that
    // called create.
    const std::string created =
        "JNI_CreateJavaVM version=0x00010008 nOptions=4 ignoreUnrecognized=1\n"
        "stack reservation " + stackReservationOfThisThread() + "\n"
        "option -Xmx64m\n"
        "option -Djava.class.path=C:\\a b\\x.jar\n"
        "option exit [extraInfo]\n"
        "option -Dline=a\\x0ab\n"
        "property java.class.path=C:\\a b\\x.jar\n"
        "property line=a\\x0ab\n";
    // Three create calls and two successful destroys. The refused second call logs its full block
    // too, followed by -5, the value of JNI_EEXIST.
    EXPECT_EQ(transcriptText(transcriptBesideLibrary()),
              created + "result 0\n" + created + "result -5\nDestroyJavaVM\n" + created + "result 0\nDestroyJavaVM\n");
}

TEST_F(StandinJvm, TranscriptGoesWhereTheVariableSays) {
    const std::wstring named = home_ + L"\\named transcript.txt";
    ScopedVariable variable(L"KVN_STANDIN_TRANSCRIPT", named.c_str());
    JavaVMInitArgs args = {JNI_VERSION_10, 0, nullptr, JNI_FALSE};
    JavaVM* vm = nullptr;
    void* env = nullptr;
    ASSERT_EQ(create_(&vm, &env, &args), JNI_OK);
    EXPECT_EQ(vm->DestroyJavaVM(), JNI_OK);
    EXPECT_EQ(transcriptText(named), "JNI_CreateJavaVM version=0x000a0000 nOptions=0 ignoreUnrecognized=0\nstack reservation " +
                                         stackReservationOfThisThread() + "\nresult 0\nDestroyJavaVM\n");
    // The named file replaces the default one, so nothing may be written in both places.
    EXPECT_FALSE(fileExists(transcriptBesideLibrary()));
}

// A create call that must fail, with the configuration and arguments that lead to it. A row with a
// good configuration fails through its version or option count alone.
struct CreateRefusal {
    const char* name;
    const char* config;  // standin.cfg beside the library
    jint version;
    jint optionCount;
    jint result;
    // Only a part of the transcript to look for, not always a whole line.
    const char* transcriptLine;
};

// Joins the fixture, which loads a library for each test, with a parameter. WithParamInterface is
// needed because TestWithParam would bring in a second testing::Test base.
class StandinJvmRefuses : public StandinJvm, public testing::WithParamInterface<CreateRefusal> {};

TEST_P(StandinJvmRefuses, CreateWithoutAVm) {
    const CreateRefusal& c = GetParam();
    ScopedVariable unnamed(L"KVN_STANDIN_TRANSCRIPT", nullptr);
    // Written after SetUp has loaded the library, so the configuration has to be read when create
    // is called and not at load time.
    writeFile(directoryOf(jvmLibraryPath(home_, setup_)) + L"standin.cfg", c.config);
    char text[] = "-Xint";
    JavaVMOption option = {text, nullptr};
    // The row with -1 options passes a null array, so the count must be rejected before any option
    // is touched.
    JavaVMInitArgs args = {c.version, c.optionCount, c.optionCount > 0 ? &option : nullptr, JNI_FALSE};
    // Both outputs start with a non-null value that is never followed. Finding them null
    // afterwards proves that a refused create clears them.
    JavaVM* vm = reinterpret_cast<JavaVM*>(&args);
    void* env = &args;
    EXPECT_EQ(create_(&vm, &env, &args), c.result);
    EXPECT_EQ(vm, nullptr);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(createdCount(), 0);
    const std::string transcript = transcriptText(transcriptBesideLibrary());
    EXPECT_NE(transcript.find(c.transcriptLine), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("result " + std::to_string(c.result) + "\n"), std::string::npos) << transcript;
}

// The results are logged as numbers: JNI_ERR is -1, JNI_EVERSION is -3 and JNI_EINVAL is -6. The
// first row shows that the options are logged even when the configured outcome is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinJvmRefuses,
    testing::Values(
        CreateRefusal{"ConfiguredError", "jvm-create-result=error\n", JNI_VERSION_1_8, 1, JNI_ERR, "option -Xint\n"},
        CreateRefusal{"BadConfiguration", "jvm-create-result=maybe\n", JNI_VERSION_1_8, 1, JNI_ERR,
                      "configuration error: "},
        CreateRefusal{"OldVersion", "", JNI_VERSION_1_1, 1, JNI_EVERSION, "version=0x00010001"},
        CreateRefusal{"NegativeOptionCount", "", JNI_VERSION_1_8, -1, JNI_EINVAL, "nOptions=-1"}),
    [](const testing::TestParamInfo<CreateRefusal>& info) { return info.param.name; });

TEST_F(StandinJvm, CreateWithoutArgumentsIsInvalid) {
    ScopedVariable unnamed(L"KVN_STANDIN_TRANSCRIPT", nullptr);
    JavaVM* vm = nullptr;
    void* env = nullptr;
    EXPECT_EQ(create_(&vm, &env, nullptr), JNI_EINVAL);
    EXPECT_EQ(createdCount(), 0);
    // Null arguments must not be followed, yet the attempt is still logged. -6 is JNI_EINVAL.
    EXPECT_NE(transcriptText(transcriptBesideLibrary()).find("result -6\n"), std::string::npos);
}

// The child's side of the test below: a JNIEnv function that the stand-in
// does not serve ends the process.
constexpr const wchar_t* kChildLibraryVariable = L"KVN_STANDIN_CHILD_LIBRARY";

TEST(StandinJvmChild, CallsDefineClass) {
    const std::wstring resultFile = pathtest::childResultFile();
    // In an ordinary run of the whole test program no result file is named, and the test is
    // skipped so that it cannot end the process that runs the other tests.
    if (resultFile.empty()) GTEST_SKIP() << "runs only as a child of the unimplemented-function test";
    UniqueLibrary library(LoadLibraryW(pathtest::environment(kChildLibraryVariable).c_str()));
    ASSERT_TRUE(library.valid()) << GetLastError();
    const auto create = exported<CreateJavaVM>(library.get(), "JNI_CreateJavaVM");
    ASSERT_NE(create, nullptr);
    JavaVMInitArgs args = {JNI_VERSION_1_8, 0, nullptr, JNI_FALSE};
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    ASSERT_EQ(create(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
    env->DefineClass("com/example/Defined", nullptr, nullptr, 0);
    // Reached only if DefineClass comes back, which it must not. The text then turns up in the
    // parent's failure message.
    writeFile(resultFile, "DefineClass returned");
}

TEST_F(StandinJvm, AnUnimplementedFunctionEndsTheProcessAndNamesItsSlot) {
    // A process of its own is needed because the call ends whatever process makes it. The child
    // loads the same jvm.dll from this test's home, so the transcript it leaves can be read here
    // afterwards.
    const pathtest::ChildRun run =
        pathtest::runChild(pathtest::ownExecutable(), "StandinJvmChild.CallsDefineClass", home_,
                           {{kChildLibraryVariable, jvmLibraryPath(home_, setup_)}, {L"KVN_STANDIN_TRANSCRIPT", L""}});
    EXPECT_EQ(run.exitCode, 97u) << readFile(run.resultFile);
    // Slots are counted from 0 in the JNI function table: four reserved entries, GetVersion in
    // slot 4 and DefineClass in slot 5.
    EXPECT_NE(transcriptText(transcriptBesideLibrary()).find("unimplemented JNIEnv function in slot 5 (DefineClass)\n"),
              std::string::npos);
}

// A setup and the paths, relative to the home, that must or must not exist after laying it out.
struct LayoutCase {
    const char* name;
    HomeSetup setup;
    std::vector<const wchar_t*> present;
    std::vector<const wchar_t*> absent;
};

HomeSetup kitWithClientLibrary() {
    HomeSetup setup;
    setup.kind = HomeKind::developmentKit;
    setup.jvmFolder = JvmFolder::client;
    return setup;
}

HomeSetup runtimeWithPackedJars() {
    HomeSetup setup;
    setup.javaw = true;
    setup.unpack200 = false;
    setup.packedJars = {{L"lib\\rt.jar", "rt"}, {L"lib\\ext\\zipfs.jar", "zipfs"}};
    return setup;
}

// Builds on the kit above and takes away tools.jar and the library. The client folder set there is
// overwritten, so no jvm.dll folder is expected at all.
HomeSetup kitWithoutTools() {
    HomeSetup setup = kitWithClientLibrary();
    setup.toolsJar = false;
    setup.jvmFolder = JvmFolder::none;
    return setup;
}

class RuntimeHomes : public testing::TestWithParam<LayoutCase> {};

TEST_P(RuntimeHomes, HoldTheirFilesWhereRuntimesHaveThem) {
    const std::wstring home = testFolder() + L"\\home";
    layOutHome(home, GetParam().setup);
    for (const wchar_t* path : GetParam().present) EXPECT_TRUE(fileExists(home + L"\\" + path)) << utf8(path);
    for (const wchar_t* path : GetParam().absent) EXPECT_FALSE(fileExists(home + L"\\" + path)) << utf8(path);
}

// A kit has its tools both in bin and in jre\bin, but jvm.dll only under jre\bin. A plain runtime
// has no jre folder. standin.cfg is expected twice in it, because the programs and the library
// each read the one in their own folder. Packed jars must be present only under their .pack names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeHomes,
    testing::Values(
        LayoutCase{"Runtime",
                   HomeSetup{},
                   {L"bin\\java.exe", L"bin\\unpack200.exe", L"bin\\standin.cfg", L"bin\\server\\jvm.dll",
                    L"bin\\server\\standin.cfg"},
                   {L"bin\\javaw.exe", L"bin\\client", L"jre", L"lib\\tools.jar"}},
        LayoutCase{"DevelopmentKit",
                   kitWithClientLibrary(),
                   {L"bin\\java.exe", L"bin\\unpack200.exe", L"jre\\bin\\java.exe", L"jre\\bin\\unpack200.exe",
                    L"jre\\bin\\client\\jvm.dll", L"lib\\tools.jar"},
                   {L"bin\\client", L"bin\\server", L"jre\\bin\\server"}},
        LayoutCase{"KitWithoutToolsOrLibrary",
                   kitWithoutTools(),
                   {L"jre\\bin\\java.exe"},
                   {L"lib\\tools.jar", L"jre\\bin\\client", L"jre\\bin\\server"}},
        LayoutCase{"RuntimeWithPackedJars",
                   runtimeWithPackedJars(),
                   {L"bin\\java.exe", L"bin\\javaw.exe", L"lib\\rt.jar.pack", L"lib\\ext\\zipfs.jar.pack"},
                   {L"bin\\unpack200.exe", L"lib\\rt.jar", L"lib\\ext\\zipfs.jar"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace standin
