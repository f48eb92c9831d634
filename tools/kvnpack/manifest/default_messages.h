// The launcher's built-in message texts, given to a manifest that leaves them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/manifest_types.h"

namespace kvnpack {

// The built-in text of a message that the launcher can show, in English and
// in German.
struct DefaultMessage {
    int32_t id;
    std::u16string english;
    std::u16string german;
};
// One for each message of the launcher's catalogue, in id order.
const std::vector<DefaultMessage>& defaultMessages();

// The locale prefix of the built-in German texts.
constexpr const char* kDefaultGermanPrefix = "de";

struct DefaultMessagesUsed {
    std::vector<int32_t> ids;  // in English and, in the locale block "de", in German
};
// Gives every message that the manifest leaves out its built-in texts: the
// English one in the message table and the German one in a locale block "de"
// ahead of the manifest's own blocks, so that those still override it. A
// message that the manifest gives keeps its text in every locale but those of
// the manifest's own blocks.
DefaultMessagesUsed addDefaultMessages(Manifest& manifest);

}  // namespace kvnpack
