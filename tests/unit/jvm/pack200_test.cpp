// Unpacking a stand-in runtime's packed jars with its own unpack200.exe: what
// runs, what the user sees, and which of jar and packed file survive each
// way the tool can end.
#include "jvm/pack200.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/handles.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime_home.h"

namespace {

using pathtest::ansi;
using pathtest::fileExists;
using pathtest::readFile;

// Searching backwards from position 0 can match only there, so the rest of a long text is never
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Counts by prefix, so a longer message that begins the same way is counted too.
size_t countLogged(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : logtest::loggedLines()) count += startsWith(line, prefix) ? 1 : 0;
    return count;
}

// Where in the log the first line with prefix is; the line count when there is none.
size_t firstLogged(const std::string& prefix) {
    // One copy of the log serves the whole search, so the index returned and the "not found" size
    // belong to the same lines.
    const std::vector<std::string> lines = logtest::loggedLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (startsWith(lines[i], prefix)) return i;
    }
    return lines.size();
}

// The standard output of an attached console, written to a file instead.
class CapturedConsole {
public:
    // The previous handle is fetched while the members are initialised, before the body replaces
    // it; otherwise the destructor would have nothing to go back to.
    explicit CapturedConsole(const std::wstring& path)
        : path_(path),
          previous_(GetStdHandle(STD_OUTPUT_HANDLE)),
          file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                            nullptr)) {
        EXPECT_TRUE(file_.valid());
        SetStdHandle(STD_OUTPUT_HANDLE, file_.get());
        // Takes the current flags and changes just this one, so the other run flags keep their
        // values.
        RunFlags flags = runFlags();
        flags.consoleAttached = true;
        setRunFlags(flags);
    }
    // The body runs before file_ is destroyed, so standard output points back to the old handle
    // before the file's handle is closed.
    ~CapturedConsole() { SetStdHandle(STD_OUTPUT_HANDLE, previous_); }
    // A copy would put the old handle back while the first capture is still in use.
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    // The write handle is still open at this point; the file was opened with sharing so that it
    // can be read in the meantime.
    std::string text() const { return readFile(path_); }

private:
    std::wstring path_;
    // Borrowed from the process: it is put back but not closed here.
    HANDLE previous_;
    UniqueHandle file_;
};

class Pack200 : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        // Comes after folder_ is set, because the capture file lies in it. The optional is what
        // lets the capture begin here instead of when the fixture is constructed.
        console_.emplace(folder_ + L"\\stdout.txt");
    }

    // The name becomes a directory of its own below the test folder, so one case can lay out
    // several runtimes without mixing their files or their recorded runs.
    std::wstring layOut(const std::wstring& name, const standin::HomeSetup& setup) {
        const std::wstring home = folder_ + L"\\" + name;
        standin::layOutHome(home, setup);
        return home;
    }

    static size_t unpackRuns(const std::wstring& home) { return standin::runsIn(home + L"\\bin").size(); }

    std::wstring folder_;
    std::optional<CapturedConsole> console_;
};

TEST_F(Pack200, JarBesideItsPackedFileIsLeftAlone) {
    standin::HomeSetup setup;
    setup.packedJars = {{L"lib\\rt.jar", "packed rt"}};
    const std::wstring home = layOut(L"jre", setup);
    // Written after the layout, so jar and packed file exist together. The text differs from the
    // packed jar's "packed rt", so unpacking over it would show in the last checks.
    pathtest::writeFile(home + L"\\lib\\rt.jar", "unpacked rt");

    unpackRuntimeJars(ansi(home));
    EXPECT_EQ(unpackRuns(home), 0u);
    EXPECT_EQ(console_->text(), "");
    EXPECT_TRUE(logtest::logged("checking " + ansi(home) + "\\lib\\rt.jar"));
    EXPECT_EQ(countLogged("Unpacking JRE"), 0u);
    EXPECT_EQ(readFile(home + L"\\lib\\rt.jar"), "unpacked rt");
    EXPECT_TRUE(fileExists(home + L"\\lib\\rt.jar.pack"));
}

TEST_F(Pack200, SeveralPackedJarsAreAnnouncedOnceAndUnpackedOnce) {
    standin::HomeSetup setup;
    // The jars are spread over lib and lib\ext, the two directories that are searched, so the
    // single announcement has to hold across both.
    setup.packedJars = {{L"lib\\rt.jar", "rt classes"},
                        {L"lib\\jsse.jar", "jsse classes"},
                        {L"lib\\ext\\localedata.jar", "locale data"}};
    const std::wstring home = layOut(L"jre", setup);

    unpackRuntimeJars(ansi(home));
    EXPECT_EQ(console_->text(), "Preparing JRE ...\n");
    EXPECT_EQ(countLogged("Unpacking JRE"), 2u);  // "Unpacking JRE" and "Unpacking JRE done"
    // The announcement has to come before the first wait, since unpacking may take long and the
    // user should know why nothing else happens.
    EXPECT_LT(firstLogged("Unpacking JRE"), firstLogged("waiting for unpack200 to finish"));
    EXPECT_EQ(logtest::loggedLines().back(), "Unpacking JRE done");
    // One run of the tool for each packed file: three files, three runs.
    EXPECT_EQ(unpackRuns(home), 3u);
    for (const standin::PackedJar& jar : setup.packedJars) {
        EXPECT_EQ(readFile(home + L"\\" + jar.jarPath), jar.jarBytes) << pathtest::utf8(jar.jarPath);
        EXPECT_FALSE(fileExists(home + L"\\" + jar.jarPath + L".pack")) << pathtest::utf8(jar.jarPath);
    }
    EXPECT_EQ(countLogged("ERROR: "), 0u);

    // A second pass finds nothing to do.
    const size_t lines = logtest::loggedLines().size();
    unpackRuntimeJars(ansi(home));
    EXPECT_EQ(unpackRuns(home), 3u);
    EXPECT_EQ(console_->text(), "Preparing JRE ...\n");
    // The search goes by packed files. With all three gone, the second pass does not log even a
    // "checking" line.
    EXPECT_EQ(logtest::loggedLines().size(), lines);
}

// The packed file may go only when the exit code is 0 and a jar is there. After a failure the jar
// is removed if the packed file still exists, so a later start can try again. For "disk full",
// exit code 1 and a partial jar leave only the packed file.
TEST_F(Pack200, PackedFileGoesOnlyWhenTheToolSucceeded) {
    const std::string jarBytes = "the classes of a runtime";
    const struct {
        const char* name;
        uint32_t exitCode;
        standin::UnpackOutput output;
        bool toolRemovesPack;
        bool jarLeft;   // the whole jar
        bool packLeft;
        const char* error;  // the first error logged, or empty
    } cases[] = {
        {"unpacked", 0, standin::UnpackOutput::jar, false, true, false, ""},
        {"tool removes the pack", 0, standin::UnpackOutput::jar, true, true, false, ""},
        {"disk full", 1, standin::UnpackOutput::partial, false, false, true, "ERROR: unpack200 ended with exit code 1"},
        {"no jar written", 0, standin::UnpackOutput::none, false, false, true, "ERROR: unpack200 wrote no jar"},
        // Without the packed file the jar is all there is: it stays.
        {"failed after removing the pack", 3, standin::UnpackOutput::jar, true, true, false,
         "ERROR: unpack200 ended with exit code 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::HomeSetup setup;
        setup.packedJars = {{L"lib\\rt.jar", jarBytes}};
        setup.config.unpackExitCode = c.exitCode;
        setup.config.unpackOutput = c.output;
        setup.config.unpackRemovesPack = c.toolRemovesPack;
        // Each case gets a home named after it, so a jar or packed file left by one case cannot
        // decide the next.
        const std::wstring home = layOut(pathtest::fromUtf8(c.name), setup);
        const std::string jar = ansi(home) + "\\lib\\rt.jar";
        // The log runs on through all cases. The errors already in it are counted here and cut off
        // the front of the list below, so errors[0] is the first one of this case.
        const size_t errorsBefore = countLogged("ERROR: ");

        unpackRuntimeJars(ansi(home));
        EXPECT_EQ(unpackRuns(home), 1u);
        EXPECT_EQ(fileExists(home + L"\\lib\\rt.jar"), c.jarLeft);
        if (c.jarLeft) {
            EXPECT_EQ(readFile(home + L"\\lib\\rt.jar"), jarBytes);
        }
        EXPECT_EQ(fileExists(home + L"\\lib\\rt.jar.pack"), c.packLeft);
        const std::vector<std::string> lines = logtest::loggedLines();
        std::vector<std::string> errors;
        for (const std::string& line : lines) {
            if (startsWith(line, "ERROR: ")) errors.push_back(line);
        }
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore));
        if (*c.error) {
            // Has to stop the test here, because the next line reads the first element.
            ASSERT_FALSE(errors.empty());
            EXPECT_TRUE(startsWith(errors[0], c.error)) << errors[0];
        } else {
            // The streamed message is evaluated only when the check fails, that is, when the list
            // has a first element.
            EXPECT_TRUE(errors.empty()) << errors[0];
        }
    }
    EXPECT_EQ(countLogged("could not delete packed file"), 0u) << "a pack the tool removed is no error";
}

TEST_F(Pack200, RuntimeDirectoryWithBlanksIsQuotedWhole) {
    standin::HomeSetup setup;
    // There are blanks in the directory name and in the file name, so a missing quote at either
    // place would split the argument.
    setup.packedJars = {{L"lib\\ext\\zip fs.jar", "zip file system"}};
    const std::wstring home = layOut(L"My Runtime 1", setup);
    const std::string narrow = ansi(home);

    unpackRuntimeJars(narrow);
    EXPECT_EQ(readFile(home + L"\\lib\\ext\\zip fs.jar"), "zip file system");
    EXPECT_FALSE(fileExists(home + L"\\lib\\ext\\zip fs.jar.pack"));
    EXPECT_TRUE(logtest::logged(narrow + "\\bin\\unpack200.exe"));
    // Both paths have quotes of their own. The -r option asks the tool to remove the packed file
    // itself, which is why a packed file that is already gone counts as normal.
    EXPECT_TRUE(logtest::logged("-r \"" + narrow + "\\lib\\ext\\zip fs.jar.pack\" \"" + narrow +
                                "\\lib\\ext\\zip fs.jar\""));
}

TEST_F(Pack200, MissingToolEndsTheRunWithInternalError20) {
    // The message text must be installed first: the number 20 reaches the box through its {0}
    // placeholder.
    installTables({}, {{kvn::message::internalError, u"Internal error {0}."}});
    standin::HomeSetup setup;
    // Without the executable the process cannot be created, which is a different path from a tool
    // that runs and fails.
    setup.unpack200 = false;
    setup.packedJars = {{L"lib\\rt.jar", "rt classes"}};
    const std::wstring home = layOut(L"jre", setup);
    // Turns the end of the process into a ProcessExit exception, so the test can go on and look at
    // what is left.
    faults::ExitCatcher exits;
    faults::BoxRecorder boxes;

    try {
        unpackRuntimeJars(ansi(home));
        // Reached only if unpackRuntimeJars() returns instead of ending the run.
        ADD_FAILURE() << "the run went on without its unpack tool";
    } catch (const faults::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1u);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.rfind(L"Internal error 20.", 0), 0u);
    EXPECT_TRUE(logtest::logged("could not create unpack process"));
    EXPECT_TRUE(fileExists(home + L"\\lib\\rt.jar.pack"));
}

// The waits the unpacking asked for; the first one "times out" at once.
std::vector<DWORD> waits;
DWORD WINAPI firstWaitTimesOut(HANDLE handle, DWORD milliseconds) {
    waits.push_back(milliseconds);
    // The call has just been added to the list, so a size of 1 means the first wait.
    if (waits.size() == 1) return WAIT_TIMEOUT;
    // Later waits go to the real function, so the ended process is really waited for before its
    // files are checked.
    return sys::kernel32().WaitForSingleObject.defaultFunction()(handle, milliseconds);
}

TEST_F(Pack200, ToolStillRunningAfterTenMinutesIsEndedAndCountsAsFailed) {
    standin::HomeSetup setup;
    setup.packedJars = {{L"lib\\rt.jar", "rt classes"}};
    const std::wstring home = layOut(L"jre", setup);
    waits.clear();
    sys::ScopedSystemCall<decltype(&::WaitForSingleObject)> wait(sys::kernel32().WaitForSingleObject,
                                                                 &firstWaitTimesOut);

    unpackRuntimeJars(ansi(home));
    ASSERT_GE(waits.size(), 2u) << "the ended tool is waited for";
    // 600000 milliseconds, the ten minutes named in the log line.
    EXPECT_EQ(waits[0], 10u * 60 * 1000);
    // The wait after ending the tool is bounded as well, so a process that will not go away cannot
    // hang the launcher.
    EXPECT_NE(waits[1], INFINITE);
    EXPECT_TRUE(logtest::logged("ERROR: unpack200 did not finish within 10 minutes; ending it"));
    // Same outcome as a failing exit code: no jar is kept, and the packed file stays for another
    // try.
    EXPECT_FALSE(fileExists(home + L"\\lib\\rt.jar"));
    EXPECT_TRUE(fileExists(home + L"\\lib\\rt.jar.pack"));
}

TEST_F(Pack200, NothingToUnpack) {
    standin::HomeSetup setup;
    const std::wstring home = layOut(L"jre", setup);
    const std::string narrow = ansi(home);
    // 5993 characters in all; the directory and search pattern added to it no longer fit the
    // search buffer.
    const std::string tooLong = "c:\\" + std::string(5990, 'r');
    // Remembers where the log stood, so that only lines from the three calls below are compared.
    const size_t lines = logtest::loggedLines().size();

    unpackRuntimeJars(narrow);  // no lib at all
    unpackPackedFile(narrow, narrow + "\\lib\\gone.jar.pack");
    unpackRuntimeJars(tooLong);
    EXPECT_EQ(unpackRuns(home), 0u);
    EXPECT_EQ(console_->text(), "");
    const std::vector<std::string> logged = logtest::loggedLines();
    // The first call adds no line, the second adds the first one, and the overlong directory adds
    // one error for each of the two directories searched.
    const std::vector<std::string> expected = {
        "pack path doesn't exists",
        "ERROR: The packed-jar search in lib below " + tooLong + " does not fit its buffer",
        "ERROR: The packed-jar search in lib\\ext below " + tooLong + " does not fit its buffer",
    };
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(lines), logged.end()), expected);
}

}  // namespace
