// The Java side the stand-in JVM plays, defined in a JNI host: the classes of
// the registration table with their native methods, Common.initFromLauncher,
// WinDel.externalExecutable and the two launcher classes with main and
// initAwtSplashConfig, shaped by a scenario whose steps main runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "jni_host.h"
#include "scenario.h"

namespace standin {

constexpr const char* kNativesPackage = "com/kelvane/runtime/installer/platform/win32/";
constexpr const char* kCommonClass = "com/kelvane/runtime/installer/platform/win32/Common";
constexpr const char* kWinDelClass = "com/orvix/runtime/util/WinDel";
constexpr const char* kKelvaneLauncherClass = "com/kelvane/runtime/launcher/WinLauncher";
constexpr const char* kOrvixLauncherClass = "com/orvix/runtime/WinLauncher";
constexpr const char* kMainSignature = "([Ljava/lang/String;)V";
constexpr const char* kSplashSignature =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";

struct RegistrationEntry {
    const char* className;  // within kNativesPackage
    const char* name;
    const char* signature;
};
// The 82 natives of the 16 classes, in registration order.
const std::vector<RegistrationEntry>& registrationTable();

// Ends the process with the code (the installer's own end).
using ProcessEnd = std::function<void(std::uint32_t code)>;

// What main's steps need of the system; each but endProcess answers with a
// line for the transcript. Steps whose hook is missing are noted as such.
struct JavaPlatform {
    ProcessEnd endProcess;
    std::function<std::string(const std::string& title)> openWindow;
    std::function<std::string(std::uint32_t value)> writeStartFlag;
    std::function<std::string(const std::string& commandLine)> run;
    std::function<std::string(const std::string& path, std::uint32_t ms)> awaitFile;
    // A -D option the VM was created with (System.getProperty's first source).
    std::function<std::optional<std::string>(const std::string& name)> vmProperty;
    std::function<std::string(const std::string& path, const std::string& semaphore, const std::string& directory)>
        writeDeletionList;
};

class JavaSide {
public:
    // Defines the classes in host; main runs the scenario's steps.
    JavaSide(jnihost::Host& host, Scenario scenario, ProcessEnd endProcess);
    JavaSide(jnihost::Host& host, Scenario scenario, JavaPlatform platform);
    ~JavaSide();
    JavaSide(const JavaSide&) = delete;
    JavaSide& operator=(const JavaSide&) = delete;

    // Waits for the Java threads main started (DestroyJavaVM does).
    void waitForJavaThreads();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace standin
