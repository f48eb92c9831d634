// The scenario a test hands the stand-in jvm.dll: what the Java side looks
// like and what its main does. A text file in UTF-8, one statement a line;
// blank lines and lines starting with "#" are ignored. Fields are separated
// by single blanks; a field shown as <text...> runs to the end of the line.
//
// Shaping the Java side (every class of the registration table, Common,
// WinDel and both WinLauncher classes exist unless omitted):
//   omit-class <class>                        FindClass fails (NoClassDefFoundError)
//   omit-method <class> <name> <signature>    Get(Static)MethodID fails (NoSuchMethodError)
//   omit-field <class> <name>                 Get(Static)FieldID fails (NoSuchFieldError)
//   class <class> [<superclass>]              a further class (java/lang/Object by default)
//   constructor <class> <signature>           a further constructor, recorded when called
//   native <class> <name> <signature> [instance]   a further native method (static by default)
// What main does, step by step in file order:
//   call <class> <name> <signature>           call the method (a registered native, say) with the
//                                             arguments of the arg lines that follow; the result
//                                             (an object made through a constructor with the
//                                             arguments it was made with) and the arrays passed
//                                             go into the transcript
//   arg int <n> | arg long <n> | arg boolean true|false | arg null
//   arg string <text...>                      (an empty text gives "")
//   arg strings <a>|<b>|...                   a String[] (nothing after "strings": length 0)
//   arg string-array <n>                      a String[] of n nulls, for natives that fill one
//   arg bytes <hex>                           a byte[] ("0aff"); arg ints <n>,<n>,...; arg booleans <n>
//   arg integer <n>                           a boxed java.lang.Integer
//   arg class <class>                         the class object of a class (null if it is missing)
//   arg kept <label>                          the result an earlier call kept under the label
//   keep <label>                              among a call's arg lines: its result is kept under
//                                             the label (letters, digits, "-", "_"; a later keep
//                                             of the label replaces it), for a later "arg kept"
//   retry <times> <ms> <result...>            among a call's or thread-call's lines: while its
//                                             result shows as <result> (as the transcript writes
//                                             it), the call is made again after ms, at most
//                                             <times> (1 to 1000) more times
//   thread-call <class> <name> <signature>    the same on a Java thread of its own (with its own
//                                             env), which DestroyJavaVM waits for; main goes on
//   sleep <ms>                                main sleeps
//   thread <ms>                               starts a Java thread that runs for ms; DestroyJavaVM
//                                             waits for every such thread
//   throw <class> [<message...>]              main throws and ends
//   exit <code>                               the installer ends the process with the code
//   window <title...>                         shows a top-level window of the process (on a
//                                             thread of its own, until the process ends)
//   start-flag <value>                        writes the per-process start flag of the
//                                             launcher's start-up watchdog
//   run <command line...>                     starts a process and does not wait; the text
//                                             {externalExecutable} stands for the value of
//                                             WinDel.externalExecutable
//   await <ms> <path...>                      main waits until the file exists, at most ms
//   deletion-list <path...>                   writes a deletion list there for the launcher's
//                                             "__kvn_windel" mode: wait for the semaphore of
//                                             orvix.semaphoreName, a plain mode without
//                                             messages, then every file below orvix.tempDir
//                                             and its folders, deepest first, itself last
// Times are at most 3600000 ms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

constexpr const char* kScenarioOption = "-Dkvn.standin.scenario=";
constexpr const char* kScenarioVariable = "KVN_STANDIN_SCENARIO";

struct ScenarioArgument {
    enum class Kind { intValue, longValue, boolean, null, string, strings, stringArray, bytes, ints, booleans, boxedInt, classObject, kept };
    Kind kind = Kind::null;
    std::int64_t number = 0;            // int, long, boolean (0/1), integer, and the lengths of the empty arrays
    std::string text;                   // string (UTF-8), class, kept (the label)
    std::vector<std::string> texts;     // strings
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> ints;
};

// A call made again while its result is the one given (a service manager
// that is busy, say), as an installer would try again.
struct ScenarioRetry {
    std::uint32_t times = 0;  // further calls at most; 0 for none
    std::uint32_t pauseMs = 0;
    std::string result;       // as the transcript shows it: 1055, null, "text"
};

struct ScenarioStep {
    enum class Kind { call, threadCall, sleep, thread, throwException, exit, window, startFlag, run, await, deletionList };
    Kind kind = Kind::sleep;
    std::string className;  // call, thread-call, throw
    std::string name;       // call, thread-call
    std::string signature;  // call, thread-call
    std::vector<ScenarioArgument> args;
    std::string keep;          // call: the label its result is kept under, empty for none
    ScenarioRetry retry;       // call, thread-call
    std::uint32_t number = 0;  // sleep, thread and await: ms; exit: code; start-flag: value
    std::string message;       // throw; window: title; run: command line; await, deletion-list: path
    bool hasMessage = false;
};

struct ScenarioMember {
    std::string className;
    std::string name;
    std::string signature;
    bool instance = false;  // natives
};

struct Scenario {
    std::vector<std::string> omittedClasses;
    std::vector<ScenarioMember> omittedMethods;
    std::vector<ScenarioMember> omittedFields;
    std::vector<ScenarioMember> classes;       // name in className, superclass in name
    std::vector<ScenarioMember> constructors;  // className, signature
    std::vector<ScenarioMember> natives;
    std::vector<ScenarioStep> mainSteps;
};

struct ScenarioParse {
    bool ok = false;
    Scenario scenario;
    std::string error;  // "line N: ..." when not ok
};

ScenarioParse parseScenario(std::string_view text);

}  // namespace standin
