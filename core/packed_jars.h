// Jars shipped in the Pack200 form: each stored under its own name with
// ".pack" appended, turned back into the jar by the runtime's unpack tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// What a packed file's name adds to its jar's.
inline constexpr std::string_view kPackedSuffix = ".pack";

// Whether a file name ends in ".pack" (exactly so).
bool hasPackedSuffix(std::string_view fileName);

// The jar's file name for a packed file's name ("rt.jar.pack" gives
// "rt.jar"); none for a name that does not end in ".jar.pack" (any case),
// which the directory search's wildcard may still have matched.
std::optional<std::string> packedJarName(std::string_view packedFileName);

// The unpack tool's command line after its program: -r "packed" "jar". The
// paths are quoted whole, so blanks in them never split an argument.
std::string unpackArguments(std::string_view packedPath, std::string_view jarPath);

}  // namespace kvn
