// The assembly of the VM options: the order of the sources, the
// version-specific lines, the locale options, "-J" arguments, the class path
// and module path with their entry kinds and fatal errors, and the record
// that JNI_CreateJavaVM receives.
#include "jvm/vm_assembly.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "jvm/jvm_home.h"
#include "jvm/vm_options.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/tables.h"
#include "platform/user_locale.h"
#include "win_test_support.h"

namespace {

namespace config = kvn::config;
using pathtest::ansi;
using testsupport::ScopedVariable;

// Runs buildVmOptions on tables installed for each case and compares the process-wide option
// record and the JVM arguments made from it. A test puts its files, variables and runtime version
// in place, calls install and then build, and reads the outcome through this copy of the record.
// Tests that build several times call resetVmOptionRecord before each round, so that no options of
// an earlier round are compared.
std::vector<std::string> options() {
    const auto& record = vmOptionRecord().options;
    return std::vector<std::string>(record.begin(), record.end());
}

// The options from the first one that begins with prefix on.
std::vector<std::string> optionsFrom(const std::string& prefix) {
    std::vector<std::string> all = options();
    // The result runs from the first match to the end, so the order of whatever follows can be
    // checked as well. Without a match it is empty.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].compare(0, prefix.size(), prefix) == 0) return std::vector<std::string>(all.begin() + i, all.end());
    }
    return {};
}

std::string optionStartingWith(const std::string& prefix) {
    const std::vector<std::string> found = optionsFrom(prefix);
    // The placeholder avoids calling front() on an empty vector, which is undefined, and makes a
    // failed comparison readable.
    return found.empty() ? "<none>" : found.front();
}

class VmAssembly : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        // Configuration values and JVM options are narrow strings while the file functions used
        // here take wide ones, so the folder is kept in both forms.
        folderA_ = ansi(folder_);
        logtest::startInTestFolder();
        CreateDirectoryW((folder_ + L"\\extract").c_str(), nullptr);
        // The extraction directory starts out empty. Archives from it appear on a path only if the
        // test has touched files below extract.
        setExtractionDirectory(folderA_ + "\\extract");
        // A test that needs another locale must call splitLocale again after this and before
        // build.
        splitLocale("en");
    }
    void install(kvn::ConfigTable config) {
        // The fatal errors replace {0} with the path or the variable name;
        // MissingRequiredEntriesEndTheLauncher compares the filled-in text.
        kvn::MessageTable messages = {
            {kvn::message::pathEntryMissing, u"File or directory {0} not found or empty"},
            {kvn::message::pathVariableUndefined, u"The environment variable {0} has to be defined"},
        };
        installTables(std::move(config), std::move(messages));
    }
    void touch(const std::wstring& relative) {
        const std::wstring path = folder_ + L"\\" + relative;
        // Parent directories are made first because writing a file does not create them.
        testsupport::makeDirectories(path.substr(0, path.rfind(L'\\')));
        pathtest::writeFile(path, "PK");
    }
    // The default holds just the program name, so a plain build() passes no launcher arguments.
    void build(const std::vector<std::wstring>& arguments = {L"setup.exe"},
               const std::vector<std::string>& properties = {}) {
        buildVmOptions(properties, arguments, record_);
    }

    std::wstring folder_;
    std::string folderA_;
    VmInitArguments record_;
};

TEST_F(VmAssembly, SourcesComeInTheirOrderAndFillTheRecord) {
    recordLoadedRuntime(folderA_ + "\\jre\\bin\\java.exe", "11.0.2");
    // The quotes keep a value with a blank in one token and are then removed: '-Dquoted=a b'
    // arrives as -Dquoted=a b. The single version line applies because 11.0.2 lies within 9-17.
    install({
        {config::vmOptions, " -Dsun.java2d.noddraw=true '-Dquoted=a b' \"-Dtwo=c d\""},
        {config::versionOptionLineCount, "1"},
        {config::versionOptionLineBase + 1, "9-17"},
        {config::versionOptionLineBase + 2, "-Dspecific=11"},
        {config::jArgumentsAreVmOptions, "1"},
    });
    splitLocale("de_CH");
    // Three arguments are treated in three ways: "-J-Xmx1g" loses its "-J" and becomes an option,
    // the locale property is taken over as it stands, and "-q" does not reach the JVM.
    build({L"setup.exe", L"-J-Xmx1g", L"-Dsun.locale.formatasdefault=false", L"-q"},
          {"-Dorvix.moduleName=c:\\setup.exe", "-Dorvix.tempDir=x"});
    // The order is: properties passed in, configured options, version-specific options, locale
    // options, "-J" arguments, and the class path last. HotSpot lets a later setting of the same
    // option override an earlier one, so moving a source can change which value counts.
    EXPECT_EQ(options(), (std::vector<std::string>{
                             "-Dorvix.moduleName=c:\\setup.exe",
                             "-Dorvix.tempDir=x",
                             "-Dsun.java2d.noddraw=true",
                             "-Dquoted=a b",
                             "-Dtwo=c d",
                             "-Dspecific=11",
                             "-Dsun.locale.formatasdefault=false",
                             "-Duser.language=de",
                             "-Duser.country=CH",
                             "-Xmx1g",
                             "-Djava.class.path=",
                         }));
    // A fatal assertion, because the loop below uses nOptions as an index limit for both arrays.
    ASSERT_EQ(record_.args.nOptions, 11);
    EXPECT_EQ(record_.args.version, JNI_VERSION_1_2);
    EXPECT_EQ(record_.args.ignoreUnrecognized, JNI_TRUE);
    const auto& kept = vmOptionRecord().options;
    for (jint i = 0; i < record_.args.nOptions; ++i) {
        // Both sides are char pointers, so this compares addresses and not text. The JVM record
        // points into the strings of the option record, which therefore must neither be changed
        // nor destroyed while the arguments are in use.
        EXPECT_EQ(record_.args.options[i].optionString, kept[i].c_str());
        EXPECT_EQ(record_.args.options[i].extraInfo, nullptr);
    }
    EXPECT_TRUE(logtest::logged("vmoption count 11"));
    // Log numbers start at 0, so the tenth option is number 9.
    EXPECT_TRUE(logtest::logged("vmoption 9: -Xmx1g"));
}

TEST_F(VmAssembly, OnlyTheFirstVersionLineThatHoldsIsApplied) {
    struct Case {
        const char* version;
        std::vector<std::string> specific;
    };
    // "8-8" takes 1.8.0_251 because a version beginning with 1.8 counts as 8. The entry between
    // asterisks is compared as text with 1.7.0_2, and 11.0.2 falls into 9-17. For 21 no line
    // holds.
    const Case cases[] = {
        {"1.8.0_251", {"-Dline=0"}},
        {"1.8.0_191", {"-Dline=0"}},
        {"1.7.0_2", {"-Dline=1"}},
        {"11.0.2", {"-Dline=2", "-Dtoken"}},
        {"21", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        resetVmOptionRecord();
        recordLoadedRuntime(folderA_ + "\\jre\\bin\\java.exe", c.version);
        // Each line takes two keys, first the condition and then its options: base + 1 and + 2 for
        // the first line, up to base + 7 and + 8 for the fourth. The count is the number of lines,
        // 4, and not of keys.
        install({
            {config::versionOptionLineCount, "4"},
            {config::versionOptionLineBase + 1, "8-8"},
            {config::versionOptionLineBase + 2, "-Dline=0"},
            {config::versionOptionLineBase + 3, "*1.7.0_2*"},
            {config::versionOptionLineBase + 4, "-Dline=1"},
            {config::versionOptionLineBase + 5, "9-17"},
            {config::versionOptionLineBase + 6, "-Dline=2 -Dtoken"},
            {config::versionOptionLineBase + 7, "18"},
            {config::versionOptionLineBase + 8, "-Dline=3"},
        });
        build();
        std::vector<std::string> expected = c.specific;
        // The class path option is present and last even when there is nothing to put on it.
        expected.push_back("-Djava.class.path=");
        EXPECT_EQ(options(), expected);
    }
    // The log runs through all rounds. The first four checks concern 21, which fails every
    // condition and so reaches "18", a range without a dash that is logged as an error and
    // skipped; the last one comes from the 11.0.2 round.
    EXPECT_TRUE(logtest::logged("check 4 version specific vm option lines for 21"));
    EXPECT_TRUE(logtest::logged("checking min 9 max 17 with 21"));
    EXPECT_TRUE(logtest::logged("checking version 9-17 0"));
    EXPECT_TRUE(logtest::logged("ERROR: expected dash"));
    EXPECT_TRUE(logtest::logged("adding specific -Dline=2 -Dtoken"));
}

TEST_F(VmAssembly, LocaleOptions) {
    struct Case {
        const char* locale;
        std::vector<std::wstring> arguments;
        std::vector<std::string> options;
    };
    // Language and country are passed on only if the format property is given with a value other
    // than "true". When it is given twice, the last one counts, so "x" followed by "no" leaves
    // "no". A locale without a country, such as fr, yields no user.country.
    const Case cases[] = {
        {"de_CH",
         {L"setup.exe", L"-Dsun.locale.formatasdefault=false"},
         {"-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"}},
        {"de_CH", {L"setup.exe", L"-Dsun.locale.formatasdefault=true"}, {"-Dsun.locale.formatasdefault=true"}},
        {"fr",
         {L"setup.exe", L"-Dsun.locale.formatasdefault=x", L"-Dsun.locale.formatasdefault=no"},
         {"-Dsun.locale.formatasdefault=no", "-Duser.language=fr"}},
        {"de_CH", {L"setup.exe"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        resetVmOptionRecord();
        install({});
        splitLocale(c.locale);
        build(c.arguments);
        std::vector<std::string> expected = c.options;
        expected.push_back("-Djava.class.path=");
        EXPECT_EQ(options(), expected);
    }
}

TEST_F(VmAssembly, JavaArgumentsBecomeOptionsOnlyWhenConfigured) {
    for (const char* flag : {"0", "1"}) {
        SCOPED_TRACE(flag);
        resetVmOptionRecord();
        install({{config::jArgumentsAreVmOptions, flag}});
        // The last argument is a single one containing a blank. Without its "-J" it is treated
        // like a line of an option file, so it fills the appended class path slot and does not
        // show up as an option itself.
        build({L"setup.exe", L"-J-Xmx1g", L"-q", L"-J-classpath/a extra.jar"});
        if (flag[0] == '1') {
            EXPECT_EQ(options(), (std::vector<std::string>{"-Xmx1g", "-Djava.class.path=extra.jar"}));
        } else {
            EXPECT_EQ(options(), (std::vector<std::string>{"-Djava.class.path="}));
        }
    }
}

TEST_F(VmAssembly, TwoTokenModuleOptionsReachTheJvmJoined) {
    // The java launcher accepts "--add-opens" and its value as two tokens, but JNI_CreateJavaVM
    // needs them as one string with an equals sign. "-Xss1m" is complete in itself and is not
    // joined to anything.
    install({{config::vmOptions, "--add-opens java.base/java.lang=ALL-UNNAMED -Xss1m --add-modules"}});
    build();
    EXPECT_EQ(options(), (std::vector<std::string>{"--add-opens=java.base/java.lang=ALL-UNNAMED", "-Xss1m",
                                                   "--add-modules=-Djava.class.path="}));
}

TEST_F(VmAssembly, ExtractedArchivesComeBeforeTheConfiguredClassPath) {
    touch(L"extract\\runtime.jar");
    touch(L"extract\\user\\own.zip");
    touch(L"extract\\notes.txt");
    touch(L"lib\\a.jar");
    touch(L"scan\\b.jar");
    touch(L"scan\\c.zip");
    // The value carries quotes, as such variables often do; they must be gone from the class path.
    const ScopedVariable variable(L"KVN_TEST_CLASSPATH_ENTRY", L"\"C:\\lib\\e.jar\"");
    // The first character of an entry gives its kind, the second whether it is required, with 1
    // for yes. S stands for the archives in a directory and E for a variable's value. An optional
    // variable that is not set is dropped, while the optional missing directory stays on the path.
    // The empty entry and the unknown kind X add nothing.
    install({{config::classPath, "A1" + folderA_ + "\\lib\\a.jar;;D0" + folderA_ +
                                     "\\missing;EXKVN_TEST_CLASSPATH_ENTRY;EXKVN_TEST_NOT_SET;S1" + folderA_ +
                                     "\\scan;X1ignored"}});
    build();
    EXPECT_EQ(optionStartingWith("-Djava.class.path="),
              "-Djava.class.path=" + folderA_ + "\\extract\\runtime.jar;" + folderA_ + "\\extract\\user\\own.zip;" +
                  folderA_ + "\\lib\\a.jar;" + folderA_ + "\\missing;C:\\lib\\e.jar;" + folderA_ + "\\scan\\b.jar;" +
                  folderA_ + "\\scan\\c.zip");
    // This counts the configured entries that are not empty, including the dropped ones, and not
    // the seven paths in the result.
    EXPECT_TRUE(logtest::logged("entries 6"));
}

TEST_F(VmAssembly, ClassPathSlotsOfTheOptionFiles) {
    touch(L"extract\\runtime.jar");
    touch(L"lib\\a.jar");
    struct Case {
        const char* name;
        std::string options;
        std::string classPath;
    };
    // Extracted archives keep their place before the configured class path in each of the cases;
    // only a prepended path goes ahead of them.
    const std::string extracted = folderA_ + "\\extract\\runtime.jar;";
    // "-classpath" replaces the configured entries but not the extracted archives, and it can be
    // combined with a prepended or appended path. In the last case "x;" already ends with a
    // separator, so none is added before last.jar.
    const Case cases[] = {
        {"prepended", "'-classpath/p first.jar'", "first.jar;" + extracted + folderA_ + "\\lib\\a.jar"},
        {"replacement", "'-classpath/p first.jar' '-classpath other.jar'", "first.jar;" + extracted + "other.jar"},
        {"appended", "'-classpath/a last.jar'", extracted + folderA_ + "\\lib\\a.jar;last.jar"},
        {"appended_after_separator", "'-classpath x;' '-classpath/a last.jar'", extracted + "x;last.jar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetVmOptionRecord();
        // The single quotes in c.options keep the directive and its path together as one token.
        install({{config::classPath, "A1" + folderA_ + "\\lib\\a.jar"}, {config::vmOptions, c.options}});
        build();
        EXPECT_EQ(options(), (std::vector<std::string>{"-Djava.class.path=" + c.classPath}));
    }
}

TEST_F(VmAssembly, RequiredEmptyScanDirectoryPasses) {
    CreateDirectoryW((folder_ + L"\\empty").c_str(), nullptr);
    // A required scan directory has to exist but need not contain archives, although the message
    // for missing entries also says "empty".
    install({{config::classPath, "S1" + folderA_ + "\\empty"}});
    build();
    EXPECT_EQ(options(), (std::vector<std::string>{"-Djava.class.path="}));
}

TEST_F(VmAssembly, MissingRequiredEntriesEndTheLauncher) {
    struct Case {
        const char* name;
        std::string entry;
        std::wstring message;
    };
    const Case cases[] = {
        {"archive", "A1" + folderA_ + "\\none.jar",
         L"File or directory " + folder_ + L"\\none.jar not found or empty"},
        {"scan_directory", "S1" + folderA_ + "\\none", L"File or directory " + folder_ + L"\\none not found or empty"},
        {"variable", "E1KVN_TEST_UNDEFINED_VARIABLE",
         L"The environment variable KVN_TEST_UNDEFINED_VARIABLE has to be defined"},
    };
    // Module path entries follow the same syntax and raise the same errors. They are checked here
    // even though no moduleMode is configured.
    for (int key : {config::classPath, config::modulePath}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(key));
            resetVmOptionRecord();
            install({{key, c.entry}});
            // The two helpers have to exist before build runs: one turns the end of the process
            // into a ProcessExit exception, the other records the message box. As they are made
            // anew for each case, the box count below belongs to that case alone.
            faults::ExitCatcher exit;
            faults::BoxRecorder boxes;
            try {
                build();
                // Reached only if build returned, that is, if the missing entry was not fatal.
                ADD_FAILURE() << "the launcher went on";
            } catch (const faults::ProcessExit& exited) {
                EXPECT_EQ(exited.code, 1u);
            }
            // Must be fatal, since the next line reads the first box.
            ASSERT_EQ(boxes.boxes().size(), 1u);
            // Only the beginning is compared, so the box may contain further text after the
            // message.
            EXPECT_EQ(boxes.boxes()[0].text.substr(0, c.message.size()), c.message);
        }
    }
}

TEST_F(VmAssembly, ModuleModeNamesTheModuleAndOpensItsPackage) {
    touch(L"extract\\runtime.jar");
    touch(L"mods\\my.mod.jar");
    touch(L"lib\\a.jar");
    // The main class gives the module before the slash and the class after it. Cutting the last
    // part off the class leaves the package com.example.app, which has to be opened for the
    // launcher's runtime module.
    install({
        {config::productKind, "i"},
        {config::moduleMode, "1"},
        {config::mainClass, "my.mod/com.example.app.Main"},
        {config::modulePath, "S1" + folderA_ + "\\mods;A0" + folderA_ + "\\lib\\a.jar"},
        {config::classPath, "A1" + folderA_ + "\\lib\\a.jar"},
    });
    build();
    // In module mode the extracted archives move from the front of the class path to the end of
    // the module path. A scan directory is entered there as the directory itself, not as a list of
    // its archives, since a module path may name directories of modules.
    EXPECT_EQ(options(), (std::vector<std::string>{
                             "-Djava.class.path=" + folderA_ + "\\lib\\a.jar",
                             "--module-path=" + folderA_ + "\\mods;" + folderA_ + "\\lib\\a.jar;" + folderA_ +
                                 "\\extract\\runtime.jar",
                             "--add-opens=my.mod/com.example.app=com.kelvane.runtime",
                             "--add-modules=my.mod,com.kelvane.runtime",
                         }));
}

TEST_F(VmAssembly, ModuleModeWithoutModulePathTakesTheExtractedArchives) {
    touch(L"extract\\runtime.jar");
    // Without a slash the whole value, app.Main, is taken as the module name. No package is known
    // then, so there is no "--add-opens" option.
    install({{config::moduleMode, "1"}, {config::mainClass, "app.Main"}});
    build();
    EXPECT_EQ(options(), (std::vector<std::string>{"-Djava.class.path=",
                                                   "--module-path=" + folderA_ + "\\extract\\runtime.jar",
                                                   "--add-modules=app.Main,com.orvix.runtime"}));
}

TEST_F(VmAssembly, PasswordsAreMaskedInTheLog) {
    install({{config::vmOptions, "-Dproxy.password=secret"}});
    build();
    // The JVM must get the real value; the masking concerns only the text that is logged.
    EXPECT_EQ(options().front(), "-Dproxy.password=secret");
    EXPECT_TRUE(logtest::logged("vmoption 0: -Dproxy.password=***"));
}

}  // namespace
