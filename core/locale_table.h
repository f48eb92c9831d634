// The user's locale as the Java side names it ("de_CH"): the table from
// Windows language identifiers to names, the option that prefers the regional
// formats over the user-interface language, and the composition of a message
// with its "{0}" argument.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

struct LocaleTableEntry {
    uint16_t id;
    const char* name;
};

// Primary languages (identifiers below 0x0400) first, then full identifiers.
// The names follow the Java runtime's older codes ("iw", "in", "no_NO_NY").
constexpr size_t kLocaleTableSize = 215;
constexpr size_t kPrimaryLanguageCount = 71;
extern const std::array<LocaleTableEntry, kLocaleTableSize> kLocaleTable;

// The name for a 16-bit language identifier: an exact match first, else its
// primary language (id & 0x3FF); the first match in table order. Null when
// neither is in the table.
const char* findLocaleName(uint16_t id);

// True when the last argument that begins with "-Dsun.locale.formatasdefault="
// is exactly "-Dsun.locale.formatasdefault=true".
bool formatAsDefaultRequested(const std::vector<std::wstring>& arguments);

// Language is the first two characters; only a five-character name
// ("de_CH") has a country, its characters four and five.
struct LocaleParts {
    std::string language;
    std::string country;  // empty when the name has none
};
LocaleParts splitLocaleName(const std::string& name);

// The text with its first "{0}" replaced by argument; later placeholders stay.
std::wstring replaceFirstPlaceholder(const std::wstring& text, const std::wstring& argument);

}  // namespace kvn
