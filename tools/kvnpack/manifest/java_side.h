// The launcher's own Java side, kvnruntime.jar: a manifest that says
// "javaSide": "builtin" gets it as a payload file instead of bringing its own.
#pragma once

#include <string>

#include "files/status.h"
#include "model/manifest_json.h"
#include "model/manifest_types.h"

namespace kvnpack {

// The launcher's own Java side, installed beside the stub (and made beside it
// in a build tree).
constexpr const char* kJavaSideName = "kvnruntime.jar";
// kvnruntime.jar in the folder of the stub ("" without a stub).
std::string javaSideBeside(const std::string& stubPath);
// Adds jarPath as the first payload file kvnruntime.jar, for a manifest that
// asks for the built-in Java side. Refused, naming the field, beside a
// payload file of that name of the manifest's own or without a main class
// (the jar starts it). The caller validates the manifest again
// (validateManifest): the new name may clash with a payload folder.
Status addBuiltinJavaSide(Manifest& manifest, const std::string& jarPath);

}  // namespace kvnpack

namespace kvnpack::detail {

// The manifest field and its one value.
constexpr const char* kJavaSideField = "javaSide";
constexpr const char* kBuiltinJavaSide = "builtin";

// The field's problem ("" when it is "builtin"; builtin is then set).
std::string parseJavaSideField(const Json& value, bool& builtin);

}  // namespace kvnpack::detail
