// The one table of the config keys that the launcher reads: name, type,
// what absence means, the buffer the launcher reads the value into, the
// values it understands where they are fixed, and what the key does. kvnpack
// checks a manifest against it and prints its reference from it; the
// launcher takes its buffer capacities from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/narrow_text.h"

namespace kvn {

// Characters, terminator included.
constexpr size_t kShortConfigTextCapacity = 2000;  // the program arguments and the splash texts
constexpr size_t kJvmSubdirectoryCapacity = 200;

enum class ConfigType { text, number, boolean, list, path };

// "text", "number", ...: as the reference names the types.
const char* configTypeName(ConfigType type);

// A value with a fixed meaning: what is stored, the name a manifest may give
// instead, and what it does.
struct ConfigValueName {
    const char* stored;
    const char* name;
    const char* meaning;
};

struct ConfigKey {
    int32_t id;
    const char* name;
    ConfigType type;
    // What the launcher does when the key is absent or empty.
    const char* whenAbsent;
    // Characters, terminator included, of the buffer the launcher reads the
    // value into; 0 for a value that is read whole.
    size_t capacity;
    // Empty when any value of the type is understood.
    std::vector<ConfigValueName> values;
    const char* meaning;
    // For a list, the first character of each entry, when those are fixed.
    std::vector<ConfigValueName> entryKinds = {};
};

// The first entry of a table that the predicate accepts, or null.
template <typename Entry, typename Predicate>
const Entry* firstWhere(const std::vector<Entry>& table, Predicate accepts) {
    for (const Entry& entry : table) {
        if (accepts(entry)) return &entry;
    }
    return nullptr;
}

// Every named key, in id order.
const std::vector<ConfigKey>& configKeys();

const ConfigKey* findConfigKey(int32_t id);
// By name, exactly as the table spells it.
const ConfigKey* findConfigKey(std::string_view name);

// The buffer that holds config key id where the launcher reads it: the
// table's capacity for a named key, kTextCapacity for the caption's fallback
// (key 1000) and for the version-specific option lines beyond 10200; none
// for values read whole and for ids that the launcher does not read.
std::optional<size_t> configValueCapacity(int32_t id);

// The problem of a stored value that the launcher's buffer for its key cannot
// hold (it would be cut), else "".
std::string configLengthProblem(int32_t id, const std::string& stored);

// A value as a manifest gives it, checked against its key and turned into
// what the DataFile stores (a value's name into its number, true and false
// into 1 and 0), then its length checked. problem names the rule the value
// broke, else stored holds.
struct CheckedConfigValue {
    std::string stored;
    std::string problem;
};
CheckedConfigValue checkConfigValue(int32_t id, const std::string& value);

}  // namespace kvn
