// The JNIEnv and JavaVM function tables of the host. Every JNIEnv slot is
// filled: the functions the host serves, and for the rest a trap that ends
// the process with a line naming the slot, instead of a jump through null.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "jni_host_model.h"

namespace jnihost {

namespace {

const char* const kSlotNames[] = {
#include "jni_host_slots.inc"
};
constexpr std::size_t kSlotCount = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(sizeof kSlotNames / sizeof kSlotNames[0] == kSlotCount, "one name per JNIEnv slot");

// Larger arrays are refused with OutOfMemoryError rather than allocated.
constexpr jsize kLargestArray = 64 * 1024 * 1024;
constexpr int kFatalErrorExitCode = 98;

std::atomic<UnimplementedNotice> unimplementedNotice{nullptr};

void announce(const std::string& line) {
    fputs(("jni host: " + line).c_str(), stderr);
    fflush(stderr);
    if (UnimplementedNotice notice = unimplementedNotice.load()) notice(line);
}

[[noreturn]] void stopAtUnimplemented(std::size_t slot) {
    announce("unimplemented JNIEnv function in slot " + std::to_string(slot) + " (" + kSlotNames[slot] + ")\n");
    std::_Exit(kUnimplementedExitCode);
}

template <std::size_t Slot>
void JNICALL unimplemented() {
    stopAtUnimplemented(Slot);
}

template <std::size_t... Slots>
JNINativeInterface_ trappingTable(std::index_sequence<Slots...>) {
    void* const slots[] = {reinterpret_cast<void*>(&unimplemented<Slots>)...};
    JNINativeInterface_ table;
    static_assert(sizeof slots == sizeof table, "the JNIEnv table is a row of pointers");
    std::memcpy(&table, slots, sizeof table);
    return table;
}

enum class WhilePending { refuse, allow };

// The start of every JNI function: the host's lock, and the refusals that a
// checking VM makes before anything else (a pending exception, an env used
// on a thread it does not belong to).
class Entry {
public:
    Entry(JNIEnv* env, std::string function, WhilePending whilePending = WhilePending::refuse)
        : slot(slotOf(env)), impl(*slot.impl), hold_(impl.lock), function_(std::move(function)) {
        if (slot.thread != std::this_thread::get_id()) {
            refuse("env of another thread");
        } else if (whilePending == WhilePending::refuse && slot.pending) {
            refuse("exception pending (" + slot.pending->klass->name + ")");
        }
    }
    explicit operator bool() const { return ok_; }

    void refuse(const std::string& reason) {
        impl.refuse(function_, reason);
        ok_ = false;
    }
    void raise(const std::string& className, const std::string& message) { impl.throwIn(slot, className, message); }
    void record(const std::string& line) { impl.record(line); }
    const std::string& function() const { return function_; }
    void unlock() { hold_.unlock(); }
    void lock() { hold_.lock(); }

    // The object behind a reference that must not be null; null (refused) otherwise.
    Object* need(jobject ref, const char* what) {
        if (!ref) {
            refuse(std::string("null ") + what);
            return nullptr;
        }
        Object* o = impl.object(ref);
        if (!o) refuse(std::string("invalid reference as ") + what);
        return o;
    }
    // A reference that may be null; false (refused) when it is not one of the host's.
    bool valid(jobject ref, const char* what) {
        if (!ref || impl.object(ref)) return true;
        refuse(std::string("invalid reference as ") + what);
        return false;
    }
    Klass* needClass(jclass ref) {
        Object* o = need(ref, "class");
        if (o && o->kind != ObjectKind::classObject) {
            refuse("a " + o->klass->name + " as class");
            return nullptr;
        }
        return o ? o->represents : nullptr;
    }
    Object* needString(jobject ref) {
        Object* o = need(ref, "string");
        if (o && o->kind != ObjectKind::string) {
            refuse("a " + o->klass->name + " as string");
            return nullptr;
        }
        return o;
    }
    // An array, of the element letter given (0: any primitive type).
    Object* needArray(jobject ref, char letter) {
        Object* o = need(ref, "array");
        if (!o) return nullptr;
        const bool fits = o->kind == ObjectKind::array &&
                          (letter ? o->elementLetter == letter : o->elementLetter != 'L');
        if (!fits) {
            refuse("a " + o->klass->name + " as " + (letter == 'L' ? "object array" : "primitive array"));
            return nullptr;
        }
        return o;
    }
    Method* needMethod(jmethodID id) {
        auto* m = reinterpret_cast<Method*>(id);
        if (!id || !impl.methodIds.count(m)) {
            refuse("invalid method ID");
            return nullptr;
        }
        return m;
    }
    Field* needField(jfieldID id) {
        auto* f = reinterpret_cast<Field*>(id);
        if (!id || !impl.fieldIds.count(f)) {
            refuse("invalid field ID");
            return nullptr;
        }
        return f;
    }

    EnvSlot& slot;
    Host::Impl& impl;

private:
    std::unique_lock<std::mutex> hold_;
    std::string function_;
    bool ok_ = true;
};

template <typename T>
T as(jobject ref) {
    return reinterpret_cast<T>(ref);
}

jobject ref(Object* o) { return reinterpret_cast<jobject>(o); }

// ---------------------------------------------------------------------------
// The type families

template <typename T>
struct Kind;
#define KVN_JNIHOST_KIND(T, L, Name, member, ArrayT)              \
    template <>                                                  \
    struct Kind<T> {                                             \
        static constexpr char letter = L;                        \
        static constexpr const char* name = Name;                \
        using Array = ArrayT;                                    \
        static T get(const jvalue& v) { return v.member; }       \
        static void put(jvalue& v, T x) { v.member = x; }        \
    };
KVN_JNIHOST_KIND(jboolean, 'Z', "Boolean", z, jbooleanArray)
KVN_JNIHOST_KIND(jbyte, 'B', "Byte", b, jbyteArray)
KVN_JNIHOST_KIND(jchar, 'C', "Char", c, jcharArray)
KVN_JNIHOST_KIND(jshort, 'S', "Short", s, jshortArray)
KVN_JNIHOST_KIND(jint, 'I', "Int", i, jintArray)
KVN_JNIHOST_KIND(jlong, 'J', "Long", j, jlongArray)
KVN_JNIHOST_KIND(jfloat, 'F', "Float", f, jfloatArray)
KVN_JNIHOST_KIND(jdouble, 'D', "Double", d, jdoubleArray)
KVN_JNIHOST_KIND(jobject, 'L', "Object", l, jobjectArray)
#undef KVN_JNIHOST_KIND
template <>
struct Kind<void> {
    static constexpr char letter = 'V';
    static constexpr const char* name = "Void";
};

template <typename T>
T resultAs(const Value& value) {
    if constexpr (std::is_void_v<T>) {
        (void)value;
    } else {
        return Kind<T>::get(value.v);
    }
}

Value valueOf(char letter, const jvalue& v) {
    Value out;
    out.type = letter;
    out.v = v;
    return out;
}

Value zeroValue(char letter) {
    Value out;
    out.type = letter;
    return out;
}

// The arguments of a Call or NewObject, from a va_list or a jvalue array.
struct Arguments {
    va_list* list = nullptr;
    const jvalue* array = nullptr;
    const char* suffix = "Method";
};

std::vector<Value> readArguments(const Signature& signature, Arguments source) {
    std::vector<Value> out;
    for (std::size_t i = 0; i < signature.params.size(); ++i) {
        const char letter = signature.params[i];
        jvalue v{};
        if (source.array) {
            v = source.array[i];
        } else {
            va_list& list = *source.list;
            switch (letter) {
                case 'Z': v.z = static_cast<jboolean>(va_arg(list, int)); break;
                case 'B': v.b = static_cast<jbyte>(va_arg(list, int)); break;
                case 'C': v.c = static_cast<jchar>(va_arg(list, int)); break;
                case 'S': v.s = static_cast<jshort>(va_arg(list, int)); break;
                case 'I': v.i = va_arg(list, jint); break;
                case 'J': v.j = va_arg(list, jlong); break;
                case 'F': v.f = static_cast<jfloat>(va_arg(list, double)); break;
                case 'D': v.d = va_arg(list, double); break;
                default: v.l = va_arg(list, jobject); break;
            }
        }
        out.push_back(valueOf(letter, v));
    }
    return out;
}

// The class a reference type names ("Ljava/lang/String;", "[I"), if defined.
Klass* typeClass(Host::Impl& impl, const std::string& type) {
    if (type.size() > 2 && type[0] == 'L') return impl.klass(type.substr(1, type.size() - 2));
    if (type.size() > 1 && type[0] == '[') return impl.klass(type);
    return nullptr;
}

// Reference arguments must be the host's and fit their parameter types.
bool checkArguments(Entry& e, const Method& m, const std::vector<Value>& args) {
    std::size_t at = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::size_t start = at;
        std::size_t end = start;
        while (m.signature[end] == '[') ++end;
        end = m.signature[end] == 'L' ? m.signature.find(';', end) + 1 : end + 1;
        at = end;
        if (args[i].type != 'L' || !args[i].v.l) continue;
        Object* o = e.impl.object(args[i].v.l);
        if (!o) {
            e.refuse("invalid reference as argument " + std::to_string(i + 1));
            return false;
        }
        Klass* wanted = typeClass(e.impl, m.signature.substr(start, end - start));
        if (wanted && !e.impl.isSubclass(o->klass, wanted)) {
            e.refuse("a " + o->klass->name + " as argument " + std::to_string(i + 1) + " of " + m.owner->name + "." +
                     m.name + m.signature);
            return false;
        }
    }
    return true;
}

std::string describeArguments(Host::Impl& impl, const std::vector<Value>& args) {
    std::string out = "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += impl.describe(args[i]);
    }
    return out + ")";
}

bool pendingNow(Host::Impl& impl, EnvSlot& slot) {
    std::lock_guard<std::mutex> hold(impl.lock);
    return slot.pending != nullptr;
}

enum class Dispatch { virtualCall, nonvirtual, statik };

Value callJava(JNIEnv* env, Dispatch dispatch, jobject object, jclass cls, jmethodID id, char wanted,
               const char* typeName, Arguments source) {
    const char* kind = dispatch == Dispatch::statik ? "CallStatic" : dispatch == Dispatch::nonvirtual ? "CallNonvirtual" : "Call";
    Entry e(env, std::string(kind) + typeName + source.suffix);
    const Value failed = zeroValue(wanted == 'V' ? 'V' : wanted);
    if (!e) return failed;
    Method* m = e.needMethod(id);
    if (!m) return failed;
    const std::string what = m->owner->name + "." + m->name + m->signature;
    if ((dispatch == Dispatch::statik) != (m->binding == Binding::statik) || m->isConstructor()) {
        e.refuse(std::string(m->binding == Binding::statik ? "static" : "instance") + " method " + what);
        return failed;
    }
    if (m->parsed.result != wanted) {
        e.refuse("method " + what + " returns " + std::string(1, m->parsed.result));
        return failed;
    }
    Object* self = nullptr;
    Klass* k = m->owner;
    if (dispatch == Dispatch::statik) {
        k = e.needClass(cls);
        if (!k) return failed;
        if (!e.impl.isSubclass(k, m->owner)) {
            e.refuse("method " + what + " with class " + k->name);
            return failed;
        }
    } else {
        self = e.need(object, "object");
        if (!self) return failed;
        if (dispatch == Dispatch::nonvirtual && !e.needClass(cls)) return failed;
        if (!e.impl.isSubclass(self->klass, m->owner)) {
            e.refuse("method " + what + " called on a " + self->klass->name);
            return failed;
        }
        k = self->klass;
    }
    if (!source.list && !source.array && !m->parsed.params.empty()) {
        e.refuse("null argument array");
        return failed;
    }
    std::vector<Value> args = readArguments(m->parsed, source);
    if (!checkArguments(e, *m, args)) return failed;
    // One form for the plain, V and A variants: which one a caller's
    // language binding picks is no matter of the call.
    if (dispatch == Dispatch::statik) e.record("CallStatic " + what + " " + describeArguments(e.impl, args));
    Method* target = dispatch == Dispatch::virtualCall ? e.impl.dispatch(self, m) : m;
    EnvSlot& slot = e.slot;
    Host::Impl& impl = e.impl;
    e.unlock();
    const Value result = impl.invoke(slot, target, self, k, std::move(args));
    return pendingNow(impl, slot) ? failed : result;
}

// The Call forms that take a va_list read it through a copy, so the caller's
// list stays where it was.
Value callJavaWithList(JNIEnv* env, Dispatch dispatch, jobject object, jclass cls, jmethodID id, char letter,
                       const char* typeName, va_list list, const char* suffix) {
    va_list copy;
    va_copy(copy, list);
    const Value result = callJava(env, dispatch, object, cls, id, letter, typeName, Arguments{&copy, nullptr, suffix});
    va_end(copy);
    return result;
}

template <typename T>
T JNICALL callMethodV(JNIEnv* env, jobject object, jmethodID id, va_list list) {
    return resultAs<T>(callJavaWithList(env, Dispatch::virtualCall, object, nullptr, id, Kind<T>::letter,
                                        Kind<T>::name, list, "MethodV"));
}

template <typename T>
T JNICALL callMethod(JNIEnv* env, jobject object, jmethodID id, ...) {
    va_list list;
    va_start(list, id);
    const Value result = callJavaWithList(env, Dispatch::virtualCall, object, nullptr, id, Kind<T>::letter,
                                          Kind<T>::name, list, "Method");
    va_end(list);
    return resultAs<T>(result);
}

template <typename T>
T JNICALL callMethodA(JNIEnv* env, jobject object, jmethodID id, const jvalue* args) {
    return resultAs<T>(callJava(env, Dispatch::virtualCall, object, nullptr, id, Kind<T>::letter, Kind<T>::name,
                                Arguments{nullptr, args, "MethodA"}));
}

template <typename T>
T JNICALL callNonvirtualV(JNIEnv* env, jobject object, jclass cls, jmethodID id, va_list list) {
    return resultAs<T>(callJavaWithList(env, Dispatch::nonvirtual, object, cls, id, Kind<T>::letter, Kind<T>::name,
                                        list, "MethodV"));
}

template <typename T>
T JNICALL callNonvirtual(JNIEnv* env, jobject object, jclass cls, jmethodID id, ...) {
    va_list list;
    va_start(list, id);
    const Value result = callJavaWithList(env, Dispatch::nonvirtual, object, cls, id, Kind<T>::letter,
                                          Kind<T>::name, list, "Method");
    va_end(list);
    return resultAs<T>(result);
}

template <typename T>
T JNICALL callNonvirtualA(JNIEnv* env, jobject object, jclass cls, jmethodID id, const jvalue* args) {
    return resultAs<T>(callJava(env, Dispatch::nonvirtual, object, cls, id, Kind<T>::letter, Kind<T>::name,
                                Arguments{nullptr, args, "MethodA"}));
}

template <typename T>
T JNICALL callStaticV(JNIEnv* env, jclass cls, jmethodID id, va_list list) {
    return resultAs<T>(callJavaWithList(env, Dispatch::statik, nullptr, cls, id, Kind<T>::letter, Kind<T>::name,
                                        list, "MethodV"));
}

template <typename T>
T JNICALL callStatic(JNIEnv* env, jclass cls, jmethodID id, ...) {
    va_list list;
    va_start(list, id);
    const Value result = callJavaWithList(env, Dispatch::statik, nullptr, cls, id, Kind<T>::letter, Kind<T>::name,
                                          list, "Method");
    va_end(list);
    return resultAs<T>(result);
}

template <typename T>
T JNICALL callStaticA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
    return resultAs<T>(
        callJava(env, Dispatch::statik, nullptr, cls, id, Kind<T>::letter, Kind<T>::name, Arguments{nullptr, args, "MethodA"}));
}

// ---------------------------------------------------------------------------
// Fields

Field* fieldFor(Entry& e, jfieldID id, Binding binding, char letter, Object** self, jobject object) {
    Field* f = e.needField(id);
    if (!f) return nullptr;
    if (f->binding != binding) {
        e.refuse(std::string(f->binding == Binding::statik ? "static" : "instance") + " field " + f->owner->name +
                 "." + f->name);
        return nullptr;
    }
    if (f->letter != letter) {
        e.refuse("field " + f->owner->name + "." + f->name + " of type " + f->signature);
        return nullptr;
    }
    if (binding == Binding::instance) {
        *self = e.need(object, "object");
        if (!*self) return nullptr;
        if (!e.impl.isSubclass((*self)->klass, f->owner)) {
            e.refuse("field " + f->owner->name + "." + f->name + " of a " + (*self)->klass->name);
            return nullptr;
        }
    }
    return f;
}

template <typename T>
bool fitsField(Entry& e, Field& f, T value) {
    if constexpr (std::is_same_v<T, jobject>) {
        if (!value) return true;
        Object* o = e.impl.object(value);
        if (!o) {
            e.refuse("invalid reference as value");
            return false;
        }
        Klass* wanted = typeClass(e.impl, f.signature);
        if (wanted && !e.impl.isSubclass(o->klass, wanted)) {
            e.refuse("a " + o->klass->name + " for field " + f.owner->name + "." + f.name + " of type " + f.signature);
            return false;
        }
    } else {
        (void)e;
        (void)f;
        (void)value;
    }
    return true;
}

template <typename T>
T JNICALL getField(JNIEnv* env, jobject object, jfieldID id) {
    Entry e(env, std::string("Get") + Kind<T>::name + "Field");
    Object* self = nullptr;
    Field* f = e ? fieldFor(e, id, Binding::instance, Kind<T>::letter, &self, object) : nullptr;
    return f ? Kind<T>::get(e.impl.fieldValue(self, f)) : T{};
}

template <typename T>
void JNICALL setField(JNIEnv* env, jobject object, jfieldID id, T value) {
    Entry e(env, std::string("Set") + Kind<T>::name + "Field");
    Object* self = nullptr;
    Field* f = e ? fieldFor(e, id, Binding::instance, Kind<T>::letter, &self, object) : nullptr;
    if (!f || !fitsField(e, *f, value)) return;
    Kind<T>::put(self->fields[f], value);
    jvalue v{};
    Kind<T>::put(v, value);
    e.record(e.function() + " " + f->owner->name + "." + f->name + " = " + e.impl.describe(valueOf(f->letter, v)));
}

template <typename T>
T JNICALL getStaticField(JNIEnv* env, jclass cls, jfieldID id) {
    Entry e(env, std::string("GetStatic") + Kind<T>::name + "Field");
    if (!e || !e.needClass(cls)) return T{};
    Field* f = fieldFor(e, id, Binding::statik, Kind<T>::letter, nullptr, nullptr);
    return f ? Kind<T>::get(f->staticValue) : T{};
}

template <typename T>
void JNICALL setStaticField(JNIEnv* env, jclass cls, jfieldID id, T value) {
    Entry e(env, std::string("SetStatic") + Kind<T>::name + "Field");
    if (!e || !e.needClass(cls)) return;
    Field* f = fieldFor(e, id, Binding::statik, Kind<T>::letter, nullptr, nullptr);
    if (!f || !fitsField(e, *f, value)) return;
    Kind<T>::put(f->staticValue, value);
    e.record(e.function() + " " + f->owner->name + "." + f->name + " = " +
             e.impl.describe(valueOf(f->letter, f->staticValue)));
}

jfieldID lookUpField(JNIEnv* env, const char* function, Binding binding, jclass cls, const char* name,
                     const char* signature) {
    Entry e(env, function);
    if (!e) return nullptr;
    Klass* k = e.needClass(cls);
    if (!k) return nullptr;
    if (!name || !signature) {
        e.refuse("null name or signature");
        return nullptr;
    }
    Field* f = e.impl.findField(k, name, binding);
    const std::string what = k->name + "." + name + " " + signature;
    if (!f || f->signature != signature) {
        e.record(e.function() + " " + what + " -> NoSuchFieldError");
        e.raise("java/lang/NoSuchFieldError", name);
        return nullptr;
    }
    e.record(e.function() + " " + what);
    return reinterpret_cast<jfieldID>(f);
}

jfieldID JNICALL getFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return lookUpField(env, "GetFieldID", Binding::instance, cls, name, signature);
}

jfieldID JNICALL getStaticFieldID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return lookUpField(env, "GetStaticFieldID", Binding::statik, cls, name, signature);
}

jmethodID lookUpMethod(JNIEnv* env, const char* function, Binding binding, jclass cls, const char* name,
                       const char* signature) {
    Entry e(env, function);
    if (!e) return nullptr;
    Klass* k = e.needClass(cls);
    if (!k) return nullptr;
    if (!name || !signature) {
        e.refuse("null name or signature");
        return nullptr;
    }
    const std::string methodName = name;
    const bool constructor = methodName == "<init>";
    Method* m = binding == Binding::statik && constructor
                    ? nullptr
                    : e.impl.findMethod(k, methodName, signature, binding, !constructor);
    const std::string what = k->name + "." + methodName + signature;
    if (!m) {
        e.record(e.function() + " " + what + " -> NoSuchMethodError");
        e.raise("java/lang/NoSuchMethodError", methodName);
        return nullptr;
    }
    e.record(e.function() + " " + what);
    return reinterpret_cast<jmethodID>(m);
}

jmethodID JNICALL fromReflectedMethod(JNIEnv* env, jobject method) {
    Entry e(env, "FromReflectedMethod");
    if (!e) return nullptr;
    Object* o = e.need(method, "reflected method");
    if (!o) return nullptr;
    if (!o->reflects) {
        e.refuse("a " + o->klass->name + " as reflected method");
        return nullptr;
    }
    e.record(e.function() + " " + o->reflects->owner->name + "." + o->reflects->name + o->reflects->signature);
    return reinterpret_cast<jmethodID>(o->reflects);
}

jmethodID JNICALL getMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return lookUpMethod(env, "GetMethodID", Binding::instance, cls, name, signature);
}

jmethodID JNICALL getStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    return lookUpMethod(env, "GetStaticMethodID", Binding::statik, cls, name, signature);
}

// ---------------------------------------------------------------------------
// Classes and objects

jint JNICALL getVersion(JNIEnv* env) {
    Entry e(env, "GetVersion");
    return e ? JNI_VERSION_10 : JNI_ERR;
}

jclass JNICALL findClass(JNIEnv* env, const char* name) {
    Entry e(env, "FindClass");
    if (!e) return nullptr;
    if (!name) {
        e.refuse("null name");
        return nullptr;
    }
    const std::string className = name;
    Klass* k = className.find('.') == std::string::npos ? e.impl.visibleKlass(className) : nullptr;
    if (!k) {
        e.record("FindClass " + escaped(className) + " -> NoClassDefFoundError");
        e.raise("java/lang/NoClassDefFoundError", className);
        return nullptr;
    }
    e.record("FindClass " + className);
    return as<jclass>(ref(k->classObject));
}

jclass JNICALL getSuperclass(JNIEnv* env, jclass cls) {
    Entry e(env, "GetSuperclass");
    Klass* k = e ? e.needClass(cls) : nullptr;
    return k && k->super ? as<jclass>(ref(k->super->classObject)) : nullptr;
}

jboolean JNICALL isAssignableFrom(JNIEnv* env, jclass sub, jclass super) {
    Entry e(env, "IsAssignableFrom");
    if (!e) return JNI_FALSE;
    Klass* from = e.needClass(sub);
    Klass* to = from ? e.needClass(super) : nullptr;
    return to && e.impl.isSubclass(from, to) ? JNI_TRUE : JNI_FALSE;
}

jclass JNICALL getObjectClass(JNIEnv* env, jobject object) {
    Entry e(env, "GetObjectClass");
    Object* o = e ? e.need(object, "object") : nullptr;
    return o ? as<jclass>(ref(o->klass->classObject)) : nullptr;
}

jboolean JNICALL isInstanceOf(JNIEnv* env, jobject object, jclass cls) {
    Entry e(env, "IsInstanceOf");
    if (!e) return JNI_FALSE;
    Klass* k = e.needClass(cls);
    if (!k || !e.valid(object, "object")) return JNI_FALSE;
    // null is an instance of every class, as JNI defines it.
    return !object || e.impl.isSubclass(e.impl.object(object)->klass, k) ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL isSameObject(JNIEnv* env, jobject a, jobject b) {
    Entry e(env, "IsSameObject");
    if (!e || !e.valid(a, "first object") || !e.valid(b, "second object")) return JNI_FALSE;
    return a == b ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL allocObject(JNIEnv* env, jclass cls) {
    Entry e(env, "AllocObject");
    Klass* k = e ? e.needClass(cls) : nullptr;
    if (!k) return nullptr;
    if (k->elementLetter || k->name == "java/lang/String" || k->name == "java/lang/Class") {
        e.raise("java/lang/InstantiationException", k->name);
        return nullptr;
    }
    return ref(e.impl.allocate(k));
}

jobject newObjectFrom(JNIEnv* env, jclass cls, jmethodID id, Arguments source) {
    Entry e(env, std::string("NewObject") + (source.array ? "A" : source.suffix[6] == 'V' ? "V" : ""));
    if (!e) return nullptr;
    Klass* k = e.needClass(cls);
    Method* m = k ? e.needMethod(id) : nullptr;
    if (!m) return nullptr;
    if (!m->isConstructor() || !e.impl.isSubclass(k, m->owner)) {
        e.refuse("method " + m->owner->name + "." + m->name + m->signature + " is no constructor of " + k->name);
        return nullptr;
    }
    if (k->elementLetter || k->name == "java/lang/Class") {
        e.raise("java/lang/InstantiationException", k->name);
        return nullptr;
    }
    if (!source.list && !source.array && !m->parsed.params.empty()) {
        e.refuse("null argument array");
        return nullptr;
    }
    std::vector<Value> args = readArguments(m->parsed, source);
    if (!checkArguments(e, *m, args)) return nullptr;
    Object* o = e.impl.allocate(k);
    o->constructorSignature = m->signature;
    o->constructorArgs = args;
    EnvSlot& slot = e.slot;
    Host::Impl& impl = e.impl;
    e.unlock();
    impl.invoke(slot, m, o, k, std::move(args));
    return pendingNow(impl, slot) ? nullptr : ref(o);
}

jobject JNICALL newObject(JNIEnv* env, jclass cls, jmethodID id, ...) {
    va_list list;
    va_start(list, id);
    jobject o = newObjectFrom(env, cls, id, Arguments{&list, nullptr, "Method"});
    va_end(list);
    return o;
}

jobject JNICALL newObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list list) {
    va_list copy;
    va_copy(copy, list);
    jobject o = newObjectFrom(env, cls, id, Arguments{&copy, nullptr, "MethodV"});
    va_end(copy);
    return o;
}

jobject JNICALL newObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
    return newObjectFrom(env, cls, id, Arguments{nullptr, args, "MethodA"});
}

// ---------------------------------------------------------------------------
// References: stable pointers, so these only check what they are given.

jobject JNICALL newGlobalRef(JNIEnv* env, jobject object) {
    Entry e(env, "NewGlobalRef");
    return e && e.valid(object, "object") ? object : nullptr;
}

jobject JNICALL newLocalRef(JNIEnv* env, jobject object) {
    Entry e(env, "NewLocalRef");
    return e && e.valid(object, "object") ? object : nullptr;
}

jweak JNICALL newWeakGlobalRef(JNIEnv* env, jobject object) {
    Entry e(env, "NewWeakGlobalRef");
    return e && e.valid(object, "object") ? object : nullptr;
}

void JNICALL deleteGlobalRef(JNIEnv* env, jobject object) {
    Entry e(env, "DeleteGlobalRef", WhilePending::allow);
    if (e) e.valid(object, "object");
}

void JNICALL deleteLocalRef(JNIEnv* env, jobject object) {
    Entry e(env, "DeleteLocalRef", WhilePending::allow);
    if (e) e.valid(object, "object");
}

void JNICALL deleteWeakGlobalRef(JNIEnv* env, jweak object) {
    Entry e(env, "DeleteWeakGlobalRef", WhilePending::allow);
    if (e) e.valid(object, "object");
}

jint JNICALL ensureLocalCapacity(JNIEnv* env, jint capacity) {
    Entry e(env, "EnsureLocalCapacity");
    if (e && capacity < 0) e.refuse("negative capacity");
    return e ? JNI_OK : JNI_ERR;
}

jint JNICALL pushLocalFrame(JNIEnv* env, jint capacity) {
    Entry e(env, "PushLocalFrame", WhilePending::allow);
    if (e && capacity < 0) e.refuse("negative capacity");
    return e ? JNI_OK : JNI_ERR;
}

jobject JNICALL popLocalFrame(JNIEnv* env, jobject result) {
    Entry e(env, "PopLocalFrame", WhilePending::allow);
    return e && e.valid(result, "result") ? result : nullptr;
}

jobjectRefType JNICALL getObjectRefType(JNIEnv* env, jobject object) {
    Entry e(env, "GetObjectRefType");
    return e && object && e.impl.object(object) ? JNILocalRefType : JNIInvalidRefType;
}

jint JNICALL getJavaVM(JNIEnv* env, JavaVM** vm) {
    Entry e(env, "GetJavaVM");
    if (!e) return JNI_ERR;
    if (!vm) {
        e.refuse("null result place");
        return JNI_ERR;
    }
    *vm = &e.impl.vm.vm;
    return JNI_OK;
}

// ---------------------------------------------------------------------------
// Exceptions

jint JNICALL throwObject(JNIEnv* env, jthrowable throwable) {
    Entry e(env, "Throw");
    Object* o = e ? e.need(throwable, "throwable") : nullptr;
    if (!o) return JNI_ERR;
    if (!e.impl.isThrowable(o->klass)) {
        e.refuse("a " + o->klass->name + " as throwable");
        return JNI_ERR;
    }
    e.slot.pending = o;
    return JNI_OK;
}

jint JNICALL throwNew(JNIEnv* env, jclass cls, const char* message) {
    Entry e(env, "ThrowNew");
    Klass* k = e ? e.needClass(cls) : nullptr;
    if (!k) return JNI_ERR;
    if (!e.impl.isThrowable(k)) {
        e.refuse(k->name + " is not a throwable");
        return JNI_ERR;
    }
    if (message) {
        const std::u16string text = fromModifiedUtf8(message);
        e.slot.pending = e.impl.exceptionObject(k->name, &text);
    } else {
        e.slot.pending = e.impl.exceptionObject(k->name, nullptr);
    }
    return JNI_OK;
}

jthrowable JNICALL exceptionOccurred(JNIEnv* env) {
    Entry e(env, "ExceptionOccurred", WhilePending::allow);
    return e ? as<jthrowable>(ref(e.slot.pending)) : nullptr;
}

jboolean JNICALL exceptionCheck(JNIEnv* env) {
    Entry e(env, "ExceptionCheck", WhilePending::allow);
    return e && e.slot.pending ? JNI_TRUE : JNI_FALSE;
}

void JNICALL exceptionClear(JNIEnv* env) {
    Entry e(env, "ExceptionClear", WhilePending::allow);
    if (e) e.slot.pending = nullptr;
}

// As a VM does: the exception and where it came from on standard error, and
// the exception cleared.
void JNICALL exceptionDescribe(JNIEnv* env) {
    Entry e(env, "ExceptionDescribe", WhilePending::allow);
    if (!e || !e.slot.pending) return;
    const std::string text = utf8Of(e.impl.toStringOf(e.slot.pending));
    e.slot.pending = nullptr;
    e.record("ExceptionDescribe " + escaped(text));
    fputs(("Exception in thread \"main\" " + text + "\n\tat (stand-in frames)\n").c_str(), stderr);
    fflush(stderr);
}

void JNICALL fatalError(JNIEnv* env, const char* message) {
    {
        Entry e(env, "FatalError", WhilePending::allow);
        e.record("FatalError " + escaped(message ? message : ""));
    }
    announce(std::string("FatalError: ") + (message ? message : "") + "\n");
    std::_Exit(kFatalErrorExitCode);
}

// ---------------------------------------------------------------------------
// Strings

// A buffer handed out until its release; the map keeps it in place.
template <typename T>
T* pin(Host::Impl& impl, Object* owner, std::size_t bytes) {
    Pin p;
    p.owner = owner;
    p.bytes.assign(bytes == 0 ? 1 : bytes, 0);
    void* address = p.bytes.data();
    impl.pins.emplace(address, std::move(p));
    return static_cast<T*>(address);
}

// Releases a pinned buffer of owner; false (refused) if it is none.
bool unpin(Entry& e, Object* owner, const void* address, Pin* out) {
    const auto found = e.impl.pins.find(address);
    if (found == e.impl.pins.end() || found->second.owner != owner) {
        e.refuse("a buffer this object did not hand out");
        return false;
    }
    if (out) *out = std::move(found->second);
    e.impl.pins.erase(found);
    return true;
}

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) {
    Entry e(env, "NewString");
    if (!e) return nullptr;
    if (length < 0 || (length > 0 && !chars)) {
        e.refuse(length < 0 ? "negative length" : "null characters");
        return nullptr;
    }
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    if (length > 0) std::memcpy(text.data(), chars, static_cast<std::size_t>(length) * sizeof(jchar));
    return as<jstring>(ref(e.impl.newString(std::move(text))));
}

jsize JNICALL getStringLength(JNIEnv* env, jstring string) {
    Entry e(env, "GetStringLength");
    Object* s = e ? e.needString(string) : nullptr;
    return s ? static_cast<jsize>(s->text.size()) : 0;
}

// A copy of the characters with one character behind them that is not a
// terminator: JNI promises none, and a caller that looks for one finds junk.
const jchar* charsOf(Entry& e, Object* s, jboolean* isCopy) {
    jchar* chars = pin<jchar>(e.impl, s, (s->text.size() + 2) * sizeof(jchar));
    if (!s->text.empty()) std::memcpy(chars, s->text.data(), s->text.size() * sizeof(jchar));
    chars[s->text.size()] = 0xFFFD;
    if (isCopy) *isCopy = JNI_TRUE;
    return chars;
}

const jchar* JNICALL getStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    Entry e(env, "GetStringChars");
    Object* s = e ? e.needString(string) : nullptr;
    return s ? charsOf(e, s, isCopy) : nullptr;
}

void JNICALL releaseStringChars(JNIEnv* env, jstring string, const jchar* chars) {
    Entry e(env, "ReleaseStringChars", WhilePending::allow);
    Object* s = e ? e.needString(string) : nullptr;
    if (s) unpin(e, s, chars, nullptr);
}

const jchar* JNICALL getStringCritical(JNIEnv* env, jstring string, jboolean* isCopy) {
    Entry e(env, "GetStringCritical");
    Object* s = e ? e.needString(string) : nullptr;
    return s ? charsOf(e, s, isCopy) : nullptr;
}

void JNICALL releaseStringCritical(JNIEnv* env, jstring string, const jchar* chars) {
    Entry e(env, "ReleaseStringCritical", WhilePending::allow);
    Object* s = e ? e.needString(string) : nullptr;
    if (s) unpin(e, s, chars, nullptr);
}

jstring JNICALL newStringUTF(JNIEnv* env, const char* bytes) {
    Entry e(env, "NewStringUTF");
    if (!e || !bytes) return nullptr;
    return as<jstring>(ref(e.impl.newString(fromModifiedUtf8(bytes))));
}

jsize JNICALL getStringUTFLength(JNIEnv* env, jstring string) {
    Entry e(env, "GetStringUTFLength");
    Object* s = e ? e.needString(string) : nullptr;
    return s ? static_cast<jsize>(modifiedUtf8(s->text).size()) : 0;
}

const char* JNICALL getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    Entry e(env, "GetStringUTFChars");
    Object* s = e ? e.needString(string) : nullptr;
    if (!s) return nullptr;
    const std::string bytes = modifiedUtf8(s->text);
    char* out = pin<char>(e.impl, s, bytes.size() + 1);
    std::memcpy(out, bytes.c_str(), bytes.size() + 1);
    if (isCopy) *isCopy = JNI_TRUE;
    return out;
}

void JNICALL releaseStringUTFChars(JNIEnv* env, jstring string, const char* bytes) {
    Entry e(env, "ReleaseStringUTFChars", WhilePending::allow);
    Object* s = e ? e.needString(string) : nullptr;
    if (s) unpin(e, s, bytes, nullptr);
}

bool regionFits(jsize start, jsize length, jsize size) {
    return start >= 0 && length >= 0 && static_cast<jlong>(start) + length <= size;
}

std::string regionText(jsize start, jsize length, jsize size) {
    return "Array region " + std::to_string(start) + ".." + std::to_string(static_cast<jlong>(start) + length) +
           " out of bounds for length " + std::to_string(size);
}

void JNICALL getStringRegion(JNIEnv* env, jstring string, jsize start, jsize length, jchar* buffer) {
    Entry e(env, "GetStringRegion");
    Object* s = e ? e.needString(string) : nullptr;
    if (!s) return;
    const auto size = static_cast<jsize>(s->text.size());
    if (!regionFits(start, length, size)) {
        e.raise("java/lang/StringIndexOutOfBoundsException", regionText(start, length, size));
        return;
    }
    if (length > 0 && !buffer) {
        e.refuse("null buffer");
        return;
    }
    if (length > 0) std::memcpy(buffer, s->text.data() + start, static_cast<std::size_t>(length) * sizeof(jchar));
}

void JNICALL getStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length, char* buffer) {
    Entry e(env, "GetStringUTFRegion");
    Object* s = e ? e.needString(string) : nullptr;
    if (!s) return;
    const auto size = static_cast<jsize>(s->text.size());
    if (!regionFits(start, length, size)) {
        e.raise("java/lang/StringIndexOutOfBoundsException", regionText(start, length, size));
        return;
    }
    if (!buffer) {
        e.refuse("null buffer");
        return;
    }
    const std::string bytes =
        modifiedUtf8(std::u16string_view(s->text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
}

// ---------------------------------------------------------------------------
// Arrays

bool lengthFits(Entry& e, jsize length) {
    if (length < 0) {
        e.raise("java/lang/NegativeArraySizeException", std::to_string(length));
        return false;
    }
    if (length > kLargestArray) {
        e.raise("java/lang/OutOfMemoryError", "Requested array size exceeds the stand-in's limit");
        return false;
    }
    return true;
}

jsize JNICALL getArrayLength(JNIEnv* env, jarray array) {
    Entry e(env, "GetArrayLength");
    Object* a = e ? e.need(array, "array") : nullptr;
    if (a && a->kind != ObjectKind::array) {
        e.refuse("a " + a->klass->name + " as array");
        return 0;
    }
    return a ? a->length : 0;
}

jobjectArray JNICALL newObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) {
    Entry e(env, "NewObjectArray");
    Klass* k = e ? e.needClass(elementClass) : nullptr;
    if (!k || !e.valid(initial, "initial element") || !lengthFits(e, length)) return nullptr;
    Object* first = e.impl.object(initial);
    if (first && !e.impl.isSubclass(first->klass, k)) {
        e.raise("java/lang/ArrayStoreException", first->klass->name);
        return nullptr;
    }
    Object* a = e.impl.newArray('L', k, length);
    for (Object*& element : a->elements) element = first;
    return as<jobjectArray>(ref(a));
}

std::string indexText(jsize index, jsize length) {
    return "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length);
}

jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
    Entry e(env, "GetObjectArrayElement");
    Object* a = e ? e.needArray(array, 'L') : nullptr;
    if (!a) return nullptr;
    if (index < 0 || index >= a->length) {
        e.raise("java/lang/ArrayIndexOutOfBoundsException", indexText(index, a->length));
        return nullptr;
    }
    return ref(a->elements[static_cast<std::size_t>(index)]);
}

void JNICALL setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
    Entry e(env, "SetObjectArrayElement");
    Object* a = e ? e.needArray(array, 'L') : nullptr;
    if (!a || !e.valid(value, "element")) return;
    if (index < 0 || index >= a->length) {
        e.raise("java/lang/ArrayIndexOutOfBoundsException", indexText(index, a->length));
        return;
    }
    Object* element = e.impl.object(value);
    if (element && !e.impl.isSubclass(element->klass, a->klass->component)) {
        e.raise("java/lang/ArrayStoreException", dotted(element->klass->name));
        return;
    }
    a->elements[static_cast<std::size_t>(index)] = element;
}

template <typename T>
typename Kind<T>::Array JNICALL newPrimitiveArray(JNIEnv* env, jsize length) {
    Entry e(env, std::string("New") + Kind<T>::name + "Array");
    if (!e || !lengthFits(e, length)) return nullptr;
    return as<typename Kind<T>::Array>(ref(e.impl.newArray(Kind<T>::letter, nullptr, length)));
}

template <typename T>
T* JNICALL getArrayElements(JNIEnv* env, typename Kind<T>::Array array, jboolean* isCopy) {
    Entry e(env, std::string("Get") + Kind<T>::name + "ArrayElements");
    Object* a = e ? e.needArray(array, Kind<T>::letter) : nullptr;
    if (!a) return nullptr;
    T* elements = pin<T>(e.impl, a, a->primitives.size());
    if (!a->primitives.empty()) std::memcpy(elements, a->primitives.data(), a->primitives.size());
    if (isCopy) *isCopy = JNI_TRUE;
    return elements;
}

// mode 0: copy back and free; JNI_COMMIT: copy back; JNI_ABORT: free.
void releaseElements(Entry& e, Object* a, const void* elements, jint mode) {
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
        e.refuse("mode " + std::to_string(mode));
        return;
    }
    const auto found = e.impl.pins.find(elements);
    if (found == e.impl.pins.end() || found->second.owner != a) {
        e.refuse("a buffer this array did not hand out");
        return;
    }
    if (mode != JNI_ABORT && !a->primitives.empty())
        std::memcpy(a->primitives.data(), found->second.bytes.data(), a->primitives.size());
    if (mode != JNI_COMMIT) e.impl.pins.erase(found);
}

template <typename T>
void JNICALL releaseArrayElements(JNIEnv* env, typename Kind<T>::Array array, T* elements, jint mode) {
    Entry e(env, std::string("Release") + Kind<T>::name + "ArrayElements", WhilePending::allow);
    Object* a = e ? e.needArray(array, Kind<T>::letter) : nullptr;
    if (a) releaseElements(e, a, elements, mode);
}

void* JNICALL getPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* isCopy) {
    Entry e(env, "GetPrimitiveArrayCritical");
    Object* a = e ? e.needArray(array, 0) : nullptr;
    if (!a) return nullptr;
    void* elements = pin<unsigned char>(e.impl, a, a->primitives.size());
    if (!a->primitives.empty()) std::memcpy(elements, a->primitives.data(), a->primitives.size());
    if (isCopy) *isCopy = JNI_TRUE;
    return elements;
}

void JNICALL releasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* elements, jint mode) {
    Entry e(env, "ReleasePrimitiveArrayCritical", WhilePending::allow);
    Object* a = e ? e.needArray(array, 0) : nullptr;
    if (a) releaseElements(e, a, elements, mode);
}

// Whether a Get/SetArrayRegion may copy: the range lies inside the array and
// a buffer is there when anything is to be copied; if not, the fault is raised.
bool regionUsable(Entry& e, const Object* a, jsize start, jsize length, const void* buffer) {
    if (!regionFits(start, length, a->length)) {
        e.raise("java/lang/ArrayIndexOutOfBoundsException", regionText(start, length, a->length));
        return false;
    }
    if (length > 0 && !buffer) {
        e.refuse("null buffer");
        return false;
    }
    return true;
}

template <typename T>
void JNICALL getArrayRegion(JNIEnv* env, typename Kind<T>::Array array, jsize start, jsize length, T* buffer) {
    Entry e(env, std::string("Get") + Kind<T>::name + "ArrayRegion");
    Object* a = e ? e.needArray(array, Kind<T>::letter) : nullptr;
    if (!a || !regionUsable(e, a, start, length, buffer) || length == 0) return;
    std::memcpy(buffer, a->primitives.data() + static_cast<std::size_t>(start) * sizeof(T),
                static_cast<std::size_t>(length) * sizeof(T));
}

template <typename T>
void JNICALL setArrayRegion(JNIEnv* env, typename Kind<T>::Array array, jsize start, jsize length, const T* buffer) {
    Entry e(env, std::string("Set") + Kind<T>::name + "ArrayRegion");
    Object* a = e ? e.needArray(array, Kind<T>::letter) : nullptr;
    if (!a || !regionUsable(e, a, start, length, buffer) || length == 0) return;
    std::memcpy(a->primitives.data() + static_cast<std::size_t>(start) * sizeof(T), buffer,
                static_cast<std::size_t>(length) * sizeof(T));
}

// ---------------------------------------------------------------------------
// Natives

jint JNICALL registerNatives(JNIEnv* env, jclass cls, const JNINativeMethod* methods, jint count) {
    Entry e(env, "RegisterNatives");
    Klass* k = e ? e.needClass(cls) : nullptr;
    if (!k) return JNI_ERR;
    if (count < 0 || (count > 0 && !methods)) {
        e.refuse(count < 0 ? "negative count" : "null methods");
        return JNI_ERR;
    }
    for (jint i = 0; i < count; ++i) {
        const JNINativeMethod& entry = methods[i];
        if (!entry.name || !entry.signature) {
            e.refuse("entry " + std::to_string(i) + " without name or signature");
            return JNI_ERR;
        }
        Method* m = nullptr;
        for (Klass* c = k; c && !m; c = c->super) {
            for (Method& candidate : c->methods) {
                if (!candidate.removed && candidate.name == entry.name && candidate.signature == entry.signature)
                    m = &candidate;
            }
        }
        const std::string what = k->name + " " + entry.name + " " + entry.signature;
        if (!m || !m->native) {
            e.record("RegisterNatives " + escaped(what) + " -> NoSuchMethodError");
            e.raise("java/lang/NoSuchMethodError", "'" + dotted(k->name) + "." + entry.name + entry.signature + "'");
            return JNI_ERR;
        }
        m->nativeFunction = entry.fnPtr;
        e.impl.registrations.push_back({k->name, entry.name, entry.signature, entry.fnPtr});
        e.record("RegisterNatives " + what);
    }
    return JNI_OK;
}

jint JNICALL unregisterNatives(JNIEnv* env, jclass cls) {
    Entry e(env, "UnregisterNatives");
    Klass* k = e ? e.needClass(cls) : nullptr;
    if (!k) return JNI_ERR;
    for (Method& m : k->methods) m.nativeFunction = nullptr;
    e.record("UnregisterNatives " + k->name);
    return JNI_OK;
}

// ---------------------------------------------------------------------------
// The invocation interface

Host::Impl& implOf(JavaVM* vm) { return *reinterpret_cast<VmSlot*>(vm)->impl; }

jint JNICALL destroyJavaVM(JavaVM* vm) {
    Host::Impl& impl = implOf(vm);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(impl.lock);
        if (impl.destroyed) return JNI_ERR;
        hook = impl.destroyHook;
    }
    if (hook) hook();
    std::lock_guard<std::mutex> hold(impl.lock);
    impl.destroyed = true;
    impl.record("DestroyJavaVM");
    return JNI_OK;
}

jint JNICALL attachCurrentThread(JavaVM* vm, void** penv, void* args) {
    if (!penv) return JNI_EINVAL;
    *penv = nullptr;
    if (args && !supportedVersion(static_cast<JavaVMAttachArgs*>(args)->version)) return JNI_EVERSION;
    Host::Impl& impl = implOf(vm);
    std::lock_guard<std::mutex> hold(impl.lock);
    if (impl.destroyed) return JNI_ERR;
    EnvSlot& slot = impl.slotOfThisThread();
    slot.attached = true;
    *penv = &slot.env;
    return JNI_OK;
}

jint JNICALL detachCurrentThread(JavaVM* vm) {
    Host::Impl& impl = implOf(vm);
    std::lock_guard<std::mutex> hold(impl.lock);
    const auto found = impl.envs.find(std::this_thread::get_id());
    if (found != impl.envs.end()) found->second->attached = false;
    return JNI_OK;
}

jint JNICALL getEnv(JavaVM* vm, void** penv, jint version) {
    if (!penv) return JNI_EINVAL;
    *penv = nullptr;
    Host::Impl& impl = implOf(vm);
    std::lock_guard<std::mutex> hold(impl.lock);
    const auto found = impl.envs.find(std::this_thread::get_id());
    if (impl.destroyed || found == impl.envs.end() || !found->second->attached) return JNI_EDETACHED;
    if (!supportedVersion(version)) return JNI_EVERSION;
    *penv = &found->second->env;
    return JNI_OK;
}

const JNIInvokeInterface_ kInvokeTable = {
    nullptr, nullptr, nullptr, destroyJavaVM, attachCurrentThread, detachCurrentThread, getEnv, attachCurrentThread,
};

// ---------------------------------------------------------------------------
// The table

JNINativeInterface_ makeEnvTable() {
    JNINativeInterface_ t = trappingTable(std::make_index_sequence<kSlotCount>());
    t.reserved0 = t.reserved1 = t.reserved2 = t.reserved3 = nullptr;
    t.GetVersion = getVersion;
    t.FindClass = findClass;
    t.GetSuperclass = getSuperclass;
    t.IsAssignableFrom = isAssignableFrom;
    t.Throw = throwObject;
    t.ThrowNew = throwNew;
    t.ExceptionOccurred = exceptionOccurred;
    t.ExceptionDescribe = exceptionDescribe;
    t.ExceptionClear = exceptionClear;
    t.ExceptionCheck = exceptionCheck;
    t.FatalError = fatalError;
    t.PushLocalFrame = pushLocalFrame;
    t.PopLocalFrame = popLocalFrame;
    t.NewGlobalRef = newGlobalRef;
    t.DeleteGlobalRef = deleteGlobalRef;
    t.DeleteLocalRef = deleteLocalRef;
    t.IsSameObject = isSameObject;
    t.NewLocalRef = newLocalRef;
    t.EnsureLocalCapacity = ensureLocalCapacity;
    t.NewWeakGlobalRef = newWeakGlobalRef;
    t.DeleteWeakGlobalRef = deleteWeakGlobalRef;
    t.GetObjectRefType = getObjectRefType;
    t.AllocObject = allocObject;
    t.NewObject = newObject;
    t.NewObjectV = newObjectV;
    t.NewObjectA = newObjectA;
    t.GetObjectClass = getObjectClass;
    t.IsInstanceOf = isInstanceOf;
    t.FromReflectedMethod = fromReflectedMethod;
    t.GetMethodID = getMethodID;
    t.GetStaticMethodID = getStaticMethodID;
    t.GetFieldID = getFieldID;
    t.GetStaticFieldID = getStaticFieldID;
#define KVN_JNIHOST_CALLS(Name, T)                                 \
    t.Call##Name##Method = callMethod<T>;                          \
    t.Call##Name##MethodV = callMethodV<T>;                        \
    t.Call##Name##MethodA = callMethodA<T>;                        \
    t.CallNonvirtual##Name##Method = callNonvirtual<T>;            \
    t.CallNonvirtual##Name##MethodV = callNonvirtualV<T>;          \
    t.CallNonvirtual##Name##MethodA = callNonvirtualA<T>;          \
    t.CallStatic##Name##Method = callStatic<T>;                    \
    t.CallStatic##Name##MethodV = callStaticV<T>;                  \
    t.CallStatic##Name##MethodA = callStaticA<T>;
    KVN_JNIHOST_CALLS(Object, jobject)
    KVN_JNIHOST_CALLS(Boolean, jboolean)
    KVN_JNIHOST_CALLS(Byte, jbyte)
    KVN_JNIHOST_CALLS(Char, jchar)
    KVN_JNIHOST_CALLS(Short, jshort)
    KVN_JNIHOST_CALLS(Int, jint)
    KVN_JNIHOST_CALLS(Long, jlong)
    KVN_JNIHOST_CALLS(Float, jfloat)
    KVN_JNIHOST_CALLS(Double, jdouble)
    KVN_JNIHOST_CALLS(Void, void)
#undef KVN_JNIHOST_CALLS
#define KVN_JNIHOST_FIELDS(Name, T)                   \
    t.Get##Name##Field = getField<T>;                 \
    t.Set##Name##Field = setField<T>;                 \
    t.GetStatic##Name##Field = getStaticField<T>;     \
    t.SetStatic##Name##Field = setStaticField<T>;
    KVN_JNIHOST_FIELDS(Object, jobject)
    KVN_JNIHOST_FIELDS(Boolean, jboolean)
    KVN_JNIHOST_FIELDS(Byte, jbyte)
    KVN_JNIHOST_FIELDS(Char, jchar)
    KVN_JNIHOST_FIELDS(Short, jshort)
    KVN_JNIHOST_FIELDS(Int, jint)
    KVN_JNIHOST_FIELDS(Long, jlong)
    KVN_JNIHOST_FIELDS(Float, jfloat)
    KVN_JNIHOST_FIELDS(Double, jdouble)
#undef KVN_JNIHOST_FIELDS
#define KVN_JNIHOST_ARRAYS(Name, T)                              \
    t.New##Name##Array = newPrimitiveArray<T>;                   \
    t.Get##Name##ArrayElements = getArrayElements<T>;            \
    t.Release##Name##ArrayElements = releaseArrayElements<T>;    \
    t.Get##Name##ArrayRegion = getArrayRegion<T>;                \
    t.Set##Name##ArrayRegion = setArrayRegion<T>;
    KVN_JNIHOST_ARRAYS(Boolean, jboolean)
    KVN_JNIHOST_ARRAYS(Byte, jbyte)
    KVN_JNIHOST_ARRAYS(Char, jchar)
    KVN_JNIHOST_ARRAYS(Short, jshort)
    KVN_JNIHOST_ARRAYS(Int, jint)
    KVN_JNIHOST_ARRAYS(Long, jlong)
    KVN_JNIHOST_ARRAYS(Float, jfloat)
    KVN_JNIHOST_ARRAYS(Double, jdouble)
#undef KVN_JNIHOST_ARRAYS
    t.NewString = newString;
    t.GetStringLength = getStringLength;
    t.GetStringChars = getStringChars;
    t.ReleaseStringChars = releaseStringChars;
    t.NewStringUTF = newStringUTF;
    t.GetStringUTFLength = getStringUTFLength;
    t.GetStringUTFChars = getStringUTFChars;
    t.ReleaseStringUTFChars = releaseStringUTFChars;
    t.GetStringRegion = getStringRegion;
    t.GetStringUTFRegion = getStringUTFRegion;
    t.GetStringCritical = getStringCritical;
    t.ReleaseStringCritical = releaseStringCritical;
    t.GetArrayLength = getArrayLength;
    t.NewObjectArray = newObjectArray;
    t.GetObjectArrayElement = getObjectArrayElement;
    t.SetObjectArrayElement = setObjectArrayElement;
    t.GetPrimitiveArrayCritical = getPrimitiveArrayCritical;
    t.ReleasePrimitiveArrayCritical = releasePrimitiveArrayCritical;
    t.RegisterNatives = registerNatives;
    t.UnregisterNatives = unregisterNatives;
    t.GetJavaVM = getJavaVM;
    return t;
}

}  // namespace

const JNINativeInterface_& envTable() {
    static const JNINativeInterface_ table = makeEnvTable();
    return table;
}

const JNIInvokeInterface_& invokeTable() { return kInvokeTable; }

bool supportedVersion(jint version) {
    switch (version) {
        case JNI_VERSION_1_2:
        case JNI_VERSION_1_4:
        case JNI_VERSION_1_6:
        case JNI_VERSION_1_8:
        case JNI_VERSION_9:
        case JNI_VERSION_10:
            return true;
        default:
            return false;
    }
}

void setUnimplementedNotice(UnimplementedNotice notice) { unimplementedNotice.store(notice); }

}  // namespace jnihost
