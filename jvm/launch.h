// Starting Java inside the launcher's process: the launch properties, the
// assembled VM options, a thread with the stack size the options ask for,
// and on it the JVM, the hand-over of launcher facts to the Java side, the
// native registration and the launcher class's main.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "jvm/vm_assembly.h"

// Creates the JVM on a thread of its own and calls the launcher class's
// main with arguments built from the configuration and arguments (the whole
// command line split, element 0 the launcher's path as typed). Waits for that
// thread; true when it reported success. Called once per process, after a
// JVM library was loaded. A missing launcher class or main method ends the
// process (messages 1010 and 1011). semaphoreName, the instance semaphore's
// name that this start created (empty: none), is handed to Java as
// "orvix.semaphoreName".
bool launchJava(const std::vector<std::wstring>& arguments, const std::string& semaphoreName);

// The steps of a launch, for the JVM thread and for tests. One launch: a
// copy of the command line and the invocation arguments record. Owned by the
// launch and never freed: the JVM may keep pointers.
struct LaunchRequest {
    std::vector<std::wstring> arguments;
    VmInitArguments init;
};

// The launch properties of this process, in their order.
std::vector<std::string> buildLaunchProperties(const std::string& semaphoreName);

// The JVM thread's body: creates the JVM, hands the launcher's facts to the
// Java side, registers the natives, calls main and destroys the JVM.
bool runJava(LaunchRequest& request);

// Calls the launcher class's main; true when it returned without an exception.
bool invokeMain(JNIEnv* env, const LaunchRequest& request);

enum class Describe { no, yes };
// True when no exception was pending. Otherwise the exception is taken and
// cleared, logged with its text (Describe::yes also lets the JVM print it
// with its stack trace), and the result is false.
bool reportJavaException(JNIEnv* env, Describe describe);

// The JVM this process created and its JVM thread's environment; null before.
JavaVM* createdJavaVm();
JNIEnv* jvmThreadEnv();
// Back to no JVM created (tests).
void resetCreatedJavaVm();
