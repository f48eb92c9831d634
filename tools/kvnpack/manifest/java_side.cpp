#include "manifest/java_side.h"

#include <cctype>

#include "core/config_ids.h"
#include "files/files.h"
#include "files/text.h"

namespace kvnpack {

namespace {

bool isJavaSideName(const std::string& payloadName) {
    if (payloadName.size() != std::char_traits<char>::length(kJavaSideName)) return false;
    for (size_t i = 0; i < payloadName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(payloadName[i])) != kJavaSideName[i]) return false;
    }
    return true;
}

// A config value as the launcher reads it: a later record replaces an earlier one.
std::string configured(const Manifest& manifest, int32_t key) {
    std::string found;
    for (const auto& [id, value] : manifest.config) {
        if (id == key) found = value;
    }
    return found;
}

// The jar is the module com.orvix.runtime; in module mode the kelvane kind
// makes the launcher add com.kelvane.runtime instead, which no jar provides.
bool modulesWithTheKelvaneKind(const Manifest& manifest) {
    const std::string moduleMode = configured(manifest, kvn::config::moduleMode);
    return !moduleMode.empty() && moduleMode != "0" && configured(manifest, kvn::config::productKind) == "i";
}

std::string fieldError(const Manifest& manifest, const std::string& problem) {
    return detail::errorIn(manifest.source, detail::kJavaSideField,
                           std::string("\"") + detail::kBuiltinJavaSide + "\" " + problem);
}

}  // namespace

std::string javaSideBeside(const std::string& stubPath) {
    if (stubPath.empty()) return "";
    return detail::pathText(detail::toPath(stubPath).parent_path() / kJavaSideName);
}

Status addBuiltinJavaSide(Manifest& manifest, const std::string& jarPath) {
    for (size_t i = 0; i < manifest.payload.size(); ++i) {
        if (isJavaSideName(manifest.payload[i].name)) {
            return {fieldError(manifest, std::string("adds the payload file ") + kJavaSideName + ", which payload[" +
                                             std::to_string(i) + "] names too: leave out one of them")};
        }
    }
    if (configured(manifest, kvn::config::mainClass).empty()) {
        return {fieldError(manifest, "starts the application's main class: set config mainClass (122)")};
    }
    if (modulesWithTheKelvaneKind(manifest)) {
        return {fieldError(manifest, "is the module com.orvix.runtime, and in module mode (moduleMode, 133) the "
                                     "productKind kelvane (2001) makes the launcher add com.kelvane.runtime: use "
                                     "productKind orvix or the class path")};
    }
    if (Status regular = detail::checkRegularFile(jarPath); !regular) {
        return {fieldError(manifest, std::string("needs the launcher's ") + kJavaSideName + ": " + regular.error +
                                         " (name it with --java-side)")};
    }
    PayloadFile jar;
    jar.name = kJavaSideName;
    jar.sourcePath = jarPath;
    manifest.payload.insert(manifest.payload.begin(), std::move(jar));
    return {};
}

}  // namespace kvnpack

namespace kvnpack::detail {

std::string parseJavaSideField(const Json& value, bool& builtin) {
    if (!value.is_string() || value.get_ref<const std::string&>() != kBuiltinJavaSide) {
        return std::string("must be \"") + kBuiltinJavaSide + "\" (the launcher's own " + kJavaSideName +
               " becomes a payload file); leave the field out when the payload brings its own";
    }
    builtin = true;
    return "";
}

}  // namespace kvnpack::detail
