// The manifest's JSON text as a document. A manifest comes from whoever
// builds an installer, so the reading is bounded: nesting stops at a small
// depth, a key given twice in one object is refused, and the time taken is
// linear in the size of the text.
#pragma once

#include <nlohmann/json.hpp>

#include <istream>
#include <string>

namespace kvnpack::detail {

using Json = nlohmann::ordered_json;

// Objects and arrays open at once: a manifest needs 4 (the top level, the
// locale list, a block, its messages); the rest leaves room for mistakes that
// the manifest's own checks explain better.
constexpr int kMaxManifestDepth = 16;

struct JsonProblem {
    // Where the problem stands, named as manifest fields are (config."107",
    // locales[0].messages); empty for a syntax error.
    std::string field;
    std::string problem;
};

// Reads one JSON value from in. False with the problem when the text is not
// JSON, nests deeper than kMaxManifestDepth or gives a key twice in an object.
bool parseManifestJson(std::istream& in, Json& root, JsonProblem& problem);

}  // namespace kvnpack::detail
