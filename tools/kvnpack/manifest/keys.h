// The config keys and messages by name, and the references made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvnpack {

// The reference of every config key and message (`kvnpack keys`), of one of
// them by name or id (none when there is no such key or message), the same as
// the Markdown page docs/config-keys.md, and the JSON Schema of a manifest.
std::string keyReference();
std::optional<std::string> keyReference(const std::string& nameOrId);
std::string keyReferenceMarkdown();
// The config key or message name that a name given to keyReference most
// likely meant (a slip of case or letters, an abbreviation), or none.
std::optional<std::string> nearestKeyName(const std::string& name);
std::string manifestSchema();

// Catalogue name of a config id ("" when it has none) and the reverse lookup.
std::string configKeyName(int32_t id);
std::optional<int32_t> configKeyId(const std::string& name);
// Catalogue name of a message id ("" when it has none).
std::string messageName(int32_t id);
// The name of a config value with a fixed meaning ("gui" for key 107 and "1"), or "".
std::string configValueName(int32_t id, const std::string& stored);

}  // namespace kvnpack
