// Manifest values set on the command line (`kvnpack build --set`), so that a
// release step can give the version or a key without writing the manifest.
#pragma once

#include <string>
#include <vector>

#include "files/status.h"
#include "model/manifest_json.h"

namespace kvnpack {

// Whether a setting has the form path=text or path:=json (the value may be empty).
bool isManifestSetting(const std::string& setting);

}  // namespace kvnpack

namespace kvnpack::detail {

// Sets each "path=text" (a string) or "path:=json" (any JSON value) in root,
// in order. A path names fields as kvnpack's errors do: members joined by ".",
// a member in double quotes when it holds a "." or "[", a list's entry as
// [index] behind its field: version.fileVersion, config."107", locales[0].prefix.
// Objects on the way are created; list entries must exist.
//
// Some objects name one thing in several ways (a config key by its name or its
// id): sameAs gives the object's field and a member the thing it names ("" for
// a member of no such object), and setting a member replaces every member that
// names the same.
using MemberIdentity = std::string (*)(const std::string& objectField, const std::string& member);
Status applySettings(Json& root, const std::vector<std::string>& settings, MemberIdentity sameAs);

}  // namespace kvnpack::detail
