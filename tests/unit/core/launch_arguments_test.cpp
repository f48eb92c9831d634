// The launch properties with their order and conditions, and the arguments
// of the launcher class's main.
#include "core/launch_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The smallest realistic set of facts. Fields not set here keep their defaults, and the first test
// relies on those defaults adding no properties; tests that need more change the returned copy.
kvn::LaunchFacts plainFacts() {
    kvn::LaunchFacts facts;
    facts.modulePath = "c:\\app\\setup.exe";
    facts.extractionDirectory = "c:\\tmp\\ovx1.tmp_dir5";
    facts.unextractedPosition = 123456;
    facts.path = "c:\\jre\\bin;c:\\windows";
    return facts;
}

TEST(LaunchProperties, OrderAndConditions) {
    kvn::LaunchFacts facts = plainFacts();
    EXPECT_EQ(kvn::launchProperties(facts), (std::vector<std::string>{
                                                "-Dorvix.moduleName=c:\\app\\setup.exe",
                                                "-Dsun.java.command=c:\\app\\setup.exe",
                                                "-Dorvix.tempDir=c:\\tmp\\ovx1.tmp_dir5",
                                                "-Dorvix.unextractedPosition=123456",
                                                "-Djava.library.path=c:\\jre\\bin;c:\\windows",
                                            }));
    // The three facts set first go in front of the module name, in this fixed order, while the
    // console code page goes to the very end. The position is written even when it is -1, so the
    // property is there in both lists.
    facts.semaphoreName = "ovxtw01";
    facts.manualRuntime = true;
    facts.installerProduct = true;
    facts.unextractedPosition = -1;
    facts.consoleCodePage = 850;
    EXPECT_EQ(kvn::launchProperties(facts), (std::vector<std::string>{
                                                "-Dorvix.semaphoreName=ovxtw01",
                                                "-Dorvix.manualJre=true",
                                                "-Dorvix.isKelvane=true",
                                                "-Dorvix.moduleName=c:\\app\\setup.exe",
                                                "-Dsun.java.command=c:\\app\\setup.exe",
                                                "-Dorvix.tempDir=c:\\tmp\\ovx1.tmp_dir5",
                                                "-Dorvix.unextractedPosition=-1",
                                                "-Djava.library.path=c:\\jre\\bin;c:\\windows",
                                                "-Dorvix.consoleCodepage=cp850",
                                            }));
}

TEST(LaunchProperties, LibraryPathWithinItsLimit) {
    const std::string prefix = "-Djava.library.path=";
    // The limit applies to the whole option, prefix included, so the longest path that fits is the
    // limit less the prefix length.
    const size_t fits = kvn::kLibraryPathOptionLength - prefix.size();
    const std::pair<size_t, bool> cases[] = {{0, true}, {fits - 1, true}, {fits, true}, {fits + 1, false}, {40000, false}};
    for (const auto& [length, kept] : cases) {
        SCOPED_TRACE(length);
        kvn::LaunchFacts facts = plainFacts();
        facts.path = std::string(length, 'p');
        const std::vector<std::string> properties = kvn::launchProperties(facts);
        // A path that is too long is dropped whole and the option stays with an empty value, so no
        // half directory gets into it. Taking back() works only because plainFacts sets no console
        // code page, which would otherwise come last.
        EXPECT_EQ(properties.back(), kept ? prefix + facts.path : prefix);
    }
}

TEST(MainArguments, ThePartsExample) {
    kvn::MainArgumentFacts facts;
    facts.windowlessExecutable = true;
    facts.mainClass = L"com.example.Main";
    facts.programArguments = {L"-tok1", L"tok 2"};
    facts.commandLine = {L"setup.exe", L"-q"};
    EXPECT_EQ(kvn::mainArguments(facts), (std::vector<std::wstring>{L"true", L"com.example.Main", L"", L"", L"false",
                                                                    L"setup.exe", L"-tok1", L"tok 2", L"-q"}));
}

TEST(MainArguments, RedirectionModuleModeAndMovedArguments) {
    // Runs the same command line twice, because the setting changes which of its arguments reach
    // main.
    for (bool javaArgumentsAreVmOptions : {false, true}) {
        SCOPED_TRACE(javaArgumentsAreVmOptions);
        kvn::MainArgumentFacts facts;
        facts.mainClass = L"my.mod/com.example.Main";
        facts.moduleMode = true;
        facts.errorLog = L"c:\\app\\err.log";
        facts.outputLog = L"$keep";
        facts.appendToLogs = true;
        facts.javaArgumentsAreVmOptions = javaArgumentsAreVmOptions;
        // Arguments beginning with -J are left out only when they serve as VM options, and "-Jx"
        // shows that the prefix alone decides. The locale format option is left out in both runs,
        // while "-c" is passed on in both.
        facts.commandLine = {L"c:\\app\\setup.exe", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=true", L"-c",
                             L"-Jx"};
        // In module mode the main class gets a leading slash, which tells it apart from an
        // ordinary class name. The log value "$keep" is handed over unchanged.
        std::vector<std::wstring> expected = {L"false", L"/my.mod/com.example.Main", L"c:\\app\\err.log", L"$keep",
                                              L"true", L"c:\\app\\setup.exe"};
        if (!javaArgumentsAreVmOptions) expected.push_back(L"-J-Xmx1g");
        expected.push_back(L"-c");
        if (!javaArgumentsAreVmOptions) expected.push_back(L"-Jx");
        EXPECT_EQ(kvn::mainArguments(facts), expected);
    }
    // With no facts the five fixed positions remain, and no executable name is added for an empty
    // command line.
    EXPECT_EQ(kvn::mainArguments({}), (std::vector<std::wstring>{L"false", L"", L"", L"", L"false"}));
}

}  // namespace
