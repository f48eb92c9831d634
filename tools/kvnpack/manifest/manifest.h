// Reading a manifest file and checking what it describes.
#pragma once

#include <string>
#include <vector>

#include "files/status.h"
#include "model/manifest_types.h"

namespace kvnpack {

// Parses a JSON manifest; relative file paths are taken against its folder.
// The result is validated too. Config values and names are stored as 8-bit
// text: the launcher widens each byte to the UTF-16 unit of the same value, so
// the manifest's UTF-8 is stored as ISO-8859-1 and characters beyond U+00FF
// are refused.
Status loadManifest(const std::string& manifestPath, Manifest& manifest);
// The same with values set over the manifest's own, in order, each
// "path=text" (the value a string) or "path:=json" (any JSON value), the path
// naming a field as the errors do: "version.fileVersion=1.4.2",
// "config.\"107\"=gui", "verify:=false", "locales[0].prefix=de".
Status loadManifest(const std::string& manifestPath, Manifest& manifest, const std::vector<std::string>& settings);

// Checks the manifest (payload names, files) without writing anything.
// A payload name is a relative path with at most one backslash, no "/", ":",
// ";", "." or ".." parts; names must differ regardless of ASCII case.
Status validateManifest(const Manifest& manifest);

// What a build should mention but not refuse: the warnings of reading the
// manifest file (ids the launcher never reads, locale blocks it never
// applies) and a runtime download over plain http without a configured digest.
std::vector<std::string> manifestWarnings(const Manifest& manifest);

}  // namespace kvnpack
