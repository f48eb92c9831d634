#include "core/placeholders.h"

#include <optional>

namespace kvn {

// Row order affects the result: a value inserted for one row is still searched for the rows below
// it. A launcher directory containing "%ORVIX_TEMPDIR%" would have that part replaced too, but not
// the other way round.
const std::array<PlaceholderRow, 21> kPlaceholderRows = {{
    {"%ORVIX_EXEDIR%", Place::launcherDirectory},
    {"%KELVANE_EXEDIR%", Place::launcherDirectory},
    {"%ORVIX_TEMPDIR%", Place::extractionDirectory},
    {"%KELVANE_TEMPDIR%", Place::extractionDirectory},
    {"%ORVIX_PATHLIST_SEPARATOR%", Place::pathListSeparator},
    {"%KELVANE_PATHLIST_SEPARATOR%", Place::pathListSeparator},
    {"%ORVIX_JVM_HOME%", Place::jvmHome},
    {"%KELVANE_JVM_HOME%", Place::jvmHome},
    {"${ORVIX_EXEDIR}", Place::launcherDirectory},
    {"${KELVANE_EXEDIR}", Place::launcherDirectory},
    {"${ORVIX_TEMPDIR}", Place::extractionDirectory},
    {"${KELVANE_TEMPDIR}", Place::extractionDirectory},
    {"${ORVIX_PATHLIST_SEPARATOR}", Place::pathListSeparator},
    {"${KELVANE_PATHLIST_SEPARATOR}", Place::pathListSeparator},
    {"${ORVIX_JVM_HOME}", Place::jvmHome},
    {"${KELVANE_JVM_HOME}", Place::jvmHome},
    {"${launcher:sys.launcherDirectory}", Place::launcherDirectory},
    {"${launcher:sys.launcherTempDirectory}", Place::extractionDirectory},
    {"${launcher:sys.pathlistSeparator}", Place::pathListSeparator},
    {"${launcher:sys.jvmHome}", Place::jvmHome},
    {"${launcher:sys.tempDir}", Place::userTempDirectory},
}};

namespace {

// Must equal the number of Place enumerators, because their numeric values index the cache in run.
constexpr size_t kPlaceCount = 5;

const std::string& insertedText(const std::string& value) { return value; }

// Returns a new string, unlike the 8-bit overload; the const reference in replaceAll keeps that
// temporary alive until the iteration ends.
std::wstring insertedText(const WideValue& value) {
    if (const auto* wide = std::get_if<std::wstring>(&value)) return *wide;
    return widenBytes(std::get<std::string>(value));
}

template <typename Char>
std::basic_string<Char> fromAscii(std::string_view ascii) {
    return std::basic_string<Char>(ascii.begin(), ascii.end());
}

// A to Z only, as the runtime library capitalises in its default locale.
template <typename Char>
std::basic_string<Char> asciiUpperCase(std::basic_string<Char> text) {
    for (Char& c : text) {
        if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
    }
    return text;
}

// Holds references to the text and the hooks, so both must outlive it. It serves one run, since
// cut_ is never reset.
template <typename Char, typename Value>
class Expander {
public:
    using String = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;
    using Hooks = ExpansionHooks<Char, Value>;

    // A capacity of 10 gives a limit of 9 characters. Capacity 0 is handled apart because 0 - 1
    // would wrap to a huge limit.
    Expander(String& text, const Hooks& hooks, size_t capacity)
        : text_(text), hooks_(hooks), capacity_(capacity), limit_(capacity > 0 ? capacity - 1 : 0) {}

    Expansion run(const std::function<Value(Place)>& valueOf, const std::vector<String>& environment) {
        // A text too long on entry is cut before any value is asked for, and the hook gets an
        // empty placeholder.
        if (text_.size() > limit_) {
            cut(View());
            return Expansion::cut;
        }
        // One slot per place, not per row, so "%ORVIX_EXEDIR%" and "${KELVANE_EXEDIR}" in one text
        // cost a single call of valueOf.
        std::array<std::optional<Value>, kPlaceCount> values;
        for (const PlaceholderRow& row : kPlaceholderRows) {
            // The lambda runs only when replaceAll has found the placeholder, which keeps places
            // that do not occur from being looked up.
            replaceAll(fromAscii<Char>(row.placeholder), [&]() -> const Value& {
                std::optional<Value>& value = values[static_cast<size_t>(row.place)];
                if (!value) value = row.place == Place::pathListSeparator ? Value(std::string(";")) : valueOf(row.place);
                return *value;
            });
        }
        for (const String& entry : environment) replaceVariable(entry);
        return cut_ ? Expansion::cut : Expansion::complete;
    }

private:
    // Every occurrence of placeholder, each searched behind the previous value.
    template <typename GetValue>
    void replaceAll(const String& placeholder, GetValue&& valueOf) {
        if (cut_ || placeholder.empty()) return;
        // Stepping over the inserted text keeps the loop finite: replacing "${A}" by "x${A}" moves
        // the search on by 5 characters, past the new "${A}".
        for (size_t at = text_.find(placeholder); at != String::npos; at = text_.find(placeholder, at)) {
            const Value& value = valueOf();
            const auto& inserted = insertedText(value);
            text_.replace(at, placeholder.size(), inserted);
            // Checked after the insertion, so the part of the value that still fits stays in the
            // text. The replaced hook is not called for this last, cut replacement.
            if (text_.size() > limit_) {
                cut(placeholder);
                return;
            }
            if (hooks_.replaced) hooks_.replaced(placeholder, value, text_);
            at += inserted.size();
        }
    }

    void replaceVariable(const String& entry) {
        // Also keeps unusableVariable from being reported once the text has been cut.
        if (cut_) return;
        const size_t equals = entry.find(Char('='));
        if (equals == String::npos) return;
        const View name(entry.data(), equals);
        // For the entry "Path=x" this looks for "${Path}" and then for "${PATH}"; other spellings
        // are left alone.
        const String exact = fromAscii<Char>("${") + String(name) + Char('}');
        const String capitals = asciiUpperCase(exact);
        const size_t valueLength = entry.size() - equals - 1;
        // A value this long could not fit even if the text were nothing but its placeholder.
        // Skipping it leaves the text whole and lets later entries go on, where inserting it would
        // cut the text and end the run.
        if (valueLength >= capacity_) {
            const bool named = text_.find(exact) != String::npos || text_.find(capitals) != String::npos;
            if (named && hooks_.unusableVariable) hooks_.unusableVariable(name, valueLength);
            return;
        }
        const Value value(entry.substr(equals + 1));
        const auto valueOf = [&]() -> const Value& { return value; };
        replaceAll(exact, valueOf);
        replaceAll(capitals, valueOf);
    }

    // Callers come here only with a text longer than limit_, so resize shortens and never pads.
    // The hook sees the text already cut.
    void cut(View placeholder) {
        text_.resize(limit_);
        cut_ = true;
        if (hooks_.cut) hooks_.cut(placeholder, text_);
    }

    String& text_;
    const Hooks& hooks_;
    const size_t capacity_;
    const size_t limit_;  // the most characters the text may hold beside its terminator
    bool cut_ = false;
};

}  // namespace

Expansion expandPlaceholders(std::string& text, const std::function<std::string(Place)>& valueOf,
                             const std::vector<std::string>& environment, const NarrowHooks& hooks,
                             size_t capacity) {
    return Expander<char, std::string>(text, hooks, capacity).run(valueOf, environment);
}

Expansion expandPlaceholders(std::wstring& text, const std::function<WideValue(Place)>& valueOf,
                             const std::vector<std::wstring>& environment, const WideHooks& hooks,
                             size_t capacity) {
    return Expander<wchar_t, WideValue>(text, hooks, capacity).run(valueOf, environment);
}

}  // namespace kvn
