#include "core/packed_jars.h"

#include "core/path_text.h"

namespace kvn {

std::optional<std::string> packedJarName(std::string_view packedFileName) {
    constexpr std::string_view kPackedJar = ".jar.pack";
    constexpr size_t kPackSuffix = 5;  // ".pack"
    if (packedFileName.size() <= kPackedJar.size()) return std::nullopt;
    if (asciiLowerCase(packedFileName.substr(packedFileName.size() - kPackedJar.size())) != kPackedJar) {
        return std::nullopt;
    }
    return std::string(packedFileName.substr(0, packedFileName.size() - kPackSuffix));
}

std::string unpackArguments(std::string_view packedPath, std::string_view jarPath) {
    std::string arguments = "-r \"";
    arguments += packedPath;
    arguments += "\" \"";
    arguments += jarPath;
    arguments += '"';
    return arguments;
}

}  // namespace kvn
