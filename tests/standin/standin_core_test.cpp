// The stand-in's portable parts: its configuration file, its packed form,
// unpack200's command line and the record lines tests read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_format.h"
#include "records.h"
#include "standin_config.h"
#include "unpack_command.h"

namespace standin {
namespace {

TEST(StandinConfig, EmptyTextGivesTheDefaults) {
    const ConfigParse parse = parseConfig("");
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.config.javaFirstLine, kDefaultFirstLine);
    EXPECT_EQ(parse.config.javaExitCode, 0u);
    EXPECT_EQ(parse.config.javaDelayMs, 0u);
    EXPECT_FALSE(parse.config.javaCrashes);
    EXPECT_EQ(parse.config.unpackExitCode, 0u);
    EXPECT_EQ(parse.config.unpackOutput, UnpackOutput::jar);
    EXPECT_FALSE(parse.config.unpackRemovesPack);
    EXPECT_EQ(parse.config.unpackDelayMs, 0u);
    EXPECT_EQ(parse.config.jvmCreateResult, CreateResult::ok);
}

TEST(StandinConfig, WrittenTextReadsBackTheSame) {
    Config config;
    config.javaFirstLine = "java version \"1.8.0_251\" a=b";
    config.javaExitCode = 4294967295u;
    config.javaDelayMs = kLongestDelayMs;
    config.javaCrashes = true;
    config.unpackExitCode = 3;
    config.unpackOutput = UnpackOutput::partial;
    config.unpackRemovesPack = true;
    config.unpackDelayMs = kLongestDelayMs;
    config.jvmCreateResult = CreateResult::error;
    const ConfigParse parse = parseConfig(configText(config));
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.config.javaFirstLine, config.javaFirstLine);
    EXPECT_EQ(parse.config.javaExitCode, config.javaExitCode);
    EXPECT_EQ(parse.config.javaDelayMs, config.javaDelayMs);
    EXPECT_EQ(parse.config.javaCrashes, config.javaCrashes);
    EXPECT_EQ(parse.config.unpackExitCode, config.unpackExitCode);
    EXPECT_EQ(parse.config.unpackOutput, config.unpackOutput);
    EXPECT_EQ(parse.config.unpackRemovesPack, config.unpackRemovesPack);
    EXPECT_EQ(parse.config.unpackDelayMs, config.unpackDelayMs);
    EXPECT_EQ(parse.config.jvmCreateResult, config.jvmCreateResult);
}

TEST(StandinConfig, CommentsBlankLinesAndCarriageReturnsAreIgnored) {
    // If the carriage returns were kept, the first line would read back as "\r" instead of empty,
    // and "none\r" would be refused as an output word.
    const ConfigParse parse = parseConfig("# java\r\n\r\njava-first-line=\r\nunpack-output=none\r\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.config.javaFirstLine, "");
    EXPECT_EQ(parse.config.unpackOutput, UnpackOutput::none);
}

TEST(StandinConfig, FirstLineWithALineBreakCannotBeWritten) {
    Config config;
    config.javaFirstLine = "one\ntwo";
    EXPECT_EQ(configText(config), "");
}

struct BadConfigCase {
    const char* text;
    const char* error;
};

class StandinConfigErrors : public testing::TestWithParam<BadConfigCase> {};

TEST_P(StandinConfigErrors, NameTheLineAndTheProblem) {
    const ConfigParse parse = parseConfig(GetParam().text);
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandinConfigErrors,
    testing::Values(
        BadConfigCase{"java-exit-code=0\nno equals sign\n", "line 2: expected key=value"},
        BadConfigCase{"java-exit=1\n", "line 1: unknown key (java-exit)"},
        BadConfigCase{"java-exit-code=-1\n", "line 1: exit code must be a decimal from 0 to 4294967295 (java-exit-code)"},
        BadConfigCase{"java-exit-code=4294967296\n",
                      "line 1: exit code must be a decimal from 0 to 4294967295 (java-exit-code)"},
        BadConfigCase{"unpack-exit-code=\n", "line 1: exit code must be a decimal from 0 to 4294967295 (unpack-exit-code)"},
        BadConfigCase{"java-delay-ms=3600001\n", "line 1: delay must be a decimal from 0 to 3600000 (java-delay-ms)"},
        BadConfigCase{"java-delay-ms= 5\n", "line 1: delay must be a decimal from 0 to 3600000 (java-delay-ms)"},
        BadConfigCase{"unpack-output=half\n", "line 1: output must be jar, partial or none (unpack-output)"},
        BadConfigCase{"unpack-removes-pack=1\n", "line 1: value must be yes or no (unpack-removes-pack)"},
        BadConfigCase{"jvm-create-result=fail\n", "line 1: result must be ok or error (jvm-create-result)"},
        BadConfigCase{"java-exit-code=1\n#\njava-exit-code=2\n", "line 3: key given twice (java-exit-code)"}));

TEST(StandinPackFormat, RoundTripsEveryByteValue) {
    std::string jar;
    // The cast to char keeps the low eight bits, so 256 gives 0 again and the 512 steps run
    // through the byte values twice.
    for (int i = 0; i < 512; ++i) jar += static_cast<char>(i);
    const std::string packed = packJar(jar);
    // Compares the last jar.size() bytes of the packed text with the jar: packing has to change
    // the bytes themselves, not just put a header in front of them.
    EXPECT_NE(packed.substr(packed.size() - jar.size()), jar);
    std::string unpacked;
    ASSERT_TRUE(unpackJar(packed, unpacked));
    EXPECT_EQ(unpacked, jar);
}

// A refused unpackJar must leave its output alone, so jar keeps "untouched" through both failures.
// A packed empty jar is valid input: the call returns true and overwrites jar with an empty
// string, which is how an empty jar differs from a refusal.
TEST(StandinPackFormat, RefusesTextWithoutTheHeader) {
    std::string jar = "untouched";
    EXPECT_FALSE(unpackJar("PK\x03\x04 a plain jar", jar));
    EXPECT_FALSE(unpackJar("KVNPACK", jar));
    EXPECT_EQ(jar, "untouched");
    EXPECT_TRUE(unpackJar(packJar(""), jar));
    EXPECT_EQ(jar, "");
}

// Odd lengths round down: seven characters give 7 / 2 = 3.
TEST(StandinPackFormat, PartialJarIsTheFirstHalf) {
    EXPECT_EQ(partialJar("abcdefg"), "abc");
    EXPECT_EQ(partialJar("ab"), "a");
}

// One command line and the result expected from it. The name becomes part of the generated test's
// name, so it must be unique in the table and made of characters gtest accepts there, which
// excludes spaces and dashes.
struct UnpackCommandCase {
    const char* name;
    std::vector<std::wstring> tokens;
    bool ok;
    const wchar_t* packed;
    const wchar_t* jar;
    const char* error;
};

class StandinUnpackCommand : public testing::TestWithParam<UnpackCommandCase> {};

TEST_P(StandinUnpackCommand, FindsThePackedFileAndTheJar) {
    const UnpackCommandCase& c = GetParam();
    const UnpackCommand command = parseUnpackCommand(c.tokens, L"unpack200.exe");
    // The four results are checked for refusals too: those rows expect both paths empty, so a
    // packed path found before the error must not be left in the result.
    EXPECT_EQ(command.ok, c.ok);
    EXPECT_EQ(command.packedPath, c.packed);
    EXPECT_EQ(command.jarPath, c.jar);
    EXPECT_EQ(command.error, c.error);
}

constexpr const char* kUsage = "usage: unpack200 [-r] packed-file jar-file";

// The program token is optional and is recognised by its last path component, in any letter case
// and with or without ".exe". In "NoJar" the -r counts as an option, which leaves one file where
// two are needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinUnpackCommand,
    testing::Values(
        UnpackCommandCase{"WithoutProgram", {L"-r", L"a b\\x.jar.pack", L"a b\\x.jar"}, true, L"a b\\x.jar.pack",
                          L"a b\\x.jar", ""},
        UnpackCommandCase{"WithProgramPath", {L"C:\\jre\\bin\\UNPACK200.EXE", L"-r", L"p", L"j"}, true, L"p", L"j", ""},
        UnpackCommandCase{"WithProgramWithoutExtension", {L"unpack200", L"p", L"j"}, true, L"p", L"j", ""},
        UnpackCommandCase{"WithoutOptions", {L"p", L"j"}, true, L"p", L"j", ""},
        UnpackCommandCase{"UnknownOption", {L"-x", L"p", L"j"}, false, L"", L"", "unknown option"},
        UnpackCommandCase{"OnlyTheProgram", {L"unpack200.exe"}, false, L"", L"", kUsage},
        UnpackCommandCase{"NoJar", {L"-r", L"p"}, false, L"", L"", kUsage},
        UnpackCommandCase{"ThreeFiles", {L"p", L"j", L"k"}, false, L"", L"", kUsage}),
    [](const testing::TestParamInfo<UnpackCommandCase>& info) { return info.param.name; });

TEST(StandinRecords, ControlCharactersKeepARecordOnOneLine) {
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows
    // and would swallow the d. The input's own backslash stays single, so the escaped form cannot
    // be reversed with certainty.
    EXPECT_EQ(recordText("a\tb\r\nc\x7f" "d\\e"), "a\\x09b\\x0d\\x0ac\\x7fd\\e");
}

// The tab in the second command line comes back as the four characters \x09: parseRunRecords
// separates the records but leaves escapes as they are. The first record has nothing to escape and
// so is compared with the text that was written.
TEST(StandinRecords, RunRecordsReadBack) {
    const std::vector<RunRecord> written = {{"java.exe", "C:\\JRE~ABC\\bin\\java.exe -version"},
                                            {"unpack200.exe", "-r \"a\tb\" \"c\""}};
    std::string text;
    for (const RunRecord& run : written) text += runRecordLine(run);
    const std::vector<RunRecord> read = parseRunRecords(text);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].program, "java.exe");
    EXPECT_EQ(read[0].commandLine, written[0].commandLine);
    EXPECT_EQ(read[1].program, "unpack200.exe");
    EXPECT_EQ(read[1].commandLine, "-r \"a\\x09b\" \"c\"");
}

}  // namespace
}  // namespace standin
