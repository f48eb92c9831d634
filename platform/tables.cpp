#include "platform/tables.h"

#include <algorithm>
#include <cstring>

#include "core/config_ids.h"
#include "core/narrow_text.h"
#include "platform/log.h"

namespace {

struct Tables {
    kvn::ConfigTable config;
    kvn::MessageTable messages;
    uint32_t payloadStart = 0;
};

Tables& tables() {
    static Tables t;
    return t;
}

}  // namespace

void installTables(kvn::ConfigTable config, kvn::MessageTable messages, uint32_t payloadStart) {
    tables().config = std::move(config);
    tables().messages = std::move(messages);
    tables().payloadStart = payloadStart;
}

void resetTables() { installTables({}, {}, 0); }

size_t getConfigString(int id, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    auto it = tables().config.find(id);
    if (it == tables().config.end()) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string& value = it->second;
    size_t copied = std::min(value.size(), capacity - 1);
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    if (copied < value.size()) {
        logInfo(L"ERROR: config string %d truncated (%d %d)", id, static_cast<int>(capacity),
                static_cast<int>(value.size()));
    }
    return copied;
}

std::string getConfigCopy(int id) {
    auto it = tables().config.find(id);
    return it == tables().config.end() ? std::string() : it->second;
}

int32_t getConfigInt(int id) {
    std::string buffer(kvn::kTextCapacity, '\0');
    size_t length = getConfigString(id, buffer.data(), buffer.size());
    buffer.resize(length);
    return kvn::configValueToInt(buffer);
}

std::wstring getConfigWide(int id) { return kvn::widenBytes(getConfigCopy(id)); }

size_t getConfigWide(int id, wchar_t* out, size_t capacity) {
    if (capacity == 0) return 0;
    std::wstring wide = getConfigWide(id);
    size_t written = std::min(wide.size(), capacity - 1);
    std::copy_n(wide.data(), written, out);
    out[written] = L'\0';
    return written;
}

std::wstring getMessage(int id) {
    auto it = tables().messages.find(id);
    return it == tables().messages.end() ? std::wstring() : std::wstring(it->second.begin(), it->second.end());
}

std::wstring getMessageOrConfig(int id) {
    std::wstring message = getMessage(id);
    return message.empty() ? getConfigWide(id) : message;
}

uint32_t payloadStart() { return tables().payloadStart; }

kvn::ExecutableKind configuredExecutableKind() { return {getConfigInt(kvn::config::executableKind)}; }
kvn::ProductKind configuredProductKind() { return kvn::productKindOf(getConfigCopy(kvn::config::productKind)); }
