#include "core/option_masking.h"

#include "core/path_text.h"

namespace kvn {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The end of the option that starts at start: the next blank outside quotes.
size_t optionEnd(std::wstring_view text, size_t start) {
    bool quoted = false;
    size_t i = start;
    for (; i < text.size() && (quoted || !isBlank(text[i])); ++i) {
        if (text[i] == L'"') quoted = !quoted;
    }
    return i;
}

std::wstring maskedOption(std::wstring_view option) {
    const size_t nameStart = option.find_first_not_of(L'"');
    if (nameStart == std::wstring_view::npos || option.substr(nameStart, 2) != L"-D") return std::wstring(option);
    const size_t equals = option.find(L'=', nameStart);
    if (equals == std::wstring_view::npos) return std::wstring(option);
    const std::wstring name = asciiLowerCase(option.substr(nameStart + 2, equals - nameStart - 2));
    if (name.find(L"password") == std::wstring::npos) return std::wstring(option);
    std::wstring masked(option.substr(0, equals + 1));
    masked += kMaskedValue;
    const bool openedBeforeName = nameStart % 2 == 1;
    if (openedBeforeName && option.size() > equals + 1 && option.back() == L'"') masked += L'"';
    return masked;
}

}  // namespace

std::wstring maskPasswordProperties(std::wstring_view options) {
    std::wstring shown;
    size_t i = 0;
    while (i < options.size()) {
        if (isBlank(options[i])) {
            shown += options[i++];
            continue;
        }
        const size_t end = optionEnd(options, i);
        shown += maskedOption(options.substr(i, end - i));
        i = end;
    }
    return shown;
}

}  // namespace kvn
