// registerNatives against the JNI host: every class and method in table
// order with the module's functions, and where it stops: a class the JVM
// lacks, an export the module lacks, a method the class does not declare.
#include "natives/registration.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "core/native_methods.h"
#include "jni_host.h"
#include "path_test_support.h"

namespace {

// Global because collect is passed as a plain function pointer. SetUp empties it for each test.
std::vector<std::wstring> loggedLines;

// The log function given to registerNatives. It reads exactly one wide string from the arguments,
// which is valid only for the format checked here.
void collect(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // registerNatives hands over whole lines with "%s".
    EXPECT_EQ(std::wstring(format), L"%s");
    loggedLines.emplace_back(va_arg(arguments, const wchar_t*));
    va_end(arguments);
}

HMODULE loadModule(const wchar_t* name) {
    const std::wstring exe = pathtest::ownExecutable();
    return LoadLibraryW((exe.substr(0, exe.rfind(L'\\') + 1) + name).c_str());
}

// The Java side declaring every native of the table, except the methods
// a test leaves out.
void declareJavaSide(jnihost::Host& host, const std::string& leftOut = "") {
    for (const kvn::NativeMethod& method : kvn::kNativeMethods) {
        // Asked for once per method, so a class with several natives is requested repeatedly and
        // its methods gather in one definition. A class is defined even if the method left out is
        // its only one.
        jnihost::ClassDefinition& definition = host.defineClass(kvn::nativeClassInternalName(method.className));
        if (std::string(method.className) + "." + method.name != leftOut) {
            definition.nativeMethod(method.name, method.signature);
        }
    }
}

// Joins neighbouring entries only. A class whose methods were registered in two separate runs
// would appear twice and fail the comparison with the table.
std::vector<std::string> registeredClasses(jnihost::Host& host) {
    std::vector<std::string> classes;
    for (const jnihost::RegisteredNative& entry : host.registered()) {
        if (classes.empty() || classes.back() != entry.className) classes.push_back(entry.className);
    }
    return classes;
}

// The first count classes of the table, or all of them if count is larger: what should be
// registered when the class at that position is the one that fails.
std::vector<std::string> tableClassesUpTo(size_t count) {
    std::vector<std::string> classes;
    for (const kvn::NativeClass& nativeClass : kvn::nativeClasses()) {
        if (classes.size() == count) break;
        classes.push_back(kvn::nativeClassInternalName(nativeClass.name));
    }
    return classes;
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        loggedLines.clear();
        module_ = loadModule(L"native_module.dll");
        // A failure here skips the test body, but TearDown still runs, hence its check for null.
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
    jnihost::Host host_;
};

TEST_F(Registration, TableHasSixteenClassesInTheirOrder) {
    // Name and number of methods for each class. The tests below depend on these positions: Misc
    // is third, ShellLink fifth and Registry thirteenth, so a class inserted before them changes
    // the numbers given to tableClassesUpTo.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"FileVersion", 1},  {"FolderInfo", 7},    {"Misc", 13},
        {"ObjectPicker", 1}, {"ShellLink", 4},     {"VistaFileChooser", 2},
        {"VistaTaskDialog", 2}, {"Win32CommunicationBackend", 10}, {"Win32Proxy", 4},
        {"Win32UserInfo", 10}, {"WinGuiHelper", 2}, {"ACLHandling", 1},
        {"Registry", 11},    {"Win32Exec", 1},     {"Win32Handle", 3},
        {"Win32Services", 10},
    };
    std::vector<std::pair<std::string, size_t>> classes;
    for (const kvn::NativeClass& nativeClass : kvn::nativeClasses()) classes.emplace_back(nativeClass.name, nativeClass.count);
    EXPECT_EQ(classes, expected);
}

TEST_F(Registration, EveryNativeIsBoundToTheModulesFunction) {
    declareJavaSide(host_);
    EXPECT_EQ(registerNatives(host_.env(), module_, &collect), 1);
    const std::vector<jnihost::RegisteredNative> registered = host_.registered();
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(registered.size(), kvn::kNativeMethodCount);
    for (size_t i = 0; i < registered.size(); ++i) {
        const kvn::NativeMethod& method = kvn::kNativeMethods[i];
        SCOPED_TRACE(kvn::nativeExportName(method));
        EXPECT_EQ(registered[i].className, kvn::nativeClassInternalName(method.className));
        EXPECT_EQ(registered[i].name, method.name);
        EXPECT_EQ(registered[i].signature, method.signature);
        // Looked up again by export name, so an entry bound to the function of another method
        // would show.
        EXPECT_EQ(registered[i].function,
                  reinterpret_cast<void*>(GetProcAddress(module_, kvn::nativeExportName(method).c_str())));
    }
    EXPECT_TRUE(loggedLines.empty());
    EXPECT_FALSE(host_.exceptionPending());
}

TEST_F(Registration, MissingClassStopsAtThatClass) {
    declareJavaSide(host_);
    // Misc is the third class, so the two before it stay registered.
    host_.hideClass("com/kelvane/runtime/installer/platform/win32/Misc");
    EXPECT_EQ(registerNatives(host_.env(), module_, &collect), 0);
    EXPECT_EQ(registeredClasses(host_), tableClassesUpTo(2));
    EXPECT_EQ(loggedLines,
              std::vector<std::wstring>{L"could not load class com/kelvane/runtime/installer/platform/win32/Misc"});
    // The exception of the failed lookup is left pending, so whoever called registerNatives still
    // finds it.
    EXPECT_EQ(host_.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
}

TEST_F(Registration, MissingExportLeavesItsClassUnregistered) {
    HMODULE lacking = loadModule(L"native_module_lacking.dll");
    ASSERT_NE(lacking, nullptr);
    declareJavaSide(host_);
    EXPECT_EQ(registerNatives(host_.env(), lacking, &collect), 0);
    // The functions registered so far now point into an unloaded module. That does no harm, as the
    // checks below read class names and call nothing.
    FreeLibrary(lacking);
    // The twelve classes before Registry. None of the other Registry methods is bound either,
    // though their exports exist.
    EXPECT_EQ(registeredClasses(host_), tableClassesUpTo(12));
    EXPECT_EQ(loggedLines, std::vector<std::wstring>{
                               L"did not find Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0"});
    // A missing export is found without the JVM, so unlike a missing class it raises no Java
    // exception.
    EXPECT_FALSE(host_.exceptionPending());
}

TEST_F(Registration, MethodTheClassDoesNotDeclareFailsItsClass) {
    declareJavaSide(host_, "ShellLink.initialize0");
    EXPECT_EQ(registerNatives(host_.env(), module_, &collect), 0);
    // A VM may keep the class's entries before the refused one bound (HotSpot
    // does); no later class is attempted.
    const std::vector<std::string> classes = registeredClasses(host_);
    // ShellLink is the fifth class: four if none of its entries is kept, five if the earlier ones
    // are.
    EXPECT_TRUE(classes == tableClassesUpTo(4) || classes == tableClassesUpTo(5));
    ASSERT_EQ(loggedLines.size(), 1u);
    // Checks the beginning only. The minus sign shows that a negative JNI result follows, while
    // its value is left open.
    EXPECT_EQ(loggedLines[0].rfind(L"register com/kelvane/runtime/installer/platform/win32/ShellLink failed -", 0), 0u);
}

}  // namespace
