// The JNI host behaves as natives and the launcher expect a VM to behave:
// strings and arrays round trip, bad indexes leave the VM's exceptions
// instead of crashing, calls while an exception is pending are refused, and
// registered natives are reached by calls of their Java methods.
#include "jni_host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace jnihost {
namespace {

using Texts = std::vector<std::optional<std::wstring>>;

// One text covers each hard case at once: ASCII, a two-byte and a three-byte UTF-8 character, an
// embedded NUL and a supplementary character. The NUL is added as a single character because a
// literal containing it would be cut there when read as a C string.
const std::wstring kMixed = std::wstring(L"a\u00e9\u65e5") + L'\0' + L"z\U0001F600";

TEST(JniHostStrings, RoundTripThroughTheEnv) {
    Host host;
    JNIEnv* env = host.env();
    // The same text as kMixed in UTF-16, the form NewString takes. It has seven units: a, é, 65E5,
    // NUL, z and the two surrogates of U+1F600.
    const std::u16string units = u"a\u00e9\u65e5" + std::u16string(1, u'\0') + u"z\U0001F600";
    jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host.text(s), kMixed);
    EXPECT_EQ(env->GetStringLength(s), static_cast<jsize>(units.size()));

    jboolean isCopy = JNI_FALSE;
    const jchar* chars = env->GetStringChars(s, &isCopy);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), units.size()), units);
    // No terminator is promised, and none is there to be relied on.
    EXPECT_NE(chars[units.size()], 0);
    // The chars obtained above count as outstanding until they are released with the matching
    // call, so the count goes from 1 back to 0.
    EXPECT_EQ(host.unreleased(), 1u);
    env->ReleaseStringChars(s, chars);
    EXPECT_EQ(host.unreleased(), 0u);

    // Modified UTF-8: NUL as C0 80, the supplementary character as two surrogates.
    const char* utf = env->GetStringUTFChars(s, nullptr);
    const std::string expected = "a\xc3\xa9\xe6\x97\xa5\xc0\x80z\xed\xa0\xbd\xed\xb8\x80";
    // Building a std::string from a plain pointer stops at the first zero byte. The comparison can
    // still cover the whole text because the embedded NUL arrives as C0 80, which contains no zero
    // byte.
    EXPECT_EQ(std::string(utf), expected);
    // The length is in bytes of modified UTF-8, not characters: 1 + 2 + 3 + 2 + 1 + 6 = 15.
    EXPECT_EQ(env->GetStringUTFLength(s), static_cast<jsize>(expected.size()));
    env->ReleaseStringUTFChars(s, utf);
    EXPECT_EQ(host.text(env->NewStringUTF(expected.c_str())), kMixed);

    jchar region[2] = {};
    // Start and length count UTF-16 units, so start 1 skips the a and length 2 takes é and 65E5.
    env->GetStringRegion(s, 1, 2, region);
    EXPECT_EQ(region[0], 0xe9);
    EXPECT_EQ(region[1], 0x65e5);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST(JniHostStrings, ARegionBeyondTheEndLeavesStringIndexOutOfBounds) {
    Host host;
    JNIEnv* env = host.env();
    jstring s = host.string(L"abc");
    jchar region[8] = {};
    // Start 2 plus length 2 is 4, beyond the 3 units of the text. The unit c at index 2 is in
    // range, yet region[0] stays 0, so a failing call copies nothing, not even the valid part.
    env->GetStringRegion(s, 2, 2, region);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/StringIndexOutOfBoundsException");
    EXPECT_EQ(region[0], 0);
}

TEST(JniHostArrays, StringArraysHoldNullsAndTexts) {
    Host host;
    JNIEnv* env = host.env();
    jclass stringClass = env->FindClass("java/lang/String");
    // The null initial element fills all three slots. Slot 1 is never set afterwards, which is why
    // it reads back as nullopt below.
    jobjectArray array = env->NewObjectArray(3, stringClass, nullptr);
    env->SetObjectArrayElement(array, 0, host.string(L"x"));
    env->SetObjectArrayElement(array, 2, host.string(kMixed));
    EXPECT_EQ(host.strings(array), (Texts{L"x", std::nullopt, kMixed}));
    EXPECT_EQ(host.classNameOf(array), "[Ljava/lang/String;");
    EXPECT_EQ(env->GetArrayLength(array), 3);
    EXPECT_EQ(host.strings(host.stringArray({L"a", std::nullopt})), (Texts{L"a", std::nullopt}));
    // A null array gives nullopt for the whole result, which differs from an array whose elements
    // are null.
    EXPECT_EQ(host.strings(nullptr), std::nullopt);
}

// A start and length that are invalid for the four-element array used by the test. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BoundsCase {
    const char* name;
    jsize start;
    jsize length;
};

class JniHostArrayBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(JniHostArrayBounds, LeaveArrayIndexOutOfBoundsAndTouchNothing) {
    Host host;
    JNIEnv* env = host.env();
    jbyteArray array = host.byteArray({1, 2, 3, 4});
    // The buffer is filled with 9, a value the array does not hold, so a stray copy in either
    // direction would show.
    jbyte buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    env->GetByteArrayRegion(array, GetParam().start, GetParam().length, buffer);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
    EXPECT_EQ(buffer[0], 9);
    // Without this the set call would be refused because of the exception left by the get call,
    // and the next check would only see that old exception again.
    host.clearException();
    env->SetByteArrayRegion(array, GetParam().start, GetParam().length, buffer);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
    EXPECT_EQ(host.bytes(array), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// For four elements, PastTheEnd asks for 2 + 3 = 5. In Overflowing, 1 + 0x7fffffff does not fit in
// a jsize, so a bounds check that adds the two in 32 bits could wrap to a negative sum and let the
// call through.
INSTANTIATE_TEST_SUITE_P(Cases, JniHostArrayBounds,
                         testing::Values(BoundsCase{"PastTheEnd", 2, 3}, BoundsCase{"NegativeStart", -1, 1},
                                         BoundsCase{"NegativeLength", 0, -1},
                                         BoundsCase{"Overflowing", 1, 0x7fffffff}),
                         [](const testing::TestParamInfo<BoundsCase>& info) { return info.param.name; });

TEST(JniHostArrays, ElementsAndRegionsCopyBackAsTheModeSays) {
    Host host;
    JNIEnv* env = host.env();
    jintArray ints = env->NewIntArray(3);
    const jint values[] = {7, -8, 9};
    env->SetIntArrayRegion(ints, 0, 3, values);
    EXPECT_EQ(host.ints(ints), (std::vector<jint>{7, -8, 9}));

    jint* elements = env->GetIntArrayElements(ints, nullptr);
    elements[0] = 70;
    // JNI_ABORT frees the buffer without copying back, so the 70 is dropped and the array still
    // holds 7.
    env->ReleaseIntArrayElements(ints, elements, JNI_ABORT);
    EXPECT_EQ(host.ints(ints)[0], 7);
    elements = env->GetIntArrayElements(ints, nullptr);
    elements[0] = 71;
    // JNI_COMMIT copies back but keeps the buffer alive. That is why elements may still be written
    // on the next lines and needs a final release with mode 0, which copies the 72 and frees it.
    env->ReleaseIntArrayElements(ints, elements, JNI_COMMIT);
    EXPECT_EQ(host.ints(ints)[0], 71);
    elements[1] = 72;
    env->ReleaseIntArrayElements(ints, elements, 0);
    EXPECT_EQ(host.ints(ints), (std::vector<jint>{71, 72, 9}));
    EXPECT_EQ(host.unreleased(), 0u);

    jbooleanArray flags = host.booleanArray(3);
    const jboolean set[] = {JNI_TRUE};
    // Only index 1 is written; the flags around it keep the false a new boolean array starts with.
    env->SetBooleanArrayRegion(flags, 1, 1, set);
    EXPECT_EQ(host.booleans(flags), (std::vector<bool>{false, true, false}));

    jobjectArray objects = env->NewObjectArray(1, env->FindClass("java/lang/String"), nullptr);
    // A boxed Integer is not a String, so the store is rejected according to the array's element
    // class.
    env->SetObjectArrayElement(objects, 0, host.integer(5));
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/ArrayStoreException");
    host.clearException();
    env->GetObjectArrayElement(objects, 1);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
    EXPECT_EQ(host.pendingExceptionMessage(), L"Index 1 out of bounds for length 1");
    host.clearException();
    EXPECT_EQ(env->NewByteArray(-1), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NegativeArraySizeException");
}

TEST(JniHostExceptions, CallsWhileOneIsPendingAreRefusedAndListed) {
    Host host;
    JNIEnv* env = host.env();
    // This failing lookup is itself not a refused call: it runs and leaves the exception that the
    // following calls then meet.
    EXPECT_EQ(env->FindClass("com/example/Missing"), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
    EXPECT_EQ(host.pendingExceptionMessage(), L"com/example/Missing");

    // Refused, with failure values, while the exception is pending.
    EXPECT_EQ(env->FindClass("java/lang/String"), nullptr);
    EXPECT_EQ(env->NewStringUTF("x"), nullptr);
    // The argument is made with the host's own helper, which still works while an exception is
    // pending and adds no entry to the refused calls.
    EXPECT_EQ(env->GetStringLength(host.string(L"abc")), 0);
    // The exception functions and the release and delete functions are not.
    jstring text = host.string(L"t");
    env->DeleteLocalRef(text);
    EXPECT_TRUE(env->ExceptionCheck());
    jthrowable pending = env->ExceptionOccurred();
    EXPECT_EQ(host.classNameOf(pending), "java/lang/NoClassDefFoundError");
    env->ExceptionClear();
    EXPECT_FALSE(host.exceptionPending());
    EXPECT_NE(env->FindClass("java/lang/String"), nullptr);

    const std::vector<std::string> refused = host.refusedCalls();
    // Three entries, in call order: the second FindClass, NewStringUTF and GetStringLength. The
    // lookup made after ExceptionClear is not among them.
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0], "FindClass: exception pending (java/lang/NoClassDefFoundError)");
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the entry begins with this prefix.
    EXPECT_EQ(refused[1].rfind("NewStringUTF: ", 0), 0u);
    EXPECT_EQ(refused[2].rfind("GetStringLength: ", 0), 0u);
}

TEST(JniHostExceptions, ThrowableToStringNamesTheClassAndTheMessage) {
    Host host;
    JNIEnv* env = host.env();
    env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "no \xc3\xa9tat");
    jthrowable thrown = env->ExceptionOccurred();
    // The reference taken above stays usable after the exception is cleared. Clearing has to come
    // before the lookups below, which would be refused otherwise.
    env->ExceptionClear();
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;");
    // The method ID comes from Object, but the call is made on the throwable and gives its text:
    // the class name with dots instead of slashes, then the message.
    jobject text = env->CallObjectMethod(thrown, toString);
    EXPECT_EQ(host.text(text), L"java.lang.IllegalStateException: no \u00e9tat");
    // With no message the text is the class name alone, without a colon.
    EXPECT_EQ(host.toString(host.newObject("java/lang/RuntimeException")), L"java.lang.RuntimeException");

    // toString of String called on a throwable is a misuse the host refuses.
    jmethodID stringToString =
        env->GetMethodID(env->FindClass("java/lang/String"), "toString", "()Ljava/lang/String;");
    EXPECT_EQ(env->CallObjectMethod(thrown, stringToString), nullptr);
    ASSERT_EQ(host.refusedCalls().size(), 1u);
    EXPECT_NE(host.refusedCalls()[0].find("called on a java/lang/IllegalStateException"), std::string::npos);
}

TEST(JniHostLookups, MissingMethodsAndFieldsLeaveTheVmsErrors) {
    Host host;
    // The class is built by chained calls. The method gone is declared and then removed, so
    // looking it up has to fail just like a name that was never there.
    host.defineClass("com/example/Tool")
        .staticMethod("run", "(I)I", [](Call& call) { return Value::integer(call.args.at(0).v.i * 2); })
        .staticField("name", "Ljava/lang/String;")
        .staticMethod("gone", "()V", [](Call&) { return Value::none(); })
        .removeMethod("gone", "()V");
    JNIEnv* env = host.env();
    jclass tool = env->FindClass("com/example/Tool");
    ASSERT_NE(tool, nullptr);
    jmethodID run = env->GetStaticMethodID(tool, "run", "(I)I");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(env->CallStaticIntMethod(tool, run, 21), 42);

    // One lookup that must fail. The call sits in a function so that it runs inside the loop; if
    // the table ran them while being built, the first exception would cause the rest to be
    // refused.
    struct Lookup {
        const char* what;
        std::function<bool()> fails;
        const char* exception;
    };
    const Lookup lookups[] = {
        {"removed method", [&] { return !env->GetStaticMethodID(tool, "gone", "()V"); }, "java/lang/NoSuchMethodError"},
        {"other signature", [&] { return !env->GetStaticMethodID(tool, "run", "(J)I"); }, "java/lang/NoSuchMethodError"},
        {"static as instance", [&] { return !env->GetMethodID(tool, "run", "(I)I"); }, "java/lang/NoSuchMethodError"},
        {"missing field", [&] { return !env->GetStaticFieldID(tool, "size", "I"); }, "java/lang/NoSuchFieldError"},
        {"field of other type", [&] { return !env->GetStaticFieldID(tool, "name", "I"); }, "java/lang/NoSuchFieldError"},
        {"dotted class name", [&] { return !env->FindClass("com.example.Tool"); }, "java/lang/NoClassDefFoundError"},
    };
    for (const Lookup& lookup : lookups) {
        EXPECT_TRUE(lookup.fails()) << lookup.what;
        EXPECT_EQ(host.pendingExceptionClass(), lookup.exception) << lookup.what;
        // Each lookup needs a clean start, and the check at the end that no call was refused
        // depends on it.
        host.clearException();
    }
    // Hiding takes effect even though the class was already found above, so an earlier successful
    // lookup does not keep it visible.
    host.hideClass("com/example/Tool");
    EXPECT_EQ(env->FindClass("com/example/Tool"), nullptr);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
    EXPECT_TRUE(host.refusedCalls().empty());
}

// Bound as a static native, so the second parameter is the class; in joined below it is the
// instance.
jint JNICALL twice(JNIEnv*, jclass, jint value) { return value * 2; }

jstring JNICALL joined(JNIEnv* env, jobject, jstring a, jboolean upper, jlong count) {
    const jchar* chars = env->GetStringChars(a, nullptr);
    // The length must be passed because the chars have no terminator, and the text is copied
    // before the chars are released.
    std::u16string text(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(env->GetStringLength(a)));
    env->ReleaseStringChars(a, chars);
    text += upper ? u"+UP" : u"+low";
    // Gives one digit, so count must be between 0 and 9; 3 becomes the character 3.
    text += static_cast<char16_t>(u'0' + count);
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

TEST(JniHostNatives, RegisteredNativesAreRecordedAndReachedByJavaCalls) {
    Host host;
    host.defineClass("com/example/Natives")
        .nativeMethod("twice", "(I)I")
        .nativeMethod("joined", "(Ljava/lang/String;ZJ)Ljava/lang/String;", Binding::instance);
    JNIEnv* env = host.env();
    jclass cls = env->FindClass("com/example/Natives");
    // Declared native but not yet bound: the call returns the zero value of its return type and
    // leaves the link error pending.
    EXPECT_EQ(host.callStatic("com/example/Natives", "twice", "(I)I", {Value::integer(4)}), Value::integer(0));
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/UnsatisfiedLinkError");
    host.clearException();

    const JNINativeMethod methods[] = {
        {const_cast<char*>("twice"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(&twice)},
        {const_cast<char*>("joined"), const_cast<char*>("(Ljava/lang/String;ZJ)Ljava/lang/String;"),
         reinterpret_cast<void*>(&joined)},
    };
    ASSERT_EQ(env->RegisterNatives(cls, methods, 2), JNI_OK);
    const std::vector<RegisteredNative> registered = host.registered("com/example/Natives");
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[1].name, "joined");
    EXPECT_EQ(registered[1].signature, "(Ljava/lang/String;ZJ)Ljava/lang/String;");
    EXPECT_EQ(registered[1].function, reinterpret_cast<void*>(&joined));

    EXPECT_EQ(host.callStatic("com/example/Natives", "twice", "(I)I", {Value::integer(-21)}), Value::integer(-42));
    jobject instance = host.newObject("com/example/Natives");
    // The three arguments follow the signature in order: String, Z, J. The native appends +UP for
    // true and then the digit 3.
    const Value text = host.callMethod(instance, "joined", "(Ljava/lang/String;ZJ)Ljava/lang/String;",
                                       {Value::object(host.string(L"x")), Value::boolean(true), Value::longValue(3)});
    EXPECT_EQ(host.text(text.v.l), L"x+UP3");
    jmethodID id = env->GetStaticMethodID(cls, "twice", "(I)I");
    EXPECT_EQ(env->CallStaticIntMethod(cls, id, 50), 100);

    // A method that is not declared native cannot be bound.
    const JNINativeMethod wrong[] = {
        {const_cast<char*>("hashCode"), const_cast<char*>("()I"), reinterpret_cast<void*>(&twice)}};
    EXPECT_EQ(env->RegisterNatives(cls, wrong, 1), JNI_ERR);
    EXPECT_EQ(host.pendingExceptionClass(), "java/lang/NoSuchMethodError");
    // The failed registration adds nothing to the record, which still holds the two natives bound
    // earlier.
    EXPECT_EQ(host.registered().size(), 2u);
}

TEST(JniHostObjects, ConstructorsRecordTheirArgumentsAndBoxesTheirValues) {
    Host host;
    host.defineClass("com/example/Result").constructor("(Ljava/lang/String;IZ)V");
    JNIEnv* env = host.env();
    jclass cls = env->FindClass("com/example/Result");
    jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;IZ)V");
    // NewObject is variadic, so nothing converts the arguments to the constructor's types; they
    // must match the signature (Ljava/lang/String;IZ)V as passed.
    jobject result = env->NewObject(cls, ctor, host.string(L"n"), static_cast<jint>(7), JNI_TRUE);
    const std::vector<Value> args = host.constructorArguments(result);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(host.text(args[0].v.l), L"n");
    EXPECT_EQ(args[1], Value::integer(7));
    EXPECT_EQ(args[2], Value::boolean(true));

    jclass integerClass = env->FindClass("java/lang/Integer");
    jobject boxed = env->NewObject(integerClass, env->GetMethodID(integerClass, "<init>", "(I)V"), -5);
    EXPECT_EQ(host.integerValue(boxed), -5);
    EXPECT_EQ(env->CallIntMethod(boxed, env->GetMethodID(integerClass, "intValue", "()I")), -5);
    // 1 << 40 does not fit in 32 bits, so any narrowing to int on the way would be noticed.
    EXPECT_EQ(host.longOf(host.longValue(1LL << 40)), 1LL << 40);
    // A boxed long is not read as an Integer, even though the value 1 would fit.
    EXPECT_EQ(host.integerValue(host.longValue(1)), std::nullopt);
    EXPECT_TRUE(env->IsInstanceOf(boxed, env->FindClass("java/lang/Number")));
    EXPECT_FALSE(env->IsInstanceOf(boxed, cls));
    EXPECT_TRUE(env->IsAssignableFrom(integerClass, env->FindClass("java/lang/Object")));
    // GetSuperclass returns a class reference, and the object behind it is itself of class
    // java/lang/Class. The next line checks which class it stands for.
    EXPECT_EQ(host.classNameOf(env->GetSuperclass(integerClass)), "java/lang/Class");
    EXPECT_TRUE(env->IsSameObject(env->GetSuperclass(integerClass), env->FindClass("java/lang/Number")));
}

TEST(JniHostThreads, EachThreadHasItsOwnEnvAndItsOwnException) {
    Host host;
    JNIEnv* mine = host.env();
    // This exception stays pending on the main thread while the others run. If it were shared,
    // their first check would fail and their string calls would be refused.
    mine->ThrowNew(mine->FindClass("java/lang/RuntimeException"), "main");
    std::vector<std::thread> threads;
    std::vector<bool> fine(8, false);
    for (std::size_t i = 0; i < fine.size(); ++i) {
        threads.emplace_back([&host, &fine, i] {
            // The env is fetched inside the thread because a JNIEnv belongs to the thread that
            // obtained it; mine must not be used here.
            JNIEnv* env = host.env();
            bool ok = !env->ExceptionCheck();
            for (int round = 0; round < 200 && ok; ++round) {
                jstring s = env->NewStringUTF("abc");
                ok = env->GetStringLength(s) == 3;
            }
            fine[i] = ok;
        });
    }
    // The threads use host and fine by reference, so all are joined before the results are read
    // and before either goes out of scope.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(fine, std::vector<bool>(8, true));
    EXPECT_EQ(host.pendingExceptionMessage(), L"main");
    EXPECT_TRUE(host.refusedCalls().empty());
}

}  // namespace
}  // namespace jnihost
