// Starting Java inside the launcher's process: the launch properties, the
// assembled VM options, a thread with the stack size the options ask for,
// and on it the JVM, the hand-over of launcher facts to the Java side, the
// native registration and the launcher class's main.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Creates the JVM on a thread of its own and calls the launcher class's
// main with arguments built from the configuration and arguments (the whole
// command line split, element 0 the launcher's path as typed). Waits for that
// thread; true when it reported success. Called once per process, after a
// JVM library was loaded. A missing launcher class or main method ends the
// process (messages 1010 and 1011).
bool launchJava(const std::vector<std::wstring>& arguments);

// The single-instance semaphore's name, handed to Java as
// "orvix.semaphoreName"; the single-instance check sets it when it created
// one, before the launch.
void setInstanceSemaphoreName(const std::optional<std::string>& name);
