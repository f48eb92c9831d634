#include "core/packed_jars.h"

#include "core/path_text.h"

namespace kvn {

bool hasPackedSuffix(std::string_view fileName) {
    return fileName.size() >= kPackedSuffix.size() &&
           fileName.substr(fileName.size() - kPackedSuffix.size()) == kPackedSuffix;
}

std::optional<std::string> packedJarName(std::string_view packedFileName) {
    constexpr std::string_view kPackedJar = ".jar.pack";
    if (packedFileName.size() <= kPackedJar.size()) return std::nullopt;
    if (asciiLowerCase(packedFileName.substr(packedFileName.size() - kPackedJar.size())) != kPackedJar) {
        return std::nullopt;
    }
    return std::string(packedFileName.substr(0, packedFileName.size() - kPackedSuffix.size()));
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
