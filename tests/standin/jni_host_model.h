// The object model behind jni_host.h, shared by the host's API and its JNI
// function table. Everything here is guarded by Host::Impl::lock unless it
// says otherwise; objects, classes, methods and fields are never freed before
// the host, so their addresses serve as references and IDs.
#pragma once

#include <cstdarg>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "jni_host.h"

namespace jnihost {

struct Klass;
struct Object;

// A method signature taken apart: one letter per parameter ('L' for every
// reference) and the return letter.
struct Signature {
    std::vector<char> params;
    char result = 'V';
};
bool parseSignature(const std::string& text, Signature& out);
// The letter of a field type ("I", "Ljava/lang/String;", "[B"); 0 if malformed.
char fieldLetter(const std::string& type);

struct Method {
    Klass* owner = nullptr;
    std::string name;
    std::string signature;
    Signature parsed;
    Binding binding = Binding::instance;
    bool native = false;
    bool removed = false;
    MethodBody body;               // set before the class is used; read without the lock
    void* nativeFunction = nullptr;  // written by RegisterNatives under the lock
    bool isConstructor() const { return name == "<init>"; }
};

struct Field {
    Klass* owner = nullptr;
    std::string name;
    std::string signature;
    char letter = 'I';
    Binding binding = Binding::instance;
    jvalue staticValue{};
};

enum class ObjectKind { plain, string, array, classObject };

struct Object {
    Klass* klass = nullptr;
    ObjectKind kind = ObjectKind::plain;
    std::size_t serial = 0;
    std::map<const Field*, jvalue> fields;
    std::u16string text;                // strings
    char elementLetter = 0;             // arrays: Z B C S I J F D or L
    jsize length = 0;
    std::vector<unsigned char> primitives;  // arrays of primitives, length * element size bytes
    std::vector<Object*> elements;          // arrays of references
    Klass* represents = nullptr;        // class objects
    std::string constructorSignature;   // objects made by NewObject
    std::vector<Value> constructorArgs;
};

struct Klass {
    std::string name;
    Klass* super = nullptr;
    bool hidden = false;
    char elementLetter = 0;        // array classes
    Klass* component = nullptr;    // arrays of references
    std::list<Method> methods;
    std::list<Field> fields;
    Object* classObject = nullptr;
    std::unique_ptr<ClassDefinition> definition;
};

// One per thread that has asked for an env; the env's address is that of
// the slot, so the table's functions find their host from the env.
struct EnvSlot {
    JNIEnv_ env;
    Host::Impl* impl = nullptr;
    std::thread::id thread;
    Object* pending = nullptr;
    bool attached = true;
};

struct VmSlot {
    JavaVM_ vm;
    Host::Impl* impl = nullptr;
};

// A buffer handed to native code (Get<...>Chars, Get<...>ArrayElements,
// critical sections) until it is released.
struct Pin {
    Object* owner = nullptr;
    std::vector<unsigned char> bytes;
};

std::size_t elementSize(char letter);

struct Host::Impl {
    explicit Impl(Host& owner);

    Host& host;
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Klass>> classes;
    std::deque<std::unique_ptr<Object>> objects;
    std::unordered_set<const Object*> known;
    std::unordered_set<const Method*> methodIds;
    std::unordered_set<const Field*> fieldIds;
    std::map<std::thread::id, std::unique_ptr<EnvSlot>> envs;
    std::vector<RegisteredNative> registrations;
    std::vector<std::string> refused;
    std::vector<std::string> journalLines;
    std::function<void(const std::string&)> sink;
    std::map<const void*, Pin> pins;
    std::map<std::string, std::u16string> properties;
    VmSlot vm;
    std::function<void()> destroyHook;
    bool destroyed = false;

    // All of the following expect the lock held.
    EnvSlot& slotOfThisThread();
    void record(const std::string& line);
    void refuse(const std::string& function, const std::string& reason);
    Klass* klass(const std::string& name);        // defined (hidden or not), array classes made on demand
    Klass* visibleKlass(const std::string& name);  // null when missing or hidden
    Klass& define(const std::string& name, Klass* super);
    Method& addMethod(Klass& k, const std::string& name, const std::string& signature, Binding binding,
                      MethodBody body, bool native);
    Field& addField(Klass& k, const std::string& name, const std::string& signature, Binding binding,
                    Value initial);
    Object* allocate(Klass* k, ObjectKind kind = ObjectKind::plain);
    Object* newString(std::u16string text);
    Object* newArray(char letter, Klass* component, jsize length);
    Klass* arrayClassOf(char letter, Klass* component);
    bool known_(const Object* o) const { return o && known.count(o) > 0; }
    Object* object(jobject ref) const;  // null for null and for references the host never made
    Klass* classOf(jobject ref) const;  // the class a class object stands for
    bool isSubclass(const Klass* sub, const Klass* super) const;
    bool isThrowable(const Klass* k);
    Method* findMethod(Klass* k, const std::string& name, const std::string& signature, Binding binding,
                       bool searchSupers);
    Field* findField(Klass* k, const std::string& name, Binding binding);
    Method* dispatch(Object* self, Method* m);  // the override self's class has, or m
    Object* exceptionObject(const std::string& className, const std::u16string* message);
    void throwIn(EnvSlot& slot, const std::string& className, const std::string& message);
    std::optional<std::u16string> message(Object* throwable);
    std::u16string toStringOf(Object* o);
    std::string describe(const Value& value);
    jvalue fieldValue(Object* o, const Field* f) const;

    // Runs a method on the calling thread, without the lock (takes it as
    // needed): the body, the registered native, or UnsatisfiedLinkError.
    Value invoke(EnvSlot& slot, Method* m, Object* self, Klass* k, std::vector<Value> args);
};

// The tables every host's envs and VM point at.
const JNINativeInterface_& envTable();
const JNIInvokeInterface_& invokeTable();

EnvSlot& slotOf(JNIEnv* env);
// Control characters as \xHH, so that one journal line stays one line.
std::string escaped(std::string_view text);
std::string dotted(std::string internalName);
std::u16string toU16(std::wstring_view text);
std::wstring toWide(std::u16string_view text);

}  // namespace jnihost
