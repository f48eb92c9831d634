/*
 * Builds a set of Java classes in a JNI host and interprets a scenario as the body of their main
 * method. Constructing a JavaSide defines the classes first, then applies what the scenario adds
 * and omits; nothing runs until the host is asked to call main. runMain then takes the steps in
 * order, passes results between calls by label and writes what happens to the host's journal,
 * which is the output a reader compares. System work goes through the JavaPlatform hooks. Threads
 * started by steps are kept in the shared State and joined by waitForJavaThreads, at the latest in
 * the destructor.
 */
#include "java_side.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace standin {

using jnihost::Binding;
using jnihost::Call;
using jnihost::Host;
using jnihost::Value;

// The list is built on the first call and lives until the process ends, so references to it and
// its entries stay valid. Its order is that of the included lines.
const std::vector<RegistrationEntry>& registrationTable() {
    static const std::vector<RegistrationEntry> table = {
#include "registration_table.inc"
    };
    return table;
}

// Holds what main and the Java threads share. The host is a reference, so it has to outlive the
// JavaSide; scenario steps are handed to threads by pointer, so the scenario must not change once
// main can run.
struct JavaSide::State {
    State(Host& h, Scenario s, JavaPlatform p) : host(h), scenario(std::move(s)), platform(std::move(p)) {}
    Host& host;
    Scenario scenario;
    JavaPlatform platform;
    // Guards the threads vector, which startThread extends and waitForJavaThreads searches.
    std::mutex lock;
    std::vector<std::thread> threads;
};

namespace {

// Copies UTF-16 units one for one, so a character beyond U+FFFF stays a surrogate pair and is not
// joined into one wchar_t, even where wchar_t is wider than 16 bits.
std::wstring wide(const std::string& utf8) {
    const std::u16string units = jnihost::fromModifiedUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

// Joins the parts with a dot before the name and nothing before the signature: class a/B, name run
// and signature (I)Z give "a/B.run(I)Z". Journal lines for a call are built on this text.
std::string callName(const ScenarioStep& step) { return step.className + "." + step.name + step.signature; }

// The results calls kept, by label.
using KeptResults = std::map<std::string, Value>;

// Turns a scenario argument into a host value, creating strings and arrays afresh. For a kept
// argument the label must be in kept, as at() throws otherwise; runCall checks this beforehand.
Value argumentValue(Host& host, const ScenarioArgument& argument, const KeptResults& kept) {
    using Kind = ScenarioArgument::Kind;
    switch (argument.kind) {
        case Kind::intValue: return Value::integer(static_cast<jint>(argument.number));
        case Kind::longValue: return Value::longValue(argument.number);
        case Kind::boolean: return Value::boolean(argument.number != 0);
        case Kind::null: return Value::object(nullptr);
        case Kind::string: return Value::object(host.string(wide(argument.text)));
        case Kind::strings: {
            std::vector<std::optional<std::wstring>> texts;
            for (const std::string& text : argument.texts) texts.emplace_back(wide(text));
            return Value::object(host.stringArray(texts));
        }
        // Here the number is a length, not a value: the array gets that many empty optionals,
        // which become null elements. With 2 the array starts as [null, null], ready for a native
        // to fill.
        case Kind::stringArray:
            return Value::object(
                host.stringArray(std::vector<std::optional<std::wstring>>(static_cast<std::size_t>(argument.number))));
        case Kind::bytes: return Value::object(host.byteArray(argument.bytes));
        case Kind::ints: return Value::object(host.intArray(std::vector<jint>(argument.ints.begin(), argument.ints.end())));
        case Kind::booleans: return Value::object(host.booleanArray(static_cast<std::size_t>(argument.number)));
        case Kind::boxedInt: return Value::object(host.integer(static_cast<jint>(argument.number)));
        case Kind::classObject: return Value::object(host.findClass(argument.text));
        case Kind::kept: return kept.at(argument.text);
    }
    return Value::none();
}

std::string describeAll(Host& host, const std::vector<Value>& values) {
    std::string out = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += host.describe(values[i]);
    }
    return out + ")";
}

// Notes what the call left pending; true when main must end with it.
bool endsWithException(Host& host, const std::string& what) {
    if (!host.exceptionPending()) return false;
    // The exception is described but left pending, so that whoever called main still finds it.
    // Code that wants to go on has to clear it, as startThread does.
    host.note(what + " threw " + host.describe(Value::object(host.pendingException())));
    return true;
}

// A call step: true when main goes on. A result the step keeps goes into kept.
bool runCall(Host& host, const ScenarioStep& step, KeptResults& kept) {
    const std::string what = "call " + callName(step);
    // An unknown method is noted and skipped before an argument is made. The result is still true,
    // because a missing method does not end main, and nothing is kept under the step's label.
    const std::optional<Binding> binding = host.methodBinding(step.className, step.name, step.signature);
    if (!binding) {
        host.note(what + " -> no such method");
        return true;
    }
    // All kept labels are checked before the first argument is built, so a call with a missing one
    // leaves no half-made argument list behind. A label is missing when its call was skipped or
    // has not run yet.
    for (const ScenarioArgument& argument : step.args) {
        if (argument.kind == ScenarioArgument::Kind::kept && kept.count(argument.text) == 0) {
            host.note(what + " -> not called: the call that keeps " + argument.text + " gave no result");
            return true;
        }
    }
    std::vector<Value> args;
    // Arguments are made once, outside the retry loop. A repeated call therefore gets the same
    // arrays, including what the previous try wrote into them.
    for (const ScenarioArgument& argument : step.args) args.push_back(argumentValue(host, argument, kept));
    host.note(what + " " + describeAll(host, args));
    Value result;
    // The counter holds the repeats already made, so times 2 allows three calls and two pauses,
    // and times 0 exactly one call. The comparison is on the described text: an int result 1055
    // matches "1055".
    for (std::uint32_t again = 0;; ++again) {
        if (*binding == Binding::statik) {
            result = host.callStatic(step.className, step.name, step.signature, args);
        } else {
            // An instance method gets a new object on each try. An exception pending after its
            // creation counts as thrown by the call and ends the step before the method is
            // reached.
            jobject self = host.newObject(step.className);
            if (endsWithException(host, what)) return false;
            result = host.callMethod(self, step.name, step.signature, args);
        }
        // Checked before the result is looked at, since a call that threw has no result worth
        // describing, comparing or keeping.
        if (endsWithException(host, what)) return false;
        const std::string shown = host.describe(result);
        if (again == step.retry.times || shown != step.retry.result) break;
        host.note(what + " gave " + shown + ", called again in " + std::to_string(step.retry.pauseMs) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(step.retry.pauseMs));
    }
    host.note(what + " -> " + host.describe(result));
    // For a non-null object the journal also tells which constructor made it and with which
    // arguments, as the description of the object itself need not show them. An empty constructor
    // signature adds no line.
    if (result.type == 'L' && result.v.l) {
        const std::string constructor = host.constructorSignature(result.v.l);
        if (!constructor.empty())
            host.note(what + " result made by <init>" + constructor + " " +
                      describeAll(host, host.constructorArguments(result.v.l)));
    }
    // Reached after the last try, so an intermediate result that caused a retry is not kept. A
    // label used twice holds the later result.
    if (!step.keep.empty()) kept[step.keep] = result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ScenarioArgument::Kind kind = step.args[i].kind;
        // Arrays are described again because a native can return data by writing into them. The
        // journal counts these arguments from 1, while the arguments of main are counted from 0. A
        // kept argument is not shown again, even if it is an array.
        if (args[i].v.l && (kind == ScenarioArgument::Kind::strings || kind == ScenarioArgument::Kind::stringArray ||
                            kind == ScenarioArgument::Kind::bytes || kind == ScenarioArgument::Kind::ints ||
                            kind == ScenarioArgument::Kind::booleans))
            host.note(what + " argument " + std::to_string(i + 1) + " after: " + host.describe(args[i]));
    }
    return true;
}

void throwFromMain(Host& host, JNIEnv* env, const ScenarioStep& step) {
    // A class the scenario names but nobody defined is created as a RuntimeException, so a throw
    // step needs no class line of its own.
    if (!host.hasClass(step.className)) host.defineClass(step.className, "java/lang/RuntimeException");
    host.note("main throws " + step.className + (step.hasMessage ? " " + step.message : ""));
    // A step without a message passes null, which keeps it apart from one with an empty message.
    // The exception stays pending when this returns, so the caller must leave main at once.
    env->ThrowNew(host.findClass(step.className), step.hasMessage ? step.message.c_str() : nullptr);
}

// A Java thread that sleeps ms or makes the call of step; what the call
// leaves pending ends the thread, as an uncaught exception would.
void startThread(JavaSide::State& state, std::uint32_t ms, const ScenarioStep* step, KeptResults kept) {
    // Held until the thread is stored, so two starts cannot take the same number. Numbers count
    // from 1 and are not reused, because joined threads leave their slot in the vector.
    std::lock_guard<std::mutex> hold(state.lock);
    const std::size_t number = state.threads.size() + 1;
    Host& host = state.host;
    const std::string name = "java thread " + std::to_string(number);
    host.note(name + " started" + (step ? " for call " + callName(*step) : " for " + std::to_string(ms) + " ms"));
    // The thread has its own copy of the kept results: it sees what was kept before it started,
    // and what its call keeps does not reach main. The step is a pointer into the scenario held by
    // State, which the destructor's join keeps alive long enough.
    state.threads.emplace_back([&host, ms, step, name, kept]() mutable {
        // A JNIEnv belongs to a single thread, so this one asks the host for its own before making
        // calls.
        host.env();
        if (step) {
            if (!runCall(host, *step, kept)) host.clearException();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        host.note(name + " ended");
    });
}

// Replaces the first placeholder with the path stored in WinDel.externalExecutable and hands the
// line to the platform. No quotes are added, so a path with spaces needs them in the scenario. A
// line without the placeholder runs without the field being read.
void runCommand(JavaSide::State& state, std::string commandLine) {
    Host& host = state.host;
    const std::string placeholder = "{externalExecutable}";
    const std::size_t at = commandLine.find(placeholder);
    if (at != std::string::npos) {
        const std::optional<std::wstring> path =
            host.text(host.staticField(kWinDelClass, "externalExecutable").v.l);
        if (!path) {
            host.note("run: WinDel.externalExecutable is not set");
            return;
        }
        const std::u16string units(path->begin(), path->end());
        commandLine.replace(at, placeholder.size(), jnihost::utf8Of(units));
    }
    host.note(state.platform.run ? state.platform.run(commandLine) : "run: not on this platform");
}

// System.getProperty as the installer sees it: what it set itself, else the VM's option.
std::optional<std::string> property(JavaSide::State& state, const std::string& name) {
    // A property set in the host hides the VM option of the same name. Without either, or without
    // a vmProperty hook, the answer is nullopt rather than an empty string.
    if (const std::optional<std::wstring> set = state.host.systemProperty(name)) {
        const std::u16string units(set->begin(), set->end());
        return jnihost::utf8Of(units);
    }
    return state.platform.vmProperty ? state.platform.vmProperty(name) : std::nullopt;
}

void writeDeletionList(JavaSide::State& state, const std::string& path) {
    Host& host = state.host;
    if (!state.platform.writeDeletionList) {
        host.note("deletion-list: not on this platform");
        return;
    }
    // The directory is required, so without it the hook is not called and no list is written; the
    // semaphore is optional.
    const std::optional<std::string> directory = property(state, "orvix.tempDir");
    if (!directory) {
        host.note("deletion-list: orvix.tempDir is not set");
        return;
    }
    // Without a semaphore the list starts with an empty line: no wait.
    host.note(state.platform.writeDeletionList(path, property(state, "orvix.semaphoreName").value_or(""), *directory));
}

Value runMain(JavaSide::State& state, Call& call) {
    Host& host = state.host;
    // An argument that is no String[] is noted, yet the scenario's steps still run.
    const std::optional<std::vector<std::optional<std::wstring>>> args = host.strings(call.args.at(0).v.l);
    if (!args) {
        host.note("main arguments: not a String[]");
    } else {
        host.note("main arguments " + std::to_string(args->size()));
        for (std::size_t i = 0; i < args->size(); ++i) {
            const Value element = Value::object(host.objects(call.args.at(0).v.l)->at(i));
            host.note("main argument " + std::to_string(i) + " " + host.describe(element));
        }
    }
    KeptResults kept;
    for (const ScenarioStep& step : state.scenario.mainSteps) {
        switch (step.kind) {
            case ScenarioStep::Kind::call:
                // False means an exception is pending: the remaining steps are dropped and "main
                // returns" is not noted, so that line marks a normal end.
                if (!runCall(host, step, kept)) return Value::none();
                break;
            case ScenarioStep::Kind::sleep:
                host.note("main sleeps " + std::to_string(step.number) + " ms");
                std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
                break;
            case ScenarioStep::Kind::thread:
                startThread(state, step.number, nullptr, {});
                break;
            case ScenarioStep::Kind::threadCall:
                // Copies the results kept so far; a label kept by a later step is unknown to this
                // thread.
                startThread(state, 0, &step, kept);
                break;
            case ScenarioStep::Kind::throwException:
                throwFromMain(host, call.env, step);
                return Value::none();
            case ScenarioStep::Kind::exit:
                host.note("main ends the process with " + std::to_string(step.number));
                // Called without a check for an empty hook, so a scenario with an exit step needs
                // endProcess. If the hook comes back, as in a test, main still stops here.
                state.platform.endProcess(step.number);
                return Value::none();
            case ScenarioStep::Kind::window:
                host.note(state.platform.openWindow ? state.platform.openWindow(step.message)
                                                    : "window: not on this platform");
                break;
            case ScenarioStep::Kind::startFlag:
                host.note(state.platform.writeStartFlag ? state.platform.writeStartFlag(step.number)
                                                        : "start-flag: not on this platform");
                break;
            case ScenarioStep::Kind::run:
                runCommand(state, step.message);
                break;
            case ScenarioStep::Kind::await:
                host.note(state.platform.awaitFile ? state.platform.awaitFile(step.message, step.number)
                                                   : "await: not on this platform");
                break;
            case ScenarioStep::Kind::deletionList:
                writeDeletionList(state, step.message);
                break;
        }
    }
    host.note("main returns");
    return Value::none();
}

// The order matters: the standard classes come first, then the scenario's additions, then its
// omissions, so that an omission can take away anything defined before it. Naming a class again in
// defineClass extends it, which is why the table's entries can share classes.
void defineJavaSide(JavaSide::State& state) {
    Host& host = state.host;
    for (const char* name : {"com/kelvane/api/windows/WindowInfo", "java/awt/Window"})
        host.defineClass(name);
    host.defineClass(std::string(kNativesPackage) + "ObjectPicker$Result");
    for (const RegistrationEntry& entry : registrationTable())
        host.defineClass(std::string(kNativesPackage) + entry.className).nativeMethod(entry.name, entry.signature);
    const auto nothing = [](Call&) { return Value::none(); };
    host.defineClass(kCommonClass).staticMethod("initFromLauncher", "(Z)V", nothing);
    host.defineClass(kWinDelClass).staticField("externalExecutable", "Ljava/lang/String;");
    // The main callbacks hold this plain pointer, so main must not be called after the JavaSide is
    // gone.
    JavaSide::State* self = &state;
    const auto main = [self](Call& call) { return runMain(*self, call); };
    host.defineClass(kOrvixLauncherClass)
        .staticMethod("main", kMainSignature, main)
        .staticMethod("initAwtSplashConfig", kSplashSignature, nothing);
    host.defineClass(kKelvaneLauncherClass).staticMethod("main", kMainSignature, main);

    const Scenario& scenario = state.scenario;
    for (const ScenarioMember& c : scenario.classes) {
        // The second name is the superclass, which is defined first if the host does not know it
        // yet.
        if (!host.hasClass(c.name)) host.defineClass(c.name);
        host.defineClass(c.className, c.name);
    }
    for (const ScenarioMember& c : scenario.constructors) {
        if (!host.hasClass(c.className)) host.defineClass(c.className);
        host.defineClass(c.className).constructor(c.signature);
    }
    for (const ScenarioMember& n : scenario.natives) {
        if (!host.hasClass(n.className)) host.defineClass(n.className);
        host.defineClass(n.className).nativeMethod(n.name, n.signature, n.instance ? Binding::instance : Binding::statik);
    }
    for (const ScenarioMember& m : scenario.omittedMethods) {
        // Without the hasClass test, defineClass would create a class merely to remove a member
        // from it.
        if (host.hasClass(m.className)) host.defineClass(m.className).removeMethod(m.name, m.signature);
    }
    for (const ScenarioMember& f : scenario.omittedFields) {
        if (host.hasClass(f.className)) host.defineClass(f.className).removeField(f.name);
    }
    for (const std::string& name : scenario.omittedClasses) host.hideClass(name);
}

}  // namespace

// Leaves the other hooks empty: steps that need them put a "not on this platform" line in the
// journal and main goes on.
JavaSide::JavaSide(Host& host, Scenario scenario, ProcessEnd endProcess)
    : JavaSide(host, std::move(scenario), JavaPlatform{std::move(endProcess), {}, {}, {}, {}, {}, {}}) {}

JavaSide::JavaSide(Host& host, Scenario scenario, JavaPlatform platform)
    : state_(std::make_shared<State>(host, std::move(scenario), std::move(platform))) {
    defineJavaSide(*state_);
}

// Destroying a std::thread that is still joinable ends the process, and the threads use the host
// and the scenario, so they are joined before State goes.
JavaSide::~JavaSide() { waitForJavaThreads(); }

// Takes one unjoined thread at a time and joins it outside the lock, so startThread is not blocked
// meanwhile; the next round also finds threads started during the wait. It must not be called from
// one of these threads, which would then wait for itself.
void JavaSide::waitForJavaThreads() {
    while (true) {
        std::thread next;
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            for (std::thread& t : state_->threads) {
                if (t.joinable()) {
                    // The moved-from entry stays in the vector and is no longer joinable, so the
                    // next search passes over it.
                    next = std::move(t);
                    break;
                }
            }
        }
        if (!next.joinable()) return;
        next.join();
    }
}

}  // namespace standin
