// The host's object model and its test-facing side; the JNI function table
// over it is in jni_host_table.cpp.
#include "jni_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jni_host_model.h"

namespace jnihost {

namespace {

// Class names are kept in the internal form with slashes, since they are the keys of the classes
// map; a dotted name would find nothing there. dotted() makes the form that messages and toString
// show.
constexpr const char* kObject = "java/lang/Object";
constexpr const char* kString = "java/lang/String";
constexpr const char* kThrowable = "java/lang/Throwable";
constexpr const char* kMessageField = "detailMessage";
// Takes the place of what has no valid conversion: wide values above U+10FFFF in toU16, stray
// bytes in fromModifiedUtf8 and unpaired surrogates in utf8Of.
constexpr char16_t kReplacement = 0xFFFD;

// Writes exactly the given number of digits, highest first, and drops bits above them. For hex(10,
// 2) the shifts are 4 and 0, which give "0a".
std::string hex(unsigned value, int digits) {
    static const char numerals[] = "0123456789abcdef";
    std::string out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += numerals[(value >> shift) & 0xF];
    return out;
}

// Widens each char to one unit without decoding it, so only ASCII text comes through unchanged.
// Text that may hold longer sequences goes through fromModifiedUtf8 instead.
std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One field type at text[at], moving at behind it; 0 if malformed.
char readType(const std::string& text, std::size_t& at) {
    if (at >= text.size()) return 0;
    const char c = text[at];
    switch (c) {
        case 'Z': case 'B': case 'C': case 'S': case 'I': case 'J': case 'F': case 'D':
            ++at;
            return c;
        // The class name runs to the next semicolon and may not be empty, so "L;" is malformed.
        // For "Ljava/lang/String;" read at 0 the semicolon is at 17, and reading goes on at 18.
        case 'L': {
            const std::size_t end = text.find(';', at);
            if (end == std::string::npos || end == at + 1) return 0;
            at = end + 1;
            return 'L';
        }
        case '[': {
            std::size_t dims = 0;
            while (at < text.size() && text[at] == '[') {
                ++at;
                if (++dims > 255) return 0;
            }
            return readType(text, at) ? 'L' : 0;
        }
        default:
            return 0;
    }
}

}  // namespace

std::string dotted(std::string name) {
    for (char& c : name) {
        if (c == '/') c = '.';
    }
    return name;
}

// Control characters and DEL become hex escapes, so a line break in the text turns into \x0a and
// the entry stays on one line. The cast to unsigned char matters: where char is signed, bytes from
// 0x80 up would be negative, count as below 0x20 and break up UTF-8. A backslash is not escaped,
// so the result cannot always be turned back.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) out += "\\x" + hex(byte, 2);
        else out += c;
    }
    return out;
}

// The type is compared first because it says which member of the union holds the value. References
// are equal only if they are the same handle, so two strings with the same text differ.
// Floating-point values follow the language's rule, by which NaN equals nothing.
bool Value::operator==(const Value& other) const {
    if (type != other.type) return false;
    switch (type) {
        case 'Z': return v.z == other.v.z;
        case 'B': return v.b == other.v.b;
        case 'C': return v.c == other.v.c;
        case 'S': return v.s == other.v.s;
        case 'I': return v.i == other.v.i;
        case 'J': return v.j == other.v.j;
        case 'F': return v.f == other.v.f;
        case 'D': return v.d == other.v.d;
        case 'L': return v.l == other.v.l;
        default: return true;
    }
}

bool parseSignature(const std::string& text, Signature& out) {
    out = {};
    if (text.empty() || text[0] != '(') return false;
    std::size_t at = 1;
    while (at < text.size() && text[at] != ')') {
        const char letter = readType(text, at);
        if (!letter) return false;
        out.params.push_back(letter);
    }
    // The loop ends at the closing parenthesis or at the end of the text, and the latter means
    // that the parenthesis is missing.
    if (at >= text.size()) return false;
    ++at;
    if (at < text.size() && text[at] == 'V') {
        out.result = 'V';
        ++at;
    } else {
        out.result = readType(text, at);
        if (!out.result) return false;
    }
    // Text left over behind the result makes the whole signature malformed, as in "()VI".
    return at == text.size();
}

// Gives the letter only if the type takes up the whole text: "[I" gives 'L', but "II" stops after
// the first letter and gives 0. Empty text gives 0 as well.
char fieldLetter(const std::string& type) {
    std::size_t at = 0;
    const char letter = readType(type, at);
    return at == type.size() ? letter : 0;
}

std::size_t elementSize(char letter) {
    switch (letter) {
        case 'Z': case 'B': return 1;
        case 'C': case 'S': return 2;
        case 'I': case 'F': return 4;
        case 'J': case 'D': return 8;
        default: return sizeof(Object*);
    }
}

// Where wchar_t has 16 bits, the units pass through as they are. Where it is wider, a value above
// U+FFFF is split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and
// lower ten bits 0x200 give D83D DE00.
std::u16string toU16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += c > 0xFFFF ? kReplacement : static_cast<char16_t>(c);
        }
    }
    return out;
}

// The way back from toU16. Surrogate pairs are joined only where wchar_t is wider than 16 bits;
// otherwise both halves are copied as they stand. An unpaired surrogate is copied too, so no unit
// of the text is lost. The length is tested before text[i + 1] is read.
std::wstring toWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

// The encoding that JNI uses for char strings. Zero falls through to the two-byte form C0 80, so
// the result has no zero byte inside and can be passed as a C string. Each surrogate is encoded on
// its own in three bytes, so U+1F600 takes six: ED A0 BD ED B8 80.
std::string modifiedUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Undoes modifiedUtf8: C0 80 comes back as zero, and surrogates encoded in three bytes each come
// back as separate units that form their pair again. The continuation test checks the bounds
// first, so a sequence cut off at the end is not read past it.
std::u16string fromModifiedUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            i += 1;
        } else if ((lead & 0xE0) == 0xC0 && continuation(i + 1)) {
            out += static_cast<char16_t>(((lead & 0x1F) << 6) | (at(i + 1) & 0x3F));
            i += 2;
        } else if ((lead & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
            out += static_cast<char16_t>(((lead & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F));
            i += 3;
        } else if ((lead & 0xF8) == 0xF0 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            // Standard UTF-8 beyond the basic plane, which a careless caller
            // may hand over: taken as the surrogate pair it stands for.
            const std::uint32_t c = ((lead & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) |
                                    ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu);
            // Four bytes can also spell values below 0x10000 or above 0x10FFFF, for which there is
            // no surrogate pair. The whole sequence then becomes a single replacement character.
            if (c >= 0x10000 && c <= 0x10FFFF) {
                out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += kReplacement;
            }
            i += 4;
        } else {
            // Only the offending byte is used up, so decoding picks up again at the next one: the
            // byte E2 followed by a plain A gives the replacement character and then A.
            out += kReplacement;
            i += 1;
        }
    }
    return out;
}

// Standard UTF-8, for the journal and for descriptions, in contrast to modifiedUtf8: a surrogate
// pair becomes one sequence of four bytes and zero stays a single zero byte.
std::string utf8Of(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins the pair: for D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The second
            // unit is used up here, or it would be encoded again as an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Standard UTF-8 has no form for a surrogate without its partner, so it cannot be
            // written as it is.
            c = kReplacement;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Goes from the JNIEnv that was handed out as &slot.env back to the slot around it. That needs env
// to be the first member of EnvSlot, at offset zero; a member put before it would break every such
// lookup.
EnvSlot& slotOf(JNIEnv* env) { return *reinterpret_cast<EnvSlot*>(env); }

// ---------------------------------------------------------------------------
// The model

Host::Impl::Impl(Host& owner) : host(owner) {
    // Host::vm() hands out the address of this member, and the pointer beside it leads from there
    // back to the model.
    vm.vm.functions = &invokeTable();
    vm.impl = this;
}

// Makes the slot at a thread's first use, so each thread has its own JNIEnv and its own pending
// exception. The map holds the slots by pointer, so a JNIEnv handed out keeps its address while
// other threads are added. The lock must be held, as the map is shared. The attached flag is left
// alone here; Host::env() sets it.
EnvSlot& Host::Impl::slotOfThisThread() {
    std::unique_ptr<EnvSlot>& slot = envs[std::this_thread::get_id()];
    if (!slot) {
        slot = std::make_unique<EnvSlot>();
        slot->env.functions = &envTable();
        slot->impl = this;
        slot->thread = std::this_thread::get_id();
    }
    return *slot;
}

// The sink runs while the caller holds the lock, so it must not call a Host method that takes the
// lock, which would wait for itself. Lines are kept as given: escaping is up to the callers.
void Host::Impl::record(const std::string& line) {
    journalLines.push_back(line);
    if (sink) sink(line);
}

// Keeps the reason in two places: unescaped in the list that refusedCalls() returns, and escaped
// in the journal, in order with everything else that happened.
void Host::Impl::refuse(const std::string& function, const std::string& reason) {
    const std::string entry = function + ": " + reason;
    refused.push_back(entry);
    record("refused " + escaped(entry));
}

// Looks a class up by its internal name and makes array classes on demand, provided that the
// element type is known. "[[I" calls itself with "[I", which yields the int array class, and then
// wraps that as the component. A plain class that was never defined gives null, and so does an
// array of one. Hidden classes are still found here.
Klass* Host::Impl::klass(const std::string& name) {
    const auto found = classes.find(name);
    if (found != classes.end()) return found->second.get();
    if (name.size() < 2 || name[0] != '[') return nullptr;
    const std::string element = name.substr(1);
    const char letter = fieldLetter(element);
    if (!letter) return nullptr;
    if (element[0] != 'L' && element[0] != '[') return arrayClassOf(letter, nullptr);
    // An element that is itself an array keeps its name whole, whereas "Ljava/lang/String;" loses
    // the L and the semicolon to become the key of the map.
    Klass* component = klass(element[0] == '[' ? element : element.substr(1, element.size() - 2));
    return component ? arrayClassOf('L', component) : nullptr;
}

// What code under test may find by name. Following the components means that hiding a class hides
// the arrays of it as well, at any depth, without marking their own classes.
Klass* Host::Impl::visibleKlass(const std::string& name) {
    Klass* k = klass(name);
    for (Klass* part = k; part; part = part->component) {
        if (part->hidden) return nullptr;
    }
    return k;
}

// A name that already exists gives back its class as it stands, and super is then ignored, so
// pointers to the class and its members stay good. Each class gets one class object, made here,
// which is what a jclass refers to.
Klass& Host::Impl::define(const std::string& name, Klass* super) {
    std::unique_ptr<Klass>& k = classes[name];
    if (k) return *k;
    k = std::make_unique<Klass>();
    k->name = name;
    k->super = super;
    k->definition.reset(new ClassDefinition(host, name));
    // java/lang/Class itself and java/lang/Object come first; their class
    // objects get their class once it exists.
    const auto classClass = classes.find("java/lang/Class");
    k->classObject = allocate(classClass == classes.end() ? nullptr : classClass->second.get(),
                              ObjectKind::classObject);
    k->classObject->represents = k.get();
    return *k;
}

// Defining the same name and signature again reuses the Method, so an ID handed out before stays
// valid and leads to the new body. The methods container must therefore never move its elements,
// since methodIds keeps their addresses. A function registered for a native method is not reset
// here.
Method& Host::Impl::addMethod(Klass& k, const std::string& name, const std::string& signature, Binding binding,
                              MethodBody body, bool native) {
    Method* m = nullptr;
    for (Method& existing : k.methods) {
        if (existing.name == name && existing.signature == signature) m = &existing;
    }
    if (!m) {
        m = &k.methods.emplace_back();
        methodIds.insert(m);
        m->owner = &k;
        m->name = name;
        m->signature = signature;
        // Only a new method needs parsing, as a reused one has the same signature text. A
        // malformed signature ends the process with a message instead of becoming a Java
        // exception.
        if (!parseSignature(signature, m->parsed)) {
            fprintf(stderr, "jni host: malformed signature %s of %s.%s\n", signature.c_str(), k.name.c_str(),
                    name.c_str());
            std::abort();
        }
    }
    m->binding = binding;
    m->body = std::move(body);
    m->native = native;
    // Defining a method again brings it back after removeMethod.
    m->removed = false;
    return *m;
}

// Fields are matched by name alone, unlike methods, so a second definition with another type or
// binding changes the existing Field in place. Its address, kept in fieldIds and used as the key
// in each object's values, stays the same.
Field& Host::Impl::addField(Klass& k, const std::string& name, const std::string& signature, Binding binding,
                            Value initial) {
    Field* f = nullptr;
    for (Field& existing : k.fields) {
        if (existing.name == name) f = &existing;
    }
    if (!f) {
        f = &k.fields.emplace_back();
        fieldIds.insert(f);
        f->owner = &k;
        f->name = name;
    }
    f->signature = signature;
    f->letter = fieldLetter(signature);
    if (!f->letter) {
        fprintf(stderr, "jni host: malformed field type %s of %s.%s\n", signature.c_str(), k.name.c_str(),
                name.c_str());
        std::abort();
    }
    f->binding = binding;
    f->removed = false;
    // Stored for instance fields too, but fieldValue reads it only for static ones.
    f->staticValue = initial.v;
    return *f;
}

// The objects list owns the new object, and the entry in known makes its address count as a valid
// reference; without it object() would answer null. The serial is the size of the list after the
// insertion, so the first object gets 1.
Object* Host::Impl::allocate(Klass* k, ObjectKind kind) {
    objects.push_back(std::make_unique<Object>());
    Object* o = objects.back().get();
    o->klass = k;
    o->kind = kind;
    o->serial = objects.size();
    known.insert(o);
    return o;
}

Object* Host::Impl::newString(std::u16string text) {
    Object* o = allocate(klass(kString), ObjectKind::string);
    o->text = std::move(text);
    return o;
}

Klass* Host::Impl::arrayClassOf(char letter, Klass* component) {
    const std::string name = letter != 'L'             ? std::string("[") + letter
                             : component->elementLetter ? "[" + component->name
                                                        : "[L" + component->name + ";";
    std::unique_ptr<Klass>& k = classes[name];
    if (!k) {
        k = std::make_unique<Klass>();
        k->name = name;
        k->super = klass(kObject);
        // A letter other than 0 is what marks a class as an array class; isSubclass, defineClass
        // and the naming above rely on it.
        k->elementLetter = letter;
        k->component = component;
        k->definition.reset(new ClassDefinition(host, name));
        k->classObject = allocate(klass("java/lang/Class"), ObjectKind::classObject);
        k->classObject->represents = k.get();
    }
    return k.get();
}

// Elements start as null or zero, as in Java. Primitives are kept as raw bytes, so three longs
// take 24 of them. The length must not be negative: the cast to size_t would turn it into a huge
// number.
Object* Host::Impl::newArray(char letter, Klass* component, jsize length) {
    Object* o = allocate(arrayClassOf(letter, component), ObjectKind::array);
    o->elementLetter = letter;
    o->length = length;
    if (letter == 'L') o->elements.assign(static_cast<std::size_t>(length), nullptr);
    else o->primitives.assign(static_cast<std::size_t>(length) * elementSize(letter), 0);
    return o;
}

// A reference is the address of an Object, and it is returned only if known_ accepts it. A null or
// unrecognised reference gives null, which callers must test for.
Object* Host::Impl::object(jobject ref) const {
    const auto* o = reinterpret_cast<const Object*>(ref);
    return known_(o) ? const_cast<Object*>(o) : nullptr;
}

Klass* Host::Impl::classOf(jobject ref) const {
    Object* o = object(ref);
    return o && o->kind == ObjectKind::classObject ? o->represents : nullptr;
}

// Array classes are compared by their elements: primitive letters must be the same, and reference
// components are compared in turn, so String[] counts as Object[] and int[][] does too, because
// int[] has Object as its superclass. Anything else walks up the superclasses. Null on either side
// gives false, so the result of klass() can be passed in unchecked.
bool Host::Impl::isSubclass(const Klass* sub, const Klass* super) const {
    if (!sub || !super) return false;
    if (sub->elementLetter && super->elementLetter) {
        if (sub->elementLetter != super->elementLetter) return false;
        return sub->elementLetter != 'L' || isSubclass(sub->component, super->component);
    }
    for (const Klass* k = sub; k; k = k->super) {
        if (k == super) return true;
    }
    return false;
}

bool Host::Impl::isThrowable(const Klass* k) { return isSubclass(k, klass(kThrowable)); }

// The nearest declaration with this name and signature decides. If it is removed or has the other
// binding, the search ends with null and does not go on to the superclass, so a removed override
// also hides the inherited method. Constructors are looked up with searchSupers false, since they
// are not inherited.
Method* Host::Impl::findMethod(Klass* k, const std::string& name, const std::string& signature, Binding binding,
                               bool searchSupers) {
    for (Klass* c = k; c; c = searchSupers ? c->super : nullptr) {
        for (Method& m : c->methods) {
            if (m.name == name && m.signature == signature) {
                if (m.removed || m.binding != binding) return nullptr;
                return &m;
            }
        }
    }
    return nullptr;
}

// Unlike findMethod, this passes over a removed field or one with the other binding and goes on,
// so a field of the same name in a superclass can still be found.
Field* Host::Impl::findField(Klass* k, const std::string& name, Binding binding) {
    for (Klass* c = k; c; c = c->super) {
        for (Field& f : c->fields) {
            if (f.name == name && f.binding == binding && !f.removed) return &f;
        }
    }
    return nullptr;
}

// Picks the override to run for a method that was looked up in another class. The walk starts at
// the object's own class and stops before the owner of m, so the nearest override wins, and m
// itself is used if there is none: Object's toString on a string leads to String's own. Static
// methods, constructors and calls without an object are left as they are.
Method* Host::Impl::dispatch(Object* self, Method* m) {
    if (m->binding == Binding::statik || m->isConstructor() || !self) return m;
    for (Klass* c = self->klass; c && c != m->owner; c = c->super) {
        for (Method& candidate : c->methods) {
            if (!candidate.removed && candidate.binding == Binding::instance && candidate.name == m->name &&
                candidate.signature == m->signature)
                return &candidate;
        }
    }
    return m;
}

// An object holds entries only for fields that were set, so a missing one reads as zero or null,
// Java's default. The field must not be null.
jvalue Host::Impl::fieldValue(Object* o, const Field* f) const {
    if (f->binding == Binding::statik) return f->staticValue;
    const auto found = o->fields.find(f);
    return found == o->fields.end() ? jvalue{} : found->second;
}

// Builds the exception without running a constructor: callers hold the lock, and a body that calls
// back into the host would wait for it. The message is therefore put straight into its field. A
// class that is unknown or not throwable is replaced by RuntimeException.
Object* Host::Impl::exceptionObject(const std::string& className, const std::u16string* message) {
    Klass* k = klass(className);
    if (!k || !isThrowable(k)) k = klass("java/lang/RuntimeException");
    Object* o = allocate(k);
    Field* f = findField(klass(kThrowable), kMessageField, Binding::instance);
    jvalue text{};
    // No message and an empty one stay distinct: the former leaves the field null, the latter
    // stores a string without characters.
    text.l = message ? reinterpret_cast<jobject>(newString(*message)) : nullptr;
    o->fields[f] = text;
    return o;
}

// Replaces an exception that is already pending in the slot. Nothing unwinds in C++, so the caller
// still has to return some value itself.
void Host::Impl::throwIn(EnvSlot& slot, const std::string& className, const std::string& message) {
    const std::u16string text = fromModifiedUtf8(message);
    slot.pending = exceptionObject(className, &text);
}

// Gives no value for null, for an object that is not throwable and for a throwable whose message
// is null; an empty message comes back as empty text.
std::optional<std::u16string> Host::Impl::message(Object* throwable) {
    if (!throwable || !isThrowable(throwable->klass)) return std::nullopt;
    Field* f = findField(klass(kThrowable), kMessageField, Binding::instance);
    Object* text = object(fieldValue(throwable, f).l);
    if (!text || text->kind != ObjectKind::string) return std::nullopt;
    return text->text;
}

// Object.toString() with the overrides of the built-in classes; a class a
// test defines may override it with a body of its own, which JNI calls reach.
std::u16string Host::Impl::toStringOf(Object* o) {
    if (!o) return u"null";
    if (o->kind == ObjectKind::string) return o->text;
    if (o->kind == ObjectKind::classObject) return ascii16("class " + dotted(o->represents->name));
    const std::string& name = o->klass->name;
    if (isThrowable(o->klass)) {
        const std::optional<std::u16string> text = message(o);
        // As in Java, the message follows the class name, as in "java.lang.Error: text", and a
        // throwable without one shows its class name only.
        return text ? ascii16(dotted(name)) + u": " + *text : ascii16(dotted(name));
    }
    if (const Field* f = findField(o->klass, "value", Binding::instance);
        f && (name == "java/lang/Integer" || name == "java/lang/Long" || name == "java/lang/Boolean")) {
        const jvalue v = fieldValue(o, f);
        return ascii16(f->letter == 'I' ? std::to_string(v.i)
                       : f->letter == 'J' ? std::to_string(v.j)
                                          : (v.z ? "true" : "false"));
    }
    // The number comes from the order of allocation and not from the address, so it repeats
    // between runs that create the same objects in the same order. The twelfth object ends in
    // @0000000c.
    return ascii16(dotted(name) + "@" + hex(static_cast<unsigned>(o->serial), 8));
}

namespace {

// "{1, 2}", bytes as "{0aff}".
std::string primitiveElements(const Object& array) {
    const char letter = array.elementLetter;
    const std::size_t size = elementSize(letter);
    std::string out = "{";
    for (std::size_t i = 0; i < static_cast<std::size_t>(array.length); ++i) {
        jvalue v{};
        // The members of a union share one starting address, so copying the element's bytes to the
        // front of v fills the member that the letter names. Copying also spares the byte buffer
        // from having to be aligned for the type.
        std::memcpy(&v, array.primitives.data() + i * size, size);
        // Bytes run together without a separator, so 10 and 255 show as {0aff}; other elements are
        // separated by commas.
        if (letter == 'B') {
            out += hex(static_cast<unsigned char>(v.b), 2);
            continue;
        }
        if (i) out += ", ";
        switch (letter) {
            case 'Z': out += v.z ? "true" : "false"; break;
            case 'C': out += std::to_string(v.c); break;
            case 'S': out += std::to_string(v.s); break;
            case 'I': out += std::to_string(v.i); break;
            case 'J': out += std::to_string(v.j); break;
            case 'F': out += std::to_string(v.f); break;
            default: out += std::to_string(v.d); break;
        }
    }
    return out + "}";
}

}  // namespace

// Calls itself for the elements of an object array and does not lock, so the caller must hold the
// lock already. Text passes through escaped(), which keeps a description on one line.
std::string Host::Impl::describe(const Value& value) {
    switch (value.type) {
        case 'V': return "void";
        case 'Z': return value.v.z ? "true" : "false";
        case 'B': return std::to_string(value.v.b);
        case 'C': return "'" + escaped(utf8Of(std::u16string(1, static_cast<char16_t>(value.v.c)))) + "'";
        case 'S': return std::to_string(value.v.s);
        case 'I': return std::to_string(value.v.i);
        case 'J': return std::to_string(value.v.j);
        case 'F': return std::to_string(value.v.f);
        case 'D': return std::to_string(value.v.d);
        default: break;
    }
    if (!value.v.l) return "null";
    Object* o = object(value.v.l);
    if (!o) return "<invalid reference>";
    switch (o->kind) {
        case ObjectKind::string:
            return "\"" + escaped(utf8Of(o->text)) + "\"";
        case ObjectKind::classObject:
            return "class " + o->represents->name;
        case ObjectKind::array: {
            // The class name in front tells the element type, as in [I{1, 2}. Object arrays show
            // only their elements, as in ["a", null].
            if (o->elementLetter != 'L') return o->klass->name + primitiveElements(*o);
            std::string out = "[";
            for (std::size_t i = 0; i < o->elements.size(); ++i) {
                if (i) out += ", ";
                out += describe(Value::object(reinterpret_cast<jobject>(o->elements[i])));
            }
            return out + "]";
        }
        case ObjectKind::plain:
            break;
    }
    // Boxes and throwables show their content, as in java/lang/Integer(5). Other objects show the
    // bare class name, without a serial, so a description does not depend on what was allocated
    // before.
    const std::string& name = o->klass->name;
    if (name == "java/lang/Integer" || name == "java/lang/Long" || name == "java/lang/Boolean" ||
        isThrowable(o->klass))
        return name + "(" + escaped(utf8Of(toStringOf(o))) + ")";
    return name;
}

namespace {

Value zeroOf(char letter) {
    Value v;
    v.type = letter;
    return v;
}

// The argument bits of a native call: on Win64 (and System V) every integer
// or pointer argument takes one 8-byte slot, the callee reads the low bits
// its type has, and the caller removes the arguments, so a native that takes
// fewer than the slots passed reads exactly its own.
std::uint64_t argumentBits(const Value& value) {
    switch (value.type) {
        case 'Z': return value.v.z;
        // Signed types are widened through a signed 64-bit value, so that a byte of -1 fills the
        // slot with ones and stays -1 for a callee that reads a wider part of it. Z and C are
        // unsigned and are filled up with zeros.
        case 'B': return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.v.b));
        case 'C': return value.v.c;
        case 'S': return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.v.s));
        case 'I': return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.v.i));
        case 'J': return static_cast<std::uint64_t>(value.v.j);
        default: return reinterpret_cast<std::uintptr_t>(value.v.l);
    }
}

// Tied to the two function types below, which have this many U parameters behind the environment
// and the target, and to the argument lists in invoke. All of them have to change together.
constexpr std::size_t kNativeArgumentSlots = 16;
using U = std::uint64_t;
using NativeCall = U(JNICALL*)(JNIEnv*, jobject, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U);
using VoidNativeCall = void(JNICALL*)(JNIEnv*, jobject, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U);

// Keeps the low bits that the result type has, because a callee need not clear the rest of the
// return register. For an int, 0xFFFFFFFF passes through int32_t and comes out as -1.
Value resultOfBits(char letter, U bits) {
    Value v = zeroOf(letter);
    switch (letter) {
        case 'Z': v.v.z = static_cast<jboolean>(bits & 0xFF); break;
        case 'B': v.v.b = static_cast<jbyte>(bits & 0xFF); break;
        case 'C': v.v.c = static_cast<jchar>(bits & 0xFFFF); break;
        case 'S': v.v.s = static_cast<jshort>(bits & 0xFFFF); break;
        case 'I': v.v.i = static_cast<jint>(static_cast<std::int32_t>(bits & 0xFFFFFFFFu)); break;
        case 'J': v.v.j = static_cast<jlong>(bits); break;
        case 'V': break;
        default: v.v.l = reinterpret_cast<jobject>(static_cast<std::uintptr_t>(bits)); break;
    }
    return v;
}

}  // namespace

// Runs a method by its native function or its host body. The lock must not be held on entry:
// bodies call Host methods that take it, and the native branch takes it here. The method is run as
// given, without a search for overrides, and the caller must have checked the number of arguments.
// A static method gets the class object of k as its target.
Value Host::Impl::invoke(EnvSlot& slot, Method* m, Object* self, Klass* k, std::vector<Value> args) {
    const jobject target = m->binding == Binding::statik ? reinterpret_cast<jobject>(k->classObject)
                                                         : reinterpret_cast<jobject>(self);
    const char result = m->parsed.result;
    if (m->native) {
        void* function = nullptr;
        {
            // The lock covers only the checks and the copy of the function pointer. It is released
            // before the call, because native code can come back into the host.
            std::lock_guard<std::mutex> hold(lock);
            function = m->nativeFunction;
            const std::string name = m->owner->name + "." + m->name + m->signature;
            // A native method that nobody registered behaves as in a JVM: the error becomes
            // pending in this thread and the caller gets the zero value of the result type.
            if (!function) {
                throwIn(slot, "java/lang/UnsatisfiedLinkError", "'" + dotted(m->owner->name) + "." + m->name +
                                                                     m->signature + "'");
                return zeroOf(result);
            }
            // Both calling conventions pass floating-point values in registers of their own, which
            // the integer slots below would not fill. Such a call is refused and entered in the
            // journal, and the method is not run.
            bool floating = result == 'F' || result == 'D';
            for (char letter : m->parsed.params) floating = floating || letter == 'F' || letter == 'D';
            if (floating || args.size() > kNativeArgumentSlots) {
                refuse("native call", name + ": floating-point values or more than 16 arguments");
                return zeroOf(result);
            }
        }
        // Slots without an argument stay zero, so what is passed in them does not vary from call
        // to call.
        U a[kNativeArgumentSlots] = {};
        for (std::size_t i = 0; i < args.size(); ++i) a[i] = argumentBits(args[i]);
        JNIEnv* env = &slot.env;
        // A void function leaves nothing meaningful in the return register, so it is called
        // through its own type and no bits are read.
        if (result == 'V') {
            reinterpret_cast<VoidNativeCall>(function)(env, target, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                       a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
            return Value::none();
        }
        const U bits = reinterpret_cast<NativeCall>(function)(env, target, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                              a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                                                              a[15]);
        return resultOfBits(result, bits);
    }
    // A method without a body, such as a default constructor, does nothing and answers with the
    // zero value.
    if (!m->body) return zeroOf(result);
    Call call{host, &slot.env, target, std::move(args)};
    const Value answer = m->body(call);
    if (result == 'V') return Value::none();
    // A body that answers with the wrong kind of value gives the zero value.
    return answer.type == result ? answer : zeroOf(result);
}

// ---------------------------------------------------------------------------
// Built-in classes

namespace {

// The body shared by the throwables' constructors that take a message. Host::setField takes the
// lock, which works because invoke runs bodies without holding it.
Value setMessage(Call& call) {
    call.host.setField(call.self, kMessageField, call.args.at(0));
    return Value::none();
}

void defineBoxes(Host::Impl& impl, Klass& object, Klass& number) {
    struct Box {
        const char* name;
        const char* type;
        const char* getter;
        bool isNumber;
    };
    for (const Box& box : {Box{"java/lang/Integer", "I", "intValue", true}, Box{"java/lang/Long", "J", "longValue", true},
                           Box{"java/lang/Boolean", "Z", "booleanValue", false}}) {
        Klass& k = impl.define(box.name, box.isNumber ? &number : &object);
        const std::string type = box.type;
        const std::string className = box.name;
        impl.addField(k, "value", type, Binding::instance, {});
        impl.addMethod(k, "<init>", "(" + type + ")V", Binding::instance, [](Call& call) {
            call.host.setField(call.self, "value", call.args.at(0));
            return Value::none();
        }, false);
        impl.addMethod(k, box.getter, "()" + type, Binding::instance,
                       [](Call& call) { return call.host.field(call.self, "value"); }, false);
        // Each call makes a new object through the constructor; no small values are cached, so two
        // boxes of the same number are different references.
        impl.addMethod(k, "valueOf", "(" + type + ")L" + className + ";", Binding::statik,
                       [className, type](Call& call) {
                           return Value::object(call.host.newObject(className, "(" + type + ")V", call.args));
                       },
                       false);
    }
}

void defineSystem(Host::Impl& impl, Klass& object) {
    Klass& system = impl.define("java/lang/System", &object);
    impl.addMethod(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                   Binding::statik, [](Call& call) {
                       const std::optional<std::wstring> name = call.host.text(call.args.at(0).v.l);
                       const std::optional<std::wstring> value = call.host.text(call.args.at(1).v.l);
                       // Both must be strings; a null name or value makes a NullPointerException
                       // pending and leaves the properties unchanged.
                       if (!name || !value) {
                           call.host.throwNew("java/lang/NullPointerException", L"");
                           return Value::object(nullptr);
                       }
                       const std::string key = utf8Of(toU16(*name));
                       // Read before the new value is stored, because the method returns what the
                       // property held before, or null if it was not set.
                       const std::optional<std::wstring> previous = call.host.systemProperty(key);
                       call.host.setSystemProperty(key, *value);
                       return Value::object(previous ? call.host.string(*previous) : nullptr);
                   },
                   false);
    impl.addMethod(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", Binding::statik,
                   [](Call& call) {
                       const std::optional<std::wstring> name = call.host.text(call.args.at(0).v.l);
                       // A null name gives null here, without an exception, unlike in setProperty.
                       const std::optional<std::wstring> value =
                           name ? call.host.systemProperty(utf8Of(toU16(*name))) : std::nullopt;
                       return Value::object(value ? call.host.string(*value) : nullptr);
                   },
                   false);
}

// Runs with the lock held, so it works on impl directly; the bodies it installs use Host methods,
// since they run later without the lock. Superclasses come first, because define takes a pointer
// to the finished parent.
void defineBuiltins(Host::Impl& impl) {
    Klass& object = impl.define(kObject, nullptr);
    Klass& classClass = impl.define("java/lang/Class", &object);
    // Object was defined while there was no Class yet, so its class object was allocated with a
    // null klass. It is filled in here, before anything reads the class of that object.
    object.classObject->klass = &classClass;
    classClass.classObject->klass = &classClass;
    Klass& string = impl.define(kString, &object);
    impl.define("java/lang/reflect/Method", &object);
    Klass& number = impl.define("java/lang/Number", &object);
    Klass& throwable = impl.define(kThrowable, &object);
    Klass& exception = impl.define("java/lang/Exception", &throwable);
    Klass& runtime = impl.define("java/lang/RuntimeException", &exception);
    Klass& error = impl.define("java/lang/Error", &throwable);
    Klass& linkage = impl.define("java/lang/LinkageError", &error);
    Klass& incompatible = impl.define("java/lang/IncompatibleClassChangeError", &linkage);
    impl.define("java/lang/NoClassDefFoundError", &linkage);
    impl.define("java/lang/UnsatisfiedLinkError", &linkage);
    impl.define("java/lang/NoSuchMethodError", &incompatible);
    impl.define("java/lang/NoSuchFieldError", &incompatible);
    impl.define("java/lang/OutOfMemoryError", &impl.define("java/lang/VirtualMachineError", &error));
    Klass& reflective = impl.define("java/lang/ReflectiveOperationException", &exception);
    impl.define("java/lang/ClassNotFoundException", &reflective);
    impl.define("java/lang/InstantiationException", &reflective);
    Klass& index = impl.define("java/lang/IndexOutOfBoundsException", &runtime);
    impl.define("java/lang/ArrayIndexOutOfBoundsException", &index);
    impl.define("java/lang/StringIndexOutOfBoundsException", &index);
    for (const char* name : {"java/lang/ArrayStoreException", "java/lang/NegativeArraySizeException",
                             "java/lang/NullPointerException", "java/lang/IllegalArgumentException",
                             "java/lang/IllegalStateException", "java/lang/ClassCastException"})
        impl.define(name, &runtime);
    impl.define("java/lang/InterruptedException", &exception);
    impl.addField(throwable, kMessageField, "Ljava/lang/String;", Binding::instance, {});
    defineBoxes(impl, object, number);
    defineSystem(impl, object);

    for (Klass* k : {&object, &throwable}) {
        impl.addMethod(*k, "toString", "()Ljava/lang/String;", Binding::instance, [](Call& call) {
            return Value::object(call.host.string(call.host.toString(call.self)));
        }, false);
    }
    // Comes from the address, so it stays the same for as long as the object lives and fits the
    // equals below, which compares by reference. It can differ between runs, unlike the number in
    // toString.
    impl.addMethod(object, "hashCode", "()I", Binding::instance, [](Call& call) {
        return Value::integer(static_cast<jint>(reinterpret_cast<std::uintptr_t>(call.self) >> 4));
    }, false);
    impl.addMethod(object, "equals", "(Ljava/lang/Object;)Z", Binding::instance, [](Call& call) {
        return Value::boolean(call.env->IsSameObject(call.self, call.args.at(0).v.l));
    }, false);
    impl.addMethod(object, "getClass", "()Ljava/lang/Class;", Binding::instance,
                   [](Call& call) { return Value::object(call.env->GetObjectClass(call.self)); }, false);
    impl.addMethod(classClass, "getName", "()Ljava/lang/String;", Binding::instance, [](Call& call) {
        const std::wstring text = call.host.toString(call.self);
        // A class object prints as "class java.lang.String", so dropping the first six characters
        // leaves the dotted name.
        return Value::object(call.host.string(text.substr(std::wstring(L"class ").size())));
    }, false);
    // String declares its own toString, so that its method ID is String's.
    impl.addMethod(string, "toString", "()Ljava/lang/String;", Binding::instance,
                   [](Call& call) { return Value::object(call.self); }, false);
    impl.addMethod(string, "length", "()I", Binding::instance, [](Call& call) {
        return Value::integer(static_cast<jint>(call.host.text(call.self).value_or(L"").size()));
    }, false);
    impl.addMethod(throwable, "getMessage", "()Ljava/lang/String;", Binding::instance,
                   [](Call& call) { return call.host.field(call.self, kMessageField); }, false);
    // A class without constructors of its own has the default one (the
    // abstract Number has none); throwables also take their message.
    for (auto& entry : impl.classes) {
        Klass* k = entry.second.get();
        bool hasConstructor = false;
        for (const Method& m : k->methods) hasConstructor = hasConstructor || m.isConstructor();
        if (k == &number || hasConstructor) continue;
        impl.addMethod(*k, "<init>", "()V", Binding::instance, {}, false);
        if (impl.isThrowable(k))
            impl.addMethod(*k, "<init>", "(Ljava/lang/String;)V", Binding::instance, setMessage, false);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// ClassDefinition

namespace {

// The name must belong to a class in the model, as the result of the lookup is not tested.
// ClassDefinition meets this, because define and arrayClassOf create one together with its class.
Klass& klassOf(Host::Impl& impl, const std::string& name) { return *impl.klass(name); }

}  // namespace

// Like the steps that follow, this takes the lock, takes effect at once and returns the definition
// for chaining, so no closing call is needed. A signature that exists already gets the new body,
// which is how a test replaces the default constructor.
ClassDefinition& ClassDefinition::constructor(const std::string& signature, MethodBody body) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addMethod(klassOf(*host_.impl_, name_), "<init>", signature, Binding::instance, std::move(body),
                           false);
    return *this;
}

ClassDefinition& ClassDefinition::method(const std::string& name, const std::string& signature, MethodBody body) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addMethod(klassOf(*host_.impl_, name_), name, signature, Binding::instance, std::move(body), false);
    return *this;
}

ClassDefinition& ClassDefinition::staticMethod(const std::string& name, const std::string& signature,
                                               MethodBody body) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addMethod(klassOf(*host_.impl_, name_), name, signature, Binding::statik, std::move(body), false);
    return *this;
}

// Declares the method without a body. Until a function is registered for it, invoke answers with
// an UnsatisfiedLinkError.
ClassDefinition& ClassDefinition::nativeMethod(const std::string& name, const std::string& signature,
                                               Binding binding) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addMethod(klassOf(*host_.impl_, name_), name, signature, binding, {}, true);
    return *this;
}

ClassDefinition& ClassDefinition::field(const std::string& name, const std::string& signature) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addField(klassOf(*host_.impl_, name_), name, signature, Binding::instance, {});
    return *this;
}

ClassDefinition& ClassDefinition::staticField(const std::string& name, const std::string& signature,
                                              Value initial) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    host_.impl_->addField(klassOf(*host_.impl_, name_), name, signature, Binding::statik, initial);
    return *this;
}

// Only marks the method, so its address and the IDs handed out for it stay valid while lookups by
// name fail. Just the class's own methods are touched, and a name that matches none is ignored.
ClassDefinition& ClassDefinition::removeMethod(const std::string& name, const std::string& signature) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    for (Method& m : klassOf(*host_.impl_, name_).methods) {
        if (m.name == name && m.signature == signature) m.removed = true;
    }
    return *this;
}

ClassDefinition& ClassDefinition::removeField(const std::string& name) {
    std::lock_guard<std::mutex> hold(host_.impl_->lock);
    for (Field& f : klassOf(*host_.impl_, name_).fields) {
        if (f.name == name) f.removed = true;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Host

Host::Host() : impl_(std::make_unique<Impl>(*this)) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    defineBuiltins(*impl_);
    impl_->slotOfThisThread();
}

// Defined here because deleting the model through its unique_ptr needs the complete type of Impl.
Host::~Host() = default;

// Asking for the environment counts as attaching the calling thread. The pointer belongs to that
// thread: exceptions it raises are pending there and nowhere else.
JNIEnv* Host::env() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    EnvSlot& slot = impl_->slotOfThisThread();
    slot.attached = true;
    return &slot.env;
}

JavaVM* Host::vm() { return &impl_->vm.vm; }

// Defining a class again returns the existing one with its members and its old superclass, and
// makes it visible if it was hidden. An unknown superclass, an array on either side, an empty name
// or a dotted one ends the process.
ClassDefinition& Host::defineClass(const std::string& internalName, const std::string& super) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* parent = impl_->klass(super);
    if (!parent || parent->elementLetter || internalName.empty() || internalName[0] == '[' ||
        internalName.find('.') != std::string::npos) {
        fprintf(stderr, "jni host: cannot define %s with superclass %s\n", internalName.c_str(), super.c_str());
        std::abort();
    }
    // Has to be read before define, which creates the entry. Otherwise a second definition would
    // look new, and the default constructors would replace bodies that a test had set.
    const bool existed = impl_->classes.count(internalName) > 0;
    Klass& k = impl_->define(internalName, parent);
    if (!existed) {
        impl_->addMethod(k, "<init>", "()V", Binding::instance, {}, false);
        if (impl_->isThrowable(&k))
            impl_->addMethod(k, "<init>", "(Ljava/lang/String;)V", Binding::instance, setMessage, false);
    }
    k.hidden = false;
    return *k.definition;
}

// The class stays in the model, so its objects and references go on working; only lookups through
// visibleKlass fail from now on. defineClass with the same name shows it again.
void Host::hideClass(const std::string& internalName) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (Klass* k = impl_->klass(internalName)) k->hidden = true;
}

bool Host::hasClass(const std::string& internalName) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->visibleKlass(internalName) != nullptr;
}

jclass Host::findClass(const std::string& internalName) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* k = impl_->visibleKlass(internalName);
    return k ? reinterpret_cast<jclass>(k->classObject) : nullptr;
}

jstring Host::string(std::wstring_view text) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return reinterpret_cast<jstring>(impl_->newString(toU16(text)));
}

std::optional<std::wstring> Host::text(jobject string) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(string);
    if (!o || o->kind != ObjectKind::string) return std::nullopt;
    return toWide(o->text);
}

jobjectArray Host::stringArray(const std::vector<std::optional<std::wstring>>& texts) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* array = impl_->newArray('L', impl_->klass(kString), static_cast<jsize>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i]) array->elements[i] = impl_->newString(toU16(*texts[i]));
    }
    return reinterpret_cast<jobjectArray>(array);
}

// An element without a value stands for null. If the reference is no object array, or an element
// is something other than a string, the whole result has no value, so a partial list is never
// returned.
std::optional<std::vector<std::optional<std::wstring>>> Host::strings(jobject array) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(array);
    if (!o || o->kind != ObjectKind::array || o->elementLetter != 'L') return std::nullopt;
    std::vector<std::optional<std::wstring>> out;
    for (Object* element : o->elements) {
        if (!element) out.push_back(std::nullopt);
        else if (element->kind == ObjectKind::string) out.push_back(toWide(element->text));
        else return std::nullopt;
    }
    return out;
}

// Gives null for an unknown element class, without making an exception pending. Elements are
// looked up one by one, so a reference that the host does not know becomes null in the array.
jobjectArray Host::objectArray(const std::string& elementClass, const std::vector<jobject>& elements) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* component = impl_->klass(elementClass);
    if (!component) return nullptr;
    Object* array = impl_->newArray('L', component, static_cast<jsize>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) array->elements[i] = impl_->object(elements[i]);
    return reinterpret_cast<jobjectArray>(array);
}

std::optional<std::vector<jobject>> Host::objects(jobject array) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(array);
    if (!o || o->kind != ObjectKind::array || o->elementLetter != 'L') return std::nullopt;
    std::vector<jobject> out;
    for (Object* element : o->elements) out.push_back(reinterpret_cast<jobject>(element));
    return out;
}

namespace {

// Copies the vector as raw bytes, so T must be as wide as the letter says. The number of bytes
// comes from the array, the length times elementSize(letter), and a narrower T would be read past
// its end. The lock is taken here, so callers must not hold it.
template <typename T>
jobject primitiveArray(Host::Impl& impl, char letter, const std::vector<T>& values) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "a primitive element");
    std::lock_guard<std::mutex> hold(impl.lock);
    Object* array = impl.newArray(letter, nullptr, static_cast<jsize>(values.size()));
    if (!values.empty()) std::memcpy(array->primitives.data(), values.data(), array->primitives.size());
    return reinterpret_cast<jobject>(array);
}

// A reference that is no array of this letter gives an empty vector, the same answer as for an
// array of length zero.
template <typename T>
std::vector<T> primitives(Host::Impl& impl, char letter, jobject ref) {
    std::lock_guard<std::mutex> hold(impl.lock);
    Object* o = impl.object(ref);
    if (!o || o->kind != ObjectKind::array || o->elementLetter != letter) return {};
    std::vector<T> out(static_cast<std::size_t>(o->length));
    if (!out.empty()) std::memcpy(out.data(), o->primitives.data(), o->primitives.size());
    return out;
}

}  // namespace

jbyteArray Host::byteArray(const std::vector<std::uint8_t>& bytes) {
    return static_cast<jbyteArray>(primitiveArray(*impl_, 'B', bytes));
}

std::vector<std::uint8_t> Host::bytes(jobject array) { return primitives<std::uint8_t>(*impl_, 'B', array); }

jintArray Host::intArray(const std::vector<jint>& values) {
    return static_cast<jintArray>(primitiveArray(*impl_, 'I', values));
}

std::vector<jint> Host::ints(jobject array) { return primitives<jint>(*impl_, 'I', array); }

jlongArray Host::longArray(const std::vector<jlong>& values) {
    return static_cast<jlongArray>(primitiveArray(*impl_, 'J', values));
}

std::vector<jlong> Host::longs(jobject array) { return primitives<jlong>(*impl_, 'J', array); }

jbooleanArray Host::booleanArray(std::size_t length) { return booleanArray(std::vector<bool>(length, false)); }

// vector<bool> packs its values and has no plain storage to copy from, so they are first spread
// out to one jboolean each.
jbooleanArray Host::booleanArray(const std::vector<bool>& values) {
    std::vector<jboolean> raw;
    for (bool b : values) raw.push_back(b ? JNI_TRUE : JNI_FALSE);
    return static_cast<jbooleanArray>(primitiveArray(*impl_, 'Z', raw));
}

std::vector<bool> Host::booleans(jobject array) {
    std::vector<bool> out;
    for (jboolean b : primitives<jboolean>(*impl_, 'Z', array)) out.push_back(b != JNI_FALSE);
    return out;
}

// Boxes run through their constructor, so constructorArguments reports the value they were made
// from.
jobject Host::integer(jint value) { return newObject("java/lang/Integer", "(I)V", {Value::integer(value)}); }
jobject Host::longValue(jlong value) { return newObject("java/lang/Long", "(J)V", {Value::longValue(value)}); }
jobject Host::booleanValue(bool value) { return newObject("java/lang/Boolean", "(Z)V", {Value::boolean(value)}); }

namespace {

// The class must match exactly, which makes sure that the value field exists and that the caller
// reads the right member of the union: an Integer read as a Long gives no value.
std::optional<jvalue> boxedValue(Host::Impl& impl, jobject ref, const char* className) {
    std::lock_guard<std::mutex> hold(impl.lock);
    Object* o = impl.object(ref);
    if (!o || o->klass->name != className) return std::nullopt;
    return impl.fieldValue(o, impl.findField(o->klass, "value", Binding::instance));
}

}  // namespace

std::optional<jint> Host::integerValue(jobject boxed) {
    const std::optional<jvalue> v = boxedValue(*impl_, boxed, "java/lang/Integer");
    return v ? std::optional<jint>(v->i) : std::nullopt;
}

std::optional<jlong> Host::longOf(jobject boxed) {
    const std::optional<jvalue> v = boxedValue(*impl_, boxed, "java/lang/Long");
    return v ? std::optional<jlong>(v->j) : std::nullopt;
}

std::optional<bool> Host::booleanOf(jobject boxed) {
    const std::optional<jvalue> v = boxedValue(*impl_, boxed, "java/lang/Boolean");
    return v ? std::optional<bool>(v->z != JNI_FALSE) : std::nullopt;
}

std::string Host::classNameOf(jobject object) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    return o ? o->klass->name : std::string();
}

bool Host::isInstanceOf(jobject object, const std::string& internalName) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    return o && impl_->isSubclass(o->klass, impl_->klass(internalName));
}

std::vector<Value> Host::constructorArguments(jobject object) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    return o ? o->constructorArgs : std::vector<Value>();
}

std::string Host::constructorSignature(jobject object) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    return o ? o->constructorSignature : std::string();
}

jobject Host::reflectedMethod(const std::string& internalName, const std::string& name,
                              const std::string& signature) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    EnvSlot& slot = impl_->slotOfThisThread();
    Klass* k = impl_->visibleKlass(internalName);
    if (!k) {
        impl_->throwIn(slot, "java/lang/NoClassDefFoundError", internalName);
        return nullptr;
    }
    // findMethod accepts one binding at a time, so an instance method is tried first and a static
    // one after it. If both fail, the error is pending and the result is null.
    Method* m = impl_->findMethod(k, name, signature, Binding::instance, true);
    if (!m) m = impl_->findMethod(k, name, signature, Binding::statik, true);
    if (!m) {
        impl_->throwIn(slot, "java/lang/NoSuchMethodError", name + signature);
        return nullptr;
    }
    Object* o = impl_->allocate(impl_->klass("java/lang/reflect/Method"));
    o->reflects = m;
    return reinterpret_cast<jobject>(o);
}

// Creates the object and picks its constructor under the lock, then runs the constructor without
// it. A missing class or constructor, or a wrong number of arguments, gives null with the error
// pending. The object is returned even if the constructor itself leaves an exception pending, so
// callers may have to check for one.
jobject Host::newObject(const std::string& internalName, const std::string& signature, std::vector<Value> args) {
    Method* ctor = nullptr;
    Object* o = nullptr;
    EnvSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        slot = &impl_->slotOfThisThread();
        Klass* k = impl_->visibleKlass(internalName);
        if (!k) {
            impl_->throwIn(*slot, "java/lang/NoClassDefFoundError", internalName);
            return nullptr;
        }
        ctor = impl_->findMethod(k, "<init>", signature, Binding::instance, false);
        if (!ctor || ctor->parsed.params.size() != args.size()) {
            impl_->throwIn(*slot, "java/lang/NoSuchMethodError", "<init>" + signature);
            return nullptr;
        }
        o = impl_->allocate(k);
        o->constructorSignature = signature;
        // Copied, because args is moved into the call below, while the record must outlive it for
        // constructorArguments.
        o->constructorArgs = args;
    }
    impl_->invoke(*slot, ctor, o, o->klass, std::move(args));
    return reinterpret_cast<jobject>(o);
}

namespace {

// The method a host call names, taking as many arguments as it is given; a
// NoSuchMethodError is thrown in the caller's thread where there is none.
Method* methodTaking(Host::Impl& impl, EnvSlot& slot, Klass* k, const std::string& name, const std::string& signature,
                     Binding binding, std::size_t argumentCount) {
    Method* m = impl.findMethod(k, name, signature, binding, true);
    // The signature was matched as text, so what can still be off is the number of arguments
    // given. Their types are not compared with it.
    if (m && m->parsed.params.size() == argumentCount) return m;
    impl.throwIn(slot, "java/lang/NoSuchMethodError", name);
    return nullptr;
}

}  // namespace

// The target is the class object of the class named here, even if a superclass declares the
// method. If the class or method is missing, the answer is no value and the error is pending.
Value Host::callStatic(const std::string& internalName, const std::string& name, const std::string& signature,
                       std::vector<Value> args) {
    Method* m = nullptr;
    Klass* k = nullptr;
    EnvSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        slot = &impl_->slotOfThisThread();
        k = impl_->visibleKlass(internalName);
        if (!k) {
            impl_->throwIn(*slot, "java/lang/NoClassDefFoundError", internalName);
            return Value::none();
        }
        m = methodTaking(*impl_, *slot, k, name, signature, Binding::statik, args.size());
        if (!m) return Value::none();
    }
    return impl_->invoke(*slot, m, nullptr, k, std::move(args));
}

Value Host::callMethod(jobject object, const std::string& name, const std::string& signature,
                       std::vector<Value> args) {
    Method* m = nullptr;
    Object* o = nullptr;
    EnvSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        slot = &impl_->slotOfThisThread();
        o = impl_->object(object);
        if (!o) {
            impl_->throwIn(*slot, "java/lang/NullPointerException", "");
            return Value::none();
        }
        // The search starts at the object's own class, so it already finds the nearest override
        // and dispatch is not needed.
        m = methodTaking(*impl_, *slot, o->klass, name, signature, Binding::instance, args.size());
        if (!m) return Value::none();
    }
    return impl_->invoke(*slot, m, o, o->klass, std::move(args));
}

namespace {

Value valueOf(char letter, const jvalue& v) {
    Value out;
    out.type = letter;
    out.v = v;
    return out;
}

}  // namespace

// Tells how a method is bound without making an exception pending. An unknown or hidden class
// gives no value, just like a missing method.
std::optional<Binding> Host::methodBinding(const std::string& internalName, const std::string& name,
                                           const std::string& signature) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* k = impl_->visibleKlass(internalName);
    for (Binding binding : {Binding::statik, Binding::instance}) {
        if (k && impl_->findMethod(k, name, signature, binding, true)) return binding;
    }
    return std::nullopt;
}

// The letter comes from the field's declaration, not from whoever stored the value. An invalid
// object or an unknown field gives no value.
Value Host::field(jobject object, const std::string& name) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    Field* f = o ? impl_->findField(o->klass, name, Binding::instance) : nullptr;
    return f ? valueOf(f->letter, impl_->fieldValue(o, f)) : Value::none();
}

// Stores the bits without comparing the value's type with the field's. The two have to agree,
// since field() later reads them as the declared type. An unknown field is ignored.
void Host::setField(jobject object, const std::string& name, Value value) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* o = impl_->object(object);
    if (Field* f = o ? impl_->findField(o->klass, name, Binding::instance) : nullptr) o->fields[f] = value.v;
}

// Uses klass and not visibleKlass, so the static fields of a hidden class can still be read and
// set.
Value Host::staticField(const std::string& internalName, const std::string& name) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* k = impl_->klass(internalName);
    Field* f = k ? impl_->findField(k, name, Binding::statik) : nullptr;
    return f ? valueOf(f->letter, f->staticValue) : Value::none();
}

void Host::setStaticField(const std::string& internalName, const std::string& name, Value value) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Klass* k = impl_->klass(internalName);
    if (Field* f = k ? impl_->findField(k, name, Binding::statik) : nullptr) f->staticValue = value.v;
}

std::wstring Host::toString(jobject object) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return toWide(impl_->toStringOf(impl_->object(object)));
}

std::optional<std::wstring> Host::systemProperty(const std::string& name) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    const auto found = impl_->properties.find(name);
    if (found == impl_->properties.end()) return std::nullopt;
    return toWide(found->second);
}

// System.setProperty called through JNI ends up here too, so both ways of setting a property leave
// the same kind of line in the journal, with name and value escaped.
void Host::setSystemProperty(const std::string& name, std::wstring_view value) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->properties[name] = toU16(value);
    impl_->record("System.setProperty " + escaped(name) + " \"" + escaped(utf8Of(toU16(value))) + "\"");
}

// Looks at the calling thread only: an exception raised in another thread does not show here, and
// clearException does not remove it.
bool Host::exceptionPending() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->slotOfThisThread().pending != nullptr;
}

jthrowable Host::pendingException() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return reinterpret_cast<jthrowable>(impl_->slotOfThisThread().pending);
}

std::string Host::pendingExceptionClass() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    Object* pending = impl_->slotOfThisThread().pending;
    return pending ? pending->klass->name : std::string();
}

// No exception, a null message and an empty message all give empty text; messageOf tells a null
// message from an empty one.
std::wstring Host::pendingExceptionMessage() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    const std::optional<std::u16string> text = impl_->message(impl_->slotOfThisThread().pending);
    return text ? toWide(*text) : std::wstring();
}

void Host::clearException() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->slotOfThisThread().pending = nullptr;
}

// Makes the exception pending in the calling thread in place of an earlier one. The message comes
// as wide text, so it is converted directly and not through the byte form that throwIn takes.
void Host::throwNew(const std::string& internalName, std::wstring_view message) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    const std::u16string text = toU16(message);
    impl_->slotOfThisThread().pending = impl_->exceptionObject(internalName, &text);
}

std::optional<std::wstring> Host::messageOf(jobject throwable) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    const std::optional<std::u16string> text = impl_->message(impl_->object(throwable));
    return text ? std::optional<std::wstring>(toWide(*text)) : std::nullopt;
}

std::vector<RegisteredNative> Host::registered(const std::string& internalName) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    std::vector<RegisteredNative> out;
    for (const RegisteredNative& entry : impl_->registrations) {
        if (entry.className == internalName) out.push_back(entry);
    }
    return out;
}

std::vector<RegisteredNative> Host::registered() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->registrations;
}

std::vector<std::string> Host::refusedCalls() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->refused;
}

std::size_t Host::unreleased() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->pins.size();
}

std::vector<std::string> Host::journal() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->journalLines;
}

// Lines recorded earlier are not passed on; journal() still has them. An empty function turns the
// sink off, as record tests it before the call.
void Host::setJournalSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->sink = std::move(sink);
}

// record keeps a line as it gets it, so the text is escaped here and a note with a line break
// remains one entry.
void Host::note(const std::string& line) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->record(escaped(line));
}

void Host::setDestroyHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->destroyHook = std::move(hook);
}

bool Host::destroyed() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->destroyed;
}

// Takes the lock once for the whole description. The model's version calls itself for array
// elements, so it could not take the lock on its own.
std::string Host::describe(const Value& value) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->describe(value);
}

}  // namespace jnihost
