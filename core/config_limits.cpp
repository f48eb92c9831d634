#include "core/config_limits.h"

#include "core/config_ids.h"

namespace kvn {

namespace {

struct Capacity {
    int32_t id;
    size_t capacity;
};

constexpr Capacity kNamedCapacities[] = {
    {config::programArguments, kShortConfigTextCapacity}, {config::splashStatusText, kShortConfigTextCapacity},
    {config::splashStatusColor, kShortConfigTextCapacity}, {config::splashVersionText, kShortConfigTextCapacity},
    {config::splashVersionColor, kShortConfigTextCapacity}, {config::jvmSubdirectory, kJvmSubdirectoryCapacity},
};

bool launcherReads(int32_t id) {
    // The caption of the error boxes falls back to the config key of its message id.
    if (id == message::errorCaption || id > config::versionOptionLineBase) return true;
    for (int i = 0; i < kConfigCatalogueSize; ++i) {
        if (kConfigCatalogue[i].id == id) return true;
    }
    return false;
}

}  // namespace

std::optional<size_t> configValueCapacity(int32_t id) {
    for (const Capacity& named : kNamedCapacities) {
        if (named.id == id) return named.capacity;
    }
    if (id == config::payloadNames || !launcherReads(id)) return std::nullopt;
    return kTextCapacity;
}

}  // namespace kvn
