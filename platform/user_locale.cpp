#include "platform/user_locale.h"

#include <windows.h>

#include <optional>
#include <string_view>

#include "core/locale_table.h"
#include "core/narrow_text.h"
#include "platform/log.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

// The name used when the identifier is not in the table.
const char kFallbackLocale[] = "en";

std::optional<std::string> localeLanguage;
std::optional<std::string> localeCountry;

// The user-interface language, or the regional format locale when the user
// asked for the formats or the system cannot tell the interface language.
uint16_t chooseLanguageId(bool formatAsDefault) {
    uint16_t id = static_cast<uint16_t>(GetUserDefaultLCID() & 0xFFFF);
    if (formatAsDefault) return id;
    if (sys::kernel32().GetUserDefaultUILanguage) id = sys::GetUserDefaultUILanguage();
    return id;
}

}  // namespace

std::string detectLocale(const std::vector<std::wstring>& arguments) {
    bool formatAsDefault = kvn::formatAsDefaultRequested(arguments);
    logInfo(L"sun.locale.formatasdefault is %S", formatAsDefault ? "true" : "false");
    const char* found = kvn::findLocaleName(chooseLanguageId(formatAsDefault));
    std::string name = found ? found : kFallbackLocale;
    logInfo(L"language/country is %S", name.c_str());
    return name;
}

void splitLocale(const std::string& name) {
    kvn::LocaleParts parts = kvn::splitLocaleName(name);
    localeLanguage = parts.language;
    localeCountry.reset();
    if (!parts.country.empty()) localeCountry = parts.country;
}

bool getLocaleLanguage(std::string& out) {
    if (!localeLanguage) return false;
    out = *localeLanguage;
    return true;
}

bool getLocaleCountry(std::string& out) {
    if (!localeCountry) return false;
    out = *localeCountry;
    return true;
}

void resetUserLocale() {
    localeLanguage.reset();
    localeCountry.reset();
}

std::wstring composeMessage(int id, const wchar_t* argument) {
    std::wstring text = getMessageOrConfig(id);
    if (!argument) return text;
    return kvn::replaceFirstPlaceholder(text, argument);
}

std::wstring composeMessageA(int id, const char* argument) {
    if (!argument) return composeMessage(id, nullptr);
    const std::wstring wide = kvn::widenBytes(std::string_view(argument).substr(0, kvn::kTextCapacity));
    return composeMessage(id, wide.c_str());
}
