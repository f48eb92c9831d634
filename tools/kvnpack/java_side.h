// The launcher's own Java side, kvnruntime.jar: a manifest that says
// "javaSide": "builtin" gets it as a payload file instead of bringing its own.
#pragma once

#include <string>

#include "kvnpack.h"
#include "manifest_json.h"

namespace kvnpack::detail {

// The manifest field and its one value.
constexpr const char* kJavaSideField = "javaSide";
constexpr const char* kBuiltinJavaSide = "builtin";

// The field's problem ("" when it is "builtin"; builtin is then set).
std::string parseJavaSideField(const Json& value, bool& builtin);

}  // namespace kvnpack::detail
