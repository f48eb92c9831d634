// The messages that the launcher can show: id, the name a manifest may give
// instead of the id, what the message is for, and what it is composed with.
// The texts themselves are the DataFile writer's data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "download_texts.h"

namespace kvn {

struct MessageInfo {
    int32_t id;
    const char* name;
    const char* role;
    // "{0}" is replaced by this argument ("" when the message takes none).
    const char* placeholder;
    // The arguments the launcher formats the text with, in order; empty for a
    // text that is shown as it stands.
    std::vector<FormatArgument> formatArguments;
};

// In id order.
const std::vector<MessageInfo>& messageCatalogue();

const MessageInfo* findMessage(int32_t id);
const MessageInfo* findMessage(std::string_view name);

}  // namespace kvn
