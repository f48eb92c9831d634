// The messages that the launcher can show: id, the name a manifest may give
// instead of the id, what the message is for, and what it is composed with.
// The texts themselves are the DataFile writer's data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string_view>
#include <vector>

#include "core/download_texts.h"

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

// The arguments the launcher formats message id with, in their order; none
// for a message that is shown as it stands.
std::optional<std::vector<FormatArgument>> messageFormatArguments(int32_t id);

// Whether text may stand as message id: true for a message shown as it
// stands, else whether it fits the arguments the launcher passes. The
// launcher sets a message that does not fit aside; kvnpack refuses it.
bool messageFitsItsArguments(int32_t id, std::wstring_view text);

}  // namespace kvn
