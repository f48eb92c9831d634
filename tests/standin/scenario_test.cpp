// Scenario files: what each statement makes of the Java side and of main's
// steps, and the line and reason of a statement that cannot be taken.
#include <gtest/gtest.h>

#include <string>

#include "scenario.h"

namespace standin {
namespace {

using Kind = ScenarioArgument::Kind;

// Feeds one text through the parser with nearly every statement in it, then checks the lists it
// fills. Main's steps and the call's arguments are checked by position, so a statement inserted in
// the middle of the text shifts the indexes used below and both must change together.
TEST(Scenario, StatementsShapeTheJavaSideAndMainsSteps) {
    // The first line ends in CR LF and the others in LF alone, so a comment line has to be skipped
    // with either ending. The bytes c3 a9 are one UTF-8 character. A hex escape in a C++ literal
    // takes in every hex digit that follows, so the text after such an escape must not start with
    // one; here a blank or a line end follows.
    const ScenarioParse parse = parseScenario(
        "# a comment\r\n"
        "\n"
        "omit-class com/x/Misc\n"
        "omit-method com/x/Registry deleteKey0 (ILjava/lang/String;ZI)V\n"
        "omit-field com/orvix/runtime/util/WinDel externalExecutable\n"
        "class com/x/Failure java/lang/RuntimeException\n"
        "class com/x/Plain\n"
        "constructor com/x/Plain (IJ)V\n"
        "native com/x/Plain run0 ()V instance\n"
        "call com/x/Registry keyExists0 (ILjava/lang/String;I)Z\n"
        "arg int -2147483648\n"
        "arg string SOFTWARE\\with blanks \xc3\xa9\n"
        "arg string\n"
        "arg long 9223372036854775807\n"
        "arg boolean false\n"
        "arg null\n"
        "arg strings a||c\n"
        "arg strings\n"
        "arg string-array 3\n"
        "arg bytes 00ff7F\n"
        "arg ints 1,-2\n"
        "arg booleans 2\n"
        "arg integer 7\n"
        "arg class com/kelvane/api/windows/WindowInfo\n"
        "sleep 250\n"
        "thread 3600000\n"
        "throw com/x/Failure it went wrong: badly\n"
        "throw java/lang/Error\n"
        "exit 4294967295\n"
        "window Setup \xc3\xa9 wizard\n"
        "start-flag 2\n"
        "run \"{externalExecutable}\" __kvn_windel C:\\list.txt\n");
    // Stops the test here on a refused text, since the indexing below needs the parsed lists; the
    // parser's own message then tells which statement it refused.
    ASSERT_TRUE(parse.ok) << parse.error;
    const Scenario& s = parse.scenario;
    EXPECT_EQ(s.omittedClasses, std::vector<std::string>{"com/x/Misc"});
    ASSERT_EQ(s.omittedMethods.size(), 1u);
    EXPECT_EQ(s.omittedMethods[0].signature, "(ILjava/lang/String;ZI)V");
    ASSERT_EQ(s.omittedFields.size(), 1u);
    EXPECT_EQ(s.omittedFields[0].name, "externalExecutable");
    ASSERT_EQ(s.classes.size(), 2u);
    EXPECT_EQ(s.classes[0].name, "java/lang/RuntimeException");
    // The text gives com/x/Plain no superclass, so this is the default filled in by the parser,
    // not left for a later user of the scenario.
    EXPECT_EQ(s.classes[1].name, "java/lang/Object");
    ASSERT_EQ(s.constructors.size(), 1u);
    EXPECT_EQ(s.constructors[0].signature, "(IJ)V");
    ASSERT_EQ(s.natives.size(), 1u);
    EXPECT_TRUE(s.natives[0].instance);

    // The arg lines belong to the call and make no steps of their own: one call, sleep, thread,
    // two throws, exit, window, start-flag and run give 9. The size is asserted because the
    // indexes up to 8 depend on it.
    ASSERT_EQ(s.mainSteps.size(), 9u);
    EXPECT_EQ(s.mainSteps[6].kind, ScenarioStep::Kind::window);
    EXPECT_EQ(s.mainSteps[6].message, "Setup \xc3\xa9 wizard");
    EXPECT_EQ(s.mainSteps[7].kind, ScenarioStep::Kind::startFlag);
    EXPECT_EQ(s.mainSteps[7].number, 2u);
    // The parser keeps the quotes and the placeholder as written; the value of the field is not
    // put in at this stage.
    EXPECT_EQ(s.mainSteps[8].message, "\"{externalExecutable}\" __kvn_windel C:\\list.txt");
    const ScenarioStep& call = s.mainSteps[0];
    EXPECT_EQ(call.kind, ScenarioStep::Kind::call);
    EXPECT_EQ(call.name, "keyExists0");
    ASSERT_EQ(call.args.size(), 14u);
    EXPECT_EQ(call.args[13].kind, Kind::classObject);
    EXPECT_EQ(call.args[13].text, "com/kelvane/api/windows/WindowInfo");
    // The lowest 32-bit value must be accepted. It is held in the 64-bit number field that int and
    // long arguments share, hence the LL literal.
    EXPECT_EQ(call.args[0].number, -2147483648LL);
    // The doubled backslash is C++ escaping, so the scenario holds a single one and the parser
    // passes it through unchanged. Blanks belong to the text as well.
    EXPECT_EQ(call.args[1].text, "SOFTWARE\\with blanks \xc3\xa9");
    EXPECT_EQ(call.args[2].kind, Kind::string);
    // A bare "arg string" is an empty string, which the kind keeps apart from the null argument at
    // index 5.
    EXPECT_EQ(call.args[2].text, "");
    EXPECT_EQ(call.args[3].number, 9223372036854775807LL);
    EXPECT_EQ(call.args[4].number, 0);
    EXPECT_EQ(call.args[5].kind, Kind::null);
    // An empty part between two bars counts as an element: "a||c" gives three strings, the middle
    // one empty.
    EXPECT_EQ(call.args[6].texts, (std::vector<std::string>{"a", "", "c"}));
    // With nothing after "strings" the array has no elements, rather than a single empty one.
    EXPECT_TRUE(call.args[7].texts.empty());
    EXPECT_EQ(call.args[8].kind, Kind::stringArray);
    EXPECT_EQ(call.args[8].number, 3);
    // The digits "00ff7F" make three bytes, and upper and lower case may be mixed.
    EXPECT_EQ(call.args[9].bytes, (std::vector<std::uint8_t>{0x00, 0xff, 0x7f}));
    EXPECT_EQ(call.args[10].ints, (std::vector<std::int32_t>{1, -2}));
    EXPECT_EQ(call.args[11].kind, Kind::booleans);
    EXPECT_EQ(call.args[12].kind, Kind::boxedInt);
    EXPECT_EQ(s.mainSteps[1].number, 250u);
    EXPECT_EQ(s.mainSteps[2].kind, ScenarioStep::Kind::thread);
    EXPECT_EQ(s.mainSteps[3].message, "it went wrong: badly");
    EXPECT_TRUE(s.mainSteps[3].hasMessage);
    // hasMessage tells a throw without a message from one with a message, which the message string
    // alone could not show if it were empty.
    EXPECT_FALSE(s.mainSteps[4].hasMessage);
    // The largest unsigned 32-bit value is a valid exit code; the refused cases further down show
    // that -1 is not.
    EXPECT_EQ(s.mainSteps[5].number, 4294967295u);
}

// The label "pipe-1_A" has a character of each permitted sort: lower and upper case letters, a
// digit, a hyphen and an underscore. The keep line stands before the arg line to show that it need
// not come last.
TEST(Scenario, ACallKeepsItsResultForTheArgumentsOfLaterCalls) {
    const ScenarioParse parse = parseScenario(
        "call com/x/Pipe createListener0 (Ljava/lang/String;)J\n"
        "keep pipe-1_A\n"
        "arg string \\\\.\\pipe\\x\n"
        "call com/x/Pipe connectNamedPipe0 (J)Z\n"
        "arg kept pipe-1_A\n"
        "thread-call com/x/Pipe readDataBlock0 (J)[B\n"
        "arg kept pipe-1_A\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    const std::vector<ScenarioStep>& steps = parse.scenario.mainSteps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].keep, "pipe-1_A");
    EXPECT_EQ(steps[0].args.size(), 1u) << "keep is no argument";
    EXPECT_TRUE(steps[1].keep.empty());
    // Both a plain call and a thread-call can take the kept result, although a thread-call cannot
    // keep one itself. The argument holds just the label, as the value exists only once the
    // earlier call has run.
    for (const ScenarioStep* step : {&steps[1], &steps[2]}) {
        ASSERT_EQ(step->args.size(), 1u);
        EXPECT_EQ(step->args[0].kind, Kind::kept);
        EXPECT_EQ(step->args[0].text, "pipe-1_A");
    }
}

// The first retry stands between two arg lines, so it must neither end the call's argument list
// nor add to it: two arguments remain. The second uses the lowest values allowed, one further call
// and no pause.
TEST(Scenario, ACallIsRetriedWhileItsResultIsTheGivenOne) {
    const ScenarioParse parse = parseScenario(
        "call com/x/Services startService0 (Ljava/lang/String;[Ljava/lang/String;)I\n"
        "arg string name\n"
        "retry 60 500 1055\n"
        "arg null\n"
        "thread-call com/x/Misc title0 ()Ljava/lang/String;\n"
        "retry 1 0 \"not yet\"\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    const std::vector<ScenarioStep>& steps = parse.scenario.mainSteps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].args.size(), 2u);
    EXPECT_EQ(steps[0].retry.times, 60u);
    EXPECT_EQ(steps[0].retry.pauseMs, 500u);
    EXPECT_EQ(steps[0].retry.result, "1055");
    EXPECT_EQ(steps[1].retry.times, 1u);
    // The quotes stay part of the expected result, because it is compared in the form the
    // transcript gives a string.
    EXPECT_EQ(steps[1].retry.result, "\"not yet\"") << "the result runs to the end of the line";
}

// Only the first blank after the milliseconds separates fields; "C:\a b\go" keeps its own blank.
TEST(Scenario, AwaitAndDeletionListTakeAPathWithBlanks) {
    const ScenarioParse parse = parseScenario("await 60000 C:\\a b\\go\ndeletion-list C:\\a b\\windel.txt\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    const std::vector<ScenarioStep>& steps = parse.scenario.mainSteps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, ScenarioStep::Kind::await);
    EXPECT_EQ(steps[0].number, 60000u);
    EXPECT_EQ(steps[0].message, "C:\\a b\\go");
    EXPECT_EQ(steps[1].kind, ScenarioStep::Kind::deletionList);
    EXPECT_EQ(steps[1].message, "C:\\a b\\windel.txt");
}

// One refused text with the exact message expected for it. The name becomes part of the test's
// name, so it must be unique and made of letters and digits only.
struct BadScenario {
    const char* name;
    const char* text;
    const char* error;
};

class ScenarioRefuses : public testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioRefuses, NamesTheLineAndTheReason) {
    const ScenarioParse parse = parseScenario(GetParam().text);
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.error, GetParam().error);
}

// Several cases sit one step past a limit: 2147483648 for an int, 9223372036854775808 for a long,
// 3600001 for a time, and 0 and 1001 for the retry count. Others pin rules between statements: a
// label can be used only after an earlier call keeps it, so a call cannot take its own result, and
// a second keep or retry on one call is refused rather than replacing the first. A new case needs
// just another entry; the lambda at the end takes the test's name from it instead of a running
// index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioRefuses,
    testing::Values(
        BadScenario{"UnknownStatement", "sleep 1\nwait 5\n", "line 2: unknown statement"},
        BadScenario{"ArgumentWithoutCall", "arg int 1\n", "line 1: arg without a call before it"},
        BadScenario{"ThreadCallWithoutSignature", "thread-call a b\n",
                    "line 1: expected thread-call <class> <name> <signature>"},
        BadScenario{"ArgumentAfterAnotherStep", "call a b ()V\nsleep 1\narg int 1\n",
                    "line 3: arg without a call before it"},
        BadScenario{"IntBeyond32Bits", "call a b (I)V\narg int 2147483648\n", "line 2: not a 32-bit integer"},
        BadScenario{"LongBeyond64Bits", "call a b (J)V\narg long 9223372036854775808\n",
                    "line 2: not a 64-bit integer"},
        BadScenario{"OddHex", "call a b ([B)V\narg bytes 0f0\n", "line 2: bytes must be pairs of hex digits"},
        BadScenario{"BadBoolean", "call a b (Z)V\narg boolean yes\n", "line 2: boolean must be true or false"},
        BadScenario{"UnknownArgument", "call a b (F)V\narg float 1\n", "line 2: unknown argument type"},
        BadScenario{"SleepTooLong", "sleep 3600001\n", "line 1: time must be a decimal from 0 to 3600000"},
        BadScenario{"NegativeExit", "exit -1\n", "line 1: exit code must be a decimal from 0 to 4294967295"},
        BadScenario{"RunWithoutCommand", "run\n", "line 1: expected run <command line>"},
        BadScenario{"ArrayAsSuperclass", "class com/x/A [I\n", "line 1: not a class name: [I"},
        BadScenario{"DottedClass", "omit-class com.x.A\n", "line 1: not a class name: com.x.A"},
        BadScenario{"UnclosedSignature", "call com/x/A run (I\n", "line 1: not a method signature: (I"},
        BadScenario{"SignatureWithTrailingText", "native com/x/A run ()VV\n", "line 1: not a method signature: ()VV"},
        BadScenario{"ConstructorWithResult", "constructor com/x/A ()I\n", "line 1: a constructor returns V: ()I"},
        BadScenario{"EmptyClassInSignature", "omit-method com/x/A f (L;)V\n", "line 1: not a method signature: (L;)V"},
        BadScenario{"StartFlagNotANumber", "start-flag two\n",
                    "line 1: start flag must be a decimal from 0 to 4294967295"},
        BadScenario{"CallWithoutSignature", "call a b\n", "line 1: expected call <class> <name> <signature>"},
        BadScenario{"OmitMethodWithoutSignature", "omit-method a b\n",
                    "line 1: expected omit-method <class> <name> <signature>"},
        BadScenario{"AwaitWithoutPath", "await 100\n", "line 1: expected await <ms> <path>"},
        BadScenario{"AwaitTooLong", "await 3600001 C:\\go\n", "line 1: time must be a decimal from 0 to 3600000"},
        BadScenario{"DeletionListWithoutPath", "deletion-list\n", "line 1: expected deletion-list <path>"},
        BadScenario{"NativeWithBadFlag", "native a b ()V static\n",
                    "line 1: expected native <class> <name> <signature> [instance]"},
        BadScenario{"KeepWithoutCall", "sleep 1\nkeep x\n", "line 2: keep without a call before it"},
        BadScenario{"KeepOnAThreadCall", "thread-call a b ()I\nkeep x\n", "line 2: keep without a call before it"},
        BadScenario{"KeepOfAVoidCall", "call a b (I)V\nkeep x\n", "line 2: a call returning V keeps nothing"},
        BadScenario{"KeepTwice", "call a b ()I\nkeep x\nkeep y\n", "line 3: the call keeps its result already"},
        BadScenario{"LabelWithABlank", "call a b ()I\nkeep x y\n", "line 2: a label is letters, digits, - and _"},
        BadScenario{"KeptNeverKept", "call a b ()I\nkeep x\ncall a c (I)V\narg kept y\n",
                    "line 4: no call before this one keeps y"},
        BadScenario{"KeptByTheSameCall", "call a b (I)I\nkeep x\narg kept x\n",
                    "line 3: no call before this one keeps x"},
        BadScenario{"RetryWithoutCall", "sleep 1\nretry 1 0 0\n", "line 2: retry without a call before it"},
        BadScenario{"RetryWithoutResult", "call a b ()I\nretry 1 0\n", "line 2: expected retry <times> <ms> <result>"},
        BadScenario{"RetryNoTimes", "call a b ()I\nretry 0 0 1\n", "line 2: times must be a decimal from 1 to 1000"},
        BadScenario{"RetryTooOften", "call a b ()I\nretry 1001 0 1\n",
                    "line 2: times must be a decimal from 1 to 1000"},
        BadScenario{"RetryPauseTooLong", "call a b ()I\nretry 1 3600001 1\n",
                    "line 2: time must be a decimal from 0 to 3600000"},
        BadScenario{"RetryTwice", "call a b ()I\nretry 1 0 1\nretry 2 0 1\n", "line 3: the call is retried already"},
        BadScenario{"KeptWithoutLabel", "call a b ()I\nkeep x\ncall a c (I)V\narg kept\n",
                    "line 4: a label is letters, digits, - and _"}),
    [](const testing::TestParamInfo<BadScenario>& info) { return info.param.name; });

}  // namespace
}  // namespace standin
