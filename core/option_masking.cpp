#include "core/option_masking.h"

#include "core/path_text.h"

namespace kvn {

namespace {

// The JVM tests its option variables with the C locale's isspace.
bool isJvmSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool isQuote(wchar_t c) { return c == L'"' || c == L'\''; }

// One option of an option variable: where it ends in the text, what the JVM
// makes of it, and where its first "=" lies in the text.
struct OptionToken {
    size_t end = 0;
    std::wstring read;
    size_t equalsAt = std::wstring_view::npos;
    wchar_t quoteAtEquals = 0;
    bool quoteAtEqualsCloses = false;
};

OptionToken readToken(std::wstring_view text, size_t start) {
    OptionToken token;
    wchar_t quote = 0;
    size_t i = start;
    for (; i < text.size() && (quote || !isJvmSpace(text[i])); ++i) {
        const wchar_t c = text[i];
        if (quote && c == quote) {
            if (quote == token.quoteAtEquals) token.quoteAtEqualsCloses = true;
            quote = 0;
            continue;
        }
        if (!quote && isQuote(c)) {
            quote = c;
            continue;
        }
        if (c == L'=' && token.equalsAt == std::wstring_view::npos) {
            token.equalsAt = i;
            token.quoteAtEquals = quote;
        }
        token.read += c;
    }
    token.end = i;
    return token;
}

}  // namespace

bool isPasswordProperty(std::wstring_view option) {
    if (option.substr(0, 2) != L"-D") return false;
    const size_t equals = option.find(L'=');
    if (equals == std::wstring_view::npos) return false;
    return asciiLowerCase(option.substr(2, equals - 2)).find(L"password") != std::wstring::npos;
}

std::wstring maskPasswordOption(std::wstring_view option) {
    if (!isPasswordProperty(option)) return std::wstring(option);
    std::wstring masked(option.substr(0, option.find(L'=') + 1));
    masked += kMaskedValue;
    return masked;
}

std::vector<std::wstring> optionVariableTokens(std::wstring_view options) {
    std::vector<std::wstring> tokens;
    size_t i = 0;
    while (i < options.size()) {
        if (isJvmSpace(options[i])) {
            ++i;
            continue;
        }
        OptionToken token = readToken(options, i);
        tokens.push_back(std::move(token.read));
        i = token.end;
    }
    return tokens;
}

std::wstring maskPasswordProperties(std::wstring_view options) {
    std::wstring shown;
    size_t i = 0;
    while (i < options.size()) {
        if (isJvmSpace(options[i])) {
            shown += options[i++];
            continue;
        }
        const OptionToken token = readToken(options, i);
        if (!isPasswordProperty(token.read)) {
            shown += options.substr(i, token.end - i);
        } else {
            shown += options.substr(i, token.equalsAt + 1 - i);
            shown += kMaskedValue;
            if (token.quoteAtEqualsCloses) shown += token.quoteAtEquals;
        }
        i = token.end;
    }
    return shown;
}

}  // namespace kvn
