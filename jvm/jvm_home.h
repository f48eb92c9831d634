// The runtime whose JVM library the launcher loaded last: its home and its
// version text. The library loading records them; the variable expansion, the
// packed-jar unpacking and the version-specific VM options read them.
#pragma once

#include <string>

// The home is the Java executable's directory with its trailing backslash,
// followed by "..": "c:\jre\bin\java.exe" gives "c:\jre\bin\..". Each load
// attempt records anew, also one that loaded no library.
void recordLoadedRuntime(const std::string& javaExecutable, const std::string& version);

// 8-bit; empty before a runtime was recorded.
std::string getJvmHome();
// The version text the runtime reported; possibly empty.
std::string getRuntimeVersion();

// Forgets both (tests).
void resetJvmHome();
