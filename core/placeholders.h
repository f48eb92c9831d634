// Placeholders in configured texts and option lines: the places known only at
// run time (the launcher's directory, the extraction directory, the loaded
// runtime's home, the user's temporary directory) and every environment
// variable, replaced in one fixed order. The caller supplies the values; this
// is the replacement itself, for 8-bit and for UTF-16 text.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/narrow_text.h"

namespace kvn {

enum class Place { launcherDirectory, extractionDirectory, pathListSeparator, jvmHome, userTempDirectory };

struct PlaceholderRow {
    std::string_view placeholder;
    Place place;
};

// The fixed placeholders in the order of replacement; of two synonyms the
// ORVIX_ form comes first. The environment variables follow them.
extern const std::array<PlaceholderRow, 21> kPlaceholderRows;

// A value for UTF-16 text: UTF-16 text, or 8-bit text that enters widened byte
// for byte, as the runtime library's multibyte conversion does in its default
// locale.
using WideValue = std::variant<std::string, std::wstring>;

template <typename Char, typename Value>
struct ExpansionHooks {
    using View = std::basic_string_view<Char>;
    // After each replacement: the placeholder, its value and the whole text.
    std::function<void(View placeholder, const Value& value, View text)> replaced;
    // The text would no longer fit its buffer: it was cut at the buffer's end
    // while placeholder was replaced (empty when it came in too long).
    std::function<void(View placeholder, View text)> cut;
    // An environment variable whose value cannot fit a text buffer; its
    // placeholder occurs in the text and stays there.
    std::function<void(View name, size_t valueLength)> unusableVariable;
};
using NarrowHooks = ExpansionHooks<char, std::string>;
using WideHooks = ExpansionHooks<wchar_t, WideValue>;

enum class Expansion { complete, cut };

// Replaces, in text, every placeholder of the fixed rows and then, entry by
// entry of environment ("NAME=value", in block order; entries without "=" are
// skipped), "${NAME}" and its form with A to Z capitalised. The text stays
// shorter than capacity: where a replacement would make it longer, the text is
// cut there and nothing more is replaced. Each occurrence is searched from the
// end of the previous value, so a value is never searched for its own
// placeholder, but later placeholders see it. valueOf is asked only for a
// place whose placeholder occurs, at most once, and never for the path-list
// separator, which is ";".
Expansion expandPlaceholders(std::string& text, const std::function<std::string(Place)>& valueOf,
                             const std::vector<std::string>& environment, const NarrowHooks& hooks = {},
                             size_t capacity = kTextCapacity);
Expansion expandPlaceholders(std::wstring& text, const std::function<WideValue(Place)>& valueOf,
                             const std::vector<std::wstring>& environment, const WideHooks& hooks = {},
                             size_t capacity = kTextCapacity);

}  // namespace kvn
