// The paths around a runtime's JVM library, built as texts: the bin directory
// of a Java executable, the library below it, the runtime inside a
// development kit, and PATH with a directory in front. Each answer is none
// when it would not fit its buffer, so the caller fails that attempt instead
// of writing past it or cutting the path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/narrow_text.h"

namespace kvn {

// The folders below a bin directory where the JVM library is looked for, in
// this order, after the configured one (key 152).
constexpr const char* kJvmSubdirectories[] = {"client", "server", "j9vm", "hotspot", "jrockit"};

// The longest value an environment variable can hold: 32767 UTF-16 units,
// terminator included.
constexpr size_t kEnvironmentValueCapacity = 32767;

// Whether a text of this length fits one of the 6000-character buffers,
// terminator included.
constexpr bool fitsTextBuffer(size_t length) { return length < kTextCapacity; }

// The executable's directory without its trailing backslash, the file name
// taken to be "javaw.exe" when the path ends in it (any case), else the eight
// characters of "java.exe": "c:\jre\bin\javaw.exe" gives "c:\jre\bin". None
// when no separator precedes that file name.
std::optional<std::string> binDirectoryOf(std::string_view javaExecutable);

// binDirectory + "\" + subdirectory + "\jvm.dll".
std::optional<std::string> jvmLibraryPath(std::string_view binDirectory, std::string_view subdirectory);

// The executable's directory + "..\jre\bin\java.exe": the runtime inside a
// development kit, next to the kit's own bin folder.
std::optional<std::string> developmentKitJavaExecutable(std::string_view javaExecutable);

// entry + ";" + current; none beyond the environment's limit.
std::optional<std::wstring> pathWithEntryInFront(std::wstring_view entry, std::wstring_view current);

// Systems before 6.4 load the universal runtime from the runtime's bin folder
// only when it is loaded ahead of the JVM library.
bool needsUniversalCrtPreload(unsigned long major, unsigned long minor);

}  // namespace kvn
