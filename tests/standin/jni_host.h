// A Java Native Interface for tests: the JNIEnv function table of the JDK's
// jni.h over a small object model, so that natives and the launcher's JVM
// calls run against something that behaves like a VM without one.
//
// The model: classes (built in: java/lang/Object, String, Class, Number,
// Integer, Long, Boolean, System, Throwable and the usual exceptions and
// errors; more defined by a test), objects with fields, UTF-16 strings,
// arrays of every primitive type and of objects, pending exceptions per
// thread. References are stable pointers to objects the Host owns until it
// is destroyed; local frames, global and weak references are accepted and
// keep nothing alive that was not alive anyway.
//
// What the host checks, as a VM run with -Xcheck:jni would:
// - while an exception is pending on a thread, every JNI call there other
//   than the exception functions and the release and delete functions is
//   refused: it returns its failure value (null, 0, JNI_ERR) and is listed
//   in refusedCalls();
// - an env used on a thread other than its own, a null or foreign reference
//   where an object is needed, an object of the wrong class (a method called
//   on it, an argument or field value of another type), a Call<Type> or
//   Get/Set<Type>Field that does not match the method or field, a buffer
//   released on an object that did not hand it out: refused and listed the
//   same way;
// - a failing lookup or access leaves the exception a VM leaves:
//   NoClassDefFoundError, NoSuchMethodError, NoSuchFieldError,
//   ArrayIndexOutOfBoundsException, StringIndexOutOfBoundsException,
//   ArrayStoreException, NegativeArraySizeException, UnsatisfiedLinkError.
// JNI slots the host does not serve (DefineClass, reflection other than
// FromReflectedMethod, monitors, direct buffers, modules) end the process
// with exit code 97 and a line that names the slot.
//
// Natives are called with the calling thread's env() and may run on any
// thread; one mutex guards the model, and no lock is held while a method
// body or a registered native runs.
//
// GetStringChars gives a copy with a character other than NUL behind the
// text, since JNI promises no terminator. Registered natives are called
// with up to 16 arguments of integer, boolean and reference types (those of
// the registration table); floating-point ones are refused.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jnihost {

class Host;

// A Java value, tagged with its signature letter: Z B C S I J F D, 'L' for
// every reference (objects, arrays, null) and 'V' for none.
struct Value {
    char type = 'V';
    jvalue v{};

    static Value none() { return {}; }
    static Value boolean(bool b) { Value x{'Z'}; x.v.z = b ? JNI_TRUE : JNI_FALSE; return x; }
    static Value byte(jbyte b) { Value x{'B'}; x.v.b = b; return x; }
    static Value character(jchar c) { Value x{'C'}; x.v.c = c; return x; }
    static Value shortValue(jshort s) { Value x{'S'}; x.v.s = s; return x; }
    static Value integer(jint i) { Value x{'I'}; x.v.i = i; return x; }
    static Value longValue(jlong j) { Value x{'J'}; x.v.j = j; return x; }
    static Value floatValue(jfloat f) { Value x{'F'}; x.v.f = f; return x; }
    static Value doubleValue(jdouble d) { Value x{'D'}; x.v.d = d; return x; }
    static Value object(jobject l) { Value x{'L'}; x.v.l = l; return x; }

    bool isNone() const { return type == 'V'; }
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
};

// What a method body gets: the host, the env of the calling thread, the
// object (the class object for static methods, the new object for
// constructors) and the arguments by the method's signature.
struct Call {
    Host& host;
    JNIEnv* env;
    jobject self;
    std::vector<Value> args;
};
// Returns the method's result (Value::none() for void). A body that throws
// sets a pending exception through env (or host.throwNew) and returns.
using MethodBody = std::function<Value(Call&)>;

enum class Binding { instance, statik };

struct RegisteredNative {
    std::string className;  // internal name
    std::string name;
    std::string signature;
    void* function = nullptr;
};

// A class of the model, as a test defines it. Every class has a public
// no-argument constructor unless a test removes it; subclasses of
// java/lang/Throwable also get "(Ljava/lang/String;)V".
class ClassDefinition {
public:
    const std::string& name() const { return name_; }

    // A constructor by signature ("(I)V"); the body runs on the new object.
    ClassDefinition& constructor(const std::string& signature, MethodBody body = {});
    ClassDefinition& method(const std::string& name, const std::string& signature, MethodBody body);
    ClassDefinition& staticMethod(const std::string& name, const std::string& signature, MethodBody body);
    // A method declared native: RegisterNatives accepts it, and calls of it
    // go to the registered function (UnsatisfiedLinkError while none is).
    ClassDefinition& nativeMethod(const std::string& name, const std::string& signature,
                                  Binding binding = Binding::statik);
    ClassDefinition& field(const std::string& name, const std::string& signature);
    ClassDefinition& staticField(const std::string& name, const std::string& signature, Value initial = {});
    // GetMethodID and GetStaticMethodID then fail with NoSuchMethodError.
    ClassDefinition& removeMethod(const std::string& name, const std::string& signature);
    // GetFieldID and GetStaticFieldID then fail with NoSuchFieldError.
    ClassDefinition& removeField(const std::string& name);

private:
    friend class Host;
    ClassDefinition(Host& host, std::string name) : host_(host), name_(std::move(name)) {}
    Host& host_;
    std::string name_;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    JNIEnv* env();  // the calling thread's env; the thread counts as attached from then on
    JavaVM* vm();   // GetEnv, AttachCurrentThread, DetachCurrentThread, DestroyJavaVM

    // Classes. defineClass on an existing name gives that class (its
    // superclass unchanged); the superclass must exist.
    ClassDefinition& defineClass(const std::string& internalName, const std::string& super = "java/lang/Object");
    void hideClass(const std::string& internalName);  // FindClass then fails (NoClassDefFoundError pending)
    bool hasClass(const std::string& internalName);   // defined and not hidden
    jclass findClass(const std::string& internalName);  // null without an exception when missing

    // Values for natives' arguments and readers for their results. A reader
    // given a null reference or an object of another kind returns nullopt or
    // an empty result.
    jstring string(std::wstring_view text);
    std::optional<std::wstring> text(jobject string);
    jobjectArray stringArray(const std::vector<std::optional<std::wstring>>& texts);
    std::optional<std::vector<std::optional<std::wstring>>> strings(jobject array);
    jobjectArray objectArray(const std::string& elementClass, const std::vector<jobject>& elements);
    std::optional<std::vector<jobject>> objects(jobject array);
    jbyteArray byteArray(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> bytes(jobject array);
    jintArray intArray(const std::vector<jint>& values);
    std::vector<jint> ints(jobject array);
    jlongArray longArray(const std::vector<jlong>& values);
    std::vector<jlong> longs(jobject array);
    jbooleanArray booleanArray(std::size_t length);
    jbooleanArray booleanArray(const std::vector<bool>& values);
    std::vector<bool> booleans(jobject array);
    jobject integer(jint value);
    jobject longValue(jlong value);
    jobject booleanValue(bool value);
    std::optional<jint> integerValue(jobject boxed);
    std::optional<jlong> longOf(jobject boxed);
    std::optional<bool> booleanOf(jobject boxed);
    std::string classNameOf(jobject object);  // internal name ("[Ljava/lang/String;" for arrays), "" for null
    bool isInstanceOf(jobject object, const std::string& internalName);
    // What NewObject received, by the constructor's signature; empty for an
    // object not made through a constructor.
    std::vector<Value> constructorArguments(jobject object);
    std::string constructorSignature(jobject object);
    // A java/lang/reflect/Method object for a method of a class (instance or
    // static, found in the class or its superclasses), as Class.getMethod
    // gives; FromReflectedMethod turns it into that method's ID. Null, with
    // NoClassDefFoundError or NoSuchMethodError pending, when either is missing.
    jobject reflectedMethod(const std::string& internalName, const std::string& name, const std::string& signature);

    // Objects and calls from the test's side. They run method bodies and
    // registered natives as a Java caller would (on the calling thread) and
    // leave what they throw pending; a missing class or method gives
    // Value::none() and leaves NoClassDefFoundError or NoSuchMethodError.
    jobject newObject(const std::string& internalName, const std::string& signature = "()V",
                      std::vector<Value> args = {});
    Value callStatic(const std::string& internalName, const std::string& name, const std::string& signature,
                     std::vector<Value> args = {});
    Value callMethod(jobject object, const std::string& name, const std::string& signature,
                     std::vector<Value> args = {});
    // Whether the class (or a superclass) has the method, and of which kind.
    std::optional<Binding> methodBinding(const std::string& internalName, const std::string& name,
                                         const std::string& signature);
    Value field(jobject object, const std::string& name);
    void setField(jobject object, const std::string& name, Value value);
    Value staticField(const std::string& internalName, const std::string& name);
    void setStaticField(const std::string& internalName, const std::string& name, Value value);
    // toString() as Java would answer it ("java.lang.RuntimeException: text").
    std::wstring toString(jobject object);
    // java.lang.System's properties as System.setProperty left them.
    std::optional<std::wstring> systemProperty(const std::string& name);
    void setSystemProperty(const std::string& name, std::wstring_view value);

    // Exceptions of the calling thread.
    bool exceptionPending();
    jthrowable pendingException();
    std::string pendingExceptionClass();      // internal name, "" when none
    std::wstring pendingExceptionMessage();   // "" when none or without message
    void clearException();
    void throwNew(const std::string& internalName, std::wstring_view message);
    std::optional<std::wstring> messageOf(jobject throwable);

    // What natives did through the env.
    std::vector<RegisteredNative> registered(const std::string& internalName);
    std::vector<RegisteredNative> registered();  // every class, in registration order
    // Refused JNI calls, each "Function: reason", oldest first.
    std::vector<std::string> refusedCalls();
    // Get<...>Chars, Get<...>ArrayElements and critical sections not yet released.
    std::size_t unreleased();

    // The journal: one line per event worth a transcript, also handed to the
    // sink (which must not call the host) as each happens:
    //   FindClass <class> [-> NoClassDefFoundError]
    //   GetMethodID|GetStaticMethodID <class>.<name><signature> [-> NoSuchMethodError]
    //   GetFieldID|GetStaticFieldID <class>.<name> <type> [-> NoSuchFieldError]
    //   RegisterNatives <class> <name> <signature> [-> NoSuchMethodError]
    //   CallStatic <class>.<name><signature> (<arguments>)
    //   Set[Static]<Type>Field <class>.<name> = <value>
    //   System.setProperty <name> "<value>"
    //   ExceptionDescribe <toString>, refused <Function>: <reason>, DestroyJavaVM
    // Values as describe() gives them; texts in UTF-8, control characters as \xHH.
    std::vector<std::string> journal();
    void setJournalSink(std::function<void(const std::string& line)> sink);
    // A line for the journal from the test's side (scenario steps).
    void note(const std::string& line);
    // Called by DestroyJavaVM before the VM counts as gone (the stand-in
    // waits for its Java threads there).
    void setDestroyHook(std::function<void()> hook);
    bool destroyed();

    // A value as the journal shows it: strings quoted as UTF-8, null,
    // numbers, booleans as true/false, other objects by class name.
    std::string describe(const Value& value);

    struct Impl;

private:
    friend class ClassDefinition;
    std::unique_ptr<Impl> impl_;
};

// The process-wide line for slots the host does not serve, written before
// the process ends with code 97 (standard error always gets it too).
using UnimplementedNotice = void (*)(const std::string& line);
void setUnimplementedNotice(UnimplementedNotice notice);
constexpr int kUnimplementedExitCode = 97;

// Modified UTF-8, as GetStringUTFChars gives and NewStringUTF takes.
std::string modifiedUtf8(std::u16string_view text);
std::u16string fromModifiedUtf8(std::string_view bytes);
// Standard UTF-8 of UTF-16 text (journal lines); lone surrogates as U+FFFD.
std::string utf8Of(std::u16string_view text);

// The JNI versions the host answers to (GetEnv, AttachCurrentThread and
// jvm.dll's start-up).
bool supportedVersion(jint version);

}  // namespace jnihost
