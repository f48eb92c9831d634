#include "platform/code_page.h"

#include "core/narrow_text.h"
#include "core/path_text.h"

namespace {

int convertToCodePage(const std::wstring& text, bool exactOnly, char* out, int capacity, BOOL* usedDefault) {
    const UINT codePage = fileCodePage();
    const int length = static_cast<int>(text.size());
    if (exactOnly) {
        return WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, out, capacity, "?",
                                   usedDefault);
    }
    return WideCharToMultiByte(codePage, 0, text.data(), length, out, capacity, nullptr, nullptr);
}

std::optional<std::wstring> fromCodePage(UINT codePage, std::string_view text) {
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units) != units) return std::nullopt;
    return wide;
}

}  // namespace

UINT fileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

std::string toFileCodePage(const std::wstring& text, bool& failed) {
    failed = false;
    if (text.empty()) return {};
    // Code pages such as UTF-8 refuse the flag and the default character;
    // they convert every character exactly anyway.
    bool exactOnly = true;
    int size = convertToCodePage(text, exactOnly, nullptr, 0, nullptr);
    if (size == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        exactOnly = false;
        size = convertToCodePage(text, exactOnly, nullptr, 0, nullptr);
    }
    if (size <= 0) {
        failed = true;
        return {};
    }
    std::string out(static_cast<size_t>(size), '\0');
    BOOL usedDefault = FALSE;
    const int written = convertToCodePage(text, exactOnly, out.data(), size, exactOnly ? &usedDefault : nullptr);
    if (written <= 0) {
        failed = true;
        return {};
    }
    out.resize(static_cast<size_t>(written));
    failed = usedDefault != FALSE;
    return out;
}

std::optional<std::wstring> fromFileCodePage(std::string_view text) { return fromCodePage(fileCodePage(), text); }

std::optional<std::wstring> fromAnsiCodePage(std::string_view text) { return fromCodePage(CP_ACP, text); }

std::string lowerCasePath(const std::string& path) {
    const std::optional<std::wstring> wide = fromFileCodePage(path);
    if (!wide || wide->empty()) return path;
    bool failed = false;
    std::string lowered = toFileCodePage(kvn::asciiLowerCase(*wide), failed);
    return failed ? path : lowered;
}

std::wstring fileTextToWide(std::string_view text) {
    std::optional<std::wstring> wide = fromFileCodePage(text);
    return wide ? *wide : kvn::widenBytes(text);
}
