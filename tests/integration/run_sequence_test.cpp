// The run sequence in whole runs: the shipped runtime untarred and loaded,
// its fallbacks, the quiet ending without a runtime, the native-library
// directories, the extract-and-exit mode and the language restart, seen
// through the exit code, the console, the log and the files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/config_ids.h"
#include "core/path_text.h"
#include "harness.h"
#include "pack_format.h"
#include "runtime_home.h"
#include "standin_archive.h"
#include "tar_builder.h"

namespace {

using kvntest::narrow;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where a line stands in the log; npos when it is not there.
size_t positionOf(const std::string& log, const std::string& line) { return log.find("] " + line); }

// Common ground of the whole runs: installer() describes a setup program, run() builds and starts
// it with temp_ as its temp directory, and log() reads what it left there. Tests that need another
// working directory or their own set of variables fill in RunOptions themselves and skip run().
class RunSequenceRun : public kvntest::RunFolders {
protected:
    // A stand-in runtime as the payload file "jre.tar.gz".
    std::string runtimeArchive(const standin::HomeSetup& setup) { return kvntest::standinRuntimeArchive(folder_, setup); }

    // Without a shippedRuntime the payload has two files and no jre.tar.gz, so the program must
    // find a runtime elsewhere or end without one. With one it has three, which is the number the
    // log check "Included files: 3" counts on.
    kvnpack::Manifest installer(std::vector<std::pair<int32_t, std::string>> config = {},
                                std::optional<std::string> shippedRuntime = std::nullopt) {
        // The short contents are compared byte for byte after extraction in other tests ("runtime
        // jar", "params"), so a change here has to be made there too.
        kvnpack::Manifest manifest;
        manifest.config = std::move(config);
        manifest.payload.push_back({"kvnruntime.jar", std::string("runtime jar"), ""});
        manifest.payload.push_back({"kvnparams.conf", std::string("params"), ""});
        if (shippedRuntime) manifest.payload.push_back({"jre.tar.gz", *shippedRuntime, ""});
        manifest.archiveBytes = std::string("archive");
        return manifest;
    }

    // Takes args and env by value; only args is moved on, while env is appended to the defaults.
    // The scenario is built anew in folder_ on each call.
    kvntest::RunResult run(const kvnpack::Manifest& manifest, std::vector<std::wstring> args,
                           std::vector<std::pair<std::wstring, std::wstring>> env = {}) {
        const std::wstring exe = kvntest::buildScenario(folder_, manifest);
        kvntest::RunOptions options;
        options.args = std::move(args);
        options.tempDir = temp_;
        // KELVANE_LOG=yes makes the program keep its log after a normal end, and without it log()
        // would have nothing to read.
        options.env = {{L"KELVANE_LOG", L"yes"}, {L"ORVIX_LOG", L""}, {L"KELVANE_JAVA_HOME", L""},
                       {L"ORVIX_JAVA_HOME", L""}};
        // The caller's pairs come after the defaults, and a name may then stand in the list twice.
        // The tests that pass KELVANE_JAVA_HOME count on the later pair winning.
        options.env.insert(options.env.end(), env.begin(), env.end());
        kvntest::RunResult result = kvntest::runProgram(exe, options);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a result. The caller's own checks still run after a
        // timeout.
        EXPECT_FALSE(result.timedOut);
        return result;
    }

    // Works only after a run that kept its log. A test that fills in its own RunOptions has to set
    // KELVANE_LOG=yes itself before it calls this.
    std::string log() const { return kvntest::readOnlyLog(temp_); }

};

// Exit code 83 stands for "no runtime at all" in a quiet run; a shipped runtime that is there but
// unusable ends with 1 instead, as the tests further down show.
TEST_F(RunSequenceRun, QuietRunWithoutRuntimeAbortsWith83) {
    const kvntest::RunResult result = run(installer(), {L"-q"});
    EXPECT_EQ(result.exitCode, 83u) << result.err;
    EXPECT_TRUE(contains(result.out, "No JRE found. Aborting.")) << result.out;
    const std::string text = log();
    // npos is the largest size_t, so the comparison also fails when "Starting work" is missing
    // from the log.
    EXPECT_LT(positionOf(text, "Starting work"), positionOf(text, "No JRE included"));
    EXPECT_NE(positionOf(text, "ERROR: No JRE found"), std::string::npos);
}

// The road of one quiet start: from the DataFile to the stand-in's main and back.
TEST_F(RunSequenceRun, ShippedRuntimeIsUntarredLoadedAndRunsMain) {
    const std::wstring transcript = folder_ + L"\\transcript.txt";
    const kvntest::RunResult result = run(installer({}, runtimeArchive(standin::HomeSetup())), {L"-q", L"extra"},
                                          {{L"KVN_STANDIN_TRANSCRIPT", transcript}});
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    // Walks through the log once: each search starts at the previous hit, so a line that appears
    // only earlier in the log counts as missing. The first hit is above 0 because the "] " of a
    // log line comes after its time.
    size_t previous = 0;
    // The entries are only the beginnings of lines, since paths and other details follow some of
    // them. The 3 in "Included files: 3" is kvnruntime.jar, kvnparams.conf and jre.tar.gz.
    for (const char* line : {"Starting work", "Included files: 3", "JRE included", "extracting JRE",
                             "untaring JRE was successful", "JRE dir: ", "Setting PATH ", "Creating JVM", "JVM created",
                             "calling main", "main returned", "launch done"}) {
        const size_t at = text.find(std::string("] ") + line, previous);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
        // Keeps previous at the last line found, so one missing line gives one failure and the
        // lines after it are still checked in order.
        if (at == std::string::npos) continue;
        // The search may hit the same place again when one entry is the beginning of the one
        // before it; this check demands a line of its own for each entry.
        EXPECT_GT(at, previous) << line;
        previous = at;
    }
    // The run could also succeed with some other runtime after a failed load, so the absence of
    // this line ties the success to the shipped one.
    EXPECT_EQ(positionOf(text, "ERROR: Could not load bundled JRE. Trying to find another JRE."), std::string::npos);
    const std::string calls = standin::transcriptText(transcript);
    EXPECT_TRUE(contains(calls, "main arguments")) << calls;
    EXPECT_TRUE(contains(calls, "\"-q\"")) << calls;
    EXPECT_TRUE(contains(calls, "\"extra\"")) << calls;
    EXPECT_TRUE(contains(calls, "main returns")) << calls;
}

// kvnpack makes "jre.tar.gz" from a runtime folder; the start unpacks it and
// loads the JVM library from the extraction directory's "jre".
TEST_F(RunSequenceRun, RuntimeFolderOfTheManifestIsTheRuntimeThatStarts) {
    const std::wstring image = folder_ + L"\\image";
    standin::layOutHome(image, standin::HomeSetup());
    kvnpack::Manifest manifest = installer();
    manifest.runtime = kvnpack::RuntimeFolder{narrow(image)};
    const std::wstring transcript = folder_ + L"\\transcript.txt";
    const kvntest::RunResult result = run(manifest, {L"-q"}, {{L"KVN_STANDIN_TRANSCRIPT", transcript}});
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    EXPECT_NE(positionOf(text, "Included files: 3"), std::string::npos) << text;
    EXPECT_NE(positionOf(text, "untaring JRE was successful"), std::string::npos) << text;
    const size_t home = positionOf(text, "JRE dir: ");
    ASSERT_NE(home, std::string::npos) << text;
    const size_t homeStart = home + std::string("] JRE dir: ").size();
    const std::string jre = text.substr(homeStart, text.find_first_of("\r\n", homeStart) - homeStart);
    EXPECT_TRUE(contains(jre, narrow(temp_))) << jre;
    EXPECT_EQ(jre.substr(jre.size() - 4), "\\jre") << jre;
    // The loader works with the canonical path, whose ASCII letters are lower case.
    const std::string lowered = kvn::asciiLowerCase(text);
    const size_t loaded = positionOf(lowered, kvn::asciiLowerCase("Trying " + jre + "\\bin\\server\\jvm.dll (exists 1)"));
    EXPECT_NE(loaded, std::string::npos) << text;
    EXPECT_LT(loaded, positionOf(lowered, "loading of jvm-dll successful")) << text;
    EXPECT_EQ(positionOf(text, "ERROR: Could not load bundled JRE. Trying to find another JRE."), std::string::npos);
    // The runtime's bin folder leads PATH, and with it the library path the JVM was given.
    const std::string calls = kvn::asciiLowerCase(standin::transcriptText(transcript));
    EXPECT_TRUE(contains(calls, kvn::asciiLowerCase("property java.library.path=" + jre + "\\bin;"))) << calls;
    EXPECT_TRUE(contains(calls, "main returns")) << calls;
}

struct RegistrationCase {
    const char* name;
    const char* scenario;
    bool registered;
};

class NativesOfTheLauncher : public RunSequenceRun, public testing::WithParamInterface<RegistrationCase> {};

// An installer product binds the natives of the launcher's own module and the
// Java side can call them; a class missing from the Java side stops the
// registration there and tells the Java side, and main still runs.
TEST_P(NativesOfTheLauncher, AreRegisteredFromItsOwnModule) {
    const RegistrationCase& row = GetParam();
    const std::wstring transcript = folder_ + L"\\transcript.txt";
    const std::wstring scenario = folder_ + L"\\scenario.txt";
    // The file must be on disk before the run, since the child process gets only its path.
    kvntest::writeFile(scenario, row.scenario);
    const kvntest::RunResult result =
        run(installer({{kvn::config::productKind, "i"}}, runtimeArchive(standin::HomeSetup())), {L"-q"},
            {{L"KVN_STANDIN_TRANSCRIPT", transcript}, {L"KVN_STANDIN_SCENARIO", scenario}});
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    const std::string calls = standin::transcriptText(transcript);
    // The transcript writes a call as its signature, a space and the argument in brackets, so the
    // same beginning serves for both values. The call with true is expected in both rows; the one
    // with false comes on top when the registration fails.
    const std::string common = "CallStatic com/kelvane/runtime/installer/platform/win32/Common.initFromLauncher(Z)V ";
    EXPECT_TRUE(contains(calls, common + "(true)")) << calls;
    EXPECT_TRUE(contains(calls, "main returns")) << calls;
    // Counts the transcript lines that begin with RegisterNatives. The line feed in the search
    // text keeps a mention in the middle of a line from counting, and at + 1 moves the search past
    // the hit just counted.
    size_t entries = 0;
    for (size_t at = calls.find("\nRegisterNatives "); at != std::string::npos;
         at = calls.find("\nRegisterNatives ", at + 1))
        ++entries;
    if (row.registered) {
        // The total of the entries over all classes; adding or removing a native method in the
        // launcher changes this number.
        EXPECT_EQ(entries, 82u) << calls;
        EXPECT_FALSE(contains(calls, common + "(false)")) << calls;
        EXPECT_EQ(positionOf(text, "ERROR: registering helper dll failed"), std::string::npos) << text;
        // A result from the native method itself, so the entry was not just registered but leads
        // to working code. For compare0 the check stops at the arrow: it asks that the call came
        // back, not for a particular value.
        EXPECT_TRUE(contains(calls, "getWindowsDirectory0()Ljava/lang/String; -> \"C:\\windows\"")) << calls;
        EXPECT_TRUE(contains(calls, "compare0(Ljava/lang/String;Ljava/lang/String;)I -> ")) << calls;
    } else {
        // FileVersion and FolderInfo stay registered: 1 + 7 entries.
        EXPECT_EQ(entries, 8u) << calls;
        EXPECT_NE(positionOf(text, "ERROR: could not load class com/kelvane/runtime/installer/platform/win32/Misc"),
                  std::string::npos)
            << text;
        EXPECT_NE(positionOf(text, "ERROR: registering helper dll failed"), std::string::npos) << text;
        EXPECT_TRUE(contains(calls, common + "(false)")) << calls;
    }
}

// A scenario holds one instruction to a line, each ended by a line feed. The two "arg string"
// lines belong to the call of compare0 before them, whose signature takes two strings. The
// lambda's names must be unique and made of letters, digits or underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativesOfTheLauncher,
    testing::Values(
        RegistrationCase{"AllSixteenClasses",
                         "call com/kelvane/runtime/installer/platform/win32/FolderInfo getWindowsDirectory0 "
                         "()Ljava/lang/String;\n"
                         "call com/kelvane/runtime/installer/platform/win32/FileVersion compare0 "
                         "(Ljava/lang/String;Ljava/lang/String;)I\n"
                         "arg string C:\\windows\\system32\\kernel32.dll\n"
                         "arg string C:\\windows\\system32\\kernel32.dll\n",
                         true},
        RegistrationCase{"WithoutMisc", "omit-class com/kelvane/runtime/installer/platform/win32/Misc\n", false}),
    [](const testing::TestParamInfo<RegistrationCase>& info) { return std::string(info.param.name); });

// Checks an order that matters: the packed runtime is unpacked before it is loaded, and the packed
// payload only after that.
TEST_F(RunSequenceRun, PackedRuntimeAndPackedPayloadAreUnpackedOnceTheRuntimeIsReady) {
    standin::HomeSetup packed;
    packed.packedJars = {{L"lib\\rt.jar", "runtime classes"}};
    kvnpack::Manifest manifest = installer({{kvn::config::runtimePacked, "1"}}, runtimeArchive(packed));
    // The pair shows how files are chosen: app.jar.pack has to be unpacked, while plain.jar,
    // without the .pack ending, has to be left alone.
    manifest.payload.push_back({"app.jar.pack", standin::packJar("application classes"), ""});
    manifest.payload.push_back({"plain.jar", std::string("plain"), ""});
    const kvntest::RunResult result = run(manifest, {L"-q"});
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    const std::string text = log();
    const size_t runtimePacked = positionOf(text, "JRE is packed");
    const size_t loaded = positionOf(text, "JRE dir: ");
    const size_t payload = positionOf(text, "unpacking app.jar.pack");
    EXPECT_NE(runtimePacked, std::string::npos);
    EXPECT_LT(runtimePacked, loaded);
    EXPECT_LT(loaded, payload);
    // Searches from the payload's own line, so an "unpack done" that belongs to the runtime does
    // not count. If the payload's line is missing, the search starts at npos and fails here.
    EXPECT_NE(text.find("] unpack done", payload), std::string::npos) << text;
    EXPECT_EQ(positionOf(text, "unpacking plain.jar"), std::string::npos);
    EXPECT_EQ(text.find("ERROR: unpack200"), std::string::npos) << text;
}

TEST_F(RunSequenceRun, DamagedShippedRuntimeEndsTheRun) {
    kvnpack::Manifest damaged = installer({}, tartest::gzip("not a tar archive"));
    // The builder refuses such archives: the launcher's own refusal is under test.
    damaged.checkRuntimeArchive = false;
    const kvntest::RunResult result = run(damaged, {L"-q"});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_TRUE(contains(result.out + result.err,
                         "The bundled JRE is corrupted. If you downloaded the setup file please download it again."));
    EXPECT_NE(positionOf(log(), "ERROR: Could not untar JRE"), std::string::npos);
}

TEST_F(RunSequenceRun, UnloadableShippedRuntimeWithoutAnotherEndsTheRun) {
    standin::HomeSetup broken;
    // The archive itself is sound: untarring works, and the failure comes only when jvm.dll is
    // loaded. This leads to the search for another runtime, unlike the damaged archive above.
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    const kvntest::RunResult result = run(installer({}, runtimeArchive(broken)), {L"-q"});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_TRUE(contains(result.out + result.err,
                         "Could not use bundled JRE. Please send this log file to your software vendor:"));
    const std::string text = log();
    EXPECT_LT(positionOf(text, "ERROR: Could not load bundled JRE. Trying to find another JRE."),
              positionOf(text, "ERROR: Could not find another JRE."));
}

TEST_F(RunSequenceRun, ManualSwitchIgnoresTheShippedRuntime) {
    // The shipped runtime is a working one, so only the switch can be the reason for the 83.
    const kvntest::RunResult result = run(installer({}, runtimeArchive(standin::HomeSetup())), {L"-q", L"-manual"});
    EXPECT_EQ(result.exitCode, 83u) << result.err;
    const std::string text = log();
    EXPECT_NE(positionOf(text, "Included JRE not used because of manual switch"), std::string::npos);
    EXPECT_EQ(positionOf(text, "extracting JRE"), std::string::npos);
}

// Both runtimes would work, so "launch done" alone does not tell which one was used. The proof is
// that "extracting JRE" is missing although "JRE included" is logged.
TEST_F(RunSequenceRun, PreferredInstalledRuntimeIsUsedInsteadOfTheShippedOne) {
    const std::wstring home = folder_ + L"\\installed";
    standin::layOutHome(home, standin::HomeSetup());
    const kvntest::RunResult result = run(installer({{kvn::config::preferInstalledRuntime, "1"}},
                                                    runtimeArchive(standin::HomeSetup())),
                                          {L"-q"}, {{L"KELVANE_JAVA_HOME", home}});
    const std::string text = log();
    EXPECT_NE(positionOf(text, "JRE included"), std::string::npos);
    EXPECT_EQ(positionOf(text, "extracting JRE"), std::string::npos) << text;
    EXPECT_NE(positionOf(text, "launch done"), std::string::npos) << text;
    EXPECT_EQ(result.exitCode, 0u) << result.err;
}

TEST_F(RunSequenceRun, NativeLibraryDirectoriesGoInFrontOfPath) {
    const std::wstring native = folder_ + L"\\native";
    CreateDirectoryW(native.c_str(), nullptr);
    // The setting is a list separated by semicolons, here one absolute and one relative directory.
    // PATH is fixed so that the end of the new value is known in advance.
    const kvntest::RunResult result =
        run(installer({{kvn::config::nativeLibraryDirectory, narrow(native) + ";lib"}}), {L"-q"},
            {{L"PATH", L"C:\\windows\\system32"}});
    // There is no runtime in this scenario, yet the PATH lines are in the log, so the directories
    // are set up even in a run that ends without Java.
    EXPECT_EQ(result.exitCode, 83u);
    const std::string text = log();
    EXPECT_NE(positionOf(text, "native lib dir is " + narrow(native) + ";lib"), std::string::npos);
    EXPECT_NE(positionOf(text, "Adding DLL directory " + narrow(native)), std::string::npos);
    const size_t setting = positionOf(text, "Setting PATH (native libs) " + narrow(native) + ";");
    // Has to stop the test: substr with npos as its start throws std::out_of_range.
    ASSERT_NE(setting, std::string::npos) << text;
    // Cuts out the one log line, so a match further down does not count. Only the end of the
    // second directory is compared, which leaves open what the program puts in front of "lib".
    EXPECT_TRUE(contains(text.substr(setting, text.find('\n', setting) - setting), "lib;C:\\windows\\system32"));
}

TEST_F(RunSequenceRun, ExtractAndExitLeavesTheTestDirectory) {
    // A runtime on the machine, so that the run gets to the end of its preparation.
    const std::wstring home = folder_ + L"\\installed";
    standin::layOutHome(home, standin::HomeSetup());
    const std::wstring exe = kvntest::buildScenario(folder_, installer());
    kvntest::RunOptions options;
    options.args = {L"__kvn_extract_and_exit"};
    options.tempDir = temp_;
    options.env = {{L"KELVANE_JAVA_HOME", home}};
    const kvntest::RunResult result = kvntest::runProgram(exe, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    // The directory lies beside the program and takes its full file name, extension included, with
    // .test added.
    const std::wstring test = exe + L".test";
    EXPECT_EQ(kvntest::readFile(test + L"\\kvnruntime.jar"), "runtime jar");
    EXPECT_EQ(kvntest::readFile(test + L"\\kvnparams.conf"), "params");
    const std::string position = kvntest::readFile(test + L"\\unextracted.txt");
    // std::stoll throws on an empty string, so the test stops here. The next check allows digits
    // only, with no sign, blank or line end, before the value is compared.
    ASSERT_FALSE(position.empty());
    EXPECT_EQ(position.find_first_not_of("0123456789"), std::string::npos) << position;
    EXPECT_GT(std::stoll(position), 0);
}

// A language restart runs in the earlier process's extraction directory.
TEST_F(RunSequenceRun, LanguageRestartReusesACompleteExtraction) {
    const std::wstring earlier = folder_ + L"\\earlier";
    CreateDirectoryW(earlier.c_str(), nullptr);
    // The contents differ from those in installer(), so a new extraction over these files would
    // show up in the comparison at the end of the test.
    kvntest::writeFile(earlier + L"\\kvnruntime.jar", "earlier jar");
    kvntest::writeFile(earlier + L"\\kvnparams.conf", "earlier params");
    // The manifest ships no jre.tar.gz; the "JRE included" expected below therefore comes from
    // this jre directory.
    standin::layOutHome(earlier + L"\\jre", standin::HomeSetup());
    const std::wstring exe = kvntest::buildScenario(folder_, installer());
    kvntest::RunOptions options;
    options.args = {L"__kvn_lang_restart"};
    options.tempDir = temp_;
    // The earlier directory is handed over only as the working directory; the restart argument
    // does not name it.
    options.workingDir = earlier;
    options.env = {{L"KELVANE_LOG", L"yes"}};
    const kvntest::RunResult result = kvntest::runProgram(exe, options);
    ASSERT_FALSE(result.timedOut);
    const std::string text = log();
    EXPECT_EQ(positionOf(text, "starting at"), std::string::npos);  // no integrity check
    EXPECT_EQ(positionOf(text, "native lib dir is"), std::string::npos);
    EXPECT_NE(positionOf(text, "Checking extracted JRE: "), std::string::npos);
    EXPECT_NE(positionOf(text, "JRE included"), std::string::npos);
    EXPECT_NE(positionOf(text, "JRE dir: "), std::string::npos);
    EXPECT_NE(positionOf(text, "launch done"), std::string::npos);
    // Nothing new was extracted under temp_, and the checks after this one show that the reused
    // directory also outlives the run.
    EXPECT_TRUE(kvntest::extractionDirectories(temp_).empty());
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(kvntest::readFile(earlier + L"\\kvnruntime.jar"), "earlier jar");
    EXPECT_TRUE(kvntest::fileExists(earlier + L"\\jre\\bin\\server\\jvm.dll"));
}

// An ordinary fatal end deletes the extraction directory, as ExitPathRemovesTheExtractionDirectory
// in startup_test.cpp shows. In a restart the directory came from an earlier process, so its files
// must still be there after exit code 1.
TEST_F(RunSequenceRun, FatalErrorInALanguageRestartLeavesTheEarlierDirectory) {
    const std::wstring earlier = folder_ + L"\\earlier";
    CreateDirectoryW(earlier.c_str(), nullptr);
    kvntest::writeFile(earlier + L"\\kvnruntime.jar", "earlier jar");
    kvntest::writeFile(earlier + L"\\kvnparams.conf", "earlier params");
    standin::HomeSetup broken;
    broken.jvmLibrary = standin::JvmLibrary::notALibrary;
    standin::layOutHome(earlier + L"\\jre", broken);
    const std::wstring exe = kvntest::buildScenario(folder_, installer());
    kvntest::RunOptions options;
    options.args = {L"__kvn_lang_restart"};
    options.tempDir = temp_;
    options.workingDir = earlier;
    options.env = {{L"KELVANE_LOG", L"yes"}};
    const kvntest::RunResult result = kvntest::runProgram(exe, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_NE(positionOf(log(), "ERROR: Could not find another JRE."), std::string::npos);
    EXPECT_EQ(kvntest::readFile(earlier + L"\\kvnruntime.jar"), "earlier jar");
    EXPECT_EQ(kvntest::readFile(earlier + L"\\kvnparams.conf"), "earlier params");
}

TEST_F(RunSequenceRun, LanguageRestartWithoutParametersExtractsAfresh) {
    const std::wstring earlier = folder_ + L"\\earlier";
    CreateDirectoryW(earlier.c_str(), nullptr);
    // Only the jar is laid out. The missing kvnparams.conf makes the directory incomplete, and the
    // program falls back to a normal extraction under temp_.
    kvntest::writeFile(earlier + L"\\kvnruntime.jar", "earlier jar");
    const std::wstring exe = kvntest::buildScenario(folder_, installer());
    kvntest::RunOptions options;
    options.args = {L"__kvn_lang_restart"};
    options.tempDir = temp_;
    options.workingDir = earlier;
    options.env = {{L"KELVANE_LOG", L"yes"}};
    const kvntest::RunResult result = kvntest::runProgram(exe, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 83u);
    EXPECT_NE(positionOf(log(), "could not find kvnparams.conf"), std::string::npos);
    const std::vector<std::wstring> directories = kvntest::extractionDirectories(temp_);
    // Guards the index below. One directory is expected, and it is still there after the run's end
    // with 83.
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(kvntest::readFile(directories[0] + L"\\kvnparams.conf"), "params");
    EXPECT_EQ(kvntest::readFile(earlier + L"\\kvnruntime.jar"), "earlier jar");
}

}  // namespace
